#include "ConfigurationManager.h"

#include "LogManager.h"
#include "SynthPresets.h"
#include "platform/AppPaths.h"

#include <cmath>
#include <limits>

namespace
{
// Loads of this process share what they read of the legacy members and whether a bad
// file was kept aside: the start-up reads them after other instances may have saved.
juce::CriticalSection& processStateLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::var& legacyValues()
{
    static juce::var values{new juce::DynamicObject()};
    return values;
}

juce::File& corruptFileKeptAside()
{
    static juce::File file;
    return file;
}

const char* const legacyKeys[] = {"testing", "paths", "watchedFolders"};

//==============================================================================
// Small helpers for the object form

juce::DynamicObject* newObject (juce::var& holder)
{
    auto* object = new juce::DynamicObject();
    holder = juce::var (object);
    return object;
}

juce::var boundsToVar (juce::Rectangle<int> r)
{
    juce::var v;
    auto* o = newObject (v);
    o->setProperty ("x", r.getX());
    o->setProperty ("y", r.getY());
    o->setProperty ("width", r.getWidth());
    o->setProperty ("height", r.getHeight());
    return v;
}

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

float toHundredth (float value)
{
    return (float) std::round (value * 100.0f) / 100.0f;
}

double roundedToFourPlaces (float value)
{
    return std::round ((double) value * 10000.0) / 10000.0;
}

/** Single precision as IEEE narrowing gives it: values beyond its range become infinite. */
float narrowToFloat (double value)
{
    if (std::isfinite (value) && std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) value;
}

bool isObjectOrArray (const juce::var& v)
{
    return v.isObject() || v.isArray();
}

/** Reads the members of one object; absent members leave the field alone. */
class Reader
{
public:
    explicit Reader (const juce::var& source)
        : object (source.getDynamicObject()) {}

    bool has (const juce::Identifier& key) const { return object != nullptr && object->hasProperty (key); }
    juce::var get (const juce::Identifier& key) const { return object->getProperty (key); }

    void read (const juce::Identifier& key, int& field) const
    {
        if (has (key))
            field = (int) get (key);
    }

    void read (const juce::Identifier& key, bool& field) const
    {
        if (has (key))
            field = (bool) get (key);
    }

    void read (const juce::Identifier& key, juce::String& field) const
    {
        if (has (key))
            field = get (key).toString();
    }

    void read (const juce::Identifier& key, double& field) const
    {
        if (has (key))
            field = (double) get (key);
    }

    void read (const juce::Identifier& key, float& field) const
    {
        if (has (key))
            field = narrowToFloat ((double) get (key));
    }

    void read (const juce::Identifier& key, juce::StringArray& field) const
    {
        if (! has (key) || ! get (key).isArray())
            return;

        field.clear();
        for (auto& element : *get (key).getArray())
            field.add (element.toString());
    }

    void read (const juce::Identifier& key, juce::Array<int>& field) const
    {
        if (! has (key) || ! get (key).isArray())
            return;

        field.clear();
        for (auto& element : *get (key).getArray())
            field.add ((int) element);
    }

    void read (const juce::Identifier& key, juce::Rectangle<int>& field, juce::Rectangle<int> fallback) const
    {
        if (! has (key))
            return;

        const auto value = get (key);
        if (! value.isObject())
            return;

        const Reader bounds (value);
        auto member = [&bounds] (const char* name, int missing) { return bounds.has (name) ? (int) bounds.get (name) : missing; };

        field = {member ("x", fallback.getX()), member ("y", fallback.getY()), member ("width", fallback.getWidth()),
                 member ("height", fallback.getHeight())};
    }

    /** A group is read only when it is an object. */
    Reader group (const juce::Identifier& key) const
    {
        if (has (key) && get (key).isObject())
            return Reader (get (key));
        return Reader (juce::var());
    }

    bool isValid() const { return object != nullptr; }

private:
    juce::DynamicObject* object;
};

juce::String rootNoteName (int rootNote)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // A negative root wraps into the table instead of reading outside it.
    return names[((rootNote % 12) + 12) % 12];
}
} // namespace

//==============================================================================
ConfigurationManager::ConfigurationManager()
{
    loadConfiguration();
}

ConfigurationManager::~ConfigurationManager()
{
    alive->store (false);

    // A save still waiting for the message thread is not lost with the manager.
    std::unique_ptr<Configuration> pending;
    bool ownRecordPending = false;
    {
        const juce::ScopedLock sl (pendingLock);
        pending = std::move (pendingConfiguration);
        ownRecordPending = pendingSaveOfOwnRecord;
        pendingSaveOfOwnRecord = false;
    }

    if (pending != nullptr)
        configuration = *pending;

    if (pending != nullptr || ownRecordPending)
        writeConfigurationFile();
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

juce::var ConfigurationManager::getLegacyValues()
{
    const juce::ScopedLock sl (processStateLock());
    return legacyValues().clone();
}

juce::File ConfigurationManager::getCorruptFileKeptAside()
{
    const juce::ScopedLock sl (processStateLock());
    return corruptFileKeptAside();
}

//==============================================================================
bool ConfigurationManager::loadConfiguration()
{
    const auto file = getConfigurationFile();

    if (! file.existsAsFile())
    {
        loadDefaultsAndSave();
        return saveConfiguration (configuration);
    }

    try
    {
        const auto parsed = juce::JSON::parse (file.loadFileAsString());

        if (isObjectOrArray (parsed))
        {
            if (auto* object = parsed.getDynamicObject())
            {
                const juce::ScopedLock sl (processStateLock());
                for (auto* key : legacyKeys)
                    if (object->hasProperty (key))
                        legacyValues().getDynamicObject()->setProperty (key, object->getProperty (key));
            }

            configuration = configurationFromVar (parsed);
            ensureSynthPresetsExist();
            return true;
        }
    }
    catch (...)
    {
    }

    keepUnusableFileAside (file);
    loadDefaultsAndSave();
    return saveConfiguration (configuration);
}

void ConfigurationManager::loadDefaultsAndSave()
{
    configuration = createDefaultConfiguration();
    ensureSynthPresetsExist();
}

void ConfigurationManager::keepUnusableFileAside (const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp);
    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp + "-" + juce::String (n));

    if (file.moveFileTo (aside))
    {
        {
            const juce::ScopedLock sl (processStateLock());
            corruptFileKeptAside() = aside;
        }

        LogManager::getInstance()->logWithLevel (LogManager::INFO,
                                                 "ConfigurationManager: config.json could not be read; kept it as " +
                                                     aside.getFileName() + " and wrote the defaults");
    }
    else
    {
        LogManager::getInstance()->logWithLevel (
            LogManager::INFO, "ConfigurationManager: config.json could not be read and could not be kept aside: " +
                                  file.getFullPathName());
    }
}

//==============================================================================
bool ConfigurationManager::saveConfiguration (const Configuration& newConfiguration)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && ! mm->isThisTheMessageThread())
    {
        scheduleSaveOnMessageThread (newConfiguration);
        return true;
    }

    if (&newConfiguration != &configuration)
        configuration = newConfiguration;

    const bool written = writeConfigurationFile();

    if (mm != nullptr)
    {
        // Also drops any asynchronous change message still pending.
        sendSynchronousChangeMessage();
    }

    return written;
}

bool ConfigurationManager::writeConfigurationFile()
{
    try
    {
        const auto file = getConfigurationFile();
        file.getParentDirectory().createDirectory();

        const auto text = juce::JSON::toString (configurationToVar (configuration), false, 15);
        return file.replaceWithText (text, false, false, "\r\n");
    }
    catch (...)
    {
        return false;
    }
}

void ConfigurationManager::scheduleSaveOnMessageThread (const Configuration& newConfiguration)
{
    {
        const juce::ScopedLock sl (pendingLock);

        // The caller's record may be gone once we return; the manager's own record is read
        // on the message thread when the save runs.
        if (&newConfiguration == &configuration)
        {
            pendingConfiguration.reset();
            pendingSaveOfOwnRecord = true;
        }
        else
        {
            pendingConfiguration = std::make_unique<Configuration> (newConfiguration);
            pendingSaveOfOwnRecord = false;
        }
    }

    juce::MessageManager::callAsync (
        [this, stillAlive = alive] {
            if (stillAlive->load())
                runPendingSave();
        });
}

void ConfigurationManager::runPendingSave()
{
    std::unique_ptr<Configuration> pending;
    bool ownRecordPending = false;
    {
        const juce::ScopedLock sl (pendingLock);
        pending = std::move (pendingConfiguration);
        ownRecordPending = pendingSaveOfOwnRecord;
        pendingSaveOfOwnRecord = false;
    }

    // An earlier message may already have carried this save.
    if (pending == nullptr && ! ownRecordPending)
        return;

    if (! saveConfiguration (pending != nullptr ? *pending : configuration))
        LogManager::getInstance()->logWithLevel (
            LogManager::INFO, "ConfigurationManager: a save asked for by a background task failed: " +
                                  getConfigurationFile().getFullPathName());
}

void ConfigurationManager::ensureSynthPresetsExist()
{
    if (configuration.synthPresets.isArray() && configuration.synthPresets.size() > 0)
        return;

    configuration.synthPresets = createDefaultSynthPresets();
    saveConfiguration (configuration);
}

//==============================================================================
ConfigurationManager::Configuration ConfigurationManager::createDefaultConfiguration() const
{
    Configuration c;
    c.configVersion = 1;

    for (int channel = 0; channel < 16; ++channel)
        c.systemSynthChannelInstruments.add (0);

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
    juce::var rootVar;
    auto* root = newObject (rootVar);

    root->setProperty ("configVersion", c.configVersion);
    root->setProperty ("lastAppVersion", c.lastAppVersion);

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
    root->setProperty ("layout", layoutVar);

    if (isObjectOrArray (c.flexibleCollections))
        root->setProperty ("flexible_collections", c.flexibleCollections);

    if (c.genres.isArray())
        root->setProperty ("genres", c.genres);

    juce::var loggingVar;
    newObject (loggingVar)->setProperty ("level", c.logLevel);
    root->setProperty ("logging", loggingVar);

    juce::var audioVar;
    auto* audio = newObject (audioVar);
    audio->setProperty ("deviceName", c.deviceName);
    audio->setProperty ("deviceType", c.deviceType);
    audio->setProperty ("sampleRate", c.sampleRate);
    audio->setProperty ("bufferSize", c.bufferSize);
    audio->setProperty ("synthMasterVolume", (double) toHundredth (c.synthMasterVolume));
    audio->setProperty ("drumKitMasterVolume", (double) toHundredth (c.drumKitMasterVolume));
    audio->setProperty ("systemSynthMasterVolume", (double) toHundredth (c.systemSynthMasterVolume));

    juce::Array<juce::var> instruments;
    for (int channel = 0; channel < 16; ++channel)
        instruments.add (juce::jlimit (0, 127, c.systemSynthChannelInstruments[channel]));
    audio->setProperty ("systemSynthChannelInstruments", instruments);

    audio->setProperty ("systemSynthInstrumentSelection", c.systemSynthInstrumentSelection);
    audio->setProperty ("abletonLinkEnabled", c.abletonLinkEnabled);
    audio->setProperty ("abletonLinkStartStopSync", c.abletonLinkStartStopSync);
    audio->setProperty ("rightPanelPreviewChannel", c.rightPanelPreviewChannel);
    root->setProperty ("audio", audioVar);

    juce::var drumVar;
    auto* drum = newObject (drumVar);
    drum->setProperty ("enabled", c.drumMappingEnabled);
    drum->setProperty ("activeFile", c.activeDrumMappingFile);
    drum->setProperty ("sourceGMFilter", c.sourceGMFilter);
    drum->setProperty ("targetGMFilter", c.targetGMFilter);
    drum->setProperty ("hideUnusedNotes", c.hideUnusedNotes);
    drum->setProperty ("octaveEquivalence", c.octaveEquivalence);
    drum->setProperty ("leftPanelWidth", c.drumMappingLeftPanelWidth);
    drum->setProperty ("windowBounds", boundsToVar (c.drumMappingWindowBounds));
    root->setProperty ("drumMapping", drumVar);

    juce::var splitterVar;
    auto* splitter = newObject (splitterVar);
    splitter->setProperty ("leftPanelWidth", c.splitterLeftPanelWidth);
    splitter->setProperty ("voiceCount", c.voiceCount);
    splitter->setProperty ("voiceDirection", c.voiceDirection);
    splitter->setProperty ("drumMapping", c.splitterDrumMapping);
    root->setProperty ("multitrackSplitter", splitterVar);

    juce::var stackVar;
    auto* stack = newObject (stackVar);
    stack->setProperty ("lastSetPath", c.lastSetPath);
    stack->setProperty ("expanded", c.midiStackExpanded);
    root->setProperty ("midiStack", stackVar);

    juce::var keyShiftVar;
    auto* keyShift = newObject (keyShiftVar);
    keyShift->setProperty ("enabled", c.keyShiftEnabled);
    keyShift->setProperty ("rootNote", c.keyShiftRootNote);
    keyShift->setProperty ("scaleType", c.keyShiftScaleType);
    keyShift->setProperty ("foreignNotesMode", c.keyShiftForeignNotesMode);
    keyShift->setProperty ("algorithm", c.keyShiftAlgorithm);
    root->setProperty ("keyShift", keyShiftVar);

    juce::var vivarOraVar;
    auto* vivarOra = newObject (vivarOraVar);
    vivarOra->setProperty ("enabled", c.vivarOraEnabled);
    vivarOra->setProperty ("mappingMode", c.vivarOraMappingMode);
    vivarOra->setProperty ("referenceFile", c.vivarOraReferenceFile);
    vivarOra->setProperty ("recentFiles", stringsToVar (c.vivarOraRecentFiles));
    root->setProperty ("vivarOra", vivarOraVar);

    if (isObjectOrArray (c.synthPresets))
        root->setProperty ("synthPresets", c.synthPresets);

    if (c.generationsFolder.isNotEmpty())
        root->setProperty ("generationsFolder", c.generationsFolder);

    root->setProperty ("showEmptyFolders", c.showEmptyFolders);
    root->setProperty ("showSubfolderCounts", c.showSubfolderCounts);
    root->setProperty ("largeLibraryTipShown", c.largeLibraryTipShown);

    juce::var speedVar;
    auto* speed = newObject (speedVar);
    speed->setProperty ("multiplier", c.speedMultiplier);
    speed->setProperty ("masterTempoEnabled", c.masterTempoEnabled);
    speed->setProperty ("masterTempoBPM", c.masterTempoBPM);
    root->setProperty ("speedControl", speedVar);

    root->setProperty ("autoPlayEnabled", c.autoPlayEnabled);
    root->setProperty ("playbackQuantization", c.playbackQuantization);
    root->setProperty ("dawSyncEnabled", c.dawSyncEnabled);
    root->setProperty ("stopPlaybackOnDrag", c.stopPlaybackOnDrag);
    root->setProperty ("autoFollowDAWTransport", c.autoFollowDAWTransport);
    root->setProperty ("loopPlaybackEnabled", c.loopPlaybackEnabled);
    root->setProperty ("stopPlaybackOnFocusLost", c.stopPlaybackOnFocusLost);
    root->setProperty ("backgroundScanEnabled", c.backgroundScanEnabled);
    root->setProperty ("backgroundScanFolderIndex", c.backgroundScanFolderIndex);
    root->setProperty ("backgroundScanComplete", c.backgroundScanComplete);
    root->setProperty ("galaxyMigrationVersion", c.galaxyMigrationVersion);
    root->setProperty ("galaxyViewActive", c.galaxyViewActive);
    root->setProperty ("galaxyViewMode", c.galaxyViewMode);
    root->setProperty ("galaxyZoomLevel", (double) c.galaxyZoomLevel);
    root->setProperty ("galaxyPanX", (double) c.galaxyPanX);
    root->setProperty ("galaxyPanY", (double) c.galaxyPanY);
    root->setProperty ("galaxyCategoryColors", c.galaxyCategoryColors);
    root->setProperty ("galaxyDrumSubColors", c.galaxyDrumSubColors);

    if (isObjectOrArray (c.columnFilters))
        root->setProperty ("columnFilters", c.columnFilters);

    if (c.dismissedUpdateVersion.isNotEmpty())
        root->setProperty ("dismissedUpdateVersion", c.dismissedUpdateVersion);

    // Written only when set, so a default file keeps its usual keys.
    if (c.updateBaseUrl.isNotEmpty())
        root->setProperty ("updateBaseUrl", c.updateBaseUrl);

    if (c.aiTimeLimitSeconds != 600)
        root->setProperty ("aiTimeLimitSeconds", c.aiTimeLimitSeconds);

    return rootVar;
}

ConfigurationManager::Configuration ConfigurationManager::configurationFromVar (const juce::var& json) const
{
    auto c = createDefaultConfiguration();

    if (! json.isObject())
        return c;

    const Reader root (json);

    if (root.has ("configVersion"))
        c.configVersion = (int) root.get ("configVersion");
    else if (root.has ("version"))
        c.configVersion = (int) root.get ("version");
    else
        c.configVersion = 1;

    root.read ("lastAppVersion", c.lastAppVersion);

    if (const auto layout = root.group ("layout"); layout.isValid())
    {
        layout.read ("lastSelectedFolder", c.lastSelectedFolder);
        layout.read ("lastBrowsedFolderPath", c.lastBrowsedFolderPath);
        layout.read ("columnOrder", c.columnOrder);
        layout.read ("columnWidths", c.columnWidths);
        layout.read ("sortColumn", c.sortColumn);
        layout.read ("sortAscending", c.sortAscending);
        layout.read ("leftPanelCollapsed", c.leftPanelCollapsed);
        layout.read ("rightPanelCollapsed", c.rightPanelCollapsed);
        layout.read ("leftPanelWidthRatio", c.leftPanelWidthRatio);
        layout.read ("rightPanelWidthRatio", c.rightPanelWidthRatio);
        layout.read ("expandedFolderPaths", c.expandedFolderPaths);
        layout.read ("recentSearchTerms", c.recentSearchTerms);
        layout.read ("windowBounds", c.windowBounds, {100, 100, 1200, 800});
        layout.read ("smartCollectionEditorWindowBounds", c.smartCollectionEditorWindowBounds, {100, 100, 800, 600});
        layout.read ("lastSmartCollectionId", c.lastSmartCollectionId);
    }

    if (root.has ("flexible_collections"))
        c.flexibleCollections = root.get ("flexible_collections");

    if (root.has ("genres"))
        c.genres = root.get ("genres");

    if (const auto logging = root.group ("logging"); logging.isValid())
        logging.read ("level", c.logLevel);

    const auto audio = root.group ("audio");
    if (audio.isValid())
    {
        audio.read ("deviceName", c.deviceName);
        audio.read ("deviceType", c.deviceType);
        audio.read ("sampleRate", c.sampleRate);
        audio.read ("bufferSize", c.bufferSize);
        audio.read ("synthMasterVolume", c.synthMasterVolume);
        audio.read ("drumKitMasterVolume", c.drumKitMasterVolume);
        audio.read ("systemSynthMasterVolume", c.systemSynthMasterVolume);

        if (audio.has ("systemSynthChannelInstruments") && audio.get ("systemSynthChannelInstruments").isArray())
        {
            const auto* elements = audio.get ("systemSynthChannelInstruments").getArray();
            c.systemSynthChannelInstruments.clear();
            for (int i = 0; i < 16; ++i)
                c.systemSynthChannelInstruments.add (i < elements->size() ? juce::jlimit (0, 127, (int) (*elements)[i])
                                                                          : 0);
        }

        audio.read ("systemSynthInstrumentSelection", c.systemSynthInstrumentSelection);
        audio.read ("abletonLinkEnabled", c.abletonLinkEnabled);
        audio.read ("abletonLinkStartStopSync", c.abletonLinkStartStopSync);

        if (audio.has ("rightPanelPreviewChannel"))
            c.rightPanelPreviewChannel = juce::jlimit (1, 16, (int) audio.get ("rightPanelPreviewChannel"));
    }

    if (root.has ("drumMapping") && root.get ("drumMapping").isObject())
    {
        const auto drum = root.group ("drumMapping");
        drum.read ("enabled", c.drumMappingEnabled);
        drum.read ("activeFile", c.activeDrumMappingFile);
        drum.read ("sourceGMFilter", c.sourceGMFilter);
        drum.read ("targetGMFilter", c.targetGMFilter);
        drum.read ("hideUnusedNotes", c.hideUnusedNotes);
        drum.read ("octaveEquivalence", c.octaveEquivalence);
        drum.read ("leftPanelWidth", c.drumMappingLeftPanelWidth);
        drum.read ("windowBounds", c.drumMappingWindowBounds, {0, 0, 0, 0});
    }
    else if (! (root.has ("drumMapping") && root.get ("drumMapping").isArray()) && audio.isValid())
    {
        // Earlier versions kept the drum mapping inside "audio".
        audio.read ("drumMappingEnabled", c.drumMappingEnabled);
        audio.read ("activeDrumMappingFile", c.activeDrumMappingFile);
        audio.read ("drumMappingWindowBounds", c.drumMappingWindowBounds, {0, 0, 0, 0});
    }

    if (const auto splitter = root.group ("multitrackSplitter"); splitter.isValid())
    {
        splitter.read ("leftPanelWidth", c.splitterLeftPanelWidth);
        splitter.read ("voiceCount", c.voiceCount);
        splitter.read ("voiceDirection", c.voiceDirection);
        splitter.read ("drumMapping", c.splitterDrumMapping);
    }

    if (const auto stack = root.group ("midiStack"); stack.isValid())
    {
        stack.read ("lastSetPath", c.lastSetPath);
        stack.read ("expanded", c.midiStackExpanded);
    }

    if (const auto keyShift = root.group ("keyShift"); keyShift.isValid())
    {
        keyShift.read ("enabled", c.keyShiftEnabled);
        keyShift.read ("rootNote", c.keyShiftRootNote);
        keyShift.read ("scaleType", c.keyShiftScaleType);
        keyShift.read ("foreignNotesMode", c.keyShiftForeignNotesMode);
        keyShift.read ("algorithm", c.keyShiftAlgorithm);

        juce::Logger::writeToLog ("KeyShift: loaded " + rootNoteName (c.keyShiftRootNote) + " " + c.keyShiftScaleType +
                                  " " + c.keyShiftAlgorithm + (c.keyShiftEnabled ? " (enabled)" : " (disabled)"));
    }

    if (const auto vivarOra = root.group ("vivarOra"); vivarOra.isValid())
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

    if (root.has ("synthPresets"))
        c.synthPresets = root.get ("synthPresets");

    root.read ("generationsFolder", c.generationsFolder);
    root.read ("showEmptyFolders", c.showEmptyFolders);
    root.read ("showSubfolderCounts", c.showSubfolderCounts);
    root.read ("largeLibraryTipShown", c.largeLibraryTipShown);

    if (const auto speed = root.group ("speedControl"); speed.isValid())
    {
        if (speed.has ("multiplier"))
        {
            const auto m = (double) speed.get ("multiplier");
            if (std::isfinite (m) && m >= 0.25 && m <= 4.0)
                c.speedMultiplier = m;
        }

        speed.read ("masterTempoEnabled", c.masterTempoEnabled);

        if (speed.has ("masterTempoBPM"))
        {
            const auto bpm = (double) speed.get ("masterTempoBPM");
            if (std::isfinite (bpm) && bpm >= 20.0 && bpm <= 300.0)
                c.masterTempoBPM = bpm;
        }
    }

    root.read ("autoPlayEnabled", c.autoPlayEnabled);
    root.read ("playbackQuantization", c.playbackQuantization);
    root.read ("dawSyncEnabled", c.dawSyncEnabled);
    root.read ("stopPlaybackOnDrag", c.stopPlaybackOnDrag);
    root.read ("autoFollowDAWTransport", c.autoFollowDAWTransport);
    root.read ("loopPlaybackEnabled", c.loopPlaybackEnabled);
    root.read ("stopPlaybackOnFocusLost", c.stopPlaybackOnFocusLost);
    root.read ("backgroundScanEnabled", c.backgroundScanEnabled);
    root.read ("backgroundScanFolderIndex", c.backgroundScanFolderIndex);
    root.read ("backgroundScanComplete", c.backgroundScanComplete);
    root.read ("galaxyMigrationVersion", c.galaxyMigrationVersion);
    root.read ("galaxyViewActive", c.galaxyViewActive);
    root.read ("galaxyViewMode", c.galaxyViewMode);

    auto readGalaxyFloat = [&root] (const char* key, float& field, float notFinite, float low, float high) {
        if (! root.has (key))
            return;

        const auto value = narrowToFloat ((double) root.get (key));
        field = std::isfinite (value) ? juce::jlimit (low, high, value) : notFinite;
    };

    readGalaxyFloat ("galaxyZoomLevel", c.galaxyZoomLevel, 1.0f, 0.5f, 50.0f);
    readGalaxyFloat ("galaxyPanX", c.galaxyPanX, 0.0f, -10.0f, 10.0f);
    readGalaxyFloat ("galaxyPanY", c.galaxyPanY, 0.0f, -10.0f, 10.0f);

    if (root.has ("galaxyCategoryColors") && isObjectOrArray (root.get ("galaxyCategoryColors")))
        c.galaxyCategoryColors = root.get ("galaxyCategoryColors");

    if (root.has ("galaxyDrumSubColors") && isObjectOrArray (root.get ("galaxyDrumSubColors")))
        c.galaxyDrumSubColors = root.get ("galaxyDrumSubColors");

    if (root.has ("columnFilters"))
        c.columnFilters = root.get ("columnFilters");

    root.read ("dismissedUpdateVersion", c.dismissedUpdateVersion);
    root.read ("updateBaseUrl", c.updateBaseUrl);
    root.read ("aiTimeLimitSeconds", c.aiTimeLimitSeconds);
    c.aiTimeLimitSeconds = juce::jlimit (10, 24 * 60 * 60, c.aiTimeLimitSeconds);

    return c;
}
