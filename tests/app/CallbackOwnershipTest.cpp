/*
 * Searches C++ source text with regular expressions for places where callbacks are assigned, and
 * reports those with more than one installer or a foreign clearer. Each Source passes through
 * scan() and collect() into a shared Wiring, and ownershipFaults() turns that into readable
 * messages. The first test feeds small samples with known faults through this path; the second
 * feeds it the main window's real files. Nothing is compiled or run, so only assignments written
 * in the forms the patterns know are seen.
 */
#include "TestCheckout.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

// The main component and the integrator wire the same panels. A hook installed by both
// is a silent fault (the later assignment wins), and so is a hook cleared by the party
// that did not install it. These tests read the wiring code and find both.

namespace
{
// One file's text with the party it belongs to. Several files may share an owner, and faults are
// judged by owner, not by file.
struct Source
{
    std::string owner, name, text;
};

// A place where a hook is assigned; where reads "file:line", as in "B.cpp:4".
struct Site
{
    std::string owner, where;
};

/** Every hook installation and clearing, keyed "object.hook" by the object's own name. */
struct Wiring
{
    std::map<std::string, std::vector<Site>> installed, cleared;
};

/** Drops comments but keeps the line breaks, so that line numbers still hold. */
std::string withoutComments (const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare (i, 2, "//") == 0)
        {
            // Stops on the newline without consuming it, so the copy below still writes it. At the
            // end of the text there is none, hence the bounds check there.
            while (i < text.size() && text[i] != '\n')
                ++i;
        }
        else if (text.compare (i, 2, "/*") == 0)
        {
            const auto end = text.find ("*/", i + 2);
            // A block comment that is never closed runs to the end of the text.
            const auto stop = end == std::string::npos ? text.size() : end + 2;
            for (; i < stop; ++i)
                if (text[i] == '\n')
                    out += '\n';
            // The inner loop ends one past the comment, and the outer loop's own increment would
            // then skip a character.
            --i;
            continue;
        }

        if (i < text.size())
            out += text[i];
    }
    return out;
}

// Reduces an access chain to its last part: "safe->componentIntegrator" gives
// "componentIntegrator", and a plain name gives itself. Different routes to one object thus share
// a key.
std::string lastName (const std::string& chain)
{
    static const std::regex separator ("->|\\.");
    std::sregex_token_iterator part (chain.begin(), chain.end(), separator, -1), end;
    std::string last;
    for (; part != end; ++part)
        last = *part;
    return last;
}

// Finds aliases and assignments in separate passes, merges them in text order and then replays
// them, so that each assignment is resolved with the aliases declared before it.
void collect (const Source& source, Wiring& wiring)
{
    // "auto* panel = centerPanel;", "auto& ci = *componentIntegrator;", "if (auto* ci = safe->componentIntegrator.get())"
    static const std::regex alias (R"(auto\s*[*&]?\s*(\w+)\s*=\s*\*?\s*(\w+(?:(?:->|\.)\w+)*?)(?:\.get\s*\(\s*\))?\s*[;)])");
    // "x->onY = ...", "x.onY = ..." but never "==".
    static const std::regex assignment (R"((\w+(?:(?:->|\.)\w+)*)(?:->|\.)(\w+)\s*=(?!=)\s*(\S+))");
    // Must match the whole member name, so "onSeek" counts while "scanning" does not.
    static const std::regex hookName ("on[A-Z]\\w*");

    // Has to outlive events, because each stored smatch keeps iterators into this string.
    const auto text = withoutComments (source.text);

    struct Event
    {
        std::ptrdiff_t position;
        bool isAlias;
        std::smatch match;
    };
    std::vector<Event> events;
    for (std::sregex_iterator m (text.begin(), text.end(), alias), end; m != end; ++m)
        events.push_back ({m->position(), true, *m});
    for (std::sregex_iterator m (text.begin(), text.end(), assignment), end; m != end; ++m)
        events.push_back ({m->position(), false, *m});
    // The two passes each append in their own order. Without the sort every alias would be applied
    // first, and a name reused in a later function would resolve to the wrong object.
    std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.position < b.position; });

    // An alias holds from its declaration on, which is enough for the short wiring functions.
    std::map<std::string, std::string> aliases;
    for (const auto& event : events)
    {
        const auto& m = event.match;
        if (event.isAlias)
        {
            // A later declaration of the same name replaces the earlier one.
            aliases[m[1].str()] = lastName (m[2].str());
            continue;
        }

        const auto receiver = m[1].str(), hook = m[2].str(), value = m[3].str();
        const auto named = aliases.find (receiver);
        // With "auto* panel = centerPanel;" seen before, "panel->onX" is filed under
        // "centerPanel.onX". A longer chain is not looked up as an alias but goes by its last
        // part.
        const auto object = receiver == lastName (receiver) && named != aliases.end() ? named->second : lastName (receiver);
        const auto line = 1 + std::count (text.begin(), text.begin() + event.position, '\n');
        const Site site{source.owner, source.name + ":" + std::to_string (line)};

        // Clearing is tested first, since a hook named onX would otherwise count as installed with
        // nullptr. The value still carries what follows it, as in "nullptr;", so only its start is
        // compared.
        if (value.rfind ("nullptr", 0) == 0 || value.rfind ("{}", 0) == 0)
            wiring.cleared[object + "." + hook].push_back (site);
        else if (value.front() == '[' || std::regex_match (hook, hookName))
            wiring.installed[object + "." + hook].push_back (site);
    }
}

Wiring scan (const std::vector<Source>& sources)
{
    Wiring wiring;
    for (const auto& source : sources)
        collect (source, wiring);
    return wiring;
}

// Lists double installations first and foreign clearings after them, each group sorted by hook
// because the maps are. The expected lists in the samples depend on that order and on the exact
// wording.
std::vector<std::string> ownershipFaults (const Wiring& wiring)
{
    std::vector<std::string> faults;

    for (const auto& [hook, sites] : wiring.installed)
        if (sites.size() > 1)
        {
            std::string where;
            for (const auto& site : sites)
                where += (where.empty() ? "" : ", ") + site.where;
            faults.push_back (hook + " is installed in " + std::to_string (sites.size()) + " places: " + where);
        }

    // A hook nobody installs may be cleared by anyone; one that is installed is
    // cleared only by its owner.
    for (const auto& [hook, sites] : wiring.cleared)
    {
        const auto installed = wiring.installed.find (hook);
        if (installed == wiring.installed.end())
            continue;

        // The first installer stands for the owner. The list is never empty, because an entry is
        // created only when a site is added to it.
        for (const auto& site : sites)
            if (site.owner != installed->second.front().owner)
                faults.push_back (hook + " is cleared by " + site.owner + " (" + site.where + ") but installed by " + installed->second.front().owner);
    }

    return faults;
}

// Puts one fault on each line, so that a failed comparison with "" prints them all.
std::string joined (const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    return all;
}

/** The main window's wiring: the main component's files and the integrator's. */
std::vector<Source> mainWindowWiring()
{
    std::vector<Source> sources;
    const auto folder = TestCheckout::file ("src/app");

    // The patterns take in files whose names merely begin with the owner's, and subfolders are not
    // searched.
    for (const auto* owner : {"MainComponent", "ComponentIntegrator"})
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String (owner) + "*.cpp;" + owner + "*.h"))
            sources.push_back ({owner, file.getFileName().toStdString(), file.loadFileAsString().toStdString()});

    return sources;
}
} // namespace

TEST (CallbackOwnership, FindsHooksInstalledTwiceOrClearedByAnotherOwner)
{
    struct Case
    {
        const char* name;
        std::vector<Source> sources;
        std::vector<std::string> faults;
    };

    const Case cases[] = {
        {"one owner installs and clears",
         {{"MC", "A.cpp", "leftPanel->onCollapsedChanged = [this] (bool) {};\nleftPanel->onCollapsedChanged = nullptr;\n"}},
         {}},
        {"both owners install, one through an alias",
         {{"MC", "A.cpp", "centerPanel->onSearchQueryChanged = [this] (auto q) { find (q); };\n"},
          {"CI", "B.cpp", "void f()\n{\n    auto* panel = centerPanel;\n    panel->onSearchQueryChanged = [this] (auto q) { find (q); };\n}\n"}},
         {"centerPanel.onSearchQueryChanged is installed in 2 places: A.cpp:1, B.cpp:4"}},
        {"one owner installs twice, once through a reference",
         {{"MC", "A.cpp", "rightPanel->onCollapsedChanged = [this] (bool) {};\n"},
          {"MC", "C.cpp", "auto& panel = *rightPanel;\npanel.onCollapsedChanged = [this] (bool) {};\n"}},
         {"rightPanel.onCollapsedChanged is installed in 2 places: A.cpp:1, C.cpp:2"}},
        {"a handler that is no lambda, through an alias inside a condition",
         {{"MC", "A.cpp", "if (auto* ci = safe->componentIntegrator.get())\n    ci->onSeek = seekHandler;\n"},
          {"MC", "B.cpp", "componentIntegrator->onSeek = [this] (float) {};\n"}},
         {"componentIntegrator.onSeek is installed in 2 places: A.cpp:2, B.cpp:1"}},
        {"another owner clears",
         {{"CI", "B.cpp", "leftPanel->onFolderCheckRequested = [this] (auto f) { check (f); };\nleftPanel->onFolderCheckRequested = nullptr;\n"},
          {"MC", "T.cpp", "\n\nleftPanel->onFolderCheckRequested = nullptr;\n"}},
         {"leftPanel.onFolderCheckRequested is cleared by MC (T.cpp:3) but installed by CI"}},
        {"the same hook on two objects, and a hook nobody installs cleared",
         {{"MC", "A.cpp", "leftPanel->onCollapsedChanged = [this] (bool) {};\ncenterPanel->onOctaveChanged = nullptr;\n"},
          {"CI", "B.cpp", "rightPanel->onCollapsedChanged = [this] (bool) {};\n"}},
         {}},
        {"comparisons, calls and comments install nothing",
         {{"MC", "A.cpp",
           "// leftPanel->onFolderSelected = [] {};\n/* leftPanel->onFolderSelected = [] {}; */\n"
           "if (ci->onStatusMessage == nullptr)\n    ci->onStatusMessage (\"x\");\n"
           "statusBar->scanning = true;\nleftPanel->onFolderSelected = [this] (auto f) { select (f); };\n"}},
         {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ownershipFaults (scan (c.sources)), c.faults) << c.name;
}

TEST (CallbackOwnership, MainWindowWiringGivesEachHookOneOwner)
{
    const auto wiring = scan (mainWindowWiring());

    // No sources at all would also give no faults, so this check means something only together
    // with the table below, which requires known hooks to be found.
    EXPECT_EQ (joined (ownershipFaults (wiring)), "");

    // Where both need an event, the owner the window map names installs it and forwards.
    const std::pair<const char*, const char*> owners[] = {
        {"centerPanel.onSearchQueryChanged", "MainComponent"},
        {"centerPanel.onRatingChanged", "MainComponent"},
        {"centerPanel.onFileSelected", "ComponentIntegrator"},
        {"leftPanel.onFolderSelected", "MainComponent"},
        {"leftPanel.onFolderCheckRequested", "ComponentIntegrator"},
        {"rightPanel.onCollapsedChanged", "MainComponent"},
        {"galaxyRenderer.onPointClicked", "ComponentIntegrator"},
    };

    for (const auto& [hook, owner] : owners)
    {
        const auto found = wiring.installed.find (hook);
        // Ends the test at a missing hook, because the next line reads through the iterator.
        ASSERT_NE (found, wiring.installed.end()) << hook;
        EXPECT_EQ (found->second.front().owner, owner) << hook;
    }
}
