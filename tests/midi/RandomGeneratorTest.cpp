/*
 * Holds the random number source to std::mt19937: equal seeds replay equal doubles from 0 up to
 * but not including 1, and each double takes two 32-bit draws.
 */
#include "midi/RandomGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

using MidiAlgorithms::RandomGenerator;

TEST (RandomGeneratorTest, SameSeedGivesSameSequenceInRange)
{
    RandomGenerator a (12345), b (12345), c (54321);
    bool differs = false;

    for (int i = 0; i < 1000; ++i)
    {
        const auto x = a.next();
        EXPECT_EQ (x, b.next());
        EXPECT_GE (x, 0.0);
        EXPECT_LT (x, 1.0);
        // Once differs is true the short circuit stops drawing from c; one mismatch is enough.
        differs = differs || x != c.next();
    }

    EXPECT_TRUE (differs);
}

TEST (RandomGeneratorTest, ValuesAreTwoEngineDrawsScaledBy2ToTheMinus64)
{
    RandomGenerator generator (42);
    std::mt19937 reference (42);

    for (int i = 0; i < 100; ++i)
    {
        // The first draw is the low word, the second the high one: 0 then 2147483648 gives 0.5.
        // Separate statements fix that order.
        const double u1 = reference();
        const double u2 = reference();
        EXPECT_EQ (generator.next(), (u1 + u2 * 4294967296.0) * std::ldexp (1.0, -64));
    }
}

TEST (RandomGeneratorTest, OnlyTheLow32BitsSeedTheEngine)
{
    const uint64_t low = 0x0000000012345678ull;
    RandomGenerator a (low), b (low | 0xabcd000000000000ull);

    // The full 64-bit seed is still reported, though the upper half changes no draw.
    EXPECT_EQ (b.getSeed(), low | 0xabcd000000000000ull);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (a.next(), b.next());
}

TEST (RandomGeneratorTest, SeedZeroTakesSixteenBitsOfTheClock)
{
    RandomGenerator generator (0);
    EXPECT_LE (generator.getSeed(), 65535u);

    // The stored seed replays the sequence (unless the clock's low bits were 0).
    if (generator.getSeed() != 0)
    {
        RandomGenerator replay (generator.getSeed());
        EXPECT_EQ (generator.next(), replay.next());
    }
}
