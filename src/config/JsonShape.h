#pragma once

#include <juce_core/juce_core.h>
#include <limits>

/** What a JSON text's brackets say before it is parsed. The parser recurses once per
    bracket and stores an object's members in a list it searches on every insert, so a
    hostile depth exhausts the stack and a huge object takes minutes: files read at
    start are measured first.
*/
namespace JsonShape
{
struct Measure
{
    bool deeperThanLimit = false;
    int topLevelMembers = 0; // members of the outermost object, counted up to the point a limit stopped the count
};

/** Reads the text as the parser reads it, stopping once it opens more than depthLimit
    brackets at once or its outermost object holds more than memberLimit members.
*/
Measure measure (const juce::String& text, int depthLimit, int memberLimit = std::numeric_limits<int>::max());
} // namespace JsonShape
