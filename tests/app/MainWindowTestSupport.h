#pragma once

#include "config/ConfigurationManager.h"
#include "link/IpcProtocol.h"
#include "platform/AppPaths.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <vector>

/** What the tests of the main window and the windows beside it share. */
namespace MainWindowTestSupport
{
/** A settings folder of its own, and any free port for the window's plug-in link: the
    real one belongs to a running application. */
struct CleanConfig
{
    CleanConfig()
    {
        AppPaths::getAppDataFolder().deleteRecursively();
        ::setenv (IpcProtocol::testPortVariable, "0", 1);
    }
    ~CleanConfig()
    {
        ::unsetenv (IpcProtocol::testPortVariable);
        AppPaths::getAppDataFolder().deleteRecursively();
    }
    juce::var saved() const
    {
        return juce::JSON::parse (ConfigurationManager::getConfigurationFile().loadFileAsString());
    }
};

template <typename Kind>
std::vector<Kind*> findAll (juce::Component& root)
{
    std::vector<Kind*> found;
    if (auto* match = dynamic_cast<Kind*> (&root))
        found.push_back (match);
    for (auto* child : root.getChildren())
        for (auto* match : findAll<Kind> (*child))
            found.push_back (match);
    return found;
}

inline juce::TextButton* buttonWithText (juce::Component& root, const juce::String& text)
{
    for (auto* button : findAll<juce::TextButton> (root))
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

/** Eight kicks on channel 10. */
inline juce::File writeKick (const juce::File& file)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < 8; ++i)
        MidiFixtureKit::addNote (track, 10, 36, i * 480, 240);
    EXPECT_TRUE (MidiFixtureKit::writeTracks (file, {track}));
    return file;
}
} // namespace MainWindowTestSupport
