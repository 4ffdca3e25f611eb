#include "RandomGenerator.h"

#include <juce_core/juce_core.h>

namespace MidiAlgorithms
{
RandomGenerator::RandomGenerator (uint64_t requestedSeed)
{
    if (requestedSeed != 0)
    {
        seed = requestedSeed;
        engine.seed (static_cast<uint32_t> (requestedSeed & 0xffffffffu));
    }
    else
    {
        seed = static_cast<uint64_t> (juce::Time::currentTimeMillis()) & 0xffffu;
        engine.seed (static_cast<uint32_t> (seed));
    }
}

double RandomGenerator::next()
{
    // For a 32-bit engine and doubles this draws two outputs: (u1 + u2 * 2^32) * 2^-64.
    return distribution (engine);
}
} // namespace MidiAlgorithms
