/*
 * Keeps one loss of the library as a JSON object in a record file and turns it into the words
 * shown to the user. howLost and causeOf give short phrases, not sentences; write stores such
 * phrases as they stand, read hands them back and describe sets them into its message. A new
 * phrase must therefore still read well after the library's path or inside brackets. The property
 * names are the format that write and read share.
 */
#include "LibraryLossRecord.h"

#include "platform/AppPaths.h"

namespace
{
juce::String plural (int n, const char* one, const char* many)
{
    return juce::String (n) + " " + (n == 1 ? one : many);
}
} // namespace

LibraryLossRecord::LibraryLossRecord (const juce::File& file)
    : record (file) {}

juce::Result LibraryLossRecord::write (const Loss& loss)
{
    // The var made from this pointer below takes the reference-counted object over, so nothing
    // deletes it here.
    auto* fields = new juce::DynamicObject();
    fields->setProperty ("library", loss.library);
    fields->setProperty ("how", loss.how);
    fields->setProperty ("lostAt", loss.lostAt);
    fields->setProperty ("cause", loss.cause);
    fields->setProperty ("files", loss.files);
    fields->setProperty ("folders", loss.folders);
    fields->setProperty ("edits", loss.edits);
    fields->setProperty ("keptIn", loss.keptIn);
    const auto text = juce::JSON::toString (juce::var (fields), true);
    return record.write (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

std::optional<LibraryLossRecord::Loss> LibraryLossRecord::read() const
{
    const auto bytes = record.read();
    if (! bytes)
        return std::nullopt;
    const auto fields = juce::JSON::parse (bytes->toString());
    // Text that does not parse gives a void var and ends here too. A loss without a library path
    // counts as none, since the message is built around that path.
    if (! fields.isObject() || fields["library"].toString().isEmpty())
        return std::nullopt;

    Loss loss;
    loss.library = fields["library"].toString();
    loss.how = fields["how"].toString();
    loss.lostAt = (juce::int64) fields["lostAt"];
    loss.cause = fields["cause"].toString();
    loss.files = (int) fields["files"];
    loss.folders = (int) fields["folders"];
    // A record without this count must not read as 0: describe leaves the edits out at -1, but at
    // 0 it says "0 edits made after the loss".
    loss.edits = fields.hasProperty ("edits") ? (int) fields["edits"] : -1;
    loss.keptIn = fields["keptIn"].toString();
    return loss;
}

juce::String LibraryLossRecord::howLost (LibraryFileState state)
{
    using State = LibraryFileState;
    switch (state)
    {
    case State::gone:
        return "was deleted";
    case State::replaced:
        return "was replaced by another file";
    case State::emptied:
        return "was emptied";
    case State::cutShort:
        return "was cut short";
    case State::unreachable:
        return "could no longer be reached";
    case State::unchanged:
        break;
    }
    return "was changed";
}

bool LibraryLossRecord::saysDiskFull (const juce::String& error)
{
    // Matches SQLite's "database or disk is full" and the system's "No space left on device".
    return error.containsIgnoreCase ("full") || error.containsIgnoreCase ("No space");
}

juce::String LibraryLossRecord::causeOf (const juce::String& error, const juce::File& folder)
{
    // A full disk is told from the error alone, before the folder is looked at. The raw error is
    // the answer only when the folder gives no reason either.
    if (saysDiskFull (error))
        return "the disk was full";
    if (const auto why = AppPaths::whyFolderTakesNoWrites (folder); why.isNotEmpty())
        return "the folder " + folder.getFullPathName() + " " + why;
    return error;
}

juce::String LibraryLossRecord::titleFor (const Loss& loss)
{
    return loss.keptIn.isNotEmpty() ? "Library Kept Elsewhere in the Last Run" : "Library Lost in the Last Run";
}

juce::String LibraryLossRecord::describe (const Loss& loss, const AtPath& now)
{
    juce::String held;
    // With 1 file and 2 folders this reads "1 file in 2 watched folders, with their ratings and
    // notes".
    held << plural (loss.files, "file", "files") << " in " << plural (loss.folders, "watched folder", "watched folders") << ", with their ratings and notes";

    juce::String message;
    message << "When Tessaro last ran, the library file " << loss.library << " " << loss.how;
    if (loss.lostAt > 0)
        message << " (" << juce::Time (loss.lostAt).toString (true, true, false, true) << ")";

    if (loss.keptIn.isNotEmpty())
    {
        const juce::File kept (loss.keptIn);
        message << ". The library Tessaro held (" << held << ", and the edits made since) was kept in " << kept.getFullPathName();
        // Looked up while telling, as the copy may have been moved or deleted since the record was
        // written.
        if (kept.existsAsFile())
            message << ": to use it, quit Tessaro, move it to " << loss.library << " and start again.";
        else
            message << ", but no file is there now.";
    }
    else
    {
        message << ", and no copy of the library Tessaro held could be written";
        if (loss.cause.isNotEmpty())
            message << " (" << loss.cause << ")";
        message << ". That library (" << held;
        if (loss.edits >= 0)
            message << "; " << plural (loss.edits, "edit", "edits") << " made after the loss";
        message << ") is lost.";
    }

    switch (now.kind)
    {
    case AtPath::Kind::opened:
        message << "\n\nThe file now at " << loss.library << " is the one put there, holding " << plural (now.files, "file", "files")
                << "; Tessaro opened it.";
        break;
    case AtPath::Kind::notOpened:
        message << "\n\nThe file now at " << loss.library << " is the one put there; it could not be opened ("
                << now.whyNotOpened << ") and was left as it is.";
        break;
    case AtPath::Kind::madeNew:
        message << "\n\nNo library was at " << loss.library << " at this start, so Tessaro made a new"
                << (now.filledByJournal ? " one, and the journal of your edits gave it back the folders and edits it kept." : ", empty one.");
        break;
    // The default kind, so describe (loss, {}) tells the loss alone.
    case AtPath::Kind::toldBeside:
        break;
    }
    return message;
}
