#pragma once

#include <cstdint>
#include <random>

namespace MidiAlgorithms
{
/** The seeded generator that makes every randomised variation reproducible. */
class RandomGenerator
{
public:
    /** Seeds the engine with the low 32 bits of seed; 0 asks for a seed from the clock
        (the low 16 bits of the current time in milliseconds). */
    explicit RandomGenerator (uint64_t seed);

    /** The next value in [0.0, 1.0); advances the engine by two draws. */
    double next();

    /** The seed actually used. */
    uint64_t getSeed() const noexcept { return seed; }

    uint64_t seed = 0;
    std::mt19937 engine;
    std::uniform_real_distribution<double> distribution{0.0, 1.0};
};
} // namespace MidiAlgorithms
