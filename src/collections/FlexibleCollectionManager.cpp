/*
 * Builds the built-in collections, reads stored ones over them and turns the result back into a
 * configuration group. Loading sends each stored entry through readCollection and validate: a
 * usable one replaces the collection of its id, an unusable one is set aside as its raw value.
 * Saving writes the map first and then the values set aside whose ids are free. The map is the
 * shared state: the queries copy from it or point into it, and loading and replacing clear it.
 */
#include "FlexibleCollectionManager.h"

#include "config/LogManager.h"
#include "platform/AtomicFileWriter.h"

namespace
{
FlexibleCollection builtIn (const char* id, const char* name, const char* icon, bool excludeDrums,
                            std::initializer_list<const char*> terms)
{
    // searchTermsLower stays empty here, so matchesFile lower-cases these terms itself. The id
    // doubles as the only classification type.
    FlexibleCollection c;
    c.id = id;
    c.name = juce::String::fromUTF8 (name);
    c.icon = icon;
    c.enabled = true;
    c.useSearchTerms = true;
    c.aiClassificationTypes.add (id);
    c.searchTermsUseAnd = false;
    c.searchInFilePath = false;
    c.excludeDrums = excludeDrums;
    for (auto* term : terms)
        c.searchTerms.add (term);
    return c;
}

bool readBool (const juce::var& object, const char* key, bool whenMissing)
{
    // A value that is no object, an absent key and a void value all give the default, so each
    // caller chooses what a missing setting means.
    const auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr || ! dynamic->hasProperty (key))
        return whenMissing;
    const auto value = dynamic->getProperty (key);
    return value.isVoid() ? whenMissing : (bool) value;
}

juce::StringArray readTexts (const juce::var& value)
{
    juce::StringArray texts;
    // Anything but an array gives an empty list, a single plain string included. Elements are
    // converted to text, so a stored number 808 becomes the term "808".
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            texts.add (element.toString());
    return texts;
}

juce::var textsToVar (const juce::StringArray& texts)
{
    juce::Array<juce::var> array;
    for (const auto& text : texts)
        array.add (text);
    return array;
}

FlexibleCollection readCollection (const juce::String& id, const juce::var& value)
{
    FlexibleCollection c;
    // The id comes from the property name in the group, not from a field of the entry.
    c.id = id;
    // Unlike a newly made collection, an entry is disabled unless it says otherwise. An entry that
    // is no object returns with an empty name, which validate then refuses.
    c.enabled = false;
    const auto* object = value.getDynamicObject();
    if (object == nullptr)
        return c;

    auto text = [object] (const char* key) {
        const auto v = object->getProperty (key);
        return v.isVoid() ? juce::String() : v.toString();
    };

    c.name = text ("name");
    c.icon = text ("icon");
    c.enabled = readBool (value, "enabled", false);
    c.useSearchTerms = readBool (value, "use_search_terms", true);
    c.excludeDrums = readBool (value, "exclude_drums", false);
    c.searchTermsUseAnd = readBool (value, "search_terms_use_and", false);
    c.searchInFilePath = readBool (value, "search_in_file_path", false);

    const auto types = object->getProperty ("ai_classification_types");
    // A stored type list is decisive even when empty. Only without one does
    // use_midi_classification count, and then it adds the id as the single type, provided the id
    // names a classification type.
    if (! types.isVoid())
        c.aiClassificationTypes = readTexts (types);
    else if (readBool (value, "use_midi_classification", false) && c.isKnownCollectionType())
        c.aiClassificationTypes.add (id);

    c.searchTerms = readTexts (object->getProperty ("search_terms"));
    // Keeps the lower-case list in step with searchTerms, which matchesFile depends on.
    for (const auto& term : c.searchTerms)
        c.searchTermsLower.add (term.toLowerCase());
    return c;
}
} // namespace

FlexibleCollectionManager::FlexibleCollectionManager()
{
    createDefaultCollections();
}

void FlexibleCollectionManager::store (FlexibleCollection collection)
{
    // The key is copied out before the collection is moved into the map. A collection already
    // stored under the same id is replaced.
    auto id = collection.id;
    collections[id] = std::move (collection);
    modified = false;
}

void FlexibleCollectionManager::createDefaultBassCollection()
{
    // The terms match inside words, but the drum rejection comes first. By name alone,
    // "808_bass.mid" belongs because "bass" outweighs the drum word "808", while "808_kick.mid" is
    // refused although "808" is a term.
    store (builtIn ("bass", "Bass", "=", true, {"bass", "reese", "sub", "low", "wobble", "dubstep", "808", "303"}));
}

void FlexibleCollectionManager::createDefaultChordCollection()
{
    // Short terms such as "min" and "maj" find chord names inside a word, as in "Cmin7".
    store (builtIn ("chord", "Chord", "+", true,
                    {"chord", "progression", "harmony", "voicing", "triad", "seventh", "sus", "maj", "min", "dim", "aug",
                     "stabs", "block"}));
}

void FlexibleCollectionManager::createDefaultDrumsCollection()
{
    // The only built-in that does not exclude drums. With the exclusion on, matchesFile would
    // refuse files in the drum folders before its folder rule for "drums" could accept them.
    store (builtIn ("drums", "Drums & Percussion", "*", false,
                    {"drum", "snare", "kick", "hihat", "hh", "clap", "perc", "808", "909", "tom", "crash", "fill",
                     "tops", "effects", "fx", "break", "rim", "ride", "cymbal", "shaker", "tambourine", "cowbell",
                     "conga", "bongo", "latin", "afro", "tribal", "boom_bap", "swing", "shuffle", "linn", "punchy",
                     "tight", "loose", "groove", "grv"}));
}

void FlexibleCollectionManager::createDefaultPadCollection()
{
    // Singular terms cover plurals too, since "strings" contains "string".
    store (builtIn ("pad", "Pad", "~", true,
                    {"pad", "string", "ambient", "atmosphere", "texture", "warm", "soft", "smooth", "choir", "voice",
                     "oooh", "aaah", "sustain", "long", "sweep", "evolving", "cinematic", "film", "movie", "ethereal",
                     "floating", "drone"}));
}

void FlexibleCollectionManager::createDefaultMelodyCollection()
{
    // Some terms, such as "arp" and "seq", also appear in the arpeggios collection, so one file
    // can belong to both.
    store (builtIn ("melody", "Melody", "^", true,
                    {"melody", "riff", "organ", "synth", "keys", "lead", "guitar", "rhodes", "melodic", "tune", "theme",
                     "motif", "solo", "main", "top", "sequence", "seq", "arp", "bell", "piano", "electric", "acoustic",
                     "clean", "distorted", "lick", "phrase", "scale", "run", "walkdown", "walkup", "hammer", "trill",
                     "legato", "staccato", "portamento"}));
}

void FlexibleCollectionManager::createDefaultPlucksCollection()
{
    store (builtIn ("plucks", "Plucks & Stab", "!", true,
                    {"pluck", "stab", "pizz", "short", "sharp", "attack", "punch", "accent", "hit", "strike",
                     "mandolin", "banjo", "harp", "mallet", "marimba", "xylophone", "bell", "chime", "metallic",
                     "crystal", "glass", "bright", "crisp", "tight"}));
}

void FlexibleCollectionManager::createDefaultArpeggiosCollection()
{
    // "arp" also occurs inside "harp", so "harp_01.mid" matches both this collection and the
    // plucks.
    store (builtIn ("arpeggios", "Arpeggios & Sequences", ">", true,
                    {"arp", "seq", "repeat", "cycling", "trance", "uplifting", "cascade", "alberti", "picking",
                     "gallop", "polyrhythm", "euclidean", "generative", "algorithmic", "hypnotic", "repetitive"}));
}

void FlexibleCollectionManager::createDefaultCollections()
{
    // Replaces the collections with these seven ids and leaves others in place; a caller wanting
    // only the built-ins clears the map first, as loadFromConfiguration does.
    createDefaultBassCollection();
    createDefaultChordCollection();
    createDefaultDrumsCollection();
    createDefaultPadCollection();
    createDefaultMelodyCollection();
    createDefaultPlucksCollection();
    createDefaultArpeggiosCollection();
}

juce::File FlexibleCollectionManager::unreadableGroupFile()
{
    return ConfigurationManager::getConfigurationFile().getSiblingFile ("flexible_collections_unreadable.json");
}

void FlexibleCollectionManager::loadFromConfiguration (const juce::var& group)
{
    // Values set aside by an earlier load are dropped too, otherwise they would be written into a
    // group they did not come from. The built-ins go in before the stored entries, so an id absent
    // from the group keeps its built-in collection.
    unusableEntries.clear();
    collections.clear();
    createDefaultCollections();

    auto* object = group.getDynamicObject();
    if (object == nullptr || group.isArray())
    {
        // A void group means nothing was stored, so there is no value to keep and the built-ins
        // simply stand.
        if (! group.isVoid())
        {
            // Not ours to drop: the configuration would lose it at its next save.
            const auto kept = AtomicFileWriter::writeText (unreadableGroupFile(), juce::JSON::toString (group));
            LogManager::info ("flexible_collections is not an object; the built-in collections are used" + juce::String (kept.wasOk() ? ", the stored value was kept in " + unreadableGroupFile().getFullPathName()
                                                                                                                                      : ", and keeping the stored value failed: " + kept.getErrorMessage()));
        }
        modified = false;
        return;
    }

    for (const auto& property : object->getProperties())
    {
        const auto id = property.name.toString();
        auto collection = readCollection (id, property.value);

        // The check avoids building the long message for every entry when debug logging is off.
        if (LogManager::isDebugEnabled())
            LogManager::debug ("loadFromConfiguration: id=" + id + " name=" + collection.name + " aiTypes=" + juce::String (collection.aiClassificationTypes.size()) + " types=[" + collection.aiClassificationTypes.joinIntoString (",") + "]");

        const auto problem = collection.validate();
        if (problem.isNotEmpty())
        {
            LogManager::debug ("Invalid collection '" + id + "': " + problem);
            LogManager::info ("flexible_collections: entry '" + id + "' is not used (" + problem + "); it is kept as stored");
            // The raw value is kept instead of the parsed collection, so fields that
            // readCollection does not know survive as well.
            unusableEntries.emplace_back (id, property.value);
            continue;
        }
        // Replaces a built-in of the same id as a whole. Fields are not merged: a stored "bass"
        // without search terms does not inherit the built-in ones.
        collections[id] = std::move (collection);
    }

    modified = false;
}

void FlexibleCollectionManager::loadFromConfiguration (ConfigurationManager::Configuration& configuration)
{
    // The group must be read before it is overwritten; in the reverse order the stored entries
    // would be replaced by whatever the manager held before.
    loadFromConfiguration (configuration.flexibleCollections);
    configuration.flexibleCollections = saveToConfiguration();
}

juce::var FlexibleCollectionManager::saveToConfiguration() const
{
    auto* group = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so it is released without an explicit
    // delete.
    juce::var result (group);

    for (const auto& [id, c] : collections)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", c.name);
        entry->setProperty ("icon", c.icon);
        entry->setProperty ("enabled", c.enabled);
        entry->setProperty ("use_search_terms", c.useSearchTerms);
        entry->setProperty ("exclude_drums", c.excludeDrums);
        entry->setProperty ("search_terms_use_and", c.searchTermsUseAnd);
        entry->setProperty ("ai_classification_types", textsToVar (c.aiClassificationTypes));
        entry->setProperty ("search_terms", textsToVar (c.searchTerms));
        // Written only when true. Reading treats a missing key as false, so the value survives a
        // round trip.
        if (c.searchInFilePath)
            entry->setProperty ("search_in_file_path", true);
        // The id is stored only as the property name. searchTermsLower is not written because
        // reading rebuilds it.
        group->setProperty (id, juce::var (entry));
    }

    // A current collection takes precedence: a value set aside is written only when the map holds
    // nothing under its id.
    for (const auto& [id, value] : unusableEntries)
        if (collections.count (id) == 0)
            group->setProperty (id, value);

    return result;
}

bool FlexibleCollectionManager::saveTo (ConfigurationManager& configurationStore) const
{
    // The record in memory is updated before the write, so it holds the new group even when this
    // returns false.
    configurationStore.getConfiguration().flexibleCollections = saveToConfiguration();
    return configurationStore.saveConfiguration (configurationStore.getConfiguration());
}

std::vector<FlexibleCollection> FlexibleCollectionManager::getAllCollections() const
{
    // Returns copies in the map's id order, so the built-ins come as arpeggios, bass, chord,
    // drums, melody, pad, plucks. Changing a copy does not change the manager.
    std::vector<FlexibleCollection> all;
    for (const auto& entry : collections)
        all.push_back (entry.second);
    return all;
}

std::vector<FlexibleCollection> FlexibleCollectionManager::getEnabledCollections() const
{
    std::vector<FlexibleCollection> enabled;
    for (const auto& entry : collections)
        if (entry.second.enabled)
            enabled.push_back (entry.second);
    return enabled;
}

const FlexibleCollection* FlexibleCollectionManager::findCollection (const juce::String& id) const
{
    const auto it = collections.find (id);
    // The pointer leads into the map, not to a copy. It must not be used after its entry is
    // removed or after a load or replaceAllCollections clears the map. An unknown id gives null.
    return it != collections.end() ? &it->second : nullptr;
}

void FlexibleCollectionManager::removeCollection (const juce::String& id)
{
    // An unknown id removes nothing.
    collections.erase (id);
    modified = false;
}

void FlexibleCollectionManager::replaceAllCollections (const std::vector<FlexibleCollection>& replacements)
{
    // Only the map is replaced. Values set aside by the last load stay and are still carried into
    // the next write where their ids are free. The replacements are not validated here.
    collections.clear();
    for (const auto& c : replacements)
        collections[c.id] = c;
    modified = false;
}
