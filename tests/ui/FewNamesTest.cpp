/*
 * Checks that FewNames::join writes up to three names out in full and, beyond that, gives the
 * first three and counts the rest, so nineteen names end in "16 more".
 */
#include "FewNames.h"

#include <gtest/gtest.h>

TEST (FewNamesTest, NamesAFewThenSaysHowManyMore)
{
    const std::vector<std::pair<juce::StringArray, juce::String>> cases {
        { {}, "" },
        { { "a.wav" }, "a.wav" },
        { { "a.wav", "b.wav" }, "a.wav and b.wav" },
        { { "a.wav", "b.wav", "c.wav" }, "a.wav, b.wav and c.wav" },
        { { "a.wav", "b.wav", "c.wav", "d.wav" }, "a.wav, b.wav, c.wav and 1 more" },
        { juce::StringArray::fromTokens ("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19", false), "1, 2, 3 and 16 more" },
    };

    for (const auto& [names, text] : cases)
        EXPECT_EQ (FewNames::join (names), text) << names.joinIntoString ("|");
}
