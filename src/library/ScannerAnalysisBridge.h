/*
 * Lets calling code use the MIDI analysis and the library database whether or not their headers
 * are present in the build. For each header, __has_include decides twice: once whether to include
 * it, and again inside the function that needs it, so both tests must name the same path. With the
 * header a call is passed on; without it a neutral result comes back that callers can treat as
 * nothing found.
 */
#pragma once

// Temporary seam while the MIDI analysis and the library database land.
#include "midi/LibraryFingerprint.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

#if __has_include("midi/KeyDetector.h")
 #include "midi/KeyDetector.h"
#endif
#if __has_include("midi/KeyDisplayHelper.h")
 #include "midi/KeyDisplayHelper.h"
#endif
#if __has_include("midi/MidiAnalyzer.h")
 #include "midi/MidiAnalyzer.h"
#endif
#if __has_include("midi/MidiClassification.h")
 #include "midi/MidiClassification.h"
#endif
#if __has_include("midi/MidiTextDecoder.h")
 #include "midi/MidiTextDecoder.h"
#endif
#if __has_include("library/SqliteDatabase.h")
 #include "library/SqliteDatabase.h"
#endif

// Lets getFileByPath take a reference to the database even when its header is absent.
class SqliteDatabase;

namespace ScannerAnalysisBridge
{
    struct FilenameKey
    {
        // Stays false when there is no detector, so the empty texts beside it are not taken for a
        // key.
        bool found = false;
        juce::String root, accidental, mode;
    };

    inline FilenameKey detectKeyFromFilename (const juce::String& fileName)
    {
        FilenameKey result;
       #if __has_include("midi/KeyDetector.h")
        const auto info = KeyDetector::detectKeyFromFilename (fileName);
        result.found = info.found;
        result.root = info.root;
        result.accidental = info.accidental;
        result.mode = info.mode;
       #else
        juce::ignoreUnused (fileName);
       #endif
        return result;
    }

    inline juce::String generateKeyDisplayText (const juce::String& detectedKey, const juce::String& fileName)
    {
       #if __has_include("midi/KeyDisplayHelper.h")
        return KeyDisplayHelper::generateKeyDisplayText (detectedKey, fileName);
       #else
        juce::ignoreUnused (fileName);
        // Turns "C# minor" into "C# min". The leading space in the pattern limits the change to a
        // word that follows something else, and an empty key is shown as "-".
        auto shortened = detectedKey.replace (" major", " maj").replace (" minor", " min");
        return shortened.isEmpty() ? juce::String ("-") : shortened;
       #endif
    }

    inline LibraryFingerprint extractFingerprint (const juce::MidiFile& midiFile, const juce::String& key)
    {
       #if __has_include("midi/MidiAnalyzer.h")
        return MidiAnalyzer::extractFingerprint (midiFile, key);
       #else
        juce::ignoreUnused (midiFile, key);
        // An empty fingerprint, the same as for a file in which nothing was found.
        return {};
       #endif
    }

    inline juce::String analyzeMidiFile (const juce::MidiFile& midiFile)
    {
       #if __has_include("midi/MidiAnalyzer.h")
        return MidiAnalyzer::analyzeMidiFile (midiFile);
       #else
        juce::ignoreUnused (midiFile);
        return {};
       #endif
    }

    inline juce::StringArray applyFilenameKeywords (const juce::StringArray& types, const juce::String& fileName)
    {
       #if __has_include("midi/MidiClassification.h")
        return MidiClassification::applyFilenameKeywords (types, fileName);
       #else
        juce::ignoreUnused (fileName);
        // The types go back unchanged, so the classification then rests on the other evidence
        // alone.
        return types;
       #endif
    }

    inline juce::String decodeBytes (const void* data, int length)
    {
       #if __has_include("midi/MidiTextDecoder.h")
        return MidiTextDecoder::decodeBytes (static_cast<const juce::uint8*> (data), length);
       #else
        // A negative length would make fromUTF8 read on to a terminating zero, which raw bytes
        // need not have.
        if (data == nullptr || length <= 0)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (data), length);
       #endif
    }

    struct StoredUserFields
    {
        int rating = 0;
        juce::String description;
        int octaveOffset = 0;
    };

    // Copies the three fields into a struct of its own, so callers need not know the record type.
    // Null means that no record was had, which is also the answer when the database header is
    // absent; callers must test for it before reading a field.
    inline std::unique_ptr<StoredUserFields> getFileByPath (SqliteDatabase& database, const juce::String& path)
    {
       #if __has_include("library/SqliteDatabase.h")
        if (auto record = database.getFileByPath (path))
        {
            auto fields = std::make_unique<StoredUserFields>();
            fields->rating = record->rating;
            fields->description = record->description;
            fields->octaveOffset = record->octaveOffset;
            return fields;
        }
       #else
        juce::ignoreUnused (database, path);
       #endif
        return nullptr;
    }
}
