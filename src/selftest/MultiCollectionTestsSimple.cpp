#include "collections/SmartCollectionsComponent.h"

#include <algorithm>
#include <iterator>
#include <set>

/** Multi-selection of the collections list (plain click, command-click, back to one)
    and AND filtering as set intersection.
*/
class MultiCollectionTestsSimple : public juce::UnitTest
{
public:
    MultiCollectionTestsSimple()
        : juce::UnitTest ("MULTICOLL - Multi-Collection Functionality", "Unit") {}

    void runTest() override
    {
        beginTest ("MULTICOLL-01: Multi-selection with modifier keys");
        {
            auto list = std::make_unique<SmartCollectionsComponent>();
            juce::Array<MidiFileInfo> files;
            files.add (file ("test1.mid", "/test/test1.mid", 5, juce::Time::currentTimeMillis()));
            files.add (file ("test2.mid", "/test/test2.mid", 4, juce::Time::currentTimeMillis() - 5184000000LL));
            list->setDirectFileList (files);

            click (*list, 1, {50, 50}, juce::ModifierKeys());
            auto selected = list->selectedCollectionNames;
            expect (selected.size() == 1, "Should have one collection selected");
            expect (selected.count ("Favorites") == 1, "Favorites should be selected");

            click (*list, 2, {50, 100}, juce::ModifierKeys (juce::ModifierKeys::commandModifier));
            selected = list->selectedCollectionNames;
            expect (selected.size() == 2, "Should have two collections selected");
            expect (selected.count ("Favorites") == 1, "Favorites should still be selected");
            expect (selected.count ("Recent") == 1, "Recent should also be selected");
            expect (list->multiSelectActive, "Multi-selection should be enabled");

            logMessage ("Multi-selection test completed");
        }

        beginTest ("MULTICOLL-02: AND filtering logic");
        {
            const std::set<int> a{1, 2, 3, 4, 5}, b{3, 4, 5, 6, 7}, c{4, 5, 8, 9}, d{10, 11, 12};
            const auto ab = intersect (a, b);
            expect (ab.size() == 3, "Two-way intersection should have 3 elements");
            expect (ab.count (3) == 1, "Should contain 3");
            expect (ab.count (4) == 1, "Should contain 4");
            expect (ab.count (5) == 1, "Should contain 5");

            const auto abc = intersect (ab, c);
            expect (abc.size() == 2, "Three-way intersection should have 2 elements");
            expect (abc.count (4) == 1, "Should contain 4");
            expect (abc.count (5) == 1, "Should contain 5");

            expect (intersect (a, d).empty(), "Intersection of non-overlapping sets should be empty");
            logMessage ("AND filtering logic test completed");
        }

        beginTest ("MULTICOLL-03: Mode switching");
        {
            auto list = std::make_unique<SmartCollectionsComponent>();
            expect (! list->multiSelectActive, "Should start in single selection mode");
            list->multiSelectActive = true;
            expect (list->multiSelectActive, "Should be in multi-selection mode");
            list->multiSelectActive = false;
            expect (! list->multiSelectActive, "Should be back in single selection mode");

            juce::Array<MidiFileInfo> files;
            files.add (file ("test.mid", "/test.mid", 0, 0));
            list->setDirectFileList (files);
            click (*list, 0, {50, 50}, juce::ModifierKeys());
            expect (! list->multiSelectActive, "Single click should disable multi-selection");
            logMessage ("Mode switching test completed");
        }
    }

private:
    static MidiFileInfo file (const juce::String& name, const juce::String& path, int rating, juce::int64 lastPlayed)
    {
        MidiFileInfo f;
        f.fileName = name;
        f.filePath = path;
        f.rating = rating;
        f.lastPlayed = lastPlayed;
        return f;
    }

    static std::set<int> intersect (const std::set<int>& x, const std::set<int>& y)
    {
        std::set<int> result;
        std::set_intersection (x.begin(), x.end(), y.begin(), y.end(), std::inserter (result, result.begin()));
        return result;
    }

    static void click (SmartCollectionsComponent& list, int row, juce::Point<float> position, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &list, &list, now, position, now, 1, false);
        list.listBoxItemClicked (row, event);
    }
};

static MultiCollectionTestsSimple multiCollectionTestsSimple;
