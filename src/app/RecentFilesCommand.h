#pragma once

#include <juce_core/juce_core.h>

class SqliteDatabase;

/** "Clear Collection 'Recent'": the question the main window asks and what its answer
    does to the library. The window shows the question and the dialog named by the
    outcome, and on Cleared recounts the collections and selects "Recent" again when it
    was the selected collection.

        TessaroMessageDialog::showOkCancel (this, RecentFilesCommand::questionTitle, ...,
            [this] (bool ok) {
                const auto outcome = RecentFilesCommand::answer (ok ? 1 : 0, database.get());
                if (outcome == RecentFilesCommand::Outcome::cleared) { ... }
                if (auto dialog = RecentFilesCommand::dialogFor (outcome); dialog.title.isNotEmpty())
                    TessaroMessageDialog::show (this, dialog.title, dialog.message, {});
            });
*/
namespace RecentFilesCommand
{
inline constexpr const char* questionTitle = "Clear Recent Files";
inline constexpr const char* questionMessage =
    "This will clear all recently played MIDI files from the 'Recent' collection.\n\nAre you sure you want to continue?";
inline constexpr const char* confirmText = "Clear";
inline constexpr const char* cancelText = "Cancel";

enum class Outcome
{
    cancelled,
    noDatabase,
    cleared,
    failed
};

/** Carries out the answer (1 for "Clear"), logging each step. */
Outcome answer (int result, SqliteDatabase* database);

struct Dialog
{
    juce::String title, message;
};

/** The dialog the user sees for an outcome; empty for none. */
Dialog dialogFor (Outcome outcome);
} // namespace RecentFilesCommand
