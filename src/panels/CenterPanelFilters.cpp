/*
 * Keeps the column filters, the rows shown, the saved settings and the header marks in step. Apply
 * and Clear in a popup replace one part of columnFilterState and then call onColumnFilterApplied,
 * which refreshes the chips and header, saves, filters the rows again and tells the owner last.
 * Restoring runs from the saved settings to the chips and header, and neither filters rows nor
 * calls the owner. The column numbers tie the header marks to the popups, so both must use the
 * same ones.
 */
#include "CenterPanel.h"

#include "ColumnFilterEngine.h"
#include "ColumnFilterPopups.h"
#include "config/ConfigurationManager.h"
#include "midi/GenreManager.h"
#include "ui/AppLookAndFeel.h"

//==============================================================================
// Column filters

void CenterPanel::restoreColumnFilterState()
{
    if (configurationManager == nullptr)
        return;

    // Anything but an object counts as no saved filters, and the present state then stays as it
    // is.
    const auto saved = configurationManager->getConfiguration().columnFilters;
    if (! saved.isObject())
        return;

    columnFilterState = ColumnFilterState::fromVar (saved);
    if (columnFilterChipsBar != nullptr)
        columnFilterChipsBar->updateFromState (columnFilterState);
    updateLookAndFeelFilterState();
    resized();

    // The look-and-feel may only arrive once the window is built: mark the header again then.
    if (columnFilterState.hasActiveFilters())
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<CenterPanel> (this)] {
            if (safeThis != nullptr)
                safeThis->updateLookAndFeelFilterState();
        });
}

// Expects columnFilterState to be changed already; it takes no argument and works from that shared
// state. Any new way to edit a filter should end here, or the chips, settings and rows fall
// behind.
void CenterPanel::onColumnFilterApplied()
{
    if (columnFilterChipsBar != nullptr)
    {
        columnFilterChipsBar->updateFromState (columnFilterState);
        resized();
    }

    updateLookAndFeelFilterState();

    if (configurationManager != nullptr)
    {
        // This is a copy: the filters are replaced in it and the whole is handed back, so the
        // other settings go along unchanged.
        auto config = configurationManager->getConfiguration();
        config.columnFilters = columnFilterState.toVar();
        configurationManager->saveConfiguration (config);
    }

    // Starts again from every row in fileList rather than from the present filteredIndices, so
    // loosening a filter brings back rows the earlier one hid.
    auto refilterShownList = [this] {
        filteredIndices = allIndices (fileList->size());
        applyColumnFiltersToResults();
        if (resultsTable != nullptr)
            resultsTable->performFilteredResultsUpdate (filteredIndices, queryDisplayOnly);
        updateResultsLabel();
    };

    // In display-only mode the box holds a caption, not a query, so searching for it would lose
    // the list; its rows are only filtered again. A real query needs the full search. With no
    // query and an empty list there is nothing to do.
    if (queryDisplayOnly)
        refilterShownList();
    else if (searchQuery.isNotEmpty())
        updateSearchResults();
    else if (! fileList->isEmpty())
        refilterShownList();

    resized();

    if (onColumnFiltersChanged)
        onColumnFiltersChanged();
}

void CenterPanel::updateLookAndFeelFilterState()
{
    auto* lookAndFeel = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel());
    if (lookAndFeel == nullptr)
        return;

    // Tempo and rating active together give {5, 7}. An empty set is passed on too, so that
    // removing the last filter also reaches the look-and-feel.
    std::set<int> columns;
    const auto& s = columnFilterState;
    if (s.key.isActive())
        columns.insert (6);
    if (s.tempo.isActive())
        columns.insert (7);
    if (s.duration.isActive())
        columns.insert (12);
    if (s.genre.isActive())
        columns.insert (19);
    if (s.type.isActive())
        columns.insert (20);
    if (s.rating.isActive())
        columns.insert (5);

    lookAndFeel->setFilteredColumns (columns);

    if (resultsView != nullptr)
        resultsView->repaint(); // the header is one of its children
}

std::unique_ptr<juce::Component> CenterPanel::createFilterPopup (int columnId)
{
    // The popup sits on the window, not in this panel, and may outlive it. The handlers therefore
    // hold a safe pointer and do nothing once the panel is gone.
    const juce::Component::SafePointer<CenterPanel> safeThis (this);

    // Each popup replaces one part of the state on "Apply" and empties it on "Clear".
    auto handlers = [safeThis] (auto member) {
        using SubState = std::decay_t<decltype (std::declval<ColumnFilterState>().*member)>;
        auto apply = [safeThis, member] (SubState state) {
            if (safeThis != nullptr)
            {
                safeThis->columnFilterState.*member = std::move (state);
                safeThis->onColumnFilterApplied();
            }
        };
        auto clear = [safeThis, member] {
            if (safeThis != nullptr)
            {
                safeThis->columnFilterState.*member = SubState();
                safeThis->onColumnFilterApplied();
            }
        };
        return std::make_pair (apply, clear);
    };

    std::unique_ptr<juce::Component> popup;

    switch (columnId)
    {
    case 5:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::rating);
        popup = std::make_unique<RatingFilterPopupContent> (columnFilterState.rating, apply, clear);
        popup->setSize (240, 200);
        break;
    }
    case 6:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::key);
        popup = std::make_unique<KeyFilterPopupContent> (columnFilterState.key, apply, clear);
        popup->setSize (240, 280);
        break;
    }
    case 7:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::tempo);
        popup = std::make_unique<TempoFilterPopupContent> (columnFilterState.tempo, apply, clear);
        popup->setSize (250, 195);
        break;
    }
    case 12:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::duration);
        popup = std::make_unique<DurationFilterPopupContent> (columnFilterState.duration, apply, clear);
        popup->setSize (250, 185);
        break;
    }
    case 19:
    {
        // Collected from the whole list, not just the rows that pass the filters, so a genre
        // hidden at the moment can still be picked. The set drops duplicates and sorts the names.
        std::set<juce::String> available;
        for (const auto& f : *fileList)
            for (const auto& g : GenreUtils::splitGenres (f.genre))
                available.insert (g);

        auto [apply, clear] = handlers (&ColumnFilterState::genre);
        popup = std::make_unique<GenreFilterPopupContent> (columnFilterState.genre, available, apply, clear);
        popup->setSize (280, ValueGridPopupBase::heightFor ((int) available.size(), 3));
        break;
    }
    case 20:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::type);
        // Held by its own type until it is sized, since typeButtons can't be reached through a
        // plain Component pointer.
        auto typePopup = std::make_unique<TypeFilterPopupContent> (columnFilterState.type, apply, clear);
        typePopup->setSize (280, ValueGridPopupBase::heightFor (typePopup->typeButtons.size(), 4));
        popup = std::move (typePopup);
        break;
    }
    // Other columns have no filter: popup stays null and showFilterPopup opens nothing.
    default:
        break;
    }

    return popup;
}

void CenterPanel::showFilterPopup (int columnId, juce::Rectangle<int> screenArea)
{
    auto popup = createFilterPopup (columnId);
    if (popup == nullptr)
        return;

    // On the window itself and always on top: inside this panel the header buttons
    // that stay on top would cover the popup's first rows.
    auto* top = getTopLevelComponent();
    // The box takes over the popup and deletes it when dismissed. Its area must be relative to the
    // window: with the window at (100, 50), unscaled, a header cell at (300, 90) on screen becomes
    // (200, 40).
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), top->getLocalArea (nullptr, screenArea), top);
    box.setAlwaysOnTop (true);
}
