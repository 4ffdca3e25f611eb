#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The edits made while the copy of a held library is written, each added to a file
    beside the copy the moment it is made ("<copy>.edits"). The copy takes them between
    its steps, which can take seconds; a kill meanwhile leaves them here, and the next
    start plays them into the copy it keeps. Each edit is a line of JSON: a line cut
    short by the kill does not read, and is the only one lost. */
class HeldEditJournal
{
public:
    struct Edit
    {
        juce::String what; // "rating", "notes", "octave" or "play"
        juce::String path;
        juce::var value; // stars, text, octave shift, or the time of the play (ms)
        int plays = 1;   // of a play: how many, the last at that time
    };

    /** Made anew for the copy (an old one at that name goes). */
    explicit HeldEditJournal (const juce::File& copy);
    ~HeldEditJournal();

    static juce::File fileFor (const juce::File& copy);

    /** False when the line could not be written whole. */
    bool add (const Edit& edit);

    /** The journal is done with: its edits are in the copy. */
    void remove();

    /** The edits that read back, oldest first. */
    static std::vector<Edit> read (const juce::File& journal);

    /** Into the library file at copy, in order, as one transaction: an edit of a file
        whose row is not there goes to the fields kept for it by path (which a scan that
        adds the file gives back). The journal goes once they are in. */
    static juce::Result playInto (const juce::File& copy, const juce::File& journal);

private:
    juce::File file;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (HeldEditJournal)
};
