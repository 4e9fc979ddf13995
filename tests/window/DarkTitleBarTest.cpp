/*
 * Runs applyDarkTitleBar against a double that stands in for the system call, recording what is
 * asked and answering from a script. The tests then compare the recorded attributes, values and
 * sizes, so no real title bar has to be inspected.
 */
#include "DarkTitleBar.h"

#include <gtest/gtest.h>

namespace
{
struct Call
{
    unsigned attribute;
    std::int32_t value;
    unsigned size;
};

/** Records each call and answers with the next scripted result. */
struct SetAttributeDouble
{
    std::vector<long> results;
    std::vector<Call> calls;

    // The returned function points back to this object, which must outlive it and stay in place.
    SetWindowAttributeFunction function()
    {
        return [this] (void* handle, unsigned attribute, const void* value, unsigned size) {
            EXPECT_NE (handle, nullptr);
            // The value is copied out during the call, so the record does not depend on the
            // caller's variable afterwards.
            calls.push_back ({ attribute, *static_cast<const std::int32_t*> (value), size });
            // The call is recorded first, so the first one gets result 0. A call beyond the script
            // makes at() throw.
            return results.at (calls.size() - 1);
        };
    }
};

std::vector<unsigned> attributesOf (const std::vector<Call>& calls)
{
    std::vector<unsigned> attributes;
    for (const auto& c : calls)
        attributes.push_back (c.attribute);
    return attributes;
}
} // namespace

TEST (DarkTitleBarTest, AsksForAttribute20AndFallsBackTo19OnlyOnFailure)
{
    struct Case
    {
        std::vector<long> results;
        std::vector<unsigned> expectedAttributes;
    };

    // Negative results are failures, while 1 counts as success like 0. The last case scripts a
    // third result that must stay unused: after 19 fails too, nothing more is tried.
    for (const auto& [results, expectedAttributes] : { Case { { 0 }, { 20 } },
                                                       Case { { 1 }, { 20 } },
                                                       Case { { -1, 0 }, { 20, 19 } },
                                                       Case { { -2147467259L, -2147467259L, 0 }, { 20, 19 } } })
    {
        juce::DocumentWindow window ("Test", juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setUsingNativeTitleBar (true);
        window.setSize (100, 100);
        SetAttributeDouble dwm { results, {} };

        applyDarkTitleBar (window, dwm.function());

        EXPECT_EQ (attributesOf (dwm.calls), expectedAttributes);
        for (const auto& call : dwm.calls)
        {
            EXPECT_EQ (call.value, 1) << "TRUE";
            EXPECT_EQ (call.size, 4u);
        }
    }
}

TEST (DarkTitleBarTest, DoesNothingForAWindowWithoutNativeHandle)
{
    juce::Component notOnDesktop;
    // One result is scripted so that an unwanted call would be recorded and fail the check below
    // instead of throwing.
    SetAttributeDouble dwm { { 0 }, {} };

    applyDarkTitleBar (notOnDesktop, dwm.function());

    EXPECT_TRUE (dwm.calls.empty());
}
