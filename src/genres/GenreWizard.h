#pragma once

#include "genres/GenreSave.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

class SqliteDatabase;

/** The genre wizard's proposals: the standard genres and the clusters of the library's
    folder names, each with the files it accounts for, and how the chosen ones merge into
    the editor's working list. */
namespace GenreWizard
{
/** One proposed genre. */
struct Card
{
    GenreDefinition definition;
    bool selected = false;
    bool isSuggestion = false;
    int fileCount = 0;
    bool alreadyExists = false;
};

/** What the worker prepares; the marks that depend on the working list are set later on
    the message thread by `makeCards`. */
struct Prepared
{
    std::map<juce::String, int> folderNameCounts;
    int totalFiles = 0;
    std::vector<Card> cards; // standard cards in seed order, then suggestions, most files first
};

/** Reads the folder names when `folderNameCounts` is empty and there is a database, then
    counts the standard keywords and clusters the names. Reads only; runs off the message
    thread, since both the scan and the clustering grow with the library. */
Prepared prepare (SqliteDatabase* database, std::map<juce::String, int> folderNameCounts);

/** The prepared cards marked against the editor's working list: which exist already and
    which start selected. */
std::vector<Card> makeCards (const Prepared& prepared, const std::vector<WorkingGenre>& working);

/** The minimum-files threshold right after populating: the biggest suggestion always
    shows when it is below the usual threshold. */
int startingThreshold (const std::vector<Card>& cards, int totalFiles);
/** The slider's upper end. */
int sliderMaximum (const std::vector<Card>& cards, int totalFiles);
/** Indices of the suggestion cards with at least `minFiles` files, in card order. */
std::vector<int> visibleSuggestions (const std::vector<Card>& cards, int minFiles);
/** The slider's label for a value. */
juce::String thresholdText (const std::vector<Card>& cards, int value);
/** 12345 as "12,345". */
juce::String withThousands (int value);

struct Applied
{
    int created = 0;
    int merged = 0;
};

/** Appends the selected new genres and merges the selected existing ones' missing
    keywords; an existing card whose genre is no longer found by name is skipped. */
Applied apply (const std::vector<Card>& cards, std::vector<WorkingGenre>& working);
/** "3 genres created, 2 existing (keywords merged)"; empty when nothing was applied. */
juce::String appliedMessage (Applied applied);

/** Adds a suggestion's name, lower-cased, as a keyword unless exactly that text is there;
    the keyword when it was added, else empty. */
juce::String addKeywordFrom (const Card& suggestion, GenreDefinition& genre);

/** The tooltip of a card, naming the keywords a merge would bring. */
juce::String cardTooltip (const Card& card, const std::vector<WorkingGenre>& working);

/** Share of `total` covered by the existing genres' tagged files plus the selected new
    cards, at most 1; 0 without files. */
double coverage (int total, int taggedFiles, const std::vector<Card>& cards);

/** Where the cards sit in the scrolling content of a given width. */
struct SectionGeometry
{
    int standardHeaderY = 8;
    int standardTop = 26;
    std::vector<juce::Rectangle<int>> standardCards;
    int suggestionsHeaderY = -1;
    int sliderY = -1;
    int suggestionsTop = -1;
    std::vector<juce::Rectangle<int>> suggestionCards;
    int totalHeight = 0;
};

/** A grid of `count` cards 48 high, one to three columns, from `y`; moves `y` past it. */
std::vector<juce::Rectangle<int>> sectionBounds (int count, int width, int& y);

SectionGeometry computeSectionGeometry (const std::vector<Card>& cards, const std::vector<int>& visible, int width);
} // namespace GenreWizard
