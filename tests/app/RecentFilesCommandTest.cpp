/*
 * Hands button numbers to the command's answer to a confirmation, reads last_played back through a
 * separate raw handle on the same library file, and checks the dialog that belongs to each
 * outcome.
 */
#include "../library/LibraryTestSupport.h"
#include "app/RecentFilesCommand.h"

using namespace LibraryTest;
using RecentFilesCommand::Outcome;

TEST (RecentFilesCommand, OnlyAConfirmedAnswerClearsAndEachOutcomeHasItsDialog)
{
    Library lib;
    const int id = lib.add ("played.mid");
    ASSERT_TRUE (lib.db->updatePlaybackTracking (id));
    RawDb raw (lib.file);
    const auto lastPlayed = [&] { return raw.number ("SELECT last_played FROM midi_files WHERE id = " + juce::String (id)); };

    // Only 1 confirms. The other numbers must leave last_played above 0, where the playback
    // tracking put it.
    for (const int refusal : {0, 2, -1})
    {
        EXPECT_EQ (RecentFilesCommand::answer (refusal, lib.db.get()), Outcome::cancelled);
        EXPECT_GT (lastPlayed(), 0);
    }
    EXPECT_EQ (RecentFilesCommand::answer (1, nullptr), Outcome::noDatabase);

    EXPECT_EQ (RecentFilesCommand::answer (1, lib.db.get()), Outcome::cleared);
    EXPECT_EQ (lastPlayed(), 0);

    // Closed last, since the checks above need it open. A closed database gives failed, while a
    // null one gives noDatabase.
    lib.db->closeDatabase();
    EXPECT_EQ (RecentFilesCommand::answer (1, lib.db.get()), Outcome::failed);

    EXPECT_EQ (RecentFilesCommand::dialogFor (Outcome::cleared).title, "Recent Files Cleared");
    EXPECT_EQ (RecentFilesCommand::dialogFor (Outcome::cleared).message,
               "All recently played files have been cleared from the 'Recent' collection.");
    EXPECT_EQ (RecentFilesCommand::dialogFor (Outcome::failed).title, "Error");
    EXPECT_EQ (RecentFilesCommand::dialogFor (Outcome::failed).message,
               "Failed to clear recent files. Please check the log for details.");
    for (const auto quiet : {Outcome::cancelled, Outcome::noDatabase})
        EXPECT_TRUE (RecentFilesCommand::dialogFor (quiet).title.isEmpty());
}
