/*
 * Builds a card's texts from plain strings, keeping no state that changes between calls.
 * algorithmText() picks its wording by algorithm name first and falls back to general rules on the
 * variant tag, so an unknown tag still gives a readable text.
 */
#include "VariationCardText.h"

#include <map>

namespace VariationCardText
{
juce::String shortName (const juce::String& fileName)
{
    if (fileName.length() <= 32)
        return fileName;
    // 14 + 3 + 15 makes exactly 32 characters. The longer tail keeps the end of the name, where a
    // counter and the extension stand.
    return fileName.substring (0, 14) + "..." + fileName.substring (fileName.length() - 15);
}

namespace
{
    // An unlisted style gives plain, without brackets, so an unknown tag never reaches the card
    // through here.
    juce::String styled (const juce::String& base, const std::map<juce::String, juce::String>& styles,
                         const juce::String& style, const juce::String& plain)
    {
        const auto found = styles.find (style);
        return found != styles.end() ? base + " (" + found->second + ")" : plain;
    }
} // namespace

juce::String algorithmText (const juce::String& algorithmName, const juce::String& variantTag)
{
    if (variantTag.isEmpty())
        return algorithmName;

    // Only the part after the last underscore counts: "bass_walking" gives "walking", and a tag
    // without an underscore is used whole. Hyphens do not split, so "weak-velocity" stays one
    // style.
    const auto style = variantTag.fromLastOccurrenceOf ("_", false, false);
    if (algorithmName == "Melody Variation Markov")
        return styled ("Markov Variation",
                       {{"random", "random"},
                        {"weak-velocity", "weak-velo"},
                        {"offbeat", "offbeat"},
                        {"density-based", "density"},
                        {"melodic-contour", "contour"},
                        {"harmonic-importance", "harmonic"}},
                       style, "Markov Variation");
    if (algorithmName == "Drum Variation")
    {
        static const std::map<juce::String, juce::String> modes{
            {"less_hats", "Less Hats"}, {"less_ornaments", "Less Ornaments"}, {"no_snare", "No Snare"}, {"no_kick", "No Kick"}, {"skel_alternating", "Alt Skeleton"}, {"skeleton", "Skeleton"}, {"build_up", "Rising"}, {"strip_down", "Falling"}};
        // Looked up by the whole tag, as the mode names contain underscores themselves. An
        // unlisted "half_time" would show as "Drum Variation (half time)".
        const auto mode = modes.find (variantTag);
        return "Drum Variation (" + (mode != modes.end() ? mode->second : variantTag.replace ("_", " ")) + ")";
    }
    if (algorithmName == "Bass from Chord")
        return styled ("Bass from Chord",
                       {{"root", "root notes"},
                        {"walking", "walking"},
                        {"lowest", "lowest notes"},
                        {"syncopated", "syncopated"},
                        {"octave", "octave jump"},
                        {"arpeggio", "arpeggio"},
                        {"pedal", "pedal"},
                        {"chromatic", "chromatic"},
                        {"rolling8", "rolling 8ths"},
                        {"rolling16", "rolling 16ths"},
                        {"murvex", "murvex"}},
                       style, "Bass from Chord");
    // The strength words are tested in this order and the first one found wins, wherever it stands
    // in the tag.
    if (variantTag.contains ("subtle"))
        return algorithmName + " (Subtle)";
    if (variantTag.contains ("moderate"))
        return algorithmName + " (Moderate)";
    if (variantTag.contains ("strong"))
        return algorithmName + " (Strong)";
    // Underscores turn into points here, so a tag "1_25" reads "(1.25)".
    return algorithmName + " (" + variantTag.replace ("_", ".") + ")";
}
} // namespace VariationCardText
