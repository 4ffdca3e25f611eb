#pragma once

#include <juce_core/juce_core.h>

/** The registration order of the self-tests: the order in which the self-test mode
    runs them and lists them.
*/
namespace TestRegistration
{
/** The names of every self-test of the system, in catalogue order. */
const juce::StringArray& getCatalogueOrder();

/** Puts the framework's global test list into catalogue order. Static instances in
    different files are constructed in whatever order the linker chose; this fixes
    that before anything reads the list. Names outside the catalogue keep their
    relative order after the catalogued ones.
*/
void applyCatalogueOrder();
} // namespace TestRegistration
