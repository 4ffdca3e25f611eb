/*
 * Follows files from a scratch folder into a session folder and reads them back to see what was
 * kept, renamed or refused. The fixture puts the manager's root inside the scratch folder without
 * creating it, and its helpers write sources beside that root. Session tests call beginSession
 * first, since copying into a session fails until one has begun; writeCopy takes its target from
 * the caller and needs none. Results are judged by file name, by text content, or by the name
 * texts found in each MIDI track.
 */
#include "MidoNotes.h"
#include "VariationTestSupport.h"
#include "platform/AppPaths.h"
#include "variations/GenerationsManager.h"

namespace
{
class GenerationsManagerTest : public ::testing::Test
{
protected:
    // The order of these three fields matters: root is built from scratch and manager from root,
    // and C++ initialises members in the order they are declared.
    TestHelpers::ScratchFolder scratch;
    juce::File root = scratch / "Tessaro-Generations";
    GenerationsManager manager{root};

    // Writes beside the root, not in it, so preparing a source never brings the root folder into
    // being. A second call with the same name replaces the earlier text.
    juce::File writeText (const juce::String& name, const juce::String& text)
    {
        auto f = root.getParentDirectory().getChildFile (name);
        f.replaceWithText (text);
        return f;
    }

    // Gives each track one note, at pitch 60 plus its index, so tracks differ even without names.
    // With withOwnNames, track 1 starts with "Old name 1" and "Old instrument", which a renamed
    // copy must no longer contain.
    juce::File writeTracks (const juce::String& name, int trackCount, bool withOwnNames = false)
    {
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (480);
        for (int t = 0; t < trackCount; ++t)
        {
            juce::MidiMessageSequence seq;
            if (withOwnNames)
            {
                // Meta type 3 is the track name and type 4 the instrument name. Both are set
                // because a renaming copy has to replace the two of them.
                seq.addEvent (juce::MidiMessage::textMetaEvent (3, "Old name " + juce::String (t)));
                seq.addEvent (juce::MidiMessage::textMetaEvent (4, "Old instrument"));
            }
            MidiFixtureKit::addNote (seq, 1, 60 + t, 0, 240, 90);
            mf.addTrack (seq);
        }
        auto f = root.getParentDirectory().getChildFile (name);
        MidiFixtureKit::writeFile (f, mf, 1);
        return f;
    }

    // Each track's texts of meta type 3 and 4, in order.
    static std::vector<juce::StringArray> trackTexts (const juce::File& f)
    {
        juce::FileInputStream in (f);
        juce::MidiFile mf;
        // An ASSERT macro returns without a value and so cannot be used in this function. A failed
        // read is recorded and the function goes on, so callers check the number of tracks before
        // they index the result.
        EXPECT_TRUE (mf.readFrom (in));
        std::vector<juce::StringArray> texts;
        for (int t = 0; t < mf.getNumTracks(); ++t)
        {
            juce::StringArray names;
            for (const auto* e : *mf.getTrack (t))
                if (e->message.isMetaEvent() && (e->message.getMetaEventType() == 3 || e->message.getMetaEventType() == 4))
                    names.add (e->message.getTextFromTextMetaEvent());
            texts.push_back (names);
        }
        return texts;
    }
};
} // namespace

TEST_F (GenerationsManagerTest, DefaultRootIsInTheMusicFolderOfTheScratchHome)
{
    // Built without a root, unlike the fixture's manager, to reach the default location. Only
    // paths are compared here; no session is begun.
    GenerationsManager standard;
    EXPECT_EQ (standard.getGenerationsRoot(), AppPaths::getMusicFolder().getChildFile ("Tessaro-Generations"));
    EXPECT_TRUE (standard.getGenerationsRoot().isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    EXPECT_TRUE (standard.getSessionPath().isEmpty());
}

TEST_F (GenerationsManagerTest, SessionIsADatedTimeFolderMadeOnlyByBeginSession)
{
    // Constructing the manager in the fixture has not touched the disk.
    EXPECT_FALSE (root.exists());
    // The source does exist, so the refusal can only come from there being no session yet.
    EXPECT_FALSE (manager.copyToSession (writeText ("a.txt", "x").getFullPathName(), "a.txt"));

    const auto session = manager.beginSession();
    ASSERT_TRUE (session.isNotEmpty());
    const juce::File folder (session);
    EXPECT_TRUE (folder.isDirectory());
    // Two levels lie between the session and the root: a date folder holding a time folder.
    EXPECT_EQ (folder.getParentDirectory().getParentDirectory(), root);
    // In matchesWildcard a question mark stands for exactly one character, so this checks the
    // shape 4-2-2 and not that the characters are digits. The backslashes keep two question marks
    // and a dash from forming a trigraph, which older C++ standards turn into another character.
    EXPECT_TRUE (folder.getParentDirectory().getFileName().matchesWildcard ("\?\?\?\?-\?\?-\?\?", true));
    EXPECT_TRUE (folder.getFileName().matchesWildcard ("\?\?-\?\?_\?\?", true));
    EXPECT_EQ (manager.getSessionPath(), session);

    manager.endSession();
    EXPECT_TRUE (manager.getSessionPath().isEmpty());
    EXPECT_TRUE (folder.isDirectory()); // ending never deletes
}

TEST_F (GenerationsManagerTest, MissingSourcesAndFoldersAreRefused)
{
    ASSERT_TRUE (manager.beginSession().isNotEmpty());
    EXPECT_FALSE (manager.copyToSession ("/no/such/file.txt", "should_fail.txt"));
    // The root exists by now, because beginSession made the session below it. It is refused for
    // being a folder, not for being absent.
    EXPECT_FALSE (manager.copyToSession (root.getFullPathName(), "folder.txt"));
    // A refused copy leaves no empty file under the target name either.
    EXPECT_FALSE (juce::File (manager.getSessionPath()).getChildFile ("should_fail.txt").exists());
}

TEST_F (GenerationsManagerTest, KeptNamesNeverReplaceAnEarlierKeep)
{
    ASSERT_TRUE (manager.beginSession().isNotEmpty());
    // The three sources hold different text but ask for the same name, so the contents show which
    // keep ended up in which file. The counter starts at 2 and goes before the extension.
    const auto first = manager.keep (writeText ("one.txt", "first run").getFullPathName(), "song_ShrinkExpand_01.mid");
    const auto second = manager.keep (writeText ("two.txt", "second run").getFullPathName(), "song_ShrinkExpand_01.mid");
    const auto third = manager.keep (writeText ("three.txt", "third run").getFullPathName(), "song_ShrinkExpand_01.mid");

    EXPECT_EQ (juce::File (first).getFileName(), "song_ShrinkExpand_01.mid");
    EXPECT_EQ (juce::File (second).getFileName(), "song_ShrinkExpand_01 (2).mid");
    EXPECT_EQ (juce::File (third).getFileName(), "song_ShrinkExpand_01 (3).mid");
    // Read only after the third keep, so an overwrite by any later keep would show up here.
    EXPECT_EQ (juce::File (first).loadFileAsString(), "first run");
    EXPECT_EQ (juce::File (second).loadFileAsString(), "second run");
    EXPECT_EQ (juce::File (third).loadFileAsString(), "third run");
}

TEST_F (GenerationsManagerTest, OnlyTheGeneratorsAiNamesAreRewritten)
{
    struct Case
    {
        const char* keepName;
        int tracks;
        std::vector<const char*> expectedFirstNames; // empty: copied byte for byte
    };
    // The first three names contain the letters "ai" in some case but no generator's tag, so they
    // must stay untouched. Tagged names put "(Meta)" on the first track, the bare name on the
    // second and "Track 2" on the third, counting from zero. A trio of five tracks gets fixed part
    // names instead, without the song name.
    const Case cases[] = {
        {"RAIN.mid", 2, {}},
        {"MAIN_ShrinkExpand_01.mid", 2, {}},
        {"TRAIN_ai_take.mid", 2, {}},
        {"song_AIDrums_03.mid", 3, {"song_AIDrums_03 (Meta)", "song_AIDrums_03", "song_AIDrums_03 Track 2"}},
        {"song_AIBasicMelody_01.mid", 1, {"song_AIBasicMelody_01 (Meta)"}},
        {"song_AITrio_02.mid", 3, {"song_AITrio_02 (Meta)", "song_AITrio_02", "song_AITrio_02 Track 2"}},
        {"song_AITrio_04.mid", 5, {"AITrio", "AITrio Piano", "AITrio Bass", "AITrio Drums", "AITrio Piano"}},
    };
    ASSERT_TRUE (manager.beginSession().isNotEmpty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keepName);
        // The same source file is written anew for each case, with old names in it, so a text left
        // over from the source would be noticed.
        const auto source = writeTracks ("source.mid", c.tracks, true);
        const juce::File kept (manager.keep (source.getFullPathName(), c.keepName));
        ASSERT_TRUE (kept.existsAsFile());
        const auto texts = trackTexts (kept);
        ASSERT_EQ ((int) texts.size(), c.tracks);
        if (c.expectedFirstNames.empty())
        {
            // Comparing texts alone would miss a file that was parsed and written again, so the
            // whole content is compared.
            juce::MemoryBlock a, b;
            source.loadFileAsData (a);
            kept.loadFileAsData (b);
            EXPECT_TRUE (a == b);
            continue;
        }
        // Each list must hold the new name exactly twice, once as track name and once as
        // instrument name. That also proves the old pair is gone and not merely joined by the new
        // one.
        for (int t = 0; t < c.tracks; ++t)
            EXPECT_EQ (texts[(size_t) t], juce::StringArray ({c.expectedFirstNames[(size_t) t], c.expectedFirstNames[(size_t) t]}))
                << "track " << t;
    }
}

TEST_F (GenerationsManagerTest, AnUnreadableAiResultIsCopiedAsItIs)
{
    ASSERT_TRUE (manager.beginSession().isNotEmpty());
    // The name asks for new track names but the content cannot be parsed. The result is still
    // kept, unchanged, rather than lost.
    const auto kept = manager.keep (writeText ("broken.mid", "not midi").getFullPathName(), "song_AIDrums_01.mid");
    EXPECT_EQ (juce::File (kept).loadFileAsString(), "not midi");
}

TEST_F (GenerationsManagerTest, DraggedCopiesNameEveryTrack)
{
    const auto source = writeTracks ("plain.mid", 2, true);
    const auto target = root.getParentDirectory().getChildFile ("song_ShrinkExpand_01.mid");
    // By its name this file would be copied untouched by keep; TrackNames::always forces the
    // renaming. The names come from the third argument, not from the target's file name.
    ASSERT_TRUE (GenerationsManager::writeCopy (source, target, "song_ShrinkExpand_01", GenerationsManager::TrackNames::always));
    const auto texts = trackTexts (target);
    ASSERT_EQ (texts.size(), 2u);
    EXPECT_EQ (texts[0], juce::StringArray ({"song_ShrinkExpand_01 (Meta)", "song_ShrinkExpand_01 (Meta)"}));
    EXPECT_EQ (texts[1], juce::StringArray ({"song_ShrinkExpand_01", "song_ShrinkExpand_01"}));
}

TEST_F (GenerationsManagerTest, RenamedCopiesKeepAReStruckKeyWhole)
{
    // The copies are read back by a separate reader that needs Python, so the test is skipped
    // where that is not installed.
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not installed";

    juce::MidiFile mf;
    mf.setTicksPerQuarterNote (480);
    mf.addTrack (MidoNotes::restruckTrack());
    const auto source = root.getParentDirectory().getChildFile ("restruck.mid");
    ASSERT_TRUE (MidiFixtureKit::writeFile (source, mf, 1));

    // A kept AI result and a dragged variant are both written again with new names.
    ASSERT_TRUE (manager.beginSession().isNotEmpty());
    // The AITrio tag in the name is what makes keep write the file again instead of copying its
    // bytes.
    const juce::File kept (manager.keep (source.getFullPathName(), "song_AITrio_01.mid"));
    const auto dragged = root.getParentDirectory().getChildFile ("song_ShrinkExpand_01.mid");
    ASSERT_TRUE (GenerationsManager::writeCopy (source, dragged, "song_ShrinkExpand_01", GenerationsManager::TrackNames::always));

    for (const auto& copy : {kept, dragged})
    {
        SCOPED_TRACE (copy.getFileName());
        MidoNotes::expectRestruckNotesWhole (MidoNotes::read (copy));
    }
}
