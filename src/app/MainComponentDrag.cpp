#include "LibraryDrag.h"
#include "MainComponent.h"
#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "panels/RightPanel.h"
#include "playback/PlaybackEngine.h"
#include "table/DragOperationHandler.h"
#include "ui/TessaroMessageDialog.h"

//==============================================================================
// Dragging library files out of the window

void MainComponent::startDragOperation (const juce::StringArray& filePaths)
{
    startDragOperation (filePaths, LibraryDrag::idsForPaths (filePaths, {}));
}

void MainComponent::startDragOperation (const juce::StringArray& filePaths, const juce::Array<int>& databaseIds)
{
    if (filePaths.isEmpty())
        return;

    if (databaseIds.size() != filePaths.size())
        LogManager::info (LibraryDrag::mismatchLogText (filePaths.size(), databaseIds.size()));

    const auto ids = LibraryDrag::idsForPaths (filePaths, databaseIds);
    draggedFilePaths = filePaths;

    beginLibraryDrag (LibraryDrag::describe (filePaths, ids), LibraryDrag::makeImage (filePaths.size()));
}

void MainComponent::beginLibraryDrag (const juce::var& description, const juce::Image& image)
{
    // The image stays a child of the window. As a window of its own it lay under the
    // pointer, and on X11 that hides our window from the framework's test for a drag
    // that left the application: every drag lingering inside became a drag to another
    // application. Leaving the window still hands the files to the system's drag.
    startDragging (description, this, juce::ScaledImage (image, 1.0), false, nullptr, nullptr);
}

bool MainComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                          juce::StringArray& files, bool& canMoveFiles)
{
    // Only the library drags started here carry library files; a drawer cell dragged
    // out of the window is not one of them.
    if (draggedFilePaths.isEmpty() || details.sourceComponent.get() != this)
        return false;

    LibraryDrag::RegionLookup regionFor;
    if (rightPanel != nullptr)
    {
        regionFor = [this] (const juce::String& path) -> std::optional<LibraryDrag::Region> {
            if (const auto stored = rightPanel->getLoopRegions().getStore().getRegion (path))
                return LibraryDrag::Region{stored->start, stored->end};
            return std::nullopt;
        };
    }

    juce::StringArray failedCuts;
    const auto offered = LibraryDrag::offeredPaths (
        draggedFilePaths, regionFor, [] (const juce::File& source, float start, float end) { return DragOperationHandler::filterMidiByLoopRegion (source, start, end); },
        failedCuts);

    if (! failedCuts.isEmpty())
    {
        LogManager::info ("Drag: the loop copy of " + juce::String (failedCuts.size()) + " file(s) could not be written; left out: " + failedCuts.joinIntoString (", "));
        TessaroMessageDialog::show (this, "Drag Failed", "The loop copy of " + juce::String (failedCuts.size()) + " file(s) could not be written, so " + (offered.isEmpty() ? juce::String ("nothing was dragged.") : "they were left out of the drag."), nullptr);
    }

    // A row whose place holds another drive is left out, and told as playback tells it.
    for (const auto& path : draggedFilePaths)
        if (AwayPlaces::holds (path))
        {
            showFileNotice (AwayPlaces::refusalOf (path) + (offered.isEmpty() ? ": nothing was dragged" : ": it was left out of the drag"));
            break;
        }

    files.addArray (offered);
    canMoveFiles = false;

    if (! offered.isEmpty() && playbackEngine != nullptr && configurationManager != nullptr && configurationManager->getConfiguration().stopPlaybackOnDrag)
    {
        playbackEngine->stop();
        LogManager::info ("Playback stopped after drag to DAW");
    }

    return ! offered.isEmpty();
}
