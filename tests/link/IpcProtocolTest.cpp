/*
 * Pins the byte layout and parsing rules of the link protocol, so that a change to the wire format
 * fails here. Most tests are tables: each row gives an input and the expected result, and one loop
 * runs them all. Messages are checked in both directions, by looking at single bytes at fixed
 * offsets and by reading encoded data back. Many rows pass truncated or odd input, because the
 * readers must fall back to set defaults instead of reading past the length they are given.
 */
#include <gtest/gtest.h>

#include "link/IpcProtocol.h"

#include <vector>

using namespace IpcProtocol;

namespace
{
std::vector<uint8_t> bytesOf (const juce::MemoryBlock& b)
{
    auto* d = static_cast<const uint8_t*> (b.getData());
    // Copies the bytes, so the result stays valid after a temporary block passed in is gone.
    return {d, d + b.getSize()};
}

// A handshake payload assembled byte by byte, independent of the encoder.
std::vector<uint8_t> rawHandshake (const std::string& id, int caps, int nameLength, const std::string& name)
{
    std::vector<uint8_t> v (id.begin(), id.end());
    v.push_back (0);
    // A negative caps leaves the field out altogether, which differs from sending a zero: it lets
    // a case build a payload that ends early.
    if (caps >= 0)
        for (int i = 0; i < 4; ++i)
            v.push_back ((uint8_t) (caps >> (8 * i)));
    // The length is written as given and never compared with name, so a case can declare 10 bytes
    // and supply 4. Low byte first: 65 becomes 0x41, 0x00.
    if (nameLength >= 0)
    {
        v.push_back ((uint8_t) (nameLength & 0xff));
        v.push_back ((uint8_t) (nameLength >> 8));
    }
    v.insert (v.end(), name.begin(), name.end());
    return v;
}
} // namespace

TEST (IpcProtocol, HeaderAndFrameLayoutIsLittleEndian)
{
    const char text[] = "HEARTBEAT";
    auto message = buildMessage (MessageType::TEXT_COMMAND, text, 9, 1.5);
    auto frame = bytesOf (buildFrame (message));

    // An 8-byte frame prefix, the 16-byte header and 9 bytes of text, 33 in all.
    ASSERT_EQ (frame.size(), 8u + 16u + 9u);
    EXPECT_EQ (std::vector<uint8_t> (frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{0x2c, 0x9e, 0xb4, 0xf2}));
    // The length in the prefix covers header and text but not the prefix itself: 16 + 9 = 25.
    EXPECT_EQ (frame[4], 25);
    EXPECT_EQ (frame[8], 1);
    EXPECT_EQ (frame[9], 6);
    EXPECT_EQ (frame[10], 0);
    EXPECT_EQ (frame[11], 0);
    EXPECT_EQ (frame[12], 9);
    // 1.5 as float64 is 0x3FF8000000000000.
    EXPECT_EQ (frame[22], 0xf8);
    EXPECT_EQ (frame[23], 0x3f);
    EXPECT_EQ (std::string (frame.begin() + 24, frame.end()), "HEARTBEAT");

    IpcHeader h;
    ASSERT_TRUE (IpcHeader::readFrom (message.getData(), message.getSize(), h));
    EXPECT_EQ (h.type, MessageType::TEXT_COMMAND);
    EXPECT_EQ (h.payloadLength, 9u);
    EXPECT_DOUBLE_EQ (h.sendTimeSeconds, 1.5);
    // One byte short of the 16-byte header, which must be refused and not partly read.
    EXPECT_FALSE (IpcHeader::readFrom (message.getData(), 15, h));
}

TEST (IpcProtocol, MessageNumbersAndCapabilities)
{
    // The values are spelled out as literals because both ends of the link must agree on them;
    // reordering the enum would otherwise go unnoticed.
    const std::pair<MessageType, int> numbers[] = {
        {MessageType::HANDSHAKE, 1},
        {MessageType::HANDSHAKE_ACK, 2},
        {MessageType::DAW_INFO, 3},
        {MessageType::TEXT_COMMAND, 6},
        {MessageType::VERSION_WARNING, 7},
        {MessageType::PLAY, 10},
        {MessageType::STOP, 11},
        {MessageType::PAUSE, 12},
        {MessageType::SYNC_MODE, 13},
        {MessageType::LOOP_REGION, 14},
        {MessageType::ARM_SWAP_AT_NEXT_BAR, 15},
        {MessageType::SWAP_DONE, 16},
        {MessageType::SWAP_FAILED_NO_HOST_POSITION, 17},
        {MessageType::FILE_REFUSED, 18},
    };
    for (auto [type, number] : numbers)
        EXPECT_EQ ((int) type, number);

    // The three flags together make 7, the value other tests pass for a peer that has every one of
    // these capabilities.
    EXPECT_EQ (CAP_ARM_SWAP | CAP_SWAP_LAUNCH_MASK | CAP_SWAP_ID, 7u);
    EXPECT_EQ (std::string (handshakeAckText).size(), 18u);
    EXPECT_EQ (defaultPort, 12345);
    EXPECT_STREQ (loopbackAddress, "127.0.0.1");
}

TEST (IpcProtocol, HandshakeParsingTable)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> payload;
        HandshakeError error;
        const char* id;
        uint32_t caps;
        const char* daw;
    };

    // The name limit is 64 bytes inclusive, so 64 passes and 65 fails. In "short caps" the bytes
    // after the NUL are 01 00 'L': three are too few for the 4-byte capabilities, so they read as
    // length 1 and name "L". A single stray byte cannot even hold a length and is ignored. Line
    // breaks become spaces one for one, so "\r\n" gives two.
    const Case cases[] = {
        {"id and NUL only", rawHandshake ("abc", -1, -1, ""), HandshakeError::none, "abc", 0, ""},
        {"full", rawHandshake ("abc", 7, 4, "Live"), HandshakeError::none, "abc", 7, "Live"},
        {"no NUL", {'a', 'b'}, HandshakeError::missingNul, "", 0, ""},
        {"empty payload", {}, HandshakeError::missingNul, "", 0, ""},
        {"zero name length", rawHandshake ("abc", 7, 0, ""), HandshakeError::zeroDawNameLength, "", 0, ""},
        {"64-byte name", rawHandshake ("abc", 7, 64, std::string (64, 'x')), HandshakeError::none, "abc", 7,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"65-byte name", rawHandshake ("abc", 7, 65, std::string (65, 'x')), HandshakeError::dawNameTooLong, "", 0, ""},
        {"name beyond payload", rawHandshake ("abc", 7, 10, "Live"), HandshakeError::dawNameBeyondPayload, "", 0, ""},
        {"empty id", rawHandshake ("", 7, 4, "Live"), HandshakeError::emptyPluginId, "", 7, "Live"},
        {"line feed in name", rawHandshake ("a\nb", 1, 5, "Li\r\ne"), HandshakeError::none, "a b", 1, "Li  e"},
        // Two bytes after the NUL: no capabilities, a name length read directly after the NUL.
        {"short caps", rawHandshake ("abc", -1, 1, "L"), HandshakeError::none, "abc", 0, "L"},
        {"one stray byte", rawHandshake ("abc", -1, -1, "L"), HandshakeError::none, "abc", 0, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto r = parseHandshake (c.payload.data(), c.payload.size());
        EXPECT_EQ (r.error, c.error);
        // An empty id is reported as an error, yet the capabilities and name are still parsed, so
        // they are compared too. For the other errors only the code is checked.
        if (c.error == HandshakeError::none || c.error == HandshakeError::emptyPluginId)
        {
            EXPECT_EQ (r.payload.pluginId, juce::String (c.id));
            EXPECT_EQ (r.payload.capabilities, c.caps);
            EXPECT_EQ (r.payload.dawName, juce::String (c.daw));
        }
    }

    auto beyond = rawHandshake ("abc", 7, 10, "Live");
    auto r = parseHandshake (beyond.data(), beyond.size());
    // On this error the result also carries both sizes, declared and really left, so a caller can
    // report the mismatch.
    EXPECT_EQ (r.dawNameLength, 10u);
    EXPECT_EQ (r.remainingBytes, 4u);
}

TEST (IpcProtocol, HandshakeEncoderCutsNameWithoutSplittingCharacters)
{
    HandshakePayload p;
    p.pluginId = "0123456789abcdef0123456789abcdef";
    p.capabilities = 7;
    // 63 ASCII bytes then a two-byte character: the cut must drop the whole character.
    p.dawName = juce::String (std::string (63, 'a')) + juce::String::fromUTF8 ("\xc3\xa9");

    auto block = p.encode();
    auto parsed = parseHandshake (block.getData(), block.getSize());
    ASSERT_EQ (parsed.error, HandshakeError::none);
    EXPECT_EQ (parsed.payload.pluginId, p.pluginId);
    EXPECT_EQ (parsed.payload.capabilities, 7u);
    EXPECT_EQ (parsed.payload.dawName, juce::String (std::string (63, 'a')));
}

TEST (IpcProtocol, FixedPayloadsRoundTripAtTheirOffsets)
{
    DawInfoPayload info;
    info.tempoBpm = 98.5;
    info.isPlaying = true;
    std::strcpy (info.positionText, "960.000");
    std::strcpy (info.keyText, "C");
    info.positionSeconds = 1.25;
    info.progress = 0.5;
    info.transportMoving = true;
    uint8_t d[80];
    info.writeTo (d);
    EXPECT_EQ (d[8], 1);
    EXPECT_EQ (d[9], '9');
    // The position text starts at 9 and the key at 41, which leaves 32 bytes for the former,
    // terminator included.
    EXPECT_EQ (d[41], 'C');
    EXPECT_EQ (d[72], 1);
    EXPECT_DOUBLE_EQ (getF64 (d + 64), 0.5);
    auto back = DawInfoPayload::readFrom (d);
    EXPECT_DOUBLE_EQ (back.tempoBpm, 98.5);
    EXPECT_STREQ (back.positionText, "960.000");
    EXPECT_TRUE (back.transportMoving);

    LoopRegionPayload loop{1, true, 2.0, 8.0, 16.0};
    uint8_t l[26];
    loop.writeTo (l);
    // Two one-byte fields and three 8-byte doubles fill the 26 bytes, so the last double starts at
    // 26 - 8 = 18.
    EXPECT_DOUBLE_EQ (getF64 (l + 18), 16.0);
    auto loopBack = LoopRegionPayload::readFrom (l);
    EXPECT_TRUE (loopBack.enabled);
    EXPECT_DOUBLE_EQ (loopBack.endBeats, 8.0);

    SwapDonePayload done{9, 1920.0};
    uint8_t s[12];
    done.writeTo (s);
    EXPECT_EQ (getU32 (s), 9u);
    EXPECT_DOUBLE_EQ (SwapDonePayload::readFrom (s, 12).oldTick, 1920.0);
    // All or nothing: the four bytes present do hold the id 9, but a payload shorter than 12 reads
    // as zeros throughout.
    EXPECT_EQ (SwapDonePayload::readFrom (s, 4).swapId, 0u);
    EXPECT_EQ (SwapDonePayload::readFrom (s, 4).oldTick, 0.0);
}

TEST (IpcProtocol, LoopRegionValidity)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A disabled region can still be valid. Infinity and NaN need rows of their own, since an
    // infinite end passes a plain "end after start" comparison.
    const struct
    {
        LoopRegionPayload p;
        bool valid;
    } cases[] = {
        {{1, true, 0, 8, 16}, true},
        {{1, false, 0, 16, 16}, true},
        {{1, true, -1, 8, 16}, false},
        {{1, true, 0, inf, 16}, false},
        {{1, true, 0, 8, 0}, false},
        {{1, true, 0, 8, std::nan ("")}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.p.isValid(), c.valid);
}

// A failed swap names its swap, why, whether the plug-in plays on and why a refused file
// was refused; a plug-in that sends nothing had no position, a reason this side does not
// know reads as no bar line, a payload without the sixth byte as playing on, and one
// without the seventh (or an unknown refusal) as a file outside the folder.
TEST (IpcProtocol, SwapFailedCarriesItsSwapAndReason)
{
    SwapFailedPayload failed;
    failed.swapId = 42;
    failed.reason = SwapFailure::noFile;
    failed.playing = false;
    failed.refusal = FileRefusal::notMidi;
    uint8_t d[SwapFailedPayload::size];
    failed.writeTo (d);
    ASSERT_EQ (d[5], 0);
    ASSERT_EQ (d[6], 2);

    // With four bytes the id 42 is complete but still reads as 0, because nothing is taken until
    // the reason byte is there too. From five bytes on, each further byte replaces one default.
    const struct
    {
        size_t available;
        uint8_t reasonByte, refusalByte;
        uint32_t id;
        SwapFailure reason;
        bool playing;
        FileRefusal refusal;
    } cases[] = {
        {0, 2, 1, 0, SwapFailure::noHostPosition, true, FileRefusal::outsideFolder},
        {4, 2, 1, 0, SwapFailure::noHostPosition, true, FileRefusal::outsideFolder},
        {5, 2, 1, 42, SwapFailure::noFile, true, FileRefusal::outsideFolder},
        {5, 3, 1, 42, SwapFailure::noTempo, true, FileRefusal::outsideFolder},
        {6, 4, 1, 42, SwapFailure::fileRefused, false, FileRefusal::outsideFolder},
        {7, 4, 1, 42, SwapFailure::fileRefused, false, FileRefusal::notFound},
        {7, 4, 2, 42, SwapFailure::fileRefused, false, FileRefusal::notMidi},
        {7, 4, 9, 42, SwapFailure::fileRefused, false, FileRefusal::outsideFolder},
        {5, 200, 1, 42, SwapFailure::noBarLine, true, FileRefusal::outsideFolder},
    };
    for (const auto& c : cases)
    {
        // Only the reason and refusal bytes change per row. Byte 5 keeps the 0 written above, so a
        // row expecting playing to be true proves that the default was used and not the byte.
        d[4] = c.reasonByte;
        d[6] = c.refusalByte;
        const auto p = SwapFailedPayload::readFrom (d, c.available);
        EXPECT_EQ (p.swapId, c.id) << c.available << " " << (int) c.reasonByte;
        EXPECT_EQ (p.reason, c.reason) << c.available << " " << (int) c.reasonByte;
        EXPECT_EQ (p.playing, c.playing) << c.available << " " << (int) c.reasonByte;
        EXPECT_EQ (p.refusal, c.refusal) << c.available << " " << (int) c.refusalByte;
    }

    // The window says why, in the words a refused PLAY gets.
    EXPECT_EQ (juce::String (describeSwapFailure (SwapFailure::fileRefused, FileRefusal::notFound)),
               "the plug-in refused the new set's file, which it could not find");
    EXPECT_EQ (juce::String (describeSwapFailure (SwapFailure::fileRefused, FileRefusal::notMidi)),
               "the plug-in refused the new set's file, which it could not read as MIDI");
    EXPECT_EQ (juce::String (describeSwapFailure (SwapFailure::fileRefused)),
               "the plug-in refused the new set's file, which lies outside the folder it takes files from");
}

TEST (IpcProtocol, ArmSwapFieldsFollowCapabilities)
{
    // The fraction is dropped, not rounded: 3839.9 gives 3839. Mask and id are passed in but stay
    // 0, as this peer lacks the capabilities for them.
    auto one = ArmSwapPayload::forCapabilities (CAP_ARM_SWAP, 3839.9, 0x5, 42);
    EXPECT_EQ (one.expectedTicks, 3839u);
    EXPECT_EQ (one.launchMask, 0u);
    EXPECT_EQ (one.swapId, 0u);

    auto all = ArmSwapPayload::forCapabilities (7, 3840.0, 0x5, 42);
    EXPECT_EQ (all.launchMask, 5u);
    EXPECT_EQ (all.swapId, 42u);

    uint8_t d[12];
    all.writeTo (d);
    // Unlike the swap-done payload, each complete field counts by itself: 8 bytes give ticks and
    // mask, and only the id falls back to 0.
    const struct
    {
        size_t available;
        uint32_t ticks, mask, id;
    } shortCases[] = {{3, 0, 0, 0}, {4, 3840, 0, 0}, {8, 3840, 5, 0}, {12, 3840, 5, 42}};
    for (const auto& c : shortCases)
    {
        auto p = ArmSwapPayload::readFrom (d, c.available);
        EXPECT_EQ (p.expectedTicks, c.ticks);
        EXPECT_EQ (p.launchMask, c.mask);
        EXPECT_EQ (p.swapId, c.id);
    }
}

TEST (IpcProtocol, SyncModeOneRule)
{
    // With sync off the setting is ignored. With it on, the match is exact and case-sensitive, so
    // "Bar" and an empty setting both end up as Immediate.
    const struct
    {
        bool sync;
        const char* setting;
        SyncMode mode;
    } cases[] = {
        {false, "beat", SyncMode::Immediate},
        {false, "bar", SyncMode::Immediate},
        {true, "beat", SyncMode::Beat},
        {true, "bar", SyncMode::Bar},
        {true, "", SyncMode::Immediate},
        {true, "Bar", SyncMode::Immediate},
    };
    for (const auto& c : cases)
        EXPECT_EQ (syncModeFor (c.sync, c.setting), c.mode) << c.sync << " " << c.setting;
}

TEST (IpcProtocol, TextCommands)
{
    EXPECT_EQ (makeSeekCommand (0.5), "SEEK:0.500000");
    EXPECT_EQ (makeSeekCommand (0.25), "SEEK:0.250000");
    // Starts at a value the command does not contain, so 0.25 can only have come from the parser.
    double pos = -1;
    EXPECT_TRUE (parseSeekCommand ("SEEK:0.250000", pos));
    EXPECT_DOUBLE_EQ (pos, 0.25);
    EXPECT_FALSE (parseSeekCommand ("HEARTBEAT", pos));

    auto text = makeFileReadyCommand ("/tmp/Tessaro-0/Tessaro_SharedMIDI.mid", "/music/a.mid", 4.0, false);
    // Whole bar counts are written without decimals and the loop flag as 0, so 4.0 and false end
    // the text with "4|0".
    EXPECT_EQ (text, "FILE_READY:/tmp/Tessaro-0/Tessaro_SharedMIDI.mid|/music/a.mid|4|0");

    FileReadyCommand cmd;
    ASSERT_TRUE (parseFileReadyCommand (text, cmd));
    EXPECT_EQ (cmd.filePath, "/tmp/Tessaro-0/Tessaro_SharedMIDI.mid");
    EXPECT_EQ (cmd.source, "/music/a.mid");
    EXPECT_DOUBLE_EQ (cmd.bars, 4.0);
    EXPECT_FALSE (cmd.loop);

    // Looping is the default: a missing flag reads as true and is reported, and so does a bare
    // path without delimiters, which is marked legacy with 0 bars instead. Any nonzero number
    // counts as true. Control characters and trailing spaces are removed, turning "/a\x01.mid "
    // into "/a.mid".
    const struct
    {
        const char* text;
        const char* path;
        double bars;
        bool loop, missing, legacy;
    } cases[] = {
        {"FILE_READY:/a.mid|s|2.5|TRUE", "/a.mid", 2.5, true, false, false},
        {"FILE_READY:/a.mid|s|2.5|7", "/a.mid", 2.5, true, false, false},
        {"FILE_READY:/a.mid|s|2.5", "/a.mid", 2.5, true, true, false},
        {"FILE_READY:/a.mid  ", "/a.mid", 0.0, true, false, true},
        {"FILE_READY:/a\x01.mid |s |3 |0", "/a.mid", 3.0, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // cmd is reused from row to row, so the parser must reset each field: the flag reported
        // missing in the third row has to be false again in the fourth.
        ASSERT_TRUE (parseFileReadyCommand (c.text, cmd));
        EXPECT_EQ (cmd.filePath, c.path);
        EXPECT_DOUBLE_EQ (cmd.bars, c.bars);
        EXPECT_EQ (cmd.loop, c.loop);
        EXPECT_EQ (cmd.loopFlagMissing, c.missing);
        EXPECT_EQ (cmd.legacyNoDelimiter, c.legacy);
    }

    EXPECT_TRUE (isPrintableAscii ("/tmp/Tessaro-0/x.mid"));
    EXPECT_FALSE (isPrintableAscii (juce::String::fromUTF8 ("/tmp/caf\xc3\xa9")));
    // A tab is ASCII but not printable, so it fails just as the accented letter does.
    EXPECT_FALSE (isPrintableAscii ("a\tb"));
}
