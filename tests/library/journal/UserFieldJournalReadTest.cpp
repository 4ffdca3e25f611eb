#include "library/LibraryTestSupport.h"
#include "library/journal/UserFieldJournal.h"

#include <gtest/gtest.h>

#include <map>

// How the journal reads its lines: none that it cannot read or take holds another back or
// is ever dropped, and the line of the higher sequence sets a field whatever their order.

// A namespace of its own: a unity build puts this file beside others with helpers of the same names.
namespace JournalRead
{

namespace
{
    using Field = UserFieldJournal::Field;

    juce::String song (int n)
    {
        return "/music/Read/song" + juce::String (n) + ".mid";
    }

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    void write (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    /** The journal's lines as written, the name first. */
    std::vector<std::string> linesOf (const juce::File& file)
    {
        std::vector<std::string> lines;
        const auto bytes = bytesOf (file);
        for (size_t at = 0; at < bytes.size();)
        {
            const auto end = std::min (bytes.find ('\n', at), bytes.size());
            lines.push_back (bytes.substr (at, end - at));
            at = end + 1;
        }
        return lines;
    }

    std::string joined (const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text.append (line).push_back ('\n');
        return text;
    }

    /** What a field holds, as one text that compares whole. */
    std::map<juce::String, juce::String> heldBy (const std::vector<UserFieldJournal::Value>& values)
    {
        std::map<juce::String, juce::String> held;
        for (const auto& value : values)
            held[value.path + " " + juce::String ((int) value.field)] = juce::JSON::toString (value.value, true) + " " + value.genreSource + " " + juce::String (value.playCount) + " @" + juce::String (value.sequence);
        return held;
    }

    int setAsideCount (const juce::File& journal, const std::string& line)
    {
        int found = 0;
        for (const auto& held : linesOf (UserFieldJournal::setAsideFileOf (journal)))
            found += held == line ? 1 : 0;
        return found;
    }

    struct UnreadCase
    {
        const char* name;
        std::string bytes; // lines that do not read, between good ones
        const char* why;   // of the first
    };

    std::string randomBytes (int size)
    {
        juce::Random random (116);
        std::string bytes;
        for (int i = 0; i < size; ++i)
            bytes.push_back ((char) random.nextInt (256));
        return bytes;
    }

    const UnreadCase unreadCases[] = {
        {"aNulByteInANote", std::string ("{\"seq\": 900, \"field\": \"notes\", \"path\": \"/music/Read/nul.mid\", \"value\": \"a") + '\0' + "b\"}", "a line holding a NUL byte"},
        {"zerosACrashLeft", std::string (4096, '\0'), "a line holding a NUL byte"},
        {"randomBytes", randomBytes (20000), ""},
        {"textThatIsNotUtf8", "{\"seq\": 900, \"field\": \"notes\", \"path\": \"/music/Read/x.mid\", \"value\": \"caf\xe9\"}", "a line that is not UTF-8 text"},
        {"aKindThisVersionDoesNotKnow", "{\"seq\": 900, \"field\": \"tempo\", \"path\": \"/music/Read/x.mid\", \"value\": 120}", "an edit of a kind this version does not know (\"tempo\")"},
    };

    class UserFieldJournalUnread : public ::testing::TestWithParam<UnreadCase>
    {
    };
} // namespace

// Lines that do not read (a NUL byte, a block of zeros a crash left inside the file,
// random bytes, text that is no UTF-8, a later version's kind of edit) hold none of the
// lines after them back; each is named once in the log with the rest, set aside once,
// and kept in the journal as it is through a compaction, which drops no good line.
TEST_P (UserFieldJournalUnread, HoldsNoLineBackAndStaysInTheJournal)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "user-fields.journal";
    {
        UserFieldJournal journal (file);
        for (int n = 0; n < 200; ++n)
            journal.setRating (song (n), n % 5 + 1);
        ASSERT_TRUE (journal.waitForSync());
    }
    auto lines = linesOf (file);
    ASSERT_EQ (lines.size(), 201u);
    const auto bad = GetParam().bytes;
    const auto before = joined ({lines.begin(), lines.begin() + 101});
    write (file, before + bad + "\n" + joined ({lines.begin() + 101, lines.end()}));
    const auto expected = heldBy (UserFieldJournal::read (file));
    ASSERT_EQ (expected.size(), 200u) << "every good line reads";

    std::vector<UserFieldJournal::UnfitLine> unread;
    {
        LibraryTest::LogCapture log;
        UserFieldJournal journal (file);
        EXPECT_EQ (heldBy (journal.values()), expected);
        unread = journal.unfitLines();
        ASSERT_FALSE (unread.empty());
        EXPECT_GE (unread.front().line, 102);
        if (*GetParam().why != 0)
        {
            EXPECT_EQ (unread.front().why, GetParam().why);
        }
        for (const auto& line : unread)
        {
            EXPECT_FALSE (line.reads);
            EXPECT_NE (bad.find (line.bytes), std::string::npos);
            EXPECT_EQ (setAsideCount (file, line.bytes), 1);
        }
        EXPECT_EQ (log.count ("cannot go into the library"), 1) << "counted in one line, not one a line";

        ASSERT_TRUE (journal.compactNow());
        for (const auto& line : unread)
            EXPECT_NE (bytesOf (file).find (line.bytes), std::string::npos) << "kept as it is";
        journal.setRating (song (0), 5);
        ASSERT_TRUE (journal.waitForSync());
    }
    UserFieldJournal again (file);
    auto now = expected;
    now.erase (song (0) + " 0");
    auto values = heldBy (again.values());
    ASSERT_EQ (values.count (song (0) + " 0"), 1u);
    values.erase (song (0) + " 0");
    EXPECT_EQ (values, now) << "the compaction kept every line";
    EXPECT_EQ (again.unfitLines().size(), unread.size());
    for (const auto& line : unread)
        EXPECT_EQ (setAsideCount (file, line.bytes), 1) << "set aside once";
}

INSTANTIATE_TEST_SUITE_P (EachKind, UserFieldJournalUnread, ::testing::ValuesIn (unreadCases),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    struct UnfitCase
    {
        const char* name;
        Field field;
        const char* line; // the rest of the line after its sequence and path
        const char* why;
    };

    const UnfitCase unfitCases[] = {
        {"aRatingThatIsText", Field::rating, "\"field\": \"rating\", \"value\": \"x\"", "a rating of \"x\", where whole numbers 0 to 5 fit"},
        {"aFractionOfARating", Field::rating, "\"field\": \"rating\", \"value\": 3.5", "a rating of 3.5, where whole numbers 0 to 5 fit"},
        {"anOctaveThatIsText", Field::octave, "\"field\": \"octave\", \"value\": \"x\"", "an octave of \"x\", where whole numbers -4 to 4 fit"},
        {"aFractionOfAnOctave", Field::octave, "\"field\": \"octave\", \"value\": -1.5", "an octave of -1.5, where whole numbers -4 to 4 fit"},
        {"aNoteThatIsANumber", Field::notes, "\"field\": \"notes\", \"value\": 7", "a note of 7, where texts fit"},
        {"aNoteHoldingANulCharacter", Field::notes, "\"field\": \"notes\", \"value\": \"a\\u0000b\"", "a text holding a NUL character (\\u0000), which no field holds"},
        {"aGenreThatIsANumber", Field::genre, "\"field\": \"genre\", \"value\": 7, \"source\": \"manual\"", "a genre of 7, where texts fit"},
        {"aFractionOfAPlay", Field::play, "\"field\": \"play\", \"count\": 2.5, \"last\": 9", "a play count of 2.5, where whole numbers from 1 fit"},
        {"aLoopRegionOfOneNumber", Field::loopRegion, "\"field\": \"loop\", \"value\": [1]", "a loop region of [1], where two numbers fit"},
    };

    class UserFieldJournalUnfit : public ::testing::TestWithParam<UnfitCase>
    {
    };
} // namespace

// A line of a known field whose value the library cannot take (the wrong type, a
// fraction where a whole number belongs, a NUL character) is set aside and named, and
// the field keeps the value it had; once set aside a compaction drops it from the journal.
TEST_P (UserFieldJournalUnfit, IsSetAsideAndTheFieldKeepsItsValue)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "user-fields.journal";
    const auto path = song (1);
    std::optional<UserFieldJournal::Value> kept;
    {
        UserFieldJournal journal (file);
        journal.setRating (path, 2);
        journal.setOctave (path, 1);
        journal.setNotes (path, "kept");
        journal.setGenre (path, "House", "manual");
        journal.addPlay (path, 0, 100);
        journal.setLoopRegion (path, 0.25f, 0.5f);
        kept = journal.find (path, GetParam().field);
        ASSERT_TRUE (journal.waitForSync());
    }
    ASSERT_TRUE (kept.has_value());
    const std::string bad = "{\"seq\": 50, \"path\": \"" + path.toStdString() + "\", " + GetParam().line + "}";
    ASSERT_TRUE (file.appendText (juce::String::fromUTF8 (bad.c_str()) + "\n{\"seq\": 51, \"field\": \"rating\", \"path\": \"" + song (2) + "\", \"value\": 4}\n"));

    UserFieldJournal journal (file);
    const auto now = journal.find (path, GetParam().field);
    ASSERT_TRUE (now.has_value());
    EXPECT_EQ (juce::JSON::toString (now->value), juce::JSON::toString (kept->value));
    EXPECT_EQ (now->playCount, kept->playCount);
    EXPECT_EQ (journal.find (song (2), Field::rating)->value, juce::var (4)) << "the line after it reads";
    const auto unfit = journal.unfitLines();
    ASSERT_EQ (unfit.size(), 1u);
    EXPECT_EQ (unfit[0].line, 8);
    EXPECT_EQ (unfit[0].why, GetParam().why);
    EXPECT_TRUE (unfit[0].reads);
    EXPECT_EQ (setAsideCount (file, bad), 1);

    ASSERT_TRUE (journal.compactNow());
    EXPECT_EQ (bytesOf (file).find (bad), std::string::npos);
    EXPECT_EQ (setAsideCount (file, bad), 1);
}

INSTANTIATE_TEST_SUITE_P (EachValue, UserFieldJournalUnfit, ::testing::ValuesIn (unfitCases),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    struct OrderCase
    {
        const char* name;
        std::function<std::vector<std::string> (std::vector<std::string>)> reorder; // the lines, the name first
    };

    const OrderCase orderCases[] = {
        {"asWritten", [] (std::vector<std::string> lines) { return lines; }},
        {"bodyReversed", [] (std::vector<std::string> lines) { std::reverse (lines.begin() + 1, lines.end()); return lines; }},
        {"allReversed", [] (std::vector<std::string> lines) { std::reverse (lines.begin(), lines.end()); return lines; }},
        {"bodyShuffled", [] (std::vector<std::string> lines) {
             juce::Random random (116);
             for (size_t i = lines.size() - 1; i > 1; --i)
                 std::swap (lines[i], lines[1 + (size_t) random.nextInt ((int) i)]);
             return lines;
         }},
    };

    class UserFieldJournalOrder : public ::testing::TestWithParam<OrderCase>
    {
    };
} // namespace

// The line of the higher sequence sets a field, however the lines are ordered: a newer
// rating and note, a forget, a genre renamed and plays all read as they were made, and
// an edit after the start takes a sequence above every line the file holds.
TEST_P (UserFieldJournalOrder, TheHigherSequenceSetsTheField)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "user-fields.journal";
    juce::int64 last = 0;
    {
        UserFieldJournal journal (file);
        for (int n = 0; n < 100; ++n)
        {
            journal.setRating (song (n), 1);
            journal.setNotes (song (n), "older");
        }
        for (int n = 0; n < 100; ++n)
        {
            journal.setRating (song (n), 3 + n % 3);
            journal.setNotes (song (n), "newer " + juce::String (n));
        }
        journal.setGenre (song (1), "House", "manual");
        journal.changeGenreTag ("House", "Techno");
        journal.setGenre (song (2), "House", "manual");
        journal.forget (song (3));
        journal.addPlay (song (4), 0, 10);
        journal.addPlay (song (4), 1, 20);
        last = journal.lastSequence();
        ASSERT_TRUE (journal.waitForSync());
    }
    const auto written = UserFieldJournal::read (file);
    const auto valueOf = [&written] (int n, Field field) {
        const auto it = std::find_if (written.begin(), written.end(), [&] (const auto& v) { return v.path == song (n) && v.field == field; });
        return it != written.end() ? std::optional<UserFieldJournal::Value> (*it) : std::nullopt;
    };
    ASSERT_EQ (written.size(), 99u * 2 + 2 + 1);
    ASSERT_EQ (valueOf (1, Field::genre)->value, juce::var ("Techno"));
    ASSERT_EQ (valueOf (2, Field::genre)->value, juce::var ("House"));
    ASSERT_EQ (valueOf (4, Field::play)->playCount, 2);
    ASSERT_FALSE (valueOf (3, Field::rating).has_value());
    const auto expected = heldBy (written);
    write (file, joined (GetParam().reorder (linesOf (file))));

    {
        UserFieldJournal journal (file);
        EXPECT_EQ (heldBy (journal.values()), expected);
        journal.setRating (song (0), 2);
        EXPECT_EQ (journal.lastSequence(), last + 1);
        EXPECT_TRUE (journal.compactNow());
    }
    auto now = expected;
    now[song (0) + " 0"] = "2  0 @" + juce::String (last + 1);
    EXPECT_EQ (heldBy (UserFieldJournal::read (file)), now);
}

INSTANTIATE_TEST_SUITE_P (EachOrder, UserFieldJournalOrder, ::testing::ValuesIn (orderCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Lines that cannot be set aside (the file they go to cannot be written) stay in the
// journal, the compaction keeps them, and the words say so instead of naming a file
// that was never written.
TEST (UserFieldJournal, LinesThatCannotBeSetAsideStayInTheJournalAndAreToldSo)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "user-fields.journal";
    {
        UserFieldJournal journal (file);
        journal.setRating (song (1), 9);
        journal.setRating (song (2), 3);
        ASSERT_TRUE (journal.waitForSync());
    }
    const auto aside = UserFieldJournal::setAsideFileOf (file);
    ASSERT_TRUE (aside.getChildFile ("in the way").createDirectory().wasOk()); // no file can take its name

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (scratch / "Tessaro_Library.db"));
    UserFieldJournal journal (file);
    const auto given = journal.giveBackTo (db);
    db.closeDatabase();
    ASSERT_EQ (given.unfit.size(), 1u);
    EXPECT_TRUE (given.notSetAside.isNotEmpty());
    const auto words = UserFieldJournal::describe (given, file, scratch / "Tessaro_Library.db");
    EXPECT_TRUE (words.contains ("could not be set aside in " + aside.getFullPathName())) << words;
    EXPECT_TRUE (words.contains ("stays in the journal")) << words;
    EXPECT_FALSE (words.contains ("It is set aside")) << words;

    EXPECT_FALSE (journal.compactNow()) << "a line the library cannot take goes only once set aside";
    EXPECT_TRUE (file.loadFileAsString().contains ("\"value\": 9"));
}
} // namespace JournalRead
