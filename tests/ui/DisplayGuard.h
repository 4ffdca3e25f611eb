#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "app/X11AtomPreparation.h"

/** Skips a test that needs real windows when there is no display. */
#define TESSARO_REQUIRE_DISPLAY()                                            \
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty()) \
        GTEST_SKIP() << "needs a display (run under xvfb-run)";              \
    X11AtomPreparation::prepare()
