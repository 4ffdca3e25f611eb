#pragma once

#include "FlexibleCollection.h"
#include "config/ConfigurationManager.h"

#include <map>
#include <vector>

/** Holds the keyword and type collections by id, starting with the seven built-in ones,
    and reads and writes the "flexible_collections" group of the configuration.
*/
class FlexibleCollectionManager
{
public:
    /** Plain code-point order of the ids. */
    struct IdOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
    };

    using CollectionMap = std::map<juce::String, FlexibleCollection, IdOrder>;

    FlexibleCollectionManager();

    //==============================================================================
    void createDefaultBassCollection();
    void createDefaultChordCollection();
    void createDefaultDrumsCollection();
    void createDefaultPadCollection();
    void createDefaultMelodyCollection();
    void createDefaultPlucksCollection();
    void createDefaultArpeggiosCollection();
    void createDefaultCollections();

    //==============================================================================
    /** Starts again from the built-in collections and reads the group over them.
        Entries that cannot be used are skipped and logged, but kept as they were so that
        the next write carries them on; a group that is no object is kept aside in
        unreadableGroupFile() before the built-ins take its place.
    */
    void loadFromConfiguration (const juce::var& group);

    /** Reads the record's group, then puts the group as read back into the record
        (memory only): the built-ins appear in it.
    */
    void loadFromConfiguration (ConfigurationManager::Configuration& configuration);

    /** The group for the current collections. Changes nothing. */
    juce::var saveToConfiguration() const;

    /** Puts the group into the store's record and saves it; false when the file was not written. */
    bool saveTo (ConfigurationManager& store) const;

    //==============================================================================
    std::vector<FlexibleCollection> getAllCollections() const;
    std::vector<FlexibleCollection> getEnabledCollections() const;
    const FlexibleCollection* findCollection (const juce::String& id) const;
    void removeCollection (const juce::String& id);

    /** Replaces every collection by copies of the given ones, keyed by id (a later one
        wins over an earlier one of the same id), and clears modified.
    */
    void replaceAllCollections (const std::vector<FlexibleCollection>& replacements);

    /** Where a "flexible_collections" value that is no object is kept. */
    static juce::File unreadableGroupFile();

    CollectionMap collections;
    bool modified = false;

private:
    void store (FlexibleCollection collection);

    // Stored entries that could not be used, carried unchanged into every write so that a
    // hand-edited mistake costs nothing; an entry of the same id made since wins.
    std::vector<std::pair<juce::String, juce::var>> unusableEntries;
};
