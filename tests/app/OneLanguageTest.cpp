#include "TestCheckout.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

// The windows speak English. A German message left in one of them (an alert of a tool
// window, a comment copied along with it) is found here, in the code and its comments.

namespace
{
/** Words that only German text uses; whole words, as they are written. */
const std::regex germanWord (R"(\b(Fehler|voll|freimachen|Zellen?|belegt|konnte|nicht|werden|wird|Bitte|Dateien?|Kanal|)"
                             R"(gespeichert|dauerhaft|exportiert|beheben|bevor|gesendet|Gemapptes|und|ist|sind|oder|)"
                             R"(Abbrechen|Speichern|Warnung)\b|ung(ü|\\xc3\\xbc)ltig)");
} // namespace

TEST (OneLanguage, NoGermanTextInTheSources)
{
    // The application's sources and the plug-in's, whose window and log the user reads too.
    juce::StringArray found;
    int files = 0;
    for (const auto* folder : {"src", "plugin/Source"})
    {
        const auto sources = TestCheckout::file (folder);
        ASSERT_TRUE (sources.isDirectory()) << "no folder " << sources.getFullPathName();
        for (const auto& entry : juce::RangedDirectoryIterator (sources, true, "*.cpp;*.h", juce::File::findFiles))
        {
            ++files;
            juce::StringArray lines;
            lines.addLines (entry.getFile().loadFileAsString());
            for (int i = 0; i < lines.size(); ++i)
                if (std::regex_search (lines[i].toStdString(), germanWord))
                    found.add (entry.getFile().getRelativePathFrom (TestCheckout::root()) + ":" + juce::String (i + 1) + ": " + lines[i].trim());
        }
    }

    EXPECT_GT (files, 100);
    EXPECT_TRUE (found.isEmpty()) << found.joinIntoString ("\n");
}
