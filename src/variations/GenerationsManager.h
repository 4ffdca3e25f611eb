#pragma once

#include "platform/AtomicFileWriter.h"

#include <juce_core/juce_core.h>

/** The store of kept variations: dated session folders under "Tessaro-Generations"
    in the user's Music folder. One manager belongs to one variations window; all its
    keeps go into one session folder. It never deletes anything and never replaces a
    file: a name already taken in the session gets a counter ("name (2).mid"). */
class GenerationsManager
{
public:
    /** The root is the Music folder / "Tessaro-Generations". Nothing is created yet. */
    GenerationsManager();
    /** A manager keeping under the given root (tests keep in their scratch folder). */
    explicit GenerationsManager (const juce::File& generationsRoot);
    ~GenerationsManager();

    GenerationsManager (const GenerationsManager&) = delete;
    GenerationsManager& operator= (const GenerationsManager&) = delete;

    static constexpr const char* rootFolderName = "Tessaro-Generations";

    /** Creates root, date folder ("%Y-%m-%d") and time folder ("%H-%M_%S") and makes the
        time folder the session. Returns its path, or empty when it cannot be made. */
    juce::String beginSession();
    void endSession();

    /** Keeps the file at sourcePath in the session under fileName, or under the first free
        "stem (N).ext" when that name is taken. Generator AI results get a track and an
        instrument name on every track. Returns the kept file's path, empty on failure. */
    juce::String keep (const juce::String& sourcePath, const juce::String& fileName);
    bool copyToSession (const juce::String& sourcePath, const juce::String& fileName)
    {
        return keep (sourcePath, fileName).isNotEmpty();
    }

    juce::String getSessionPath() const { return sessionPath; }
    juce::File getGenerationsRoot() const { return generationsRoot; }

    /** True for the name stems the AI algorithms give their results (base_<AI tag>_NN),
        never for a word that merely contains "AI" such as "RAIN". */
    static bool isAiResultStem (const juce::String& stem);

    /** The first name in folder not taken: fileName, then "stem (2).ext", "stem (3).ext"... */
    static juce::File freeTarget (const juce::File& folder, const juce::String& fileName);

    enum class TrackNames
    {
        aiResults, // kept files: only the AI results get names
        always     // dragged files: every file names its tracks
    };

    /** Writes source to target, with track and instrument names as asked (a file that is no
        readable MIDI file is copied as it is). False when nothing could be written; the
        target then keeps what it held. */
    static bool writeCopy (const juce::File& source, const juce::File& target, const juce::String& stem,
                           TrackNames names = TrackNames::aiResults,
                           AtomicFileWriter::Access access = AtomicFileWriter::Access::usual);

private:
    static bool writeWithTrackNames (const juce::File& source, const juce::File& target, const juce::String& stem,
                                     AtomicFileWriter::Access access);

    juce::String sessionPath;
    juce::File generationsRoot;
};
