/*
 * Picks the search delay and edits the caller's history list in place.
 */
#include "SearchBarRules.h"

int SearchBarRules::debounceIntervalFor (const juce::String& query)
{
    return query.length() < 3 ? 400 : 200; // length() counts characters, not bytes
}

bool SearchBarRules::addToHistory (juce::StringArray& history, const juce::String& text)
{
    if (text.isEmpty() || text.startsWith ("Similar to:") || text.startsWith ("Random Set by:"))
        return false;

    // Removed first (case-sensitively), so recording "b" again in [a, b] gives [b, a], without a
    // duplicate.
    history.removeString (text, false);
    history.insert (0, text);

    while (history.size() > maxHistoryEntries)
        history.remove (maxHistoryEntries);

    return true;
}
