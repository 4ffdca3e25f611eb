#include "thumbnails/ThumbnailPng.h"

#include <cstring>
#include <zlib.h>

namespace
{
void appendBigEndian (juce::MemoryBlock& out, juce::uint32 value)
{
    const juce::uint8 bytes[] = {(juce::uint8) (value >> 24), (juce::uint8) (value >> 16), (juce::uint8) (value >> 8),
                                 (juce::uint8) value};
    out.append (bytes, 4);
}

void appendChunk (juce::MemoryBlock& out, const char* type, const void* data, size_t size)
{
    appendBigEndian (out, (juce::uint32) size);
    out.append (type, 4);
    if (size > 0)
        out.append (data, size);

    auto crc = crc32 (0L, reinterpret_cast<const Bytef*> (type), 4);
    if (size > 0)
        crc = crc32 (crc, static_cast<const Bytef*> (data), (uInt) size);
    appendBigEndian (out, (juce::uint32) crc);
}

/** The text chunk after the header: keyword, a zero byte, the drawing. */
const juce::MemoryBlock& drawingMarkChunk()
{
    static const juce::MemoryBlock chunk = [] {
        const auto drawing = "drawing " + juce::String (ThumbnailPng::drawingVersion);
        juce::MemoryBlock data;
        data.append ("Tessaro", 7);
        data.append ("\0", 1);
        data.append (drawing.toRawUTF8(), drawing.getNumBytesAsUTF8());
        juce::MemoryBlock out;
        appendChunk (out, "tEXt", data.getData(), data.getSize());
        return out;
    }();
    return chunk;
}

constexpr size_t markOffset = 8 + 25; // the signature and the header chunk

// A private ancillary chunk (decoders skip it) after the drawing's mark: the path of
// the MIDI file drawn, as UTF-8.
constexpr char sourceChunkType[] = "fiLe";

juce::MemoryBlock sourceChunk (const juce::String& drawnFrom)
{
    juce::MemoryBlock out;
    if (drawnFrom.isNotEmpty())
        appendChunk (out, sourceChunkType, drawnFrom.toRawUTF8(), drawnFrom.getNumBytesAsUTF8());
    return out;
}

size_t sourceOffset()
{
    return markOffset + drawingMarkChunk().getSize();
}

struct Deflater
{
    // zlib's default hash table: a smaller one is cheaper to reset but finds so few
    // matches that deflating takes half as long again.
    Deflater() { ready = deflateInit2 (&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater()
    {
        if (ready)
            deflateEnd (&stream);
    }

    z_stream stream{};
    bool ready = false;
    std::vector<juce::uint8> raw, packed;
};
} // namespace

juce::MemoryBlock ThumbnailPng::encode (const juce::Image& source, const juce::String& drawnFrom)
{
    if (! source.isValid())
        return {};

    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const int width = image.getWidth();
    const int height = image.getHeight();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // An opaque picture (every thumbnail drawn on its background) is stored without
    // alpha: a quarter less to deflate.
    bool opaque = true;
    for (int y = 0; y < height && opaque; ++y)
        for (int x = 0; x < width && opaque; ++x)
            opaque = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getAlpha() == 0xff;
    const size_t channels = opaque ? 3 : 4;
    const size_t stride = (size_t) width * channels + 1;

    // Buffers and the deflate state are kept per thread: allocating them for every
    // thumbnail costs more than the encoding itself.
    thread_local Deflater deflater;
    auto& raw = deflater.raw;
    raw.resize (stride * (size_t) height);
    for (int y = 0; y < height; ++y)
    {
        auto* row = raw.data() + stride * (size_t) y;
        row[0] = 1; // Sub: each byte minus the same byte of the pixel to its left
        auto* out = row + 1;
        for (int x = 0; x < width; ++x)
        {
            auto pixel = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            pixel.unpremultiply();
            auto* at = out + (size_t) x * channels;
            at[0] = pixel.getRed();
            at[1] = pixel.getGreen();
            at[2] = pixel.getBlue();
            if (! opaque)
                at[3] = pixel.getAlpha();
        }
        for (size_t i = (size_t) width * channels; i-- > channels;)
            out[i] = (juce::uint8) (out[i] - out[i - channels]);
    }

    if (! deflater.ready)
        return {};
    auto& packed = deflater.packed;
    packed.resize (compressBound ((uLong) raw.size()) + 64);
    auto& stream = deflater.stream;
    deflateReset (&stream);
    stream.next_in = raw.data();
    stream.avail_in = (uInt) raw.size();
    stream.next_out = packed.data();
    stream.avail_out = (uInt) packed.size();
    if (deflate (&stream, Z_FINISH) != Z_STREAM_END)
        return {};
    const auto packedSize = (size_t) stream.total_out;

    juce::MemoryBlock png;
    png.ensureSize (packedSize + 64);
    png.setSize (0);
    const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.append (signature, sizeof (signature));

    juce::MemoryBlock header;
    appendBigEndian (header, (juce::uint32) width);
    appendBigEndian (header, (juce::uint32) height);
    // 8-bit RGB or RGBA, deflate, adaptive filters, no interlace
    const juce::uint8 layout[] = {8, (juce::uint8) (opaque ? 2 : 6), 0, 0, 0};
    header.append (layout, sizeof (layout));

    appendChunk (png, "IHDR", header.getData(), header.getSize());
    png.append (drawingMarkChunk().getData(), drawingMarkChunk().getSize());
    const auto named = sourceChunk (drawnFrom);
    png.append (named.getData(), named.getSize());
    appendChunk (png, "IDAT", packed.data(), packedSize);
    appendChunk (png, "IEND", nullptr, 0);
    return png;
}

size_t ThumbnailPng::marksSize (const juce::String& drawnFrom)
{
    return sourceOffset() + sourceChunk (drawnFrom).getSize();
}

bool ThumbnailPng::hasCurrentMarks (const void* start, size_t size, const juce::String& drawnFrom)
{
    const auto& mark = drawingMarkChunk();
    const auto named = sourceChunk (drawnFrom);
    const auto* bytes = static_cast<const char*> (start);
    return ! named.isEmpty() && size >= marksSize (drawnFrom) && std::memcmp (bytes + markOffset, mark.getData(), mark.getSize()) == 0 && std::memcmp (bytes + sourceOffset(), named.getData(), named.getSize()) == 0;
}

ThumbnailPng::Stored ThumbnailPng::readStored (const juce::File& png)
{
    static const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const juce::uint8 closingChunk[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

    juce::MemoryBlock bytes;
    if (! png.loadFileAsData (bytes))
        return {};

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const bool whole = bytes.getSize() >= sizeof (signature) + sizeof (closingChunk) && std::memcmp (data, signature, sizeof (signature)) == 0 && std::memcmp (data + bytes.getSize() - sizeof (closingChunk), closingChunk, sizeof (closingChunk)) == 0;

    Stored stored;
    if (whole)
    {
        juce::MemoryInputStream in (bytes, false);
        stored.image = juce::PNGImageFormat().decodeImage (in);
    }

    if (! stored.image.isValid())
    {
        png.deleteFile();
        return stored;
    }

    // Length and type of the chunk after the drawing's mark; its bytes follow.
    const auto at = sourceOffset();
    if (bytes.getSize() >= at + 8 && std::memcmp (data + at + 4, sourceChunkType, 4) == 0)
    {
        const auto length = (size_t) juce::ByteOrder::bigEndianInt (data + at);
        if (at + 8 + length <= bytes.getSize())
            stored.drawnFrom = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + at + 8), (int) length);
    }
    return stored;
}
