/*
 * Checks how a variant becomes a file and what a run leaves behind when it cannot: the names it
 * may take, the no-change mark, the private folder of AlgorithmManager, and how a cancel or a time
 * limit reaches the algorithms. Two small algorithms with the fixed label "L" read a source, pass
 * its tracks through a change and write one file, with a Result carrying any error text out. Some
 * tests alter the environment, the file size limit or a signal handler of the whole process for a
 * while, so they must not run at the same time as others in one process.
 */
#include "GenerationTestSupport.h"
#include "generation/AlgorithmManager.h"
#include "generation/BassFromChordAlgorithm.h"
#include "generation/MagentaAIAlgorithm.h"
#include "generation/SwingHumanizeAlgorithm.h"
#include "platform/AppPaths.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace GenerationTestSupport;

namespace
{
// Lists one level, folders and links included, so that stray entries of any kind show up. Sorting
// makes two listings comparable whatever order the file system gives.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

/** Every name a swing variant of "song.mid" labelled "L" can take: the plain one and "_2" ... "_99". */
juce::StringArray candidateNames()
{
    // The plain name sits at index 0 and "_n" at index n - 1, which makes 99 names in all.
    juce::StringArray names{"song_SwingHumanize_L.mid"};
    for (int n = 2; n <= 99; ++n)
        names.add ("song_SwingHumanize_L_" + juce::String (n) + ".mid");
    return names;
}

/** A variant writer with a fixed label, so the test knows every name it may take. */
struct FixedLabelAlgorithm : BaseAlgorithm
{
    juce::String getName() const override { return "fixed"; }
    juce::String getDisplayName() const override { return "Fixed"; }
    // Must match the tag in candidateNames, or the planted links would sit at names this algorithm
    // never tries.
    juce::String getFileTag() const override { return "SwingHumanize"; }
    juce::String getInfoText() const override { return {}; }
    int getExpectedVariantCount() const override { return 1; }

    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters&) override
    {
        Result r;
        r.variantName = "L";
        juce::MidiFile midi, out;
        int ppq = 0;
        // When the read fails nothing is written, and the Result goes back with the error text the
        // read put in it.
        if (readVariantSource (source, false, midi, out, ppq, r.errorMessage))
        {
            transformTracks (midi, out, [] (int, const juce::MidiMessageSequence& t) { return t; });
            writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, r);
        }
        return {r};
    }
};
/** A variant writer whose one variant is the source's tracks passed through a change. */
struct ChangingAlgorithm : FixedLabelAlgorithm
{
    // Must be set before process is called: calling an empty std::function throws.
    std::function<juce::MidiMessageSequence (const juce::MidiMessageSequence&)> change;

    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters&) override
    {
        Result r;
        r.variantName = "L";
        juce::MidiFile midi, out;
        int ppq = 0;
        if (readVariantSource (source, false, midi, out, ppq, r.errorMessage))
        {
            transformTracks (midi, out, [this] (int, const juce::MidiMessageSequence& t) { return change (t); });
            writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, r);
        }
        return {r};
    }
};
} // namespace

TEST (VariantFiles, AVariantEqualToItsSourceIsMarkedAsNoChange)
{
    TestHelpers::ScratchFolder run;
    const auto source = writeMidi (run / "song.mid", {rockGroove (2)});

    // Changes the first note-on (and its note-off where the change is one of time).
    const auto firstNote = [] (std::function<void (juce::MidiMessage&)> edit) {
        // Captures edit by value because the returned function is called long after firstNote has
        // returned.
        return [edit] (const juce::MidiMessageSequence& t) {
            juce::MidiMessageSequence copy (t);
            for (auto* holder : copy)
                if (holder->message.isNoteOn())
                {
                    edit (holder->message);
                    // Stops at the first note-on, so each case differs from the source by a single
                    // edit.
                    break;
                }
            // A moved start can pass its neighbours, so the events are put back in time order.
            copy.sort();
            return copy;
        };
    };
    const struct
    {
        const char* name;
        std::function<juce::MidiMessageSequence (const juce::MidiMessageSequence&)> change;
        bool noOp;
    } cases[] = {
        {"as it was", [] (const juce::MidiMessageSequence& t) { return t; }, true},
        {"events in another order", [] (const juce::MidiMessageSequence& t) {
             // Added from the back, events on one tick end up in reverse order, and the stable
             // sort keeps them so. A kick and a hat struck together swap places, yet the music is
             // the same and must count as no change.
             juce::MidiMessageSequence reversed;
             for (int i = t.getNumEvents(); --i >= 0;)
                 reversed.addEvent (t.getEventPointer (i)->message);
             reversed.sort();
             return reversed;
         },
         true},
        {"one velocity", firstNote ([] (juce::MidiMessage& m) { m.setVelocity (m.getFloatVelocity() * 0.5f); }), false},
        {"one key", firstNote ([] (juce::MidiMessage& m) { m.setNoteNumber (m.getNoteNumber() + 1); }), false},
        {"one start", firstNote ([] (juce::MidiMessage& m) { m.setTimeStamp (m.getTimeStamp() + 10.0); }), false},
        {"one note fewer", [] (const juce::MidiMessageSequence& t) {
             juce::MidiMessageSequence fewer;
             bool dropped = false;
             for (auto* holder : t)
             {
                 if (! dropped && holder->message.isNoteOn())
                 {
                     // Leaves out the first note-on alone; the other events are copied in their
                     // old order, so no sort is needed.
                     dropped = true;
                     continue;
                 }
                 fewer.addEvent (holder->message);
             }
             return fewer;
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChangingAlgorithm algorithm;
        algorithm.change = c.change;
        // All cases write to one folder under the same label, so later ones get numbered names
        // beside the earlier files.
        const auto results = algorithm.process (source, run.get(), {});
        ASSERT_EQ (results.size(), 1u);
        ASSERT_TRUE (results[0].success) << results[0].errorMessage;
        EXPECT_EQ (results[0].isNoOp, c.noOp);
    }
}

TEST (VariantFiles, PlantedLinksAtEveryNameAreNeverWrittenThrough)
{
    TestHelpers::ScratchFolder run, outside;
    // The source lies outside the run's folder, which then holds nothing but the planted links.
    const auto source = writeMidi (outside / "song.mid", {rockGroove (1)});

    // Every candidate name is a link to a file outside the run's folder (some dangling).
    const auto names = candidateNames();
    for (int i = 0; i < names.size(); ++i)
    {
        // Victims with an even number exist and hold text; odd ones are never created, so their
        // links dangle. An existence check follows links and would take a dangling one for a free
        // name, and writing there would create the victim.
        const auto victim = outside / ("victim" + juce::String (i));
        if (i % 2 == 0)
            victim.replaceWithText ("victim");
        victim.createSymbolicLink (run / names[i], true);
    }

    FixedLabelAlgorithm algorithm;
    const auto results = algorithm.process (source, run.get(), {});
    ASSERT_EQ (results.size(), 1u);
    // All 99 names are taken, so the run has to give up instead of replacing a link.
    EXPECT_FALSE (results[0].success);
    EXPECT_EQ (results[0].errorMessage, "Failed to create output file: no free name");
    EXPECT_EQ (results[0].outputFile, juce::File());

    for (int i = 0; i < names.size(); ++i)
    {
        const auto victim = outside / ("victim" + juce::String (i));
        if (i % 2 == 0)
            EXPECT_EQ (victim.loadFileAsString(), "victim") << i;
        else
            EXPECT_FALSE (victim.exists()) << i;
        EXPECT_TRUE ((run / names[i]).isSymbolicLink());
    }

    // With one name free, the variant lands there as a regular file; the links stay links.
    (run / names[37]).deleteFile();
    // names[37] is "song_SwingHumanize_L_38.mid", so the search has to get past 37 taken names to
    // reach it.
    const auto second = algorithm.process (source, run.get(), {});
    ASSERT_TRUE (second[0].success) << second[0].errorMessage;
    EXPECT_EQ (second[0].outputFile, run / names[37]);
    EXPECT_FALSE (second[0].outputFile.isSymbolicLink());
    // Steps by two because only the even victims were given text.
    for (int i = 0; i < names.size(); i += 2)
        EXPECT_EQ ((outside / ("victim" + juce::String (i))).loadFileAsString(), "victim");
}

TEST (VariantFiles, AFailedWriteLeavesNoFileBehind)
{
    TestHelpers::ScratchFolder run;
    const auto source = writeMidi (run / "song.mid", {rockGroove (4)});
    // Taken after the source is written, so the list to return to holds the source as well.
    const auto before = namesIn (run.get());

    // A file size limit of zero makes every write of data fail (the claim is an empty file).
    rlimit saved{};
    ::getrlimit (RLIMIT_FSIZE, &saved);
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error the code can report.
    auto* const previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Only the soft limit is lowered; an ordinary process could not raise a lowered hard limit
    // again.
    tiny.rlim_cur = 0;
    ::setrlimit (RLIMIT_FSIZE, &tiny);

    FixedLabelAlgorithm algorithm;
    const auto results = algorithm.process (source, run.get(), {});

    ::setrlimit (RLIMIT_FSIZE, &saved);
    // The limit is restored before the handler, and both before the first ASSERT, which would
    // leave the test early with writing still blocked.
    std::signal (SIGXFSZ, previousHandler);

    ASSERT_EQ (results.size(), 1u);
    EXPECT_FALSE (results[0].success);
    EXPECT_EQ (results[0].errorMessage, "Failed to write MIDI file");
    EXPECT_EQ (results[0].outputFile, juce::File());
    // The empty file that claimed the name has to be gone too, not just any partial data.
    EXPECT_EQ (namesIn (run.get()), before);
}

TEST (VariantFiles, ARefusedPrivateFolderGeneratesNothingAnywhere)
{
    TestHelpers::ScratchFolder runtime, elsewhere;
    const auto savedRuntime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    ::setenv ("XDG_RUNTIME_DIR", runtime.get().getFullPathName().toRawUTF8(), 1);

    // Someone made our private folder a link to a folder of theirs.
    elsewhere.get().createSymbolicLink (runtime / "Tessaro", true);
    const auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Taken after both scratch folders exist, so they cannot show up as a difference later.
    const auto tmpBefore = namesIn (tmp);

    // Built after the variable is set, so the manager sees the planted link from the start.
    AlgorithmManager manager;
    manager.resultPauseMs = 0;
    const auto src = corpusFile ("002.mid").getFullPathName();
    // The message names the path as asked for, under the runtime folder, not the place the link
    // leads to.
    const auto expected = "Cannot create a private folder for variations: " + (runtime / "Tessaro/tessaro_variations").getFullPathName();

    EXPECT_EQ (manager.getTempFolder(), juce::File());
    const auto list = manager.generateVariations (src, "swinghumanize", {});
    // A refusal gives a single Result for the whole run in place of the usual three variants.
    ASSERT_EQ (list.size(), 1u);
    EXPECT_FALSE (list[0].success);
    EXPECT_EQ (list[0].errorMessage, expected);
    EXPECT_EQ (manager.generateSingleVariation (src, "swinghumanize", 0, 5).errorMessage, expected);
    const auto all = manager.generateAllVariations (src, "swinghumanize", 5);
    EXPECT_FALSE (all.success);
    EXPECT_EQ (all.errorMessage, expected);

    // Nothing may have been made through the link, and the checks below rule out a quiet move to
    // the system's temp folder.
    EXPECT_TRUE (namesIn (elsewhere.get()).isEmpty());
    EXPECT_EQ (namesIn (tmp), tmpBefore);
    EXPECT_FALSE (tmp.getChildFile ("tessaro_variations").exists());

    ::setenv ("XDG_RUNTIME_DIR", savedRuntime.toRawUTF8(), 1);
}

TEST (VariantFiles, ThePrivateFolderIsOursAlone)
{
    AlgorithmManager manager;
    const auto folder = manager.getTempFolder();
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getFileName(), "tessaro_variations");
    EXPECT_EQ (folder.getParentDirectory(), AppPaths::getUserTempFolder());
    struct stat info
    {};
    // lstat does not follow links, so a link in the folder's place would be reported as itself and
    // not as its target.
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0700 lets the owner in and
    // nobody else.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST (VariantFiles, ACancelIsSeenBeforeTheFirstVariantAndInsideLongLoops)
{
    TestHelpers::ScratchFolder run;
    BaseAlgorithm::Parameters params;
    params.seed = 3;
    // Already true before process is called, so the first look at the flag has to stop the run.
    params.cancel = std::make_shared<std::atomic<bool>> (true);

    AlgorithmManager manager;
    for (auto* id : {"bassfromchord", "chordmelodyshuffle", "drum_mutation", "melodyvariationmarkov", "melodyvariationy",
                     "shrinkexpand", "swinghumanize"})
    {
        const auto results = manager.getAlgorithm (id)->process (corpusFile ("001.mid"), run.get(), params);
        // A cancelled run gives one Result, not one per variant as a source that cannot be read
        // does.
        ASSERT_EQ (results.size(), 1u) << id;
        EXPECT_FALSE (results[0].success) << id;
        EXPECT_EQ (results[0].errorMessage, juce::String (BaseAlgorithm::cancelledText)) << id;
    }
    EXPECT_TRUE (namesIn (run.get()).isEmpty());

    // Inside a step: the chord grouping of a long track stops at the flag.
    std::vector<MidiAlgorithms::NoteEvent> notes;
    std::vector<MidiAlgorithms::ChordSegment> segments;
    for (int i = 0; i < 100; ++i)
    {
        // Note i starts with segment i and ends inside it: i = 2 gives a note from 960 to 1360 in
        // a segment from 960 to 1440.
        notes.push_back ({60, i * 480, 400, 90, 0});
        segments.push_back ({0, "Major", i * 480, (i + 1) * 480, {60}, 0.5f});
    }
    // groupByChordSegments takes no parameters object, so the flag reaches it through this scope,
    // which must stay alive during the call.
    const BaseAlgorithm::CancelScope scope (params);
    // An inner step reports a cancel by throwing; process, as seen above, turns it into a Result.
    EXPECT_THROW (BassFromChordAlgorithm::groupByChordSegments (notes, segments), BaseAlgorithm::Cancelled);
}

TEST (VariantFiles, TheRegistryKeepsACancelGivenBeforeTheRunStarts)
{
    AlgorithmManager manager;
    manager.resultPauseMs = 0;
    const auto src = corpusFile ("002.mid").getFullPathName();

    // The run is opened before the cancel, and generateVariations has to go on with this flag. A
    // fresh one made there would lose a cancel given in between.
    const auto flag = manager.startNewRun();
    manager.cancelRunningAlgorithms();
    EXPECT_TRUE (flag->load());
    const auto list = manager.generateVariations (src, "swinghumanize", {});
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].errorMessage, juce::String (BaseAlgorithm::cancelledText));

    // Gives the next run a clear flag; the old one stays set and would stop it as well.
    manager.startNewRun();
    const auto again = manager.generateVariations (src, "swinghumanize", {});
    ASSERT_EQ (again.size(), 3u);
    for (auto& r : again)
        EXPECT_TRUE (r.success);
}

TEST (VariantFiles, TheAiTimeLimitSettingReachesEveryAiAlgorithm)
{
    // The script holds just a comment, as this test needs the file to exist and never runs a
    // model.
    TestHelpers::ScratchFolder helper;
    (helper / "tessaro-ai.js").replaceWithText ("//");
    ::setenv ("TESSARO_AI_PATH", (helper / "tessaro-ai.js").getFullPathName().toRawUTF8(), 1);
    // The path is in the environment only while the manager is built, so it has to be picked up in
    // the constructor.
    AlgorithmManager manager;
    ::unsetenv ("TESSARO_AI_PATH");

    struct Case
    {
        int setting;
        int expectedMs;
    };
    // The setting is in seconds and the limit in milliseconds: 1200 gives 1200000. It is held
    // between 10 seconds and a day, so 0 becomes 10000 and 100000 becomes 86400000 instead of
    // 100000000.
    for (auto c : {Case{1200, 1200000}, Case{0, 10000}, Case{100000, 86400000}})
    {
        manager.applyAiTimeLimitSetting (c.setting);
        for (auto* id : {"melody_ai", "melody_ai_chords", "drums_ai", "trio_ai"})
        {
            // The cast gives null for an unknown id as well as for another kind of algorithm, and
            // the assertion stops both before the pointer is used.
            auto* ai = dynamic_cast<MagentaAIAlgorithm*> (manager.getAlgorithm (id));
            ASSERT_NE (ai, nullptr) << id;
            EXPECT_EQ (ai->getTimeLimitMs(), c.expectedMs) << id;
        }
    }
}
