/*
 * Keeps the application's settings in one record and moves it between memory and a JSON file.
 * Loading starts from the built-in defaults and lays the file's values over them, each held to its
 * range. It then turns the record back into JSON and compares, so that a file whose values had to
 * change is kept aside before a save replaces it. Saves asked for off the message thread are
 * queued and merged, so that the record changes there. What a load learns of older members and of
 * a file kept aside lives in state shared by the whole process, behind one lock, while the other
 * load findings wait in the manager for the next write.
 */
#include "ConfigurationManager.h"

#include "JsonShape.h"
#include "LogManager.h"
#include "SynthPresets.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using Configuration = ConfigurationManager::Configuration;

namespace
{
// Loads of this process share what they read of the legacy members and whether a bad
// file was kept aside: the start-up reads them after other instances may have saved.
juce::CriticalSection& processStateLock()
{
    // A local static is built on first use and thread-safely, so the lock exists whenever the
    // first load or query needs it. It guards the three values held the same way below; their
    // accessors do not lock, so the caller has to hold it.
    static juce::CriticalSection lock;
    return lock;
}

// Members found under the legacy keys, gathered over the loads of this process. The var refers to
// a shared object, so callers outside the lock must be given a clone rather than this reference.
juce::var& legacyValues()
{
    // Starts as an empty object instead of a void var, because loadConfiguration writes through
    // getDynamicObject() without testing it for null.
    static juce::var values{new juce::DynamicObject()};
    return values;
}

// The most recent file kept aside; a default File, which does not exist as a file, means there was
// none.
juce::File& corruptFileKeptAside()
{
    static juce::File file;
    return file;
}

// Whether that file was kept for values the load limited or replaced, the rest read as
// they stood, rather than for a file read as the defaults.
bool& keptAsideForItsValues()
{
    // Meaningful only together with the file above. keepUnusableFileAside sets both under one
    // lock, so that getKeptAsideNotice cannot pair a new file with an old explanation.
    static bool values = false;
    return values;
}

// Serves both as log text, completing "config.json ...", and as a marker: keepUnusableFileAside
// compares its reason with this text to tell limited values from a file read as the defaults. Use
// the constant, not a retyped copy of the words.
const char* const valuesReplacedReason = "holds a value of the wrong type or out of range";

// Root members the record has no fields for. The writer does not produce them, so a save of a file
// in a known format drops them; loadConfiguration copies them out beforehand.
const char* const legacyKeys[] = {"testing", "paths", "watchedFolders"};

// Values carried whole: their inner members belong to their owners, never merged.
const char* const wholeValueKeys[] = {"flexible_collections", "genres", "synthPresets", "columnFilters", "galaxyCategoryColors", "galaxyDrumSubColors"};

// Root members this version knows but leaves out when the record holds nothing for them
// (or, for "version", has replaced); their absence is the record's own value.
const char* const keysWrittenOnlyWhenSet[] = {"flexible_collections", "genres", "synthPresets", "generationsFolder", "columnFilters", "dismissedUpdateVersion", "updateBaseUrl", "aiTimeLimitSeconds", "reportChartLibraryUrl", "version"};

// Deduces the length from the array itself, so a key list can grow without a count to keep in
// step. It takes real arrays, not pointers to them.
template <size_t size>
bool isOneOf (const juce::Identifier& name, const char* const (&keys)[size])
{
    return std::any_of (std::begin (keys), std::end (keys), [&name] (const char* key) { return name.toString() == key; });
}

//==============================================================================
// The ranges numbers from the file are held to, so no conversion leaves its type's range.

template <typename Number>
struct Limits
{
    // Both ends are inclusive.
    Number low, high;
};

// Still a limit and not a way round one: a file may hold 3000000000, which comes out as 2147483647
// instead of overflowing the int.
constexpr Limits<int> anyInt{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
// Negative counts and indexes become 0.
constexpr Limits<int> countFromZero{0, std::numeric_limits<int>::max()};
// Window positions and sizes in pixels, as X11 can carry them.
constexpr Limits<int> screenPosition{-32768, 32767};
// Also holds column and side panel widths, which cannot be negative either.
constexpr Limits<int> screenSize{0, 32767};
constexpr Limits<int> gmProgram{0, 127};
constexpr Limits<int> midiChannel{1, 16};
constexpr Limits<int> instrumentSelection{1, 130}; // 1 automatic, 2-129 a program + 2, 130 drums
constexpr Limits<int> chordVoices{1, 5};
constexpr Limits<int> bufferSamples{0, 65536}; // 0: the device's own choice
// In seconds, from ten up to a full day, 86400.
constexpr Limits<int> aiTimeLimit{10, 24 * 60 * 60};
constexpr Limits<double> sampleRateHz{0.0, 768000.0}; // 0: the device's own choice
// Used for volumes and for the panels' shares of the width.
constexpr Limits<float> fraction{0.0f, 1.0f};
constexpr Limits<float> galaxyZoom{0.5f, 50.0f};
constexpr Limits<float> galaxyPan{-10.0f, 10.0f};

/** An integer within the limits, by the var's own conversion ("12" is 12); a value that
    gives no number at all keeps the fallback. */
int toInt (const juce::var& value, Limits<int> limits, int fallback)
{
    // Whole numbers are clamped as 64-bit integers, before the cast to int: 5000000000 with a
    // limit of 127 gives 127, where casting first would have cut off its upper bits. A bool counts
    // as 1 or 0.
    if (value.isInt() || value.isInt64() || value.isBool())
        return (int) juce::jlimit ((juce::int64) limits.low, (juce::int64) limits.high, (juce::int64) value);

    // Drops the fraction towards zero, so 2.9 becomes 2 and -2.9 becomes -2. An infinity stays
    // infinite here and ends at the limit on its side.
    const auto number = std::trunc ((double) value);

    // Has to come before the clamp: comparisons with NaN are false, so jlimit would hand it
    // through, and casting NaN to int is undefined.
    if (std::isnan (number))
        return fallback;

    // Every int is exact as a double, so the clamped number fits when cast.
    return (int) juce::jlimit ((double) limits.low, (double) limits.high, number);
}

/** Single precision as IEEE narrowing gives it: values beyond its range become infinite. */
float narrowToFloat (double value)
{
    // C++ leaves the conversion of a finite double beyond float's range undefined, so the infinity
    // is chosen by hand. For 1e300 this gives infinity, which the float reader then refuses, and
    // the field keeps its value.
    if (std::isfinite (value) && std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) value;
}

//==============================================================================
// Small helpers for the object form

juce::DynamicObject* newObject (juce::var& holder)
{
    // The var takes shared ownership of the new object. The returned raw pointer is for filling it
    // in and is valid only while the holder, or another var, still refers to the object.
    auto* object = new juce::DynamicObject();
    holder = juce::var (object);
    return object;
}

juce::var boundsToVar (WindowBounds bounds)
{
    juce::var v;
    auto* o = newObject (v);
    o->setProperty ("x", bounds.x);
    o->setProperty ("y", bounds.y);
    o->setProperty ("width", bounds.width);
    o->setProperty ("height", bounds.height);
    return v;
}

// An empty list gives an empty JSON array, not a missing member, so a list the user has emptied is
// read back as empty instead of as the default.
juce::var stringsToVar (const juce::StringArray& strings)
{
    juce::Array<juce::var> list;
    for (auto& s : strings)
        list.add (s);
    return list;
}

juce::var intsToVar (const juce::Array<int>& ints)
{
    juce::Array<juce::var> list;
    for (auto i : ints)
        list.add (i);
    return list;
}

// 0.756 becomes 0.76. The up to half a hundredth lost here is one reason why differs compares
// numbers with a tolerance.
float toHundredth (float value)
{
    return (float) std::round (value * 100.0f) / 100.0f;
}

// Rounds in double precision, because a float widened as it stands shows its binary tail: 0.1f is
// 0.100000001490116 as a double, and comes out of this as 0.1.
double roundedToFourPlaces (float value)
{
    return std::round ((double) value * 10000.0) / 10000.0;
}

// Asks both questions, so the answer does not depend on whether isObject counts an array. Code
// here that needs a plain object adds a test against isArray for the same reason.
bool isObjectOrArray (const juce::var& v)
{
    return v.isObject() || v.isArray();
}

/** True when the value read differs from the one written: a number beyond rounding
    (the record keeps some to hundredths or in single precision) or anything else. */
bool differs (const juce::var& read, const juce::var& written)
{
    // Bools are left out and fall through to the text comparison at the end, where true reads as
    // "1". A file that holds 1 for a switch therefore does not count as changed.
    const auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };

    // The tolerance is one hundredth, growing to one percent of the value read once that exceeds
    // 1. A volume of 0.333 written as 0.33 passes; a channel of 17 limited to 16 differs by 1,
    // more than the 0.17 allowed, and is reported.
    if (isNumber (read) && isNumber (written))
        return std::abs ((double) read - (double) written) > 0.01 * std::max (1.0, std::abs ((double) read));

    if (read.isArray() && written.isArray())
    {
        // A list that was cut or filled up counts as changed, such as three channel programs
        // extended to sixteen.
        if (read.size() != written.size())
            return true;

        // Goes through differs again, so the number tolerance holds inside lists as well.
        for (int i = 0; i < read.size(); ++i)
            if (differs (read[i], written[i]))
                return true;

        return false;
    }

    // Past this point both values are objects, or neither is an object or an array.
    if (read.isObject() != written.isObject() || read.isArray() != written.isArray())
        return true;

    // Two objects get here only as elements of lists, since replacesAValue descends into the
    // others itself. They are compared as one-line JSON, so the order of their members matters.
    // Other values must agree in text and in being text: "12" in the file against a written 12 has
    // the same characters but counts as replaced.
    return read.isObject() ? juce::JSON::toString (read, true) != juce::JSON::toString (written, true) : read.toString() != written.toString() || read.isString() != written.isString();
}

/** True when saving written in place of the file's object would replace a value the file
    holds: a member this version writes whose value it could not take as it stands.
    Members it leaves out or does not know are not replaced (a save keeps what it can).
*/
bool replacesAValue (const juce::var& read, const juce::var& written)
{
    // Anything that is not a plain object on both sides gives false, as there are no members to
    // compare by name.
    auto* source = read.getDynamicObject();
    auto* target = written.getDynamicObject();

    if (source == nullptr || target == nullptr || read.isArray() || written.isArray())
        return false;

    for (const auto& member : source->getProperties())
    {
        // The older drum mapping members inside "audio" end here: they are read, but written back
        // under "drumMapping", and so do not cause the file to be kept aside.
        if (! target->hasProperty (member.name))
            continue;

        const auto& theirs = target->getProperty (member.name);
        // Groups are compared member by member, not as a whole; otherwise one unknown member
        // inside a group would make the entire group look replaced.
        if (member.value.isObject() && ! member.value.isArray() && theirs.isObject() && ! theirs.isArray())
        {
            if (replacesAValue (member.value, theirs))
                return true;
        }
        else if (differs (member.value, theirs))
        {
            return true;
        }
    }

    return false;
}

/** Lone line feeds become CR LF, the file's line end. In one pass: String::replace
    copies the whole text at each of its hundreds of lines, and the saves of a start,
    on the message thread, took some 100 million instructions each. */
juce::String withCrLf (const juce::String& text)
{
    // Works on bytes. That is sound for UTF-8, where the bytes of a multi-byte character are never
    // equal to a carriage return or line feed.
    std::string out;
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    // The extra eighth is room for the added carriage returns. It is only an estimate, and the
    // string grows by itself if there are more.
    out.reserve (size + size / 8);
    for (const auto* c = bytes; *c != 0; ++c)
    {
        // Looking one byte ahead stays within the text, because at the last character c[1] is the
        // closing zero. "a\r\nb" thus stays as it is, "a\nb" becomes "a\r\nb", and a carriage
        // return on its own is copied.
        if (*c == '\r' && c[1] == '\n')
            continue; // the line feed after it brings its own
        if (*c == '\n')
            out += '\r';
        out += *c;
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

/** Adds to written every member of previous that this version does not know, looking
    into the groups both hold as objects; values carried whole are never merged.
*/
void keepUnknownMembers (juce::var& written, const juce::var& previous, bool isRoot)
{
    // Both pointers refer to the shared objects behind the vars, so members added to target show
    // up in written without being assigned back.
    auto* target = written.getDynamicObject();
    auto* source = previous.getDynamicObject();

    if (target == nullptr || source == nullptr || written.isArray() || previous.isArray())
        return;

    for (auto& member : source->getProperties())
    {
        if (! target->hasProperty (member.name))
        {
            // Restoring these would undo a choice: once the user clears the generations folder,
            // the writer leaves the member out, and copying it from the old document would bring
            // the folder back.
            if (! (isRoot && isOneOf (member.name, keysWrittenOnlyWhenSet)))
                target->setProperty (member.name, member.value);
        }
        else if (! (isRoot && isOneOf (member.name, wholeValueKeys)))
        {
            // The copied var refers to the same object as target's member, so the recursive call
            // fills the group in place. Scalars return at once from it. Passing false matters, as
            // both key lists describe root members only and a group may use one of those names for
            // something else.
            auto inner = target->getProperty (member.name);
            keepUnknownMembers (inner, member.value, false);
        }
    }
}

//==============================================================================
/** Reads the members of one object; absent members leave the field alone. */
class Reader
{
public:
    // An array or a scalar leaves the pointer null, which makes each member look absent, so the
    // read methods then leave their fields alone.
    explicit Reader (const juce::var& source)
        : object (source.isArray() ? nullptr : source.getDynamicObject()) {}

    bool has (const juce::Identifier& key) const { return object != nullptr && object->hasProperty (key); }
    // Dereferences the pointer without a test: call it only after has() returned true for the key.
    juce::var get (const juce::Identifier& key) const { return object->getProperty (key); }

    // The field's present value, normally the default, is passed on as the fallback for a value
    // that is not a number.
    void read (const juce::Identifier& key, int& field, Limits<int> limits = anyInt) const
    {
        if (has (key))
            field = toInt (get (key), limits, field);
    }

    void read (const juce::Identifier& key, bool& field) const
    {
        // Uses the var's conversion, so a 1 in the file also switches the field on.
        if (has (key))
            field = (bool) get (key);
    }

    void read (const juce::Identifier& key, juce::String& field) const
    {
        if (has (key))
            field = get (key).toString();
    }

    /** A value that is not finite leaves the field alone; any other is held to the limits. */
    void read (const juce::Identifier& key, double& field, Limits<double> limits) const
    {
        if (! has (key))
            return;

        // The test for a finite value keeps NaN out of jlimit, which would let it through, and
        // stops an infinity from turning into the highest allowed value.
        const auto value = (double) get (key);
        if (std::isfinite (value))
            field = juce::jlimit (limits.low, limits.high, value);
    }

    /** As for doubles, judged after narrowing to single precision. */
    void read (const juce::Identifier& key, float& field, Limits<float> limits) const
    {
        if (! has (key))
            return;

        const auto value = narrowToFloat ((double) get (key));
        if (std::isfinite (value))
            field = juce::jlimit (limits.low, limits.high, value);
    }

    /** Takes the value only when it is finite and within the limits; otherwise the field stays. */
    void readIfWithin (const juce::Identifier& key, double& field, Limits<double> limits) const
    {
        // Differs from read in refusing rather than limiting: with limits of 0.25 to 4, a value of
        // 8 leaves the field at its default here, where read would store 4.
        if (! has (key))
            return;

        const auto value = (double) get (key);
        if (std::isfinite (value) && value >= limits.low && value <= limits.high)
            field = value;
    }

    void read (const juce::Identifier& key, juce::StringArray& field) const
    {
        // A member of another type does not touch the field, so the default list stays; an empty
        // array does replace it.
        if (! has (key) || ! get (key).isArray())
            return;

        field.clear();
        for (auto& element : *get (key).getArray())
            field.add (element.toString());
    }

    void read (const juce::Identifier& key, juce::Array<int>& field, Limits<int> limits) const
    {
        if (! has (key) || ! get (key).isArray())
            return;

        // The record already holds default entries, such as sixteen channel programs, and the
        // file's list has to replace them rather than follow them. An element that gives no number
        // becomes 0, so the positions of those after it do not shift.
        field.clear();
        for (auto& element : *get (key).getArray())
            field.add (toInt (element, limits, 0));
    }

    /** Bounds come only from an object; a member missing from it takes the fallback's. */
    void read (const juce::Identifier& key, WindowBounds& field, WindowBounds fallback) const
    {
        if (! has (key) || ! get (key).isObject() || get (key).isArray())
            return;

        const Reader bounds (get (key));
        // Assigned before the members are read, so a missing one takes the fallback's number and
        // not whatever the record held. A file with just a width of 900 gives 100, 100, 900, 800
        // for the main window.
        field = fallback;
        bounds.read ("x", field.x, screenPosition);
        bounds.read ("y", field.y, screenPosition);
        bounds.read ("width", field.width, screenSize);
        bounds.read ("height", field.height, screenSize);
    }

    /** A group is read only when it is an object. */
    Reader group (const juce::Identifier& key) const
    {
        // The temporary var goes away at the end of this statement, but the parent object still
        // holds the group, so the new reader's pointer stays good. An array passes this test if
        // isObject accepts it, and the constructor then makes the reader invalid.
        if (has (key) && get (key).isObject())
            return Reader (get (key));
        // A reader without an object: isValid() is false and its members are all absent, so
        // callers need no separate test for null.
        return Reader (juce::var());
    }

    bool isValid() const { return object != nullptr; }

private:
    // Not owned. The var the reader was made from, or the document that contains it, has to
    // outlive the reader.
    juce::DynamicObject* object;
};

/** A root note as a pitch class, 0 (C) to 11 (B); 14 is D and -1 is B. */
int toPitchClass (int rootNote)
{
    // The C++ remainder takes the sign of the dividend: -1 % 12 is -1, adding 12 gives 11, and the
    // second remainder leaves it. For 14 the steps are 2, 14 and 2. The sum stays between 1 and
    // 23, so no root note can overflow it.
    return ((rootNote % 12) + 12) % 12;
}

juce::String rootNoteName (int rootNote)
{
    // toPitchClass keeps the index between 0 and 11, so a root note read from the file without
    // limits cannot reach past the twelve names.
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[toPitchClass (rootNote)];
}

//==============================================================================
// Reading the file, one group at a time

void readVersion (const Reader& root, Configuration& c)
{
    // The current name wins when both are present; a file with neither counts as format 1. The
    // number is not limited here, and loadConfiguration compares it with the newest format it can
    // read.
    if (root.has ("configVersion"))
        root.read ("configVersion", c.configVersion);
    else if (root.has ("version"))
        root.read ("version", c.configVersion);
    else
        c.configVersion = 1;
}

// Members are taken one by one, so a damaged one costs only itself. The column order and the
// column widths are read independently, and nothing here makes their lengths agree.
void readLayout (const Reader& layout, Configuration& c)
{
    layout.read ("lastSelectedFolder", c.lastSelectedFolder);
    layout.read ("lastBrowsedFolderPath", c.lastBrowsedFolderPath);
    layout.read ("columnOrder", c.columnOrder);
    layout.read ("columnWidths", c.columnWidths, screenSize);
    layout.read ("sortColumn", c.sortColumn);
    layout.read ("sortAscending", c.sortAscending);
    layout.read ("leftPanelCollapsed", c.leftPanelCollapsed);
    layout.read ("rightPanelCollapsed", c.rightPanelCollapsed);
    layout.read ("leftPanelWidthRatio", c.leftPanelWidthRatio, fraction);
    layout.read ("rightPanelWidthRatio", c.rightPanelWidthRatio, fraction);
    layout.read ("expandedFolderPaths", c.expandedFolderPaths);
    layout.read ("recentSearchTerms", c.recentSearchTerms);
    layout.read ("windowBounds", c.windowBounds, {100, 100, 1200, 800});
    layout.read ("smartCollectionEditorWindowBounds", c.smartCollectionEditorWindowBounds, {100, 100, 800, 600});
    layout.read ("lastSmartCollectionId", c.lastSmartCollectionId);
}

void readAudio (const Reader& audio, Configuration& c)
{
    audio.read ("deviceName", c.deviceName);
    audio.read ("deviceType", c.deviceType);
    audio.read ("sampleRate", c.sampleRate, sampleRateHz);
    audio.read ("bufferSize", c.bufferSize, bufferSamples);
    audio.read ("synthMasterVolume", c.synthMasterVolume, fraction);
    audio.read ("drumKitMasterVolume", c.drumKitMasterVolume, fraction);
    audio.read ("systemSynthMasterVolume", c.systemSynthMasterVolume, fraction);

    // Always one program per channel: the first 16 elements, filled up with 0.
    if (audio.has ("systemSynthChannelInstruments") && audio.get ("systemSynthChannelInstruments").isArray())
    {
        // Elements are first limited to 0 to 127, then the list is brought to length: [5, 200, 7]
        // becomes 5, 127, 7 and thirteen zeros, while a list of twenty loses its last four.
        audio.read ("systemSynthChannelInstruments", c.systemSynthChannelInstruments, gmProgram);
        c.systemSynthChannelInstruments.resize (16);
    }

    audio.read ("systemSynthInstrumentSelection", c.systemSynthInstrumentSelection, instrumentSelection);
    audio.read ("abletonLinkEnabled", c.abletonLinkEnabled);
    audio.read ("abletonLinkStartStopSync", c.abletonLinkStartStopSync);
    audio.read ("rightPanelPreviewChannel", c.rightPanelPreviewChannel, midiChannel);
}

void readDrumMapping (const Reader& drum, Configuration& c)
{
    drum.read ("enabled", c.drumMappingEnabled);
    drum.read ("activeFile", c.activeDrumMappingFile);
    drum.read ("sourceGMFilter", c.sourceGMFilter);
    drum.read ("targetGMFilter", c.targetGMFilter);
    drum.read ("hideUnusedNotes", c.hideUnusedNotes);
    drum.read ("octaveEquivalence", c.octaveEquivalence);
    drum.read ("leftPanelWidth", c.drumMappingLeftPanelWidth, screenSize);
    // With zeros as the fallback, an object holding just x and y leaves a width and height of 0.
    drum.read ("windowBounds", c.drumMappingWindowBounds, {0, 0, 0, 0});
}

/** Earlier versions kept the drum mapping inside "audio". */
void readLegacyDrumMapping (const Reader& audio, Configuration& c)
{
    // Fills the same fields as readDrumMapping from their older names. configurationFromVar calls
    // one or the other, so old values cannot overwrite newer ones.
    audio.read ("drumMappingEnabled", c.drumMappingEnabled);
    audio.read ("activeDrumMappingFile", c.activeDrumMappingFile);
    audio.read ("drumMappingWindowBounds", c.drumMappingWindowBounds, {0, 0, 0, 0});
}

void readSplitter (const Reader& splitter, Configuration& c)
{
    splitter.read ("leftPanelWidth", c.splitterLeftPanelWidth, screenSize);
    splitter.read ("voiceCount", c.voiceCount, chordVoices);
    splitter.read ("voiceDirection", c.voiceDirection);
    splitter.read ("drumMapping", c.splitterDrumMapping);
}

void readMidiStack (const Reader& stack, Configuration& c)
{
    stack.read ("lastSetPath", c.lastSetPath);
    stack.read ("expanded", c.midiStackExpanded);
}

void readKeyShift (const Reader& keyShift, Configuration& c)
{
    keyShift.read ("enabled", c.keyShiftEnabled);
    keyShift.read ("rootNote", c.keyShiftRootNote); // kept as given; its users take it modulo 12
    keyShift.read ("scaleType", c.keyShiftScaleType);
    keyShift.read ("foreignNotesMode", c.keyShiftForeignNotesMode);
    keyShift.read ("algorithm", c.keyShiftAlgorithm);

    // Logged after the reads, so the line shows what the record now holds, defaults included, and
    // not just what the file contained.
    juce::Logger::writeToLog ("KeyShift: loaded " + rootNoteName (c.keyShiftRootNote) + " " + c.keyShiftScaleType +
                              " " + c.keyShiftAlgorithm + (c.keyShiftEnabled ? " (enabled)" : " (disabled)"));
}

void readVivarOra (const Reader& vivarOra, Configuration& c)
{
    vivarOra.read ("enabled", c.vivarOraEnabled);
    vivarOra.read ("mappingMode", c.vivarOraMappingMode);
    vivarOra.read ("referenceFile", c.vivarOraReferenceFile);
    vivarOra.read ("recentFiles", c.vivarOraRecentFiles);

    juce::Logger::writeToLog (
        "VivarOra: loaded mode=" + c.vivarOraMappingMode +
        ", refFile=" + (c.vivarOraReferenceFile.isEmpty() ? juce::String ("(none)") : c.vivarOraReferenceFile) +
        (c.vivarOraEnabled ? " (enabled)" : " (disabled)"));
}

void readSpeedControl (const Reader& speed, Configuration& c)
{
    // Speed and tempo are refused rather than limited when out of range: a multiplier of 8 leaves
    // the default instead of playing at 4.
    speed.readIfWithin ("multiplier", c.speedMultiplier, {0.25, 4.0});
    speed.read ("masterTempoEnabled", c.masterTempoEnabled);
    speed.readIfWithin ("masterTempoBPM", c.masterTempoBPM, {20.0, 300.0});
}

void readSwitches (const Reader& root, Configuration& c)
{
    root.read ("generationsFolder", c.generationsFolder);
    root.read ("showEmptyFolders", c.showEmptyFolders);
    root.read ("showSubfolderCounts", c.showSubfolderCounts);
    root.read ("largeLibraryTipShown", c.largeLibraryTipShown);
}

void readPlaybackSwitches (const Reader& root, Configuration& c)
{
    root.read ("autoPlayEnabled", c.autoPlayEnabled);
    root.read ("playbackQuantization", c.playbackQuantization);
    root.read ("dawSyncEnabled", c.dawSyncEnabled);
    root.read ("stopPlaybackOnDrag", c.stopPlaybackOnDrag);
    root.read ("autoFollowDAWTransport", c.autoFollowDAWTransport);
    root.read ("loopPlaybackEnabled", c.loopPlaybackEnabled);
    root.read ("stopPlaybackOnFocusLost", c.stopPlaybackOnFocusLost);
    root.read ("backgroundScanEnabled", c.backgroundScanEnabled);
    root.read ("backgroundScanFolderIndex", c.backgroundScanFolderIndex, countFromZero);
    root.read ("backgroundScanComplete", c.backgroundScanComplete);
}

void readGalaxy (const Reader& root, Configuration& c)
{
    root.read ("galaxyMigrationVersion", c.galaxyMigrationVersion, countFromZero);
    root.read ("galaxyViewActive", c.galaxyViewActive);
    root.read ("galaxyViewMode", c.galaxyViewMode);
    root.read ("galaxyZoomLevel", c.galaxyZoomLevel, galaxyZoom);
    root.read ("galaxyPanX", c.galaxyPanX, galaxyPan);
    root.read ("galaxyPanY", c.galaxyPanY, galaxyPan);

    // Unlike readWhole, this insists on an object or array, so a null or a text in the file leaves
    // the default colours in place.
    if (root.has ("galaxyCategoryColors") && isObjectOrArray (root.get ("galaxyCategoryColors")))
        c.galaxyCategoryColors = root.get ("galaxyCategoryColors");

    if (root.has ("galaxyDrumSubColors") && isObjectOrArray (root.get ("galaxyDrumSubColors")))
        c.galaxyDrumSubColors = root.get ("galaxyDrumSubColors");
}

/** A whole value is taken as found, whatever it is. */
void readWhole (const Reader& root, const char* key, juce::var& field)
{
    // Even a null replaces the default. That is dealt with later: ensureSynthPresetsExist refills
    // unusable presets, and configurationToVar leaves out the other whole values when they have
    // the wrong kind. Copying a var shares its object, so the record and the parsed document then
    // refer to the same one.
    if (root.has (key))
        field = root.get (key);
}

//==============================================================================
// Writing the file, one group at a time

juce::var writeLayout (const Configuration& c)
{
    // Names must match those in readLayout exactly. A member spelled differently on one side would
    // fall back to its default at the next load.
    juce::var layoutVar;
    auto* layout = newObject (layoutVar);
    layout->setProperty ("lastSelectedFolder", c.lastSelectedFolder);
    layout->setProperty ("lastBrowsedFolderPath", c.lastBrowsedFolderPath);
    layout->setProperty ("columnOrder", stringsToVar (c.columnOrder));
    layout->setProperty ("columnWidths", intsToVar (c.columnWidths));
    layout->setProperty ("sortColumn", c.sortColumn);
    layout->setProperty ("sortAscending", c.sortAscending);
    layout->setProperty ("leftPanelCollapsed", c.leftPanelCollapsed);
    layout->setProperty ("rightPanelCollapsed", c.rightPanelCollapsed);
    layout->setProperty ("leftPanelWidthRatio", (double) c.leftPanelWidthRatio);
    layout->setProperty ("rightPanelWidthRatio", (double) c.rightPanelWidthRatio);
    layout->setProperty ("expandedFolderPaths", stringsToVar (c.expandedFolderPaths));
    layout->setProperty ("recentSearchTerms", stringsToVar (c.recentSearchTerms));
    layout->setProperty ("windowBounds", boundsToVar (c.windowBounds));
    layout->setProperty ("smartCollectionEditorWindowBounds", boundsToVar (c.smartCollectionEditorWindowBounds));
    layout->setProperty ("lastSmartCollectionId", c.lastSmartCollectionId);
    return layoutVar;
}

juce::var writeLogging (const Configuration& c)
{
    juce::var loggingVar;
    newObject (loggingVar)->setProperty ("level", c.logLevel);
    return loggingVar;
}

juce::var writeAudio (const Configuration& c)
{
    juce::var audioVar;
    auto* audio = newObject (audioVar);
    audio->setProperty ("deviceName", c.deviceName);
    audio->setProperty ("deviceType", c.deviceType);
    audio->setProperty ("sampleRate", c.sampleRate);
    audio->setProperty ("bufferSize", c.bufferSize);
    audio->setProperty ("synthMasterVolume", (double) toHundredth (c.synthMasterVolume));
    audio->setProperty ("drumKitMasterVolume", (double) toHundredth (c.drumKitMasterVolume));
    audio->setProperty ("systemSynthMasterVolume", (double) toHundredth (c.systemSynthMasterVolume));

    // Writes sixteen programs whatever the record holds. juce::Array returns 0 for an index past
    // its end, so a shorter list is filled with zeros, and the limits catch values set by code
    // rather than read from a file.
    juce::Array<juce::var> instruments;
    for (int channel = 0; channel < 16; ++channel)
        instruments.add (juce::jlimit (gmProgram.low, gmProgram.high, c.systemSynthChannelInstruments[channel]));
    audio->setProperty ("systemSynthChannelInstruments", instruments);

    audio->setProperty ("systemSynthInstrumentSelection", c.systemSynthInstrumentSelection);
    audio->setProperty ("abletonLinkEnabled", c.abletonLinkEnabled);
    audio->setProperty ("abletonLinkStartStopSync", c.abletonLinkStartStopSync);
    audio->setProperty ("rightPanelPreviewChannel", c.rightPanelPreviewChannel);
    return audioVar;
}

juce::var writeDrumMapping (const Configuration& c)
{
    juce::var drumVar;
    // Writes the present names only, so a file that still had the mapping inside "audio" is
    // converted by its next save.
    auto* drum = newObject (drumVar);
    drum->setProperty ("enabled", c.drumMappingEnabled);
    drum->setProperty ("activeFile", c.activeDrumMappingFile);
    drum->setProperty ("sourceGMFilter", c.sourceGMFilter);
    drum->setProperty ("targetGMFilter", c.targetGMFilter);
    drum->setProperty ("hideUnusedNotes", c.hideUnusedNotes);
    drum->setProperty ("octaveEquivalence", c.octaveEquivalence);
    drum->setProperty ("leftPanelWidth", c.drumMappingLeftPanelWidth);
    drum->setProperty ("windowBounds", boundsToVar (c.drumMappingWindowBounds));
    return drumVar;
}

juce::var writeSplitter (const Configuration& c)
{
    juce::var splitterVar;
    auto* splitter = newObject (splitterVar);
    splitter->setProperty ("leftPanelWidth", c.splitterLeftPanelWidth);
    splitter->setProperty ("voiceCount", c.voiceCount);
    splitter->setProperty ("voiceDirection", c.voiceDirection);
    splitter->setProperty ("drumMapping", c.splitterDrumMapping);
    return splitterVar;
}

juce::var writeMidiStack (const Configuration& c)
{
    juce::var stackVar;
    auto* stack = newObject (stackVar);
    stack->setProperty ("lastSetPath", c.lastSetPath);
    stack->setProperty ("expanded", c.midiStackExpanded);
    return stackVar;
}

juce::var writeKeyShift (const Configuration& c)
{
    juce::var keyShiftVar;
    auto* keyShift = newObject (keyShiftVar);
    keyShift->setProperty ("enabled", c.keyShiftEnabled);
    keyShift->setProperty ("rootNote", c.keyShiftRootNote);
    keyShift->setProperty ("scaleType", c.keyShiftScaleType);
    keyShift->setProperty ("foreignNotesMode", c.keyShiftForeignNotesMode);
    keyShift->setProperty ("algorithm", c.keyShiftAlgorithm);
    return keyShiftVar;
}

juce::var writeVivarOra (const Configuration& c)
{
    juce::var vivarOraVar;
    auto* vivarOra = newObject (vivarOraVar);
    vivarOra->setProperty ("enabled", c.vivarOraEnabled);
    vivarOra->setProperty ("mappingMode", c.vivarOraMappingMode);
    vivarOra->setProperty ("referenceFile", c.vivarOraReferenceFile);
    vivarOra->setProperty ("recentFiles", stringsToVar (c.vivarOraRecentFiles));
    return vivarOraVar;
}

juce::var writeSpeedControl (const Configuration& c)
{
    juce::var speedVar;
    auto* speed = newObject (speedVar);
    speed->setProperty ("multiplier", c.speedMultiplier);
    speed->setProperty ("masterTempoEnabled", c.masterTempoEnabled);
    speed->setProperty ("masterTempoBPM", c.masterTempoBPM);
    return speedVar;
}

// These members sit directly in the root, not in a group, so the root object is passed in to be
// filled instead of a var being returned.
void writePlaybackSwitches (juce::DynamicObject& root, const Configuration& c)
{
    root.setProperty ("autoPlayEnabled", c.autoPlayEnabled);
    root.setProperty ("playbackQuantization", c.playbackQuantization);
    root.setProperty ("dawSyncEnabled", c.dawSyncEnabled);
    root.setProperty ("stopPlaybackOnDrag", c.stopPlaybackOnDrag);
    root.setProperty ("autoFollowDAWTransport", c.autoFollowDAWTransport);
    root.setProperty ("loopPlaybackEnabled", c.loopPlaybackEnabled);
    root.setProperty ("stopPlaybackOnFocusLost", c.stopPlaybackOnFocusLost);
    root.setProperty ("backgroundScanEnabled", c.backgroundScanEnabled);
    root.setProperty ("backgroundScanFolderIndex", c.backgroundScanFolderIndex);
    root.setProperty ("backgroundScanComplete", c.backgroundScanComplete);
}

void writeGalaxy (juce::DynamicObject& root, const Configuration& c)
{
    root.setProperty ("galaxyMigrationVersion", c.galaxyMigrationVersion);
    root.setProperty ("galaxyViewActive", c.galaxyViewActive);
    root.setProperty ("galaxyViewMode", c.galaxyViewMode);
    root.setProperty ("galaxyZoomLevel", (double) c.galaxyZoomLevel);
    root.setProperty ("galaxyPanX", (double) c.galaxyPanX);
    root.setProperty ("galaxyPanY", (double) c.galaxyPanY);
    root.setProperty ("galaxyCategoryColors", c.galaxyCategoryColors);
    root.setProperty ("galaxyDrumSubColors", c.galaxyDrumSubColors);
}
} // namespace

//==============================================================================
ConfigurationManager::ConfigurationManager()
{
    // The result is not needed here: even when loading fails, the record holds the defaults and
    // the manager can be used.
    loadConfiguration();
}

ConfigurationManager::~ConfigurationManager()
{
    // Comes first, so that a queued message that runs later finds the flag down and does not touch
    // this manager. The flag is shared with those messages and outlives the object.
    alive->store (false);

    // A save still waiting for the message thread is not lost with the manager.
    std::unique_ptr<Configuration> pending;
    bool ownRecordPending = false;
    std::vector<std::promise<bool>> waiters;
    {
        const juce::ScopedLock sl (pendingLock);
        // Everything is taken over under the lock, which is released before the file is written.
        pending = std::move (pendingConfiguration);
        ownRecordPending = pendingSaveOfOwnRecord;
        pendingSaveOfOwnRecord = false;
        waiters.swap (pendingWaiters);
    }

    if (pending != nullptr)
        configuration = *pending;

    // Writes directly instead of through saveOnThisThread, so no change message or failure
    // callback goes out while the manager is being destroyed. Without a pending save nothing is
    // written.
    const bool written = (pending != nullptr || ownRecordPending) && writeConfigurationFile();

    // Answers callers still waiting on a future; a promise destroyed unanswered would make their
    // get() throw.
    for (auto& waiter : waiters)
        waiter.set_value (written);
}

//==============================================================================
juce::File ConfigurationManager::getConfigurationFile()
{
    return AppPaths::getAppDataFolder().getChildFile ("config.json");
}

juce::File ConfigurationManager::getBackupConfigurationFile()
{
    return AppPaths::getAppDataFolder().getChildFile ("config_backup.json");
}

// Reads, checks and parses in that order, so the size and depth are known to be acceptable before
// the parser sees the text. The failure messages composed here are predicates, such as "holds no
// JSON object", because the log puts them after the file's name.
juce::Result ConfigurationManager::readDocument (const juce::File& file, juce::var& document, juce::int64 maxBytes)
{
    // Cleared first, so a failed read cannot leave a caller with the content of an earlier
    // document.
    document = juce::var();

    juce::String text;
    if (const auto read = BoundedFileRead::readText (file, maxBytes, text); read.failed())
        return read;

    // The parser recurses once per bracket; a hostile depth would exhaust the stack.
    if (JsonShape::measure (text, maxNestingDepth).deeperThanLimit)
        return juce::Result::fail ("nests deeper than " + juce::String (maxNestingDepth) + " levels");

    document = juce::JSON::parse (text);
    // Text that cannot be parsed and a lone scalar such as 42 both fail here. An array passes, and
    // loadConfiguration deals with that case itself.
    if (! isObjectOrArray (document))
        return juce::Result::fail ("holds no JSON object");

    return juce::Result::ok();
}

juce::var ConfigurationManager::getLegacyValues()
{
    const juce::ScopedLock sl (processStateLock());
    // A deep copy: a plain var copy would share the object, and the caller could then read it
    // while another load changes it.
    return legacyValues().clone();
}

juce::File ConfigurationManager::getCorruptFileKeptAside()
{
    const juce::ScopedLock sl (processStateLock());
    return corruptFileKeptAside();
}

juce::String ConfigurationManager::getKeptAsideNotice()
{
    const juce::ScopedLock sl (processStateLock());
    const auto& aside = corruptFileKeptAside();
    // Also gives an empty notice once the user has moved or deleted the kept file, so the message
    // does not point to something that is gone.
    if (! aside.existsAsFile())
        return {};
    const juce::String what = keptAsideForItsValues()
                                  ? "Settings out of range were limited to their range and those of the wrong type converted or set "
                                    "to their defaults; all others were kept"
                                  : "Settings that could not be read are back to their defaults";
    return what + "; the old file was kept as " + aside.getFullPathName();
}

void ConfigurationManager::forgetProcessStateForTesting()
{
    const juce::ScopedLock sl (processStateLock());
    // A fresh empty object and not a void var, since loads write into it through its pointer.
    legacyValues() = juce::var (new juce::DynamicObject());
    corruptFileKeptAside() = juce::File();
    keptAsideForItsValues() = false;
}

//==============================================================================
bool ConfigurationManager::loadConfiguration()
{
    const auto file = getConfigurationFile();
    // Both belong to the file loaded last. Left over from an earlier load, they would move a good
    // file aside or add foreign members to the next save.
    reasonToKeepFileAside.clear();
    newerFormatDocument = juce::var();

    // Missing, or a folder in its place.
    if (! file.existsAsFile())
        return loadDefaultsAndSave();

    juce::String problem;

    // An exception while the document is read or converted is treated like an unreadable file, not
    // passed on to the constructor.
    try
    {
        juce::var document;
        const auto read = readDocument (file, document);

        if (read.wasOk() && document.isArray())
        {
            // Used as the defaults and left as it is; kept aside before a save replaces it.
            configuration = configurationFromVar (document);
            // The next write finds this reason and moves the file away first. The call below saves
            // nothing in this case, because the defaults already contain presets.
            reasonToKeepFileAside = "holds no settings object";
            ensureSynthPresetsExist();
            return true;
        }

        if (read.wasOk())
        {
            if (auto* object = document.getDynamicObject())
            {
                // Keys present in this file replace what was gathered; absent ones keep their
                // earlier value, since another instance may have saved the file without them in
                // the meantime.
                const juce::ScopedLock sl (processStateLock());
                for (auto* key : legacyKeys)
                    if (object->hasProperty (key))
                        legacyValues().getDynamicObject()->setProperty (key, object->getProperty (key));
            }

            configuration = configurationFromVar (document);

            // Turns the fresh record back into JSON and compares it with the file. A preview
            // channel of 20 is read as 16, 16 would be written, and the difference marks the file
            // for keeping aside before the next save.
            if (replacesAValue (document, configurationToVar (configuration)))
                reasonToKeepFileAside = valuesReplacedReason;

            // A file from a newer format may hold members this one does not know; keeping the
            // document lets writeConfigurationFile put them back.
            if (configuration.configVersion > newestReadableFormat)
                newerFormatDocument = document;

            // Must follow the two assignments above: it may save at once, and that write relies on
            // both to keep the old file aside and to carry the unknown members over.
            ensureSynthPresetsExist();
            return true;
        }

        problem = read.getErrorMessage();
    }
    catch (...)
    {
        problem = "could not be loaded";
    }

    // Once the file is out of the way or copied, the defaults may take its place.
    if (! keepUnusableFileAside (file, problem))
    {
        // Never overwrite what could not be kept: saves try again and refuse while it stays.
        configuration = createDefaultConfiguration();
        // Keeping the reason is what makes later writes try again; without it the next save would
        // replace the file.
        reasonToKeepFileAside = problem;
        return false;
    }

    return loadDefaultsAndSave();
}

bool ConfigurationManager::loadDefaultsAndSave()
{
    configuration = createDefaultConfiguration();
    ensureSynthPresetsExist();
    // Passes the manager's own record, which saveOnThisThread recognises by its address and does
    // not copy onto itself.
    return saveConfiguration (configuration);
}

bool ConfigurationManager::keepUnusableFileAside (const juce::File& file, const juce::String& reason)
{
    // The stamp is exact to the second, so a second file kept within the same second gets "-2" at
    // the end, a third "-3". An existing copy is not overwritten.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp);
    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp + "-" + juce::String (n));

    // A settings file that is a link stays one: the bytes it leads to are copied aside and
    // the next save writes through it. What cannot be copied is kept as the link itself.
    juce::MemoryBlock linkedBytes;
    // Evaluated from left to right and stopped at the first failure: an ordinary file is not read
    // at all, and the link counts as copied only when its bytes were both read and written.
    const bool copiedThroughLink = file.isSymbolicLink() && BoundedFileRead::readBytes (file, maxFileBytes, linkedBytes).wasOk() && AtomicFileWriter::writeBlock (aside, linkedBytes).wasOk();

    // Reached for ordinary files and for links whose copying failed. After a move the original
    // place is empty; after a copy through a link it is still occupied, and the next save writes
    // to the link's target.
    if (! copiedThroughLink && ! file.moveFileTo (aside))
    {
        LogManager::info ("ConfigurationManager: config.json " + reason + " and could not be kept aside; it is left in place: " + file.getFullPathName());
        return false;
    }

    // Compares the text, so any other reason, including one from readDocument, selects the wording
    // about defaults.
    const bool forItsValues = reason == valuesReplacedReason;
    {
        const juce::ScopedLock sl (processStateLock());
        corruptFileKeptAside() = aside;
        keptAsideForItsValues() = forItsValues;
    }

    LogManager::info ("ConfigurationManager: config.json " + reason + "; kept it as " + aside.getFileName() + (forItsValues ? " and read the rest with those values limited or replaced" : " and used the defaults"));
    return true;
}

//==============================================================================
bool ConfigurationManager::isOffMessageThread() const
{
    // Without a message manager, as in a program that has no message loop, the answer is false,
    // and saves run directly on the calling thread because nothing would deliver a queued one.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread();
}

// From another thread, true means just that the save was queued. Use saveConfigurationWithResult
// to learn whether the file was written.
bool ConfigurationManager::saveConfiguration (const Configuration& newConfiguration)
{
    if (isOffMessageThread())
    {
        queueSaveForMessageThread (newConfiguration);
        return true;
    }

    return saveOnThisThread (newConfiguration);
}

std::future<bool> ConfigurationManager::saveConfigurationWithResult (const Configuration& newConfiguration)
{
    if (isOffMessageThread())
        return queueSaveForMessageThread (newConfiguration);

    // Already answered when it is returned, so callers treat both cases alike. Saving in place
    // also lets the message thread wait on the future without blocking the very loop that would
    // have to fulfil it.
    std::promise<bool> result;
    result.set_value (saveOnThisThread (newConfiguration));
    return result.get_future();
}

bool ConfigurationManager::saveOnThisThread (const Configuration& newConfiguration)
{
    // Callers often change the record in place and pass it back; the address test spares copying
    // it onto itself.
    if (&newConfiguration != &configuration)
        configuration = newConfiguration;

    const bool written = writeConfigurationFile();

    // Listeners are told even when the write failed, because the record in memory has changed
    // either way. The test skips this when there is no message manager to deliver through.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        // Also drops any asynchronous change message still pending.
        sendSynchronousChangeMessage();
    }

    // The change now lives in memory only: the user must hear that it will not last.
    if (! written && onSaveFailed)
        onSaveFailed (lastSaveProblem);

    return written;
}

bool ConfigurationManager::writeConfigurationFile()
{
    const auto file = getConfigurationFile();

    try
    {
        // The result is not examined: if the folder cannot be created, the write below fails and
        // reports it.
        file.getParentDirectory().createDirectory();

        // Comes before the write, since afterwards the old content would be gone. If the file
        // cannot be kept, the save is refused and the reason stays set for another attempt.
        if (reasonToKeepFileAside.isNotEmpty() && file.existsAsFile() && ! keepUnusableFileAside (file, reasonToKeepFileAside))
        {
            lastSaveProblem = "the unusable " + file.getFileName() + " could not be kept aside";
            return false;
        }

        // From here on the file is this manager's own, so later saves replace it without keeping
        // further copies aside.
        reasonToKeepFileAside.clear();

        auto document = configurationToVar (configuration);
        // Does nothing for files in a known format, as the stored document is then void and
        // keepUnknownMembers returns at once.
        keepUnknownMembers (document, newerFormatDocument, true);

        // Through a link to its target: users keep their settings file elsewhere.
        const auto written = AtomicFileWriter::writeTextThroughLinks (file, withCrLf (juce::JSON::toString (document, false, 15)));

        if (written.failed())
        {
            lastSaveProblem = written.getErrorMessage();
            LogManager::info ("ConfigurationManager: settings not saved, the previous file stays: " + lastSaveProblem);
        }

        return written.wasOk();
    }
    catch (...)
    {
        lastSaveProblem = file.getFullPathName() + " could not be written";
        LogManager::info ("ConfigurationManager: settings not saved: " + file.getFullPathName());
        return false;
    }
}

std::future<bool> ConfigurationManager::queueSaveForMessageThread (const Configuration& newConfiguration)
{
    std::promise<bool> waiter;
    // Taken before the promise is moved into the list; afterwards the local one no longer has a
    // state to ask.
    auto result = waiter.get_future();

    {
        const juce::ScopedLock sl (pendingLock);

        // The caller's record may be gone once we return; the manager's own record is read
        // on the message thread when the save runs.
        if (&newConfiguration == &configuration)
        {
            // The last request wins: a copy queued earlier is dropped in favour of the manager's
            // record, just as the other branch cancels a pending save of that record.
            pendingConfiguration.reset();
            pendingSaveOfOwnRecord = true;
        }
        else
        {
            // Replaces a copy still waiting, so several requests end in one write. Three quick
            // saves post three messages; the first writes the third record and answers all three
            // futures, and the other two find nothing to do.
            pendingConfiguration = std::make_unique<Configuration> (newConfiguration);
            pendingSaveOfOwnRecord = false;
        }

        pendingWaiters.push_back (std::move (waiter));
    }

    // Posted after the lock is released. The message may run after the manager is gone, so it
    // carries its own share of the flag and tests that before using this.
    juce::MessageManager::callAsync (
        [this, stillAlive = alive] {
            if (stillAlive->load())
                runPendingSave();
        });

    return result;
}

void ConfigurationManager::runPendingSave()
{
    std::unique_ptr<Configuration> pending;
    bool ownRecordPending = false;
    std::vector<std::promise<bool>> waiters;
    {
        // Held only while the request is taken over. A save queued during the write can thus enter
        // its data without waiting, and its own message then carries it out.
        const juce::ScopedLock sl (pendingLock);
        pending = std::move (pendingConfiguration);
        ownRecordPending = pendingSaveOfOwnRecord;
        pendingSaveOfOwnRecord = false;
        waiters.swap (pendingWaiters);
    }

    // An earlier message may already have carried this save.
    if (pending == nullptr && ! ownRecordPending)
        return;

    const bool written = saveOnThisThread (pending != nullptr ? *pending : configuration);

    if (! written)
        LogManager::info ("ConfigurationManager: a save asked for by a background task failed: " +
                          getConfigurationFile().getFullPathName());

    // Answered last, so a background task that wakes up finds the file written and the listeners
    // informed.
    for (auto& waiter : waiters)
        waiter.set_value (written);
}

void ConfigurationManager::ensureSynthPresetsExist()
{
    // Absent, empty and wrongly typed presets are treated the same: the built-in ones take their
    // place and are saved at once, so an emptied list does not survive a load.
    if (configuration.synthPresets.isArray() && configuration.synthPresets.size() > 0)
        return;

    configuration.synthPresets = createDefaultSynthPresets();
    saveConfiguration (configuration);
}

//==============================================================================
ConfigurationManager::Configuration ConfigurationManager::createDefaultConfiguration() const
{
    // Used both for a fresh start and as the base configurationFromVar reads over, so what is set
    // here is also what a member missing from the file falls back to.
    Configuration c;
    c.configVersion = 1;

    // One program for each of the sixteen channels, the length readAudio and writeAudio hold the
    // list to.
    for (int channel = 0; channel < 16; ++channel)
        c.systemSynthChannelInstruments.add (0);

    // Describes a built-in collection for the table below; id becomes the member name under which
    // the collection is stored.
    struct DefaultCollection
    {
        const char* id;
        const char* name;
        juce::String icon;
        const char* type;
        bool excludeDrums;
        juce::StringArray terms;
    };

    // The arpeggio icon is the two characters U+00C2 U+00A7, as earlier versions stored it.
    const juce::String arpeggioIcon =
        juce::String::charToString ((juce::juce_wchar) 0xc2) + juce::String::charToString ((juce::juce_wchar) 0xa7);

    const DefaultCollection collections[] = {
        {"bass", "Bass", "=", "bass", true, {"bass", "sub", "low", "808", "reese"}},
        {"drums",
         "Drums & Percussion",
         "*",
         "drums",
         false,
         {"drum", "kick", "snare", "hihat", "hh", "perc", "909", "808"}},
        {"melody", "Melody", "^", "melody", true, {"melody", "lead", "solo", "riff", "theme", "motif"}},
        {"chord", "Chord", "+", "chord", true, {"chord", "progression", "harmony", "voicing"}},
        {"pad", "Pad", "~", "pad", true, {"pad", "string", "ambient", "atmosphere", "texture", "warm", "soft"}},
        {"arpeggios",
         "Arpeggios & Sequences",
         arpeggioIcon,
         "arpeggios",
         true,
         {"arp", "arpeggio", "sequence", "seq", "sequencer", "repeat", "cycling"}},
        {"plucks",
         "Plucks & Stab",
         "!",
         "plucks",
         true,
         {"pluck", "stab", "pizzicato", "pizz", "short", "sharp", "attack"}},
    };

    // The object belongs to the record's var, and the loop adds the collections to it directly.
    auto* all = newObject (c.flexibleCollections);
    for (auto& def : collections)
    {
        juce::var collection;
        auto* o = newObject (collection);
        o->setProperty ("name", def.name);
        o->setProperty ("icon", def.icon);
        o->setProperty ("enabled", true);
        o->setProperty ("use_search_terms", true);
        o->setProperty ("ai_classification_types", stringsToVar (juce::StringArray (def.type)));
        // Left out when it does not apply, instead of being written as false; among the built-in
        // collections only the drums lack it.
        if (def.excludeDrums)
            o->setProperty ("exclude_drums", true);
        o->setProperty ("search_terms", stringsToVar (def.terms));
        all->setProperty (def.id, collection);
    }

    c.synthPresets = createDefaultSynthPresets();

    struct NamedColour
    {
        const char* name;
        const char* colour;
    };

    static const NamedColour categoryColours[] = {{"Drums", "E74C3C"}, {"Bass", "3498DB"}, {"Melody", "2ECC71"}, {"Chords", "F39C12"}, {"Pad", "9B59B6"}, {"Arpeggios", "17A589"}, {"Plucks", "FF6B9D"}, {"Song", "C8B8D8"}, {"Other", "7E96AA"}};
    static const NamedColour drumColours[] = {{"Kick", "CC2222"}, {"Snare", "E67E22"}, {"HiHat", "F1C40F"}, {"Clap", "E91E90"}, {"Perc", "DAA520"}, {"Drum Loop", "B8956A"}};

    auto* categories = newObject (c.galaxyCategoryColors);
    for (auto& entry : categoryColours)
        categories->setProperty (entry.name, entry.colour);

    auto* drums = newObject (c.galaxyDrumSubColors);
    for (auto& entry : drumColours)
        drums->setProperty (entry.name, entry.colour);

    return c;
}

juce::var ConfigurationManager::createDefaultSynthPresets()
{
    juce::Array<juce::var> presets;

    // The braces form a temporary list that lives until the loop ends, so the references stay
    // valid. The order here is the order in the stored list.
    for (auto& p :
         {SynthPresets::createBassPreset(), SynthPresets::createPianoPreset(), SynthPresets::createSynthLeadPreset(),
          SynthPresets::createPadPreset(), SynthPresets::createStringsPreset(), SynthPresets::createBellPreset()})
    {
        juce::var preset;
        auto* o = newObject (preset);
        o->setProperty ("name", p.name);
        o->setProperty ("oscillatorType", p.oscillatorType);
        o->setProperty ("oscillatorLevel", roundedToFourPlaces (p.oscillatorLevel));
        o->setProperty ("detune", roundedToFourPlaces (p.detune));
        o->setProperty ("transpose", p.transpose);
        o->setProperty ("useSubOscillator", p.useSubOscillator);
        o->setProperty ("subOscillatorLevel", roundedToFourPlaces (p.subOscillatorLevel));
        o->setProperty ("subOscillatorOctave", roundedToFourPlaces (p.subOscillatorOctave));
        o->setProperty ("attack", roundedToFourPlaces (p.attack));
        o->setProperty ("decay", roundedToFourPlaces (p.decay));
        o->setProperty ("sustain", roundedToFourPlaces (p.sustain));
        o->setProperty ("release", roundedToFourPlaces (p.release));
        o->setProperty ("filterType", p.filterType);
        o->setProperty ("filterCutoff", roundedToFourPlaces (p.filterCutoff));
        o->setProperty ("filterResonance", roundedToFourPlaces (p.filterResonance));
        o->setProperty ("filterEnvelopeAmount", roundedToFourPlaces (p.filterEnvelopeAmount));
        o->setProperty ("filterAttack", roundedToFourPlaces (p.filterAttack));
        o->setProperty ("filterDecay", roundedToFourPlaces (p.filterDecay));
        o->setProperty ("filterSustain", roundedToFourPlaces (p.filterSustain));
        o->setProperty ("filterRelease", roundedToFourPlaces (p.filterRelease));
        o->setProperty ("useChorus", p.useChorus);
        o->setProperty ("chorusDepth", roundedToFourPlaces (p.chorusDepth));
        o->setProperty ("chorusRate", roundedToFourPlaces (p.chorusRate));
        o->setProperty ("masterVolume", roundedToFourPlaces (p.masterVolume));
        presets.add (preset);
    }

    return presets;
}

//==============================================================================
juce::var ConfigurationManager::configurationToVar (const Configuration& c) const
{
    // The counterpart of configurationFromVar. A new setting has to appear in both under the same
    // name, and one that is written only on a condition also belongs in keysWrittenOnlyWhenSet;
    // otherwise a cleared value comes back from a newer-format document. The root and its groups
    // are fresh objects, while values carried whole stay shared with the record.
    juce::var rootVar;
    auto* root = newObject (rootVar);

    root->setProperty ("configVersion", c.configVersion);
    root->setProperty ("lastAppVersion", c.lastAppVersion);
    root->setProperty ("layout", writeLayout (c));

    if (isObjectOrArray (c.flexibleCollections))
        root->setProperty ("flexible_collections", c.flexibleCollections);

    // Stricter than for the other whole values: an object in place of the list is left out as
    // well.
    if (c.genres.isArray())
        root->setProperty ("genres", c.genres);

    root->setProperty ("logging", writeLogging (c));
    root->setProperty ("audio", writeAudio (c));
    root->setProperty ("drumMapping", writeDrumMapping (c));
    root->setProperty ("multitrackSplitter", writeSplitter (c));
    root->setProperty ("midiStack", writeMidiStack (c));
    root->setProperty ("keyShift", writeKeyShift (c));
    root->setProperty ("vivarOra", writeVivarOra (c));

    if (isObjectOrArray (c.synthPresets))
        root->setProperty ("synthPresets", c.synthPresets);

    if (c.generationsFolder.isNotEmpty())
        root->setProperty ("generationsFolder", c.generationsFolder);

    root->setProperty ("showEmptyFolders", c.showEmptyFolders);
    root->setProperty ("showSubfolderCounts", c.showSubfolderCounts);
    root->setProperty ("largeLibraryTipShown", c.largeLibraryTipShown);
    root->setProperty ("speedControl", writeSpeedControl (c));
    writePlaybackSwitches (*root, c);
    writeGalaxy (*root, c);

    if (isObjectOrArray (c.columnFilters))
        root->setProperty ("columnFilters", c.columnFilters);

    if (c.dismissedUpdateVersion.isNotEmpty())
        root->setProperty ("dismissedUpdateVersion", c.dismissedUpdateVersion);

    // Written only when set, so a default file keeps its usual keys.
    if (c.updateBaseUrl.isNotEmpty())
        root->setProperty ("updateBaseUrl", c.updateBaseUrl);

    // An absent member leaves the record's default in place on loading, so the number left out
    // here has to equal that default; change both together.
    if (c.aiTimeLimitSeconds != 600)
        root->setProperty ("aiTimeLimitSeconds", c.aiTimeLimitSeconds);

    if (c.reportChartLibraryUrl.isNotEmpty())
        root->setProperty ("reportChartLibraryUrl", c.reportChartLibraryUrl);

    return rootVar;
}

ConfigurationManager::Configuration ConfigurationManager::configurationFromVar (const juce::var& json) const
{
    auto c = createDefaultConfiguration();

    // A document that is no plain object gives the pure defaults, which is how loadConfiguration
    // treats a root array.
    if (! json.isObject() || json.isArray())
        return c;

    const Reader root (json);

    readVersion (root, c);
    root.read ("lastAppVersion", c.lastAppVersion);

    if (const auto layout = root.group ("layout"); layout.isValid())
        readLayout (layout, c);

    readWhole (root, "flexible_collections", c.flexibleCollections);
    readWhole (root, "genres", c.genres);

    if (const auto logging = root.group ("logging"); logging.isValid())
        logging.read ("level", c.logLevel);

    // Kept beyond its own block, because the drum mapping below may have to be read from this
    // group.
    const auto audio = root.group ("audio");
    if (audio.isValid())
        readAudio (audio, c);

    // Three cases: an object is read as the current form; an array is ignored, leaving the
    // defaults; a missing member or a scalar sends the search to the older members inside "audio",
    // if that group exists.
    if (const auto drum = root.group ("drumMapping"); drum.isValid())
        readDrumMapping (drum, c);
    else if (! (root.has ("drumMapping") && root.get ("drumMapping").isArray()) && audio.isValid())
        readLegacyDrumMapping (audio, c);

    if (const auto splitter = root.group ("multitrackSplitter"); splitter.isValid())
        readSplitter (splitter, c);

    if (const auto stack = root.group ("midiStack"); stack.isValid())
        readMidiStack (stack, c);

    if (const auto keyShift = root.group ("keyShift"); keyShift.isValid())
        readKeyShift (keyShift, c);

    if (const auto vivarOra = root.group ("vivarOra"); vivarOra.isValid())
        readVivarOra (vivarOra, c);

    // Taken unchecked, even when empty or of the wrong type; loadConfiguration calls
    // ensureSynthPresetsExist afterwards to put that right.
    readWhole (root, "synthPresets", c.synthPresets);
    readSwitches (root, c);

    if (const auto speed = root.group ("speedControl"); speed.isValid())
        readSpeedControl (speed, c);

    readPlaybackSwitches (root, c);
    readGalaxy (root, c);
    readWhole (root, "columnFilters", c.columnFilters);

    root.read ("dismissedUpdateVersion", c.dismissedUpdateVersion);
    root.read ("updateBaseUrl", c.updateBaseUrl);
    // Limited rather than refused: 5 becomes 10, and loadConfiguration then sees the difference
    // and marks the file to be kept aside.
    root.read ("aiTimeLimitSeconds", c.aiTimeLimitSeconds, aiTimeLimit);
    root.read ("reportChartLibraryUrl", c.reportChartLibraryUrl);

    return c;
}
