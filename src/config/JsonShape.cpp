/*
 * Scans the text once without parsing it, tracking quotes and open brackets, and returns early as
 * soon as either limit is passed.
 */
#include "JsonShape.h"

JsonShape::Measure JsonShape::measure (const juce::String& text, int depthLimit, int memberLimit)
{
    Measure result;
    int depth = 0;
    char quote = 0;
    bool escaped = false;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (quote != 0)
        {
            // An escaped quote must not end the string: in "a\"{" the bracket is still text.
            if (escaped)
                escaped = false;
            else if (*c == '\\')
                escaped = true;
            else if (*c == quote)
                quote = 0;
        }
        else if (*c == '"' || *c == '\'')
        {
            quote = *c;
        }
        else if (*c == '[' || *c == '{')
        {
            if (++depth > depthLimit)
            {
                result.deeperThanLimit = true;
                return result;
            }
        }
        else if (*c == ']' || *c == '}')
        {
            --depth;
        }
        else if (*c == ':' && depth == 1 && ++result.topLevelMembers > memberLimit)
        {
            // With memberLimit 2, the third top-level colon returns a count of 3.
            return result;
        }
    }

    return result;
}
