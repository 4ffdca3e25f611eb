#include "TestProcess.h"

// The store's tests against the store alone, in the scratch home the whole suite's main
// gives its tests, with no room above the store linked.
int main (int argc, char** argv)
{
    const auto scratch = TestProcess::enterScratch ("tessaro-store-tests");
    if (scratch.empty())
        return 2;

    const int result = TestProcess::runAll (argc, argv);
    ScratchEnvironment::remove (scratch);
    return result;
}
