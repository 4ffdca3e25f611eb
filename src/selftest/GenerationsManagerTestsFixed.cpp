/*
 * Exercises GenerationsManager through its session life cycle: construction, root folder,
 * beginning and ending a session, copying a file into it and cleaning up afterwards. Each section
 * builds its own manager and runs inside guarded, which turns a standard exception into a test
 * failure so that the next section still gets its turn. The session path is kept in a local string
 * because the manager's own path is expected to be empty after endSession, and the cleanup still
 * needs it. Folders are removed only once they hold nothing.
 */
#include "../variations/GenerationsManager.h"

#include <juce_core/juce_core.h>

// The self-test mode runs in a scratch home, so the Music folder here is never the user's.
class GenerationsManagerTestsFixed : public juce::UnitTest
{
public:
    GenerationsManagerTestsFixed()
        : juce::UnitTest ("GenerationsManager Tests Fixed", "Unit") {}

    void runTest() override
    {
        guarded ("GENERATIONS-01: GenerationsManager Creation", "Exception in manager creation: ", [this] {
            GenerationsManager manager;
            // Reaching this line is the check itself: a constructor that throws a standard
            // exception ends up in the handler in guarded instead.
            expect (true, "GenerationsManager should be created");
            expect (manager.getSessionPath().isEmpty(), "No session should be active initially");
            expect (manager.getGenerationsRoot().getFullPathName().isNotEmpty(), "Generations root should be set");
            log ("GenerationsManager creation test completed");
        });

        guarded ("GENERATIONS-02: Generations Root Path", "Exception in root path test: ", [this] {
            GenerationsManager manager;
            const auto path = manager.getGenerationsRoot().getFullPathName();
            expect (path.isNotEmpty(), "Root path should not be empty");
            expect (path.contains ("Tessaro-Generations"), "Root path should contain 'Tessaro-Generations'");
            log ("Generations root: " + path);
            expect (juce::File (path).getFullPathName().isNotEmpty(), "Root directory path should be valid");
            log ("Generations root path test completed");
        });

        guarded ("GENERATIONS-03: Session Management", "Exception in session management: ", [this] {
            GenerationsManager manager;
            expect (manager.getSessionPath().isEmpty(), "No session initially");
            const auto session = manager.beginSession();
            expect (session.isNotEmpty(), "Session path should be created");
            expect (session == manager.getSessionPath(), "getSessionPath should return current session");
            log ("Session created: " + session);
            expect (session.contains (juce::String (juce::Time::getCurrentTime().getYear())),
                    "Session path should contain current year");
            const juce::File folder (session);
            // Accepts a folder the manager has already made as well as one that can be made now.
            // The emptiness test stands first so that an empty path short-circuits and
            // createDirectory is not attempted on it.
            expect (session.isNotEmpty() && (folder.isDirectory() || folder.createDirectory().wasOk()),
                    "Session directory should exist or be created");
            manager.endSession();
            expect (manager.getSessionPath().isEmpty(), "Session should be ended");
            // Runs after endSession, with the saved string, since getSessionPath no longer names
            // the folder at this point.
            removeIfEmpty (session);
            log ("Session management test completed");
        });

        guarded ("GENERATIONS-04: File Copy Operations", "Exception in file copy operations: ", [this] {
            GenerationsManager manager;
            const auto source = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("generations_test.txt");
            source.replaceWithText ("Test file content");
            const auto session = manager.beginSession();
            expect (session.isNotEmpty(), "Session should be created");
            expect (manager.copyToSession (source.getFullPathName(), "test_copy.txt"), "File copy should succeed");
            const auto copy = juce::File (session).getChildFile ("test_copy.txt");
            // Combines both conditions so the content comparison below runs only when there is a
            // real file to read; a missing copy is then reported once, not twice.
            const auto copied = session.isNotEmpty() && copy.existsAsFile();
            expect (copied, "Copied file should exist in session folder");
            if (copied)
                expect (copy.loadFileAsString() == "Test file content", "Copied file should have correct content");
            // The session is still active here, so the missing source is the reason for the
            // expected false, not the lack of a destination.
            expect (! manager.copyToSession ("/non/existent/file.txt", "should_fail.txt"),
                    "Copy should fail for non-existent source file");
            source.deleteFile();
            manager.endSession();
            if (session.isNotEmpty())
            {
                // The copy must be deleted before removeIfEmpty runs, because a folder that still
                // holds it would be left in place.
                copy.deleteFile();
                removeIfEmpty (session);
            }
            log ("File copy operations test completed");
        });

        guarded ("GENERATIONS-05: Session Cleanup", "Exception in session cleanup: ", [this] {
            GenerationsManager manager;
            const auto session = manager.beginSession();
            expect (session.isNotEmpty(), "Session should be created");
            const juce::File folder (session);
            expect (session.isNotEmpty() && (folder.isDirectory() || folder.createDirectory().wasOk()),
                    "Session directory should exist");
            const auto content = folder.getChildFile ("test_content.txt");
            // Writing is skipped for an empty session path, which would give no proper folder to
            // write into. The expectation below then fails on the same condition.
            if (session.isNotEmpty())
                content.replaceWithText ("Test session content");
            expect (session.isNotEmpty() && content.existsAsFile(), "Test file should be created in session");
            manager.endSession();
            expect (manager.getSessionPath().isEmpty(), "Session path should be cleared");
            if (session.isNotEmpty())
            {
                content.deleteFile();
                removeIfEmpty (session);
            }
            log ("Session cleanup test completed");
        });
    }

private:
    // Runs body at once on the calling thread, so lambdas that capture this or locals by reference
    // stay valid. An exception derived from std::exception skips the rest of body and is recorded
    // with the prefix and its message; other thrown types are not caught here.
    template <typename Body>
    void guarded (const juce::String& title, const juce::String& prefix, Body&& body)
    {
        beginTest (title);
        try
        {
            body();
        }
        catch (const std::exception& e)
        {
            expect (false, prefix + e.what());
        }
    }

    static void log (const juce::String& text) { juce::Logger::writeToLog ("GENERATIONS: " + text); }

    // Counts files and subfolders alike, so a session holding anything beyond what a section
    // deleted itself is kept. An empty string or a folder that was never created is passed over.
    static void removeIfEmpty (const juce::String& session)
    {
        const juce::File folder (session);
        if (session.isNotEmpty() && folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    }
};

static GenerationsManagerTestsFixed generationsManagerTestsFixed;
