#pragma once

#include "config/ConfigurationManager.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>
#include <ostream>

/** Shows stored bounds readably when a comparison fails. */
inline void PrintTo (const WindowBounds& b, std::ostream* os)
{
    *os << "{" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << "}";
}

namespace ConfigTestHelpers
{
/** Starts and ends every test with an empty application data folder. */
class ConfigFileTest : public ::testing::Test
{
protected:
    void SetUp() override { AppPaths::getAppDataFolder().deleteRecursively(); }
    void TearDown() override { AppPaths::getAppDataFolder().deleteRecursively(); }

    static juce::File configFile() { return ConfigurationManager::getConfigurationFile(); }

    static void writeConfig (const juce::String& text)
    {
        configFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (configFile().replaceWithText (text, false, false, "\n"));
    }

    static juce::String readConfig() { return configFile().loadFileAsString(); }
};

/** The property names of an object, in their order. */
inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

/** Collects what goes through the framework logger. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger()
        : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    juce::StringArray getLines()
    {
        const juce::ScopedLock sl (lock);
        return lines;
    }

private:
    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray lines;
};
} // namespace ConfigTestHelpers
