#include "LibraryStartNotice.h"

#include "MissingLibraryNotice.h"

namespace
{
using Notice = LibraryStartNotice::Notice;

/** The library at the path was made new: what was lost, where the copies are, what to do. */
std::optional<Notice> madeNewNotice (const LibraryStartNotice::Findings& found, const juce::String& lastRunLoss)
{
    const auto& result = found.result;
    if (found.start.settings == nullptr)
        return std::nullopt;
    const auto& settings = *found.start.settings;
    if (! MissingLibraryNotice::settingsShowALibrary (settings, found.start.legacyValues) && found.leftOver.keptCopies.isEmpty() && result.heldCopyKept == juce::File())
        return std::nullopt;

    auto message = MissingLibraryNotice::describe (found.start.libraryFile, MissingLibraryNotice::rememberedFolders (settings, found.start.legacyValues), result.foldersMigrated,
                                                   MissingLibraryNotice::keptLibraries (found.start.libraryFile, found.start.backupsFolder), result.foundEmpty, found.leftOver,
                                                   result.heldCopyKept, found.givenBack.folders, found.givenBack.fields());
    if (lastRunLoss.isNotEmpty())
        message = lastRunLoss + "\n\n" + message;
    // The new file exists from now on, so the next start is quiet.
    return Notice{result.foundEmpty ? MissingLibraryNotice::emptyTitle : MissingLibraryNotice::title, message};
}

/** A library opened (or none): what an ended run left beside it, after the loss. */
std::optional<Notice> leftOverNotice (const LibraryStartNotice::Findings& found, const juce::String& lastRunLoss, const juce::String& lossTitle)
{
    auto message = NewLibraryFile::describe (found.start.libraryFile, found.leftOver, LibraryStartNotice::offeredCopy (found), found.journalAsks);
    if (lastRunLoss.isNotEmpty())
        message = message.isNotEmpty() ? lastRunLoss + "\n\n" + message : lastRunLoss;
    if (message.isEmpty())
        return std::nullopt;
    return Notice{lastRunLoss.isEmpty() || message != lastRunLoss ? juce::String (NewLibraryFile::leftOverTitle) : lossTitle, message};
}
} // namespace

juce::File LibraryStartNotice::offeredCopy (const Findings& found)
{
    const auto& result = found.result;
    return result.unreadable && result.heldCopyKept.existsAsFile() ? result.heldCopyKept : juce::File();
}

std::optional<LibraryStartNotice::Notice> LibraryStartNotice::describe (const Findings& found)
{
    const auto& result = found.result;
    const auto& file = found.start.libraryFile;
    if (found.start.selfTestMode)
        return std::nullopt;
    // The fields given back are told in the start's one notice, or in one of their own.
    const auto given = UserFieldJournal::describe (found.givenBack, found.journal, file);

    // A library made new is told as filled only when the journal gave it something.
    juce::String lossWords;
    if (found.lastLoss && ! found.lossToldBeside)
    {
        auto now = found.atPath;
        now.filledByJournal = found.givenBack.total() > 0;
        lossWords = LibraryLossRecord::describe (*found.lastLoss, now);
    }
    auto lossTitle = found.lastLoss ? LibraryLossRecord::titleFor (*found.lastLoss) : juce::String();
    if (result.unreadable && result.heldCopyKept.existsAsFile())
    {
        // A file that cannot be read whole may open as an empty library: the rows held
        // beside it are offered, whatever else is told.
        const auto unreadable = MissingLibraryNotice::describeUnreadable (file, result.heldCopyKept, result.whyUnreadable);
        lossWords = lossWords.isNotEmpty() ? lossWords + "\n\n" + unreadable : unreadable;
        if (lossTitle.isEmpty())
            lossTitle = MissingLibraryNotice::unreadableTitle;
    }
    // With no copy of the rows kept (which the paragraph of the ended run's copy names
    // and sends the user to), the journal is the way back.
    else if (result.unreadable && found.fieldsInJournal > 0 && found.leftOver.keptCopies.isEmpty())
    {
        const auto unreadable = MissingLibraryNotice::describeUnreadable (file, result.whyUnreadable, found.journal, found.fieldsInJournal);
        lossWords = lossWords.isNotEmpty() ? lossWords + "\n\n" + unreadable : unreadable;
        if (lossTitle.isEmpty())
            lossTitle = MissingLibraryNotice::unreadableTitle;
    }
    // The notice of a library made new says what is at the path itself.
    const auto besideMissing = found.lastLoss && lossWords.isNotEmpty() ? LibraryLossRecord::describe (*found.lastLoss, {}) : juce::String();

    auto told = result.opened && result.madeNew ? madeNewNotice (found, besideMissing) : std::nullopt;
    if (! told)
        told = leftOverNotice (found, lossWords, lossTitle);
    if (told && given.isNotEmpty())
        told->message = told->message.isEmpty() ? given : told->message + "\n\n" + given;
    else if (! told && given.isNotEmpty())
        told = Notice{"Edits Given Back", given};
    return told;
}
