/*
 * Reads text such as "2/8" as shard 2 of 8, counted from 1, and gives nullopt for anything else.
 */
#include "tarvox/Shard.h"

namespace tarvox
{

std::optional<Shard> Shard::parse (const juce::String& text)
{
    const auto index = text.upToFirstOccurrenceOf ("/", false, false);
    const auto count = text.fromFirstOccurrenceOf ("/", false, false);
    // Nine digits at most keep the value within int; "1/2/3" fails as its count holds a slash.
    const auto isWholeNumber = [] (const juce::String& number) { return number.isNotEmpty() && number.length() <= 9 && number.containsOnly ("0123456789"); };

    if (! text.containsChar ('/') || ! isWholeNumber (index) || ! isWholeNumber (count))
        return std::nullopt;

    const Shard shard { index.getIntValue(), count.getIntValue() };

    if (shard.index < 1 || shard.index > shard.count)
        return std::nullopt;

    return shard;
}
} // namespace tarvox
