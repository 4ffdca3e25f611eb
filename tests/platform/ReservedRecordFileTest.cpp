/*
 * A record file takes its full size on disk in advance, so that a later write needs no new space.
 * The tests follow that life: reserve, write, read by a fresh object as after a restart, and
 * clear. They then damage a good record in several ways and expect the reader to report none.
 * Reading goes through a new object on the same path where the result must come from the disk.
 */
#include "platform/ReservedRecordFile.h"

#include "../BoundedChild.h"
#include "../TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The byte count leaves out the terminating null, so the payload is exactly the text.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Overwrites bytes at offset in place, as a torn or foreign write would leave them. */
void scribble (const juce::File& file, juce::int64 offset, const std::string& bytes)
{
    // Opening an existing file this way keeps its contents and starts at the end, hence the
    // explicit position. Everything outside the written bytes stays as it was.
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (out.setPosition (offset));
    ASSERT_TRUE (out.write (bytes.data(), bytes.size()));
}
} // namespace

// Reserved while there was room, the record is written when no file may grow by a byte
// (the disk full), and a start that reserves again keeps it for the reader.
TEST (ReservedRecordFile, IsWrittenInPlaceWhenNoFileMayGrowAndOutlivesTheNextReserve)
{
    TestHelpers::ScratchFolder scratch;
    const auto path = scratch / "loss.record";
    ReservedRecordFile record (path);
    ASSERT_TRUE (record.reserve().wasOk());
    ASSERT_EQ (path.getSize(), (juce::int64) ReservedRecordFile::fileSize);
    EXPECT_FALSE (record.read().has_value()) << "a new record holds nothing";

    // 15 bytes repeated 200 times make 3000, so the payload spans several 512-byte blocks.
    const auto text = juce::String::repeatedString ("what was lost; ", 200);
    // The ignored signal and the size limit hold for a whole process, and an unprivileged one
    // can't raise a lowered hard limit again, so they are set in the child. SIGXFSZ would by
    // default end the process at the first write beyond the limit; ignored, it lets that write
    // fail with an error instead.
    const auto outcome = BoundedChild::run ([&] {
        ::signal (SIGXFSZ, SIG_IGN);
        struct rlimit limit
        {
            (rlim_t) ReservedRecordFile::fileSize, (rlim_t) ReservedRecordFile::fileSize
        };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        // The limit bites: no file may grow past the record's size.
        const int other = ::open ((path.getFullPathName() + ".grown").toRawUTF8(), O_WRONLY | O_CREAT, 0600);
        // One byte at offset fileSize would make the file one byte too long. If this succeeds the
        // limit is not in force, and a successful record write would prove nothing.
        const bool grew = ::pwrite (other, "x", 1, (off_t) ReservedRecordFile::fileSize) == 1;
        ::close (other);
        if (grew)
            return juce::String ("a file grew");
        const auto written = record.write (bytesOf (text));
        return written.wasOk() ? juce::String ("written") : written.getErrorMessage();
    });
    ASSERT_TRUE (outcome.finished) << outcome.ending;
    EXPECT_EQ (outcome.text, "written");

    // A second object on the same path stands for the next start of the application.
    ReservedRecordFile nextStart (path);
    ASSERT_TRUE (nextStart.reserve().wasOk());
    const auto read = nextStart.read();
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->toString(), text);
    EXPECT_EQ (path.getSize(), (juce::int64) ReservedRecordFile::fileSize);

    ASSERT_TRUE (nextStart.clear().wasOk());
    EXPECT_FALSE (ReservedRecordFile (path).read().has_value());
    EXPECT_EQ (path.getSize(), (juce::int64) ReservedRecordFile::fileSize) << "the space stays taken";
}

// Whatever a torn write, another program or a cut leaves reads as no record.
TEST (ReservedRecordFile, ATornOrForeignRecordReadsAsNone)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> spoil;
    };
    // Each case spoils a record that was just read back successfully. The payload is 42 bytes
    // repeated 40 times, 1680 in all, so the changed byte and the 512-byte tear both fall within
    // it.
    const Case cases[] = {
        {"a payload byte changed", [] (const juce::File& f) { scribble (f, ReservedRecordFile::headerSize + 3, "X"); }},
        {"the length changed", [] (const juce::File& f) { scribble (f, 8, std::string (1, '\x05')); }},
        {"a length past the file", [] (const juce::File& f) { scribble (f, 8, std::string ("\xff\xff\x00\x00", 4)); }},
        {"a newer record torn after its first block", [] (const juce::File& f) {
             const auto other = f.getSiblingFile ("newer.record");
             ASSERT_TRUE (ReservedRecordFile (other).write (bytesOf (juce::String::repeatedString ("newer ", 200))).wasOk());
             juce::MemoryBlock whole;
             ASSERT_TRUE (other.loadFileAsData (whole));
             // The file now starts with the newer record's header and first payload bytes,
             // followed by the older payload. The header is intact in itself, so only a check that
             // covers the payload can reject the mix.
             scribble (f, 0, std::string (static_cast<const char*> (whole.getData()), 512));
         }},
        {"cut short", [] (const juce::File& f) { ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), 30), 0); }},
        {"text of another program", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("{\"library\": \"/somewhere\"}")); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder scratch;
        const auto path = scratch / "loss.record";
        {
            ReservedRecordFile record (path);
            ASSERT_TRUE (record.write (bytesOf (juce::String::repeatedString ("{\"library\": \"/music/lib.db\", \"files\": 300}", 40))).wasOk());
            // Shows that the record was good, so that the failed read below is due to the damage
            // alone.
            ASSERT_TRUE (record.read().has_value());
        }
        c.spoil (path);
        EXPECT_FALSE (ReservedRecordFile (path).read().has_value());
    }
}

TEST (ReservedRecordFile, ARecordTooLargeIsRefusedAndTheOneBeforeStays)
{
    TestHelpers::ScratchFolder scratch;
    ReservedRecordFile record (scratch / "loss.record");
    ASSERT_TRUE (record.write (bytesOf ("before")).wasOk());
    // One byte over the limit, the smallest payload that must be refused. The refusal has to come
    // before the file is touched, or the earlier record would be lost.
    juce::MemoryBlock tooLarge (ReservedRecordFile::maxPayload + 1, true);
    EXPECT_TRUE (record.write (tooLarge).failed());
    ASSERT_TRUE (record.read().has_value());
    EXPECT_EQ (record.read()->toString(), "before");
}
