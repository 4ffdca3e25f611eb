/*
 * Builds the wizard's cards, marks them against the working list, lays them out and merges the
 * chosen ones back. Preparing needs the library and the folder names but not the working list,
 * which is why marking is a separate step. Counting, threshold and layout work on plain card
 * vectors and refer to cards by index, so the card order has to stay the same between them.
 */
#include "GenreWizard.h"

#include "library/store/SqliteDatabase.h"
#include "midi/FolderClusterEngine.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 kSuggestionColour = 0xff78909c;

// Looks at the current name and not the saved one, so renames and additions that are still unsaved
// count as existing. Letter case is ignored.
const WorkingGenre* findByName (const std::vector<WorkingGenre>& working, const juce::String& name)
{
    const auto lower = name.toLowerCase();
    for (const auto& w : working)
        if (w.genre.name.toLowerCase() == lower)
            return &w;
    return nullptr;
}

juce::StringArray missingKeywords (const GenreDefinition& card, const GenreDefinition& genre)
{
    juce::StringArray missing;
    for (const auto& k : card.keywords)
        if (! genre.keywords.contains (k, true))
            missing.add (k);
    return missing;
}

int largestSuggestion (const std::vector<GenreWizard::Card>& cards)
{
    int largest = 0;
    for (const auto& c : cards)
        if (c.isSuggestion)
            largest = std::max (largest, c.fileCount);
    return largest;
}
} // namespace

GenreWizard::Prepared GenreWizard::prepare (SqliteDatabase* database, std::map<juce::String, int> folderNameCounts)
{
    Prepared result;
    if (database != nullptr)
    {
        // Counts gathered by an earlier scan are used as they are, which spares a second pass over
        // the library.
        if (folderNameCounts.empty())
            database->streamParentFolderNames ([&folderNameCounts] (const juce::String& name) { ++folderNameCounts[name]; });
        result.totalFiles = database->getTotalFileCount();
    }

    // One pass over the names; each keyword then looks its normalised form up.
    std::map<juce::String, int> byNormalisedName;
    // Several folder names can share one normalised form, so their counts are added up and not
    // overwritten.
    for (const auto& [name, count] : folderNameCounts)
        byNormalisedName[FolderClusterEngine::normalize (name)] += count;

    const auto seeds = GenreManager::getDefaultGenreSeeds();
    for (const auto& seed : seeds)
    {
        Card card;
        card.definition = seed;
        for (const auto& keyword : seed.keywords)
            if (const auto it = byNormalisedName.find (FolderClusterEngine::normalize (keyword)); it != byNormalisedName.end())
                card.fileCount += it->second;
        result.cards.push_back (card);
    }

    for (const auto& cluster : FolderClusterEngine::clusterFolderNames (folderNameCounts, seeds))
    {
        // A cluster that a standard genre's keyword covers is already counted on that genre's
        // card.
        if (cluster.matchesExistingGenre)
            continue;
        Card card;
        card.definition.name = cluster.label;
        card.definition.colour = kSuggestionColour;
        card.definition.keywords = {cluster.label};
        card.isSuggestion = true;
        card.fileCount = cluster.fileCount;
        result.cards.push_back (card);
    }

    // Moved out last because the clustering above still reads the map. The caller gets it back and
    // can pass it in the next time.
    result.folderNameCounts = std::move (folderNameCounts);
    return result;
}

std::vector<GenreWizard::Card> GenreWizard::makeCards (const Prepared& prepared, const std::vector<WorkingGenre>& working)
{
    auto cards = prepared.cards;
    for (auto& card : cards)
    {
        if (card.isSuggestion)
        {
            const auto name = FolderClusterEngine::normalize (card.definition.name);
            card.alreadyExists = std::any_of (working.begin(), working.end(), [&] (const WorkingGenre& w) {
                return FolderClusterEngine::normalize (w.genre.name) == name;
            });
            card.selected = false;
            continue;
        }
        const auto* existing = findByName (working, card.definition.name);
        card.alreadyExists = existing != nullptr;
        // An existing genre starts selected only when a merge would bring it a keyword; a new one
        // starts selected when the library has files for it.
        card.selected = existing != nullptr ? ! missingKeywords (card.definition, existing->genre).isEmpty()
                                            : card.fileCount > 0;
    }
    return cards;
}

int GenreWizard::startingThreshold (const std::vector<Card>& cards, int totalFiles)
{
    const int largest = largestSuggestion (cards);
    const int usual = std::max (totalFiles / 1000, 50);
    // With 200,000 files the usual value is 200: a largest suggestion of 120 lowers it to 120, one
    // of 900 leaves it at 200. Without suggestions the largest is 0 and the usual value stands.
    // The result is at least 20.
    return std::max (largest > 0 && largest < usual ? largest : usual, 20);
}

int GenreWizard::sliderMaximum (const std::vector<Card>& cards, int totalFiles)
{
    // For 200,000 files and a largest suggestion of 900 this is the greatest of 2000, 910 and 500.
    // The extra 10 lets the slider go past the largest suggestion.
    return std::max ({totalFiles / 100, largestSuggestion (cards) + 10, 500});
}

std::vector<int> GenreWizard::visibleSuggestions (const std::vector<Card>& cards, int minFiles)
{
    std::vector<int> visible;
    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i].isSuggestion && cards[i].fileCount >= minFiles)
            visible.push_back ((int) i);
    return visible;
}

juce::String GenreWizard::withThousands (int value)
{
    // Widened to 64 bits first, since the lowest int has no positive counterpart in 32. Commas go
    // in from the right: 1234567 becomes "1234,567" at 4, then "1,234,567" at 1, so the positions
    // still to come do not shift.
    auto digits = juce::String (std::abs ((juce::int64) value));
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return value < 0 ? "-" + digits : digits;
}

juce::String GenreWizard::thresholdText (const std::vector<Card>& cards, int value)
{
    return "Min. files: " + withThousands (value) + "  (showing " + juce::String (visibleSuggestions (cards, value).size()) + " genres)";
}

GenreWizard::Applied GenreWizard::apply (const std::vector<Card>& cards, std::vector<WorkingGenre>& working)
{
    Applied applied;
    for (const auto& card : cards)
    {
        if (! card.selected)
            continue;
        if (! card.alreadyExists)
        {
            // The empty saved name marks the genre as new, so a later save looks for no old tags
            // to rename.
            working.push_back ({card.definition, {}});
            ++applied.created;
            continue;
        }
        // Dropping const is legal here because the list itself was passed as non-const. The genre
        // is looked up again for each card, since an append above may have moved the elements.
        if (auto* existing = const_cast<WorkingGenre*> (findByName (working, card.definition.name)))
        {
            for (const auto& k : card.definition.keywords)
                if (! existing->genre.keywords.contains (k))
                    existing->genre.keywords.add (k);
            ++applied.merged;
        }
    }
    return applied;
}

juce::String GenreWizard::appliedMessage (Applied applied)
{
    juce::String text;
    if (applied.created >= 1)
        text = juce::String (applied.created) + " genres created";
    if (applied.merged >= 1)
        text << (text.isEmpty() ? "" : ", ") << applied.merged << " existing (keywords merged)";
    return text;
}

juce::String GenreWizard::addKeywordFrom (const Card& suggestion, GenreDefinition& genre)
{
    const auto keyword = suggestion.definition.name.toLowerCase();
    if (genre.keywords.contains (keyword))
        return {};
    genre.keywords.add (keyword);
    return keyword;
}

juce::String GenreWizard::cardTooltip (const Card& card, const std::vector<WorkingGenre>& working)
{
    const auto keywords = card.definition.keywords.joinIntoString (", ");
    if (card.isSuggestion)
        return "Discovered from folder names. Will be created with keywords: " + keywords;
    if (! card.alreadyExists)
        return "New genre. Will be created with keywords: " + keywords;
    const auto* existing = findByName (working, card.definition.name);
    if (existing == nullptr)
        return "Already exists in your library.";
    const auto missing = missingKeywords (card.definition, existing->genre);
    return missing.isEmpty() ? "Already exists. No new keywords to merge."
                             : "Already exists. Will merge keywords: " + missing.joinIntoString (", ");
}

double GenreWizard::coverage (int total, int taggedFiles, const std::vector<Card>& cards)
{
    if (total <= 0)
        return 0.0;
    // Existing genres are already counted through their tagged files, so only new cards add to the
    // sum. Cards may overlap, hence the cap: 700 tagged plus 400 from cards out of 1000 files
    // gives 1.0 and not 1.1.
    juce::int64 covered = taggedFiles;
    for (const auto& c : cards)
        if (c.selected && ! c.alreadyExists)
            covered += c.fileCount;
    return (double) std::min ((juce::int64) total, covered) / (double) total;
}

std::vector<juce::Rectangle<int>> GenreWizard::sectionBounds (int count, int width, int& y)
{
    std::vector<juce::Rectangle<int>> bounds;
    const int w = std::max (width, 8);
    // A width of 500 gives (500 - 8) / 160 = 3 columns of (500 - 18 - 2) / 3 = 160 pixels, at x =
    // 4, 170 and 336.
    const int columns = juce::jlimit (1, 3, (w - 8) / 160);
    const int cardWidth = std::max ((w - 6 * columns - 2) / columns, 40);
    for (int i = 0; i < count; ++i)
    {
        const int column = i % columns;
        bounds.emplace_back (4 + column * (cardWidth + 6), y, cardWidth, 48);
        // Moves down once per row, at its last column or at the last card: four cards in three
        // columns move y by 108. With no cards y stays where it was.
        if (column == columns - 1 || i == count - 1)
            y += 54;
    }
    return bounds;
}

GenreWizard::SectionGeometry GenreWizard::computeSectionGeometry (const std::vector<Card>& cards,
                                                                  const std::vector<int>& visible,
                                                                  int width)
{
    SectionGeometry g;
    int y = g.standardTop;
    const auto standardCount = (int) std::count_if (cards.begin(), cards.end(), [] (const Card& c) { return ! c.isSuggestion; });
    g.standardCards = sectionBounds (standardCount, width, y);

    // When the threshold hides the suggestions, the header and the slider keep their place, so the
    // user can still lower it.
    const bool anySuggestion = standardCount < (int) cards.size();
    if (! visible.empty())
    {
        g.suggestionsHeaderY = y + 8;
        g.sliderY = y + 26;
        g.suggestionsTop = y + 56;
        y += 56;
        g.suggestionCards = sectionBounds ((int) visible.size(), width, y);
    }
    else if (anySuggestion)
    {
        g.suggestionsHeaderY = y + 8;
        g.sliderY = y + 26;
        y += 80;
    }
    g.totalHeight = y + 8;
    return g;
}
