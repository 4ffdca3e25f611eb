#include "GenerationTestSupport.h"
#include "MidoNotes.h"
#include "generation/AlgorithmManager.h"
#include "generation/MagentaAIAlgorithm.h"
#include "platform/AppPaths.h"

#include <cstdlib>
#include <thread>

using namespace GenerationTestSupport;

namespace
{
juce::File standInHelper()
{
    return TestHelpers::fixture ("ai-helper/stand-in-helper.js");
}

// An empty string means neither usual path has node, and SetUp then skips the test.
juce::String nodePath()
{
    for (auto* p : {"/usr/bin/node", "/usr/bin/nodejs"})
        if (juce::File (p).existsAsFile())
            return p;
    return {};
}

/** Points the helper lookup at node and the stand-in, with a complete model folder. */
class StandInHelper : public ::testing::Test
{
protected:
    // A skip here returns before any variable is set. TearDown still runs, and unsetting a
    // variable that isn't set does no harm.
    void SetUp() override
    {
        if (nodePath().isEmpty())
            GTEST_SKIP() << "nodejs is not installed";
        ::setenv ("TESSARO_NODE_PATH", nodePath().toRawUTF8(), 1);
        ::setenv ("TESSARO_AI_PATH", standInHelper().getFullPathName().toRawUTF8(), 1);
        // The preflight check looks for these manifests. They are written again for each test,
        // because PreflightFailsOnIncompleteModel deletes one from the shared support folder.
        for (auto* model : {"basic_rnn", "chord_pitches_improv", "drum_kit_rnn", "trio_4bar"})
        {
            auto folder = AppPaths::getSupportFolder().getChildFile ("ai-models").getChildFile (model);
            folder.createDirectory();
            folder.getChildFile ("weights_manifest.json").replaceWithText ("{}");
        }
        source = writeMidi (work / "source.mid", {rockGroove (1)});
        outDir = work / "out";
    }

    void TearDown() override
    {
        ::unsetenv ("TESSARO_NODE_PATH");
        ::unsetenv ("TESSARO_AI_PATH");
        ::unsetenv ("TESSARO_STANDIN_MODE");
        ::unsetenv ("TESSARO_STANDIN_OUTSIDE");
    }

    // The mode has to be set before process() starts the helper, since a child process gets its
    // copy of the environment at the start. With no values given, the algorithm falls back to its
    // defaults, such as a count of 3.
    std::vector<BaseAlgorithm::Result> run (MagentaAIAlgorithm& algorithm, const char* mode, juce::var values = {}, std::uint64_t seed = 42)
    {
        ::setenv ("TESSARO_STANDIN_MODE", mode, 1);
        BaseAlgorithm::Parameters params;
        params.values = values;
        params.seed = seed;
        return algorithm.process (source, outDir, params);
    }

    juce::String logText() const { return MagentaAIAlgorithm::getLogFile().loadFileAsString(); }

    TestHelpers::ScratchFolder work;
    juce::File source, outDir;
};

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> props)
{
    // The var takes shared ownership of the new object, so nobody has to delete it.
    auto* o = new juce::DynamicObject();
    for (auto& [k, v] : props)
        o->setProperty (k, v);
    return juce::var (o);
}
} // namespace

TEST (MagentaAIArguments, ValuesAreClampedAndFormatted)
{
    // A void var gives the default. Values out of range are pulled to the nearest limit instead of
    // being refused: count to 1 to 8, temperature to 0.50 to 1.50. The temperature text has two
    // decimals.
    EXPECT_EQ (MagentaAIAlgorithm::countArgument ({}), "3");
    EXPECT_EQ (MagentaAIAlgorithm::countArgument (object ({{"count", 0}})), "1");
    EXPECT_EQ (MagentaAIAlgorithm::countArgument (object ({{"count", 12}})), "8");
    EXPECT_EQ (MagentaAIAlgorithm::temperatureArgument ({}), "1.00");
    EXPECT_EQ (MagentaAIAlgorithm::temperatureArgument (object ({{"temperature", 0.2}})), "0.50");
    EXPECT_EQ (MagentaAIAlgorithm::temperatureArgument (object ({{"temperature", 2.0}})), "1.50");
    // The seed is printed as a signed number, so 64 set bits come out as -1.
    EXPECT_EQ (MagentaAIAlgorithm::seedArgument (~0ull), "-1");
    EXPECT_EQ (MagentaAIAlgorithm::modelArgument ({}), "basic_rnn");

    const auto id = MagentaAIAlgorithm::newRunId();
    // This is a version 4 UUID without its dashes: digit 12 is the version, and digit 16 holds the
    // variant bits, which leave only 8, 9, a or b.
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (id[12], '4');
    EXPECT_TRUE (juce::String ("89ab").containsChar (id[16]));

    // juce::Time counts months from 0, so 2 is March and 0 is January. On the 12-hour clock 15:07
    // becomes 3:07pm, and five past midnight becomes 12:05am.
    EXPECT_EQ (MagentaAIAlgorithm::formatLogTime (juce::Time (2025, 2, 5, 15, 7, 9)), "5 Mar 2025 3:07:09pm");
    EXPECT_EQ (MagentaAIAlgorithm::formatLogTime (juce::Time (2025, 0, 15, 0, 5, 0)), "15 Jan 2025 12:05:00am");
}

TEST (MagentaAILog, RotatesAboveOneMegabyte)
{
    MagentaAIAlgorithm algorithm;
    const auto log = MagentaAIAlgorithm::getLogFile();
    log.getParentDirectory().createDirectory();
    // Exactly 1048576 bytes is the limit itself, and only a larger log rotates. The first line is
    // therefore still appended to the old log and takes it over the limit, and the second call
    // moves it to ai.log.1 before writing.
    log.replaceWithText (juce::String::repeatedString ("x", 1048576));
    algorithm.logToFile ("first");
    EXPECT_FALSE (log.getParentDirectory().getChildFile ("ai.log.1").exists());
    EXPECT_TRUE (log.loadFileAsString().endsWith (": first\r\n"));

    algorithm.logToFile ("second\nline");
    EXPECT_TRUE (log.getParentDirectory().getChildFile ("ai.log.1").existsAsFile());
    // A line feed inside a message is written as a carriage return and line feed, like the one
    // that ends the entry.
    EXPECT_TRUE (log.loadFileAsString().endsWith (": second\r\nline\r\n"));
}

TEST_F (StandInHelper, PreflightFailsOnMissingNode)
{
    ::setenv ("TESSARO_NODE_PATH", (work / "no-node").getFullPathName().toRawUTF8(), 1);
    // The path set above replaces the one from SetUp and names a file that doesn't exist. A failed
    // preflight gives one failed result instead of an empty list, so the caller has a message to
    // show; the exact cause goes to the log.
    MagentaBasicRNNAlgorithm algorithm;
    const auto r = run (algorithm, "normal");
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].errorMessage, "AI helper not available or preflight checks failed");
    EXPECT_EQ (r[0].variantName, "error");
    EXPECT_TRUE (logText().contains ("Node.js binary not found at: " + (work / "no-node").getFullPathName()));
}

TEST_F (StandInHelper, PreflightFailsOnIncompleteModel)
{
    MagentaDrumsAlgorithm algorithm;
    // The folder itself stays, so this shows that a model without its manifest counts as
    // incomplete.
    AppPaths::getSupportFolder().getChildFile ("ai-models/drum_kit_rnn/weights_manifest.json").deleteFile();
    const auto r = run (algorithm, "normal");
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].errorMessage, "AI helper not available or preflight checks failed");
    EXPECT_TRUE (logText().contains ("AI model folder missing or incomplete: "));
}

TEST_F (StandInHelper, NormalRunPassesTheArgumentsAndReturnsTheFiles)
{
    MagentaBasicRNNAlgorithm algorithm;
    // "count" and "temperature" reach the helper, the latter clamped from 0.2 to 0.50. "model"
    // does not: the algorithm passes its own model name.
    const auto r = run (algorithm, "normal", object ({{"count", 2}, {"temperature", 0.2}, {"model", "ignored"}, {"other", 1}}),
                        ~0ull);
    ASSERT_EQ (r.size(), 2u);
    for (size_t i = 0; i < r.size(); ++i)
    {
        EXPECT_TRUE (r[i].success);
        // Variant numbers start at 1, so index 0 is AIBasicMelody_v1.
        EXPECT_EQ (r[i].variantName, "AIBasicMelody_v" + juce::String ((int) i + 1));
        EXPECT_TRUE (r[i].outputFile.existsAsFile());
    }
    const auto args = algorithm.lastArguments;
    EXPECT_EQ (args[1], "--max-old-space-size=1024");
    // The value follows its flag in the list. Were the flag missing, indexOf would give -1 and the
    // lookup would land on args[0], the node path, so the comparison would still fail.
    EXPECT_EQ (args[args.indexOf ("--count") + 1], "2");
    EXPECT_EQ (args[args.indexOf ("--temperature") + 1], "0.50");
    EXPECT_EQ (args[args.indexOf ("--seed") + 1], "-1");
    EXPECT_EQ (args[args.indexOf ("--model") + 1], "basic_rnn");
    EXPECT_EQ (args[args.indexOf ("--in") + 1], source.getFullPathName());
    // These log lines are built from the messages the helper reports, so they show that each kind
    // was parsed as well as received.
    EXPECT_TRUE (logText().contains ("AI helper protocol version: 1"));
    EXPECT_TRUE (logText().contains ("Progress: generate 0.50 - half way"));
    EXPECT_TRUE (logText().contains ("AI done: success, outputs=2, duration=12ms"));
    EXPECT_TRUE (logText().contains ("Metrics: memory=10MB, model=2MB"));
    EXPECT_TRUE (logText().contains ("Process finished with exit code: 0"));
}

TEST_F (StandInHelper, ErrorLineThenOutput)
{
    MagentaChordsAlgorithm algorithm;
    const auto r = run (algorithm, "error-then-output");
    // An error line doesn't end the run: it becomes a failed result and reading goes on. The
    // output after it is number 2 because the failed result counts too.
    ASSERT_EQ (r.size(), 2u);
    EXPECT_FALSE (r[0].success);
    EXPECT_EQ (r[0].errorMessage, "AI generation failed: E_MODEL - model hiccup");
    EXPECT_TRUE (r[1].success);
    EXPECT_EQ (r[1].variantName, "AIChordsImprov_v2");
    EXPECT_EQ (algorithm.lastArguments[algorithm.lastArguments.indexOf ("--model") + 1], "chord_pitches_improv");
}

TEST_F (StandInHelper, NonJsonOutputWithExitOne)
{
    MagentaBasicRNNAlgorithm algorithm;
    const auto r = run (algorithm, "nonjson-exit1");
    // Lines that aren't JSON add no result, so the exit code is the only failure left to report.
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].errorMessage, "AI process failed with exit code 1");
}

TEST_F (StandInHelper, DoneThenHangIsKilledAfterFiveSeconds)
{
    MagentaBasicRNNAlgorithm algorithm;
    const auto start = juce::Time::getMillisecondCounter();
    const auto r = run (algorithm, "done-hang");
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    ASSERT_EQ (r.size(), 1u);
    EXPECT_TRUE (r[0].success);
    // Once the helper has reported "done" it gets five seconds to exit before it is killed. The
    // lower bound leaves 100 ms of slack for timer differences.
    EXPECT_GE (elapsed, 4900u);
    EXPECT_LT (elapsed, 60000u); // well short of the helper's ten-minute limit
    EXPECT_TRUE (logText().contains ("Process didn't finish cleanly, forcing kill"));
    // The work was finished before the kill, so the run counts as a success and the log gives exit
    // code 0.
    EXPECT_TRUE (logText().contains ("Process finished with exit code: 0"));
}

TEST_F (StandInHelper, CrashIsAFailure)
{
    MagentaBasicRNNAlgorithm algorithm;
    const auto r = run (algorithm, "crash");
    ASSERT_FALSE (r.empty());
    // Results reported before the crash may come first, so the failure is looked for at the end of
    // the list.
    EXPECT_FALSE (r.back().success);
    EXPECT_TRUE (r.back().errorMessage.startsWith ("AI process terminated by signal")) << r.back().errorMessage;
}

TEST_F (StandInHelper, WrongRunIdAndMissingFinalLineFeedAreIgnored)
{
    MagentaBasicRNNAlgorithm algorithm;
    // Lines that carry another run's id are skipped. What remains is a run that reported nothing,
    // which gives an empty list and not an error.
    EXPECT_TRUE (run (algorithm, "wrong-runid").empty());

    // The helper's output may end without a line feed, and the file it reported is still handed
    // on.
    const auto r = run (algorithm, "no-final-lf");
    ASSERT_EQ (r.size(), 1u);
    EXPECT_TRUE (r[0].outputFile.getFileName() == "out1.mid");
}

TEST_F (StandInHelper, InvalidOutputsAddNothing)
{
    MagentaBasicRNNAlgorithm algorithm;
    // An output that fails a check is logged and left out, without a failed result in its place.
    // The four messages cover a file that is too small or missing, a bad header, a wrong header
    // length and a file without tracks.
    EXPECT_TRUE (run (algorithm, "invalid-outputs").empty());
    const auto log = logText();
    EXPECT_TRUE (log.contains ("MIDI file too small or missing: "));
    EXPECT_TRUE (log.contains ("Invalid MIDI header: "));
    EXPECT_TRUE (log.contains ("Invalid MIDI header length: "));
    EXPECT_TRUE (log.contains ("MIDI file has no tracks: "));
}

TEST_F (StandInHelper, OutputsOutsideTheOutputFolderAreRejectedAndNeverRewritten)
{
    TestHelpers::ScratchFolder outside;
    ::setenv ("TESSARO_STANDIN_OUTSIDE", outside.get().getFullPathName().toRawUTF8(), 1);
    MagentaTrioAlgorithm algorithm;
    const auto r = run (algorithm, "outside");
    // The helper reports files in both places; only the one in the output folder becomes a result.
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].outputFile.getFileName(), "inside.mid");

    // The trio split rewrote only the accepted file.
    juce::MidiFile victim;
    juce::FileInputStream in (outside / "victim.mid");
    ASSERT_TRUE (victim.readFrom (in));
    // A split would have shown up here as extra tracks.
    EXPECT_EQ (victim.getNumTracks(), 1);
}

TEST_F (StandInHelper, TrioFilesAreSplitByChannel)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";
    MagentaTrioAlgorithm algorithm;
    const auto r = run (algorithm, "trio");
    ASSERT_EQ (r.size(), 3u);

    juce::MidiFile mf;
    {
        juce::FileInputStream in (r[0].outputFile);
        ASSERT_TRUE (mf.readFrom (in));
    }
    // Three channels give four tracks: a conductor track first, then one for each channel.
    ASSERT_EQ (mf.getNumTracks(), 4);
    juce::StringArray names;
    bool programChange = false;
    for (int t = 0; t < mf.getNumTracks(); ++t)
        for (auto* e : *mf.getTrack (t))
        {
            if (e->message.isTrackNameEvent())
                names.add (e->message.getTextFromTextMetaEvent());
            programChange = programChange || e->message.isProgramChange();
        }
    // The names were added in track order, so the joined string checks the order as well as the
    // text.
    EXPECT_EQ (names.joinIntoString ("|"), "AITrio|AITrio Piano|AITrio Bass|AITrio Drums");
    EXPECT_FALSE (programChange);
    expectCleanFile (r[0].outputFile);

    juce::MidiFile single;
    juce::FileInputStream in2 (r[1].outputFile);
    ASSERT_TRUE (single.readFrom (in2));
    // This file keeps its single track, so the run doesn't split every file it gets.
    EXPECT_EQ (single.getNumTracks(), 1);

    juce::MidiFile other;
    juce::FileInputStream in3 (r[2].outputFile);
    ASSERT_TRUE (other.readFrom (in3));
    ASSERT_EQ (other.getNumTracks(), 3);
    juce::String lastName;
    // Tracks count from 0, so this is the third one.
    for (auto* e : *other.getTrack (2))
        if (e->message.isTrackNameEvent())
            lastName = e->message.getTextFromTextMetaEvent();
    EXPECT_EQ (lastName, "AITrio Track 3");
}

TEST (MagentaTrioSplit, AReStruckKeyStaysWholeInItsChannelsTrack)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    auto both = MidoNotes::restruckTrack (1);
    // The long note on channel 2 puts a second channel in the same track, so there is something to
    // split. It lasts from tick 0 to 960 and must come out at full length beside the re-struck key
    // of channel 1.
    MidiFixtureKit::addNote (both, 2, 40, 0, 960);
    juce::MidiFile trio;
    trio.setTicksPerQuarterNote (480);
    trio.addTrack (both);
    TestHelpers::ScratchFolder run;
    const auto file = run / "trio.mid";
    ASSERT_TRUE (MidiFixtureKit::writeFile (file, trio, 1));

    ASSERT_GT (MagentaTrioAlgorithm::splitByChannel (file, run.get()), 0);
    const auto r = MidoNotes::read (file);
    // One conductor track and one for each of the two channels.
    EXPECT_EQ (r.tracks, 3);
    MidoNotes::expectRestruckNotesWhole (r);
    EXPECT_TRUE (r.covers (2, 40, 0, 960));
}

TEST_F (StandInHelper, TimeLimitStopsAHangingHelper)
{
    MagentaBasicRNNAlgorithm algorithm;
    // Set before the run, so the hanging helper is stopped after 1.5 seconds and the test needn't
    // wait for the default limit.
    algorithm.setTimeLimitMs (1500);
    const auto start = juce::Time::getMillisecondCounter();
    const auto r = run (algorithm, "hang");
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 60000u); // the default limit is ten minutes
    ASSERT_EQ (r.size(), 1u);
    EXPECT_FALSE (r[0].success);
    EXPECT_TRUE (r[0].errorMessage.startsWith ("AI process timed out"));
}

TEST_F (StandInHelper, CancelKillsTheHelper)
{
    EXPECT_EQ (MagentaAIAlgorithm::defaultTimeLimitMs, 600000);
    AlgorithmManager manager;
    manager.resultPauseMs = 0;
    ::setenv ("TESSARO_STANDIN_MODE", "hang", 1);
    // The pause gives the helper time to start. A cancel that came before the run would stop it
    // too, as CancelBeforeTheRunIsNotLost shows, so the result doesn't hang on exact timing.
    std::thread canceller ([&manager] {
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        manager.cancelRunningAlgorithms();
    });
    const auto start = juce::Time::getMillisecondCounter();
    const auto results = manager.generateVariations (source.getFullPathName(), "melody_ai", object ({{"count", 1}}));
    // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
    // is still joinable ends the whole program.
    canceller.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 60000u); // not the ten-minute limit
    ASSERT_EQ (results.size(), 1u);
    EXPECT_FALSE (results[0].success);
}

TEST_F (StandInHelper, RegistryAddsTheOtherAIAlgorithmsWhenTheHelperExists)
{
    // Created after SetUp has set the helper's path, because the list of algorithms depends on
    // whether the helper is found.
    AlgorithmManager manager;
    const auto list = manager.getAvailableAlgorithms();
    ASSERT_EQ (list.size(), 11u);
    EXPECT_EQ (list.back().name, "trio_4bar");
    EXPECT_EQ (manager.getAlgorithmFileTag ("drums_ai"), "drums_ai");
}

TEST (MagentaAIOutputCheck, OnlyRegularFilesInsideTheFolder)
{
    TestHelpers::ScratchFolder dir;
    const auto out = dir / "out";
    out.getChildFile ("sub").createDirectory();
    out.getChildFile ("a.mid").replaceWithText ("x");
    out.getChildFile ("sub/b.mid").replaceWithText ("x");
    (dir / "outside.mid").replaceWithText ("x");
    (dir / "outside.mid").createSymbolicLink (out.getChildFile ("link.mid"), true);
    (dir / "outfolder").createDirectory();
    (dir / "outfolder/c.mid").replaceWithText ("x");

    EXPECT_TRUE (MagentaAIAlgorithm::isInsideFolder (out.getChildFile ("a.mid"), out));
    EXPECT_TRUE (MagentaAIAlgorithm::isInsideFolder (out.getChildFile ("sub/b.mid"), out));
    // The link itself lies in the folder but its target doesn't, so the path has to be resolved
    // before it is compared.
    EXPECT_FALSE (MagentaAIAlgorithm::isInsideFolder (out.getChildFile ("link.mid"), out));
    EXPECT_FALSE (MagentaAIAlgorithm::isInsideFolder (out.getChildFile ("../outside.mid"), out));
    // "outfolder" begins with the same letters as "out", so comparing the paths as plain text
    // without a separator would accept this file.
    EXPECT_FALSE (MagentaAIAlgorithm::isInsideFolder (dir / "outfolder/c.mid", out));
    // A folder and a missing file are refused as well, although both paths lie inside: an output
    // has to be an existing regular file.
    EXPECT_FALSE (MagentaAIAlgorithm::isInsideFolder (out.getChildFile ("sub"), out));
    EXPECT_FALSE (MagentaAIAlgorithm::isInsideFolder (out.getChildFile ("missing.mid"), out));
}

TEST_F (StandInHelper, PlantedLinksNeverLeadOutsideTheRunFolder)
{
    TestHelpers::ScratchFolder outside;
    ::setenv ("TESSARO_STANDIN_OUTSIDE", outside.get().getFullPathName().toRawUTF8(), 1);
    MagentaTrioAlgorithm algorithm;
    const auto r = run (algorithm, "plant-links");

    // Every file outside the run's folder is untouched.
    for (auto* name : {"trio1.mid.victim", "trio2.mid.victim"})
        EXPECT_EQ ((outside / name).loadFileAsString(), "victim") << name;
    // The two victim files are still the only entries, so nothing new was written through a link
    // either.
    EXPECT_EQ (outside.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    // What is handed on is a regular file inside the folder: the one swapped for a link is not.
    int good = 0;
    for (const auto& result : r)
    {
        // Failed results are passed over here; the count at the end makes sure that one good file
        // did come through.
        if (! result.success)
            continue;
        EXPECT_TRUE (MagentaAIAlgorithm::isInsideFolder (result.outputFile, outDir)) << result.outputFile.getFullPathName();
        EXPECT_NE (result.outputFile.getFileName(), "trio1.mid");
        juce::MidiFile mf;
        juce::FileInputStream in (result.outputFile);
        ASSERT_TRUE (mf.readFrom (in));
        EXPECT_EQ (mf.getNumTracks(), 3); // conductor, piano, bass
        ++good;
    }
    EXPECT_EQ (good, 1);
}

TEST_F (StandInHelper, CancelBeforeTheRunIsNotLost)
{
    MagentaBasicRNNAlgorithm algorithm;
    // The cancel comes before process() and has to be remembered. The run that picks it up also
    // uses it up, so the next one goes through with the default count of 3.
    algorithm.cancel();
    const auto r = run (algorithm, "normal");
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].errorMessage, "AI generation cancelled");

    // The cancel was for that run only.
    EXPECT_EQ (run (algorithm, "normal").size(), 3u);

    // A registry's run flag set before the run starts stops it as well.
    AlgorithmManager manager;
    manager.resultPauseMs = 0;
    // The order matters: startNewRun clears the registry's flag and cancelRunningAlgorithms sets
    // it. generateVariations doesn't clear it, so the flag holds until the next startNewRun.
    manager.startNewRun();
    manager.cancelRunningAlgorithms();
    ::setenv ("TESSARO_STANDIN_MODE", "normal", 1);
    const auto results = manager.generateVariations (source.getFullPathName(), "melody_ai", {});
    ASSERT_EQ (results.size(), 1u);
    EXPECT_FALSE (results[0].success);
    EXPECT_EQ (results[0].errorMessage, "AI generation cancelled");

    manager.startNewRun();
    EXPECT_EQ (manager.generateVariations (source.getFullPathName(), "melody_ai", {}).size(), 3u);
}

TEST (MagentaAIRunner, TheHelperIsStartedWithAnArgumentListAndItsLinesAreRead)
{
    // This test doesn't use the fixture, so it sets up the paths, a model folder and a source
    // itself. /bin/true only has to exist for the preflight check, as the recording runner takes
    // the place of the real process.
    TestHelpers::ScratchFolder work;
    ::setenv ("TESSARO_NODE_PATH", "/bin/true", 1);
    ::setenv ("TESSARO_AI_PATH", (work / "helper.js").getFullPathName().toRawUTF8(), 1);
    (work / "helper.js").replaceWithText ("//");
    auto model = AppPaths::getSupportFolder().getChildFile ("ai-models/basic_rnn");
    model.createDirectory();
    model.getChildFile ("weights_manifest.json").replaceWithText ("{}");
    const auto source = writeMidi (work / "source.mid", {rockGroove (1)});
    const auto out = work / "out";
    out.createDirectory();
    // Written inside the output folder, since an output reported from elsewhere would be refused.
    const auto written = writeMidi (out.getChildFile ("made.mid"), {rockGroove (1)});

    // The algorithm works with this very object, as later changes to its script take effect.
    // Declared first, it is destroyed after the algorithm.
    RecordingChildProcessRunner runner;
    MagentaBasicRNNAlgorithm algorithm;
    algorithm.setProcessRunner (runner);
    algorithm.setTimeLimitMs (5000);

    // The run id is new per run, so the script answers for whatever id the run passes.
    runner.script.exitCode = 0;
    BaseAlgorithm::Parameters params;
    params.seed = 9;
    auto results = algorithm.process (source, out, params);
    ASSERT_EQ (runner.started.size(), 1u);
    const auto args = runner.started[0];
    EXPECT_EQ (args[0], "/bin/true");
    EXPECT_EQ (args[2], (work / "helper.js").getFullPathName());
    EXPECT_EQ (args[args.indexOf ("--out") + 1], out.getFullPathName());
    EXPECT_TRUE (results.empty()); // no lines, exit 0: nothing reported

    // The lines are built from the arguments of the run, as its id isn't known earlier. Of the
    // four, the text that isn't JSON and the line with a foreign id are ignored, which leaves one
    // output and the "done" message.
    runner.script.linesFor = [&written] (const juce::StringArray& a) {
        const auto id = a[a.indexOf ("--run-id") + 1];
        return juce::StringArray{"not json",
                                 "{\"runId\":\"" + id + "\",\"type\":\"output\",\"path\":\"" + written.getFullPathName() + "\"}",
                                 "{\"runId\":\"someone-else\",\"type\":\"output\",\"path\":\"" + written.getFullPathName() + "\"}",
                                 "{\"runId\":\"" + id + "\",\"type\":\"done\",\"success\":true,\"outputCount\":1}"};
    };
    results = algorithm.process (source, out, params);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_TRUE (results[0].success);
    EXPECT_EQ (results[0].outputFile, written);

    // With no function set the runner uses the fixed lines, here none, so exit code 3 decides the
    // result.
    runner.script.linesFor = nullptr;
    runner.script.lines = {};
    runner.script.exitCode = 3;
    results = algorithm.process (source, out, params);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].errorMessage, "AI process failed with exit code 3");

    // The exit code is still 3, but a process that never started has none to report, so the start
    // failure gets its own message.
    runner.script.failToStart = true;
    results = algorithm.process (source, out, params);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].errorMessage, "Failed to start AI generation process");

    ::unsetenv ("TESSARO_NODE_PATH");
    ::unsetenv ("TESSARO_AI_PATH");
}
