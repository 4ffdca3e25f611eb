// Synthesises the eleven drum-kit samples at build time and writes them as WAV files
// plus a C++ source that embeds the same bytes.
//
//   DrumSampleSynth <output folder>
//
// Writes <output folder>/drums/<name>.wav, DrumSampleData.h and DrumSampleData.cpp.
// Deterministic: the same program always writes the same bytes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 44100;
constexpr double twoPi = 6.283185307179586;

// A fixed linear congruential generator: noise that is the same on every build.
struct Noise
{
    uint32_t state = 22222u;

    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    }
};

std::vector<double> silence (double seconds)
{
    return std::vector<double> ((size_t) (seconds * sampleRate), 0.0);
}

// A sine whose pitch falls exponentially from start to end; the body of kicks and toms.
void addSweep (std::vector<double>& out, double startHz, double endHz, double sweepTime, double decay, double gain)
{
    double phase = 0.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double hz = endHz + (startHz - endHz) * std::exp (-t / sweepTime);
        phase += twoPi * hz / sampleRate;
        out[i] += gain * std::sin (phase) * std::exp (-t / decay);
    }
}

// Noise through a one-pole high-pass (cutoff as a coefficient 0..1) with an exponential decay.
void addNoise (std::vector<double>& out, Noise& noise, double highPass, double decay, double gain, double delay = 0.0)
{
    double previousIn = 0.0, previousOut = 0.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / sampleRate - delay;
        const double x = noise.next();
        const double y = highPass * (previousOut + x - previousIn);
        previousIn = x;
        previousOut = y;

        if (t >= 0.0)
            out[i] += gain * y * std::exp (-t / decay);
    }
}

// Inharmonic square partials: the metallic ring of cymbals and hats.
void addMetal (std::vector<double>& out, double baseHz, double decay, double gain)
{
    static const double ratios[] = {1.0, 1.342, 1.2312, 1.6532, 1.9523, 2.1523};
    std::vector<double> phases (6, 0.0);

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        double sum = 0.0;

        for (size_t k = 0; k < 6; ++k)
        {
            phases[k] += twoPi * baseHz * ratios[k] / sampleRate;
            sum += std::sin (phases[k]) >= 0.0 ? 1.0 : -1.0;
        }

        out[i] += gain * sum / 6.0 * std::exp (-t / decay);
    }
}

void fadeOut (std::vector<double>& out, double seconds)
{
    const size_t n = std::min (out.size(), (size_t) (seconds * sampleRate));

    for (size_t i = 0; i < n; ++i)
        out[out.size() - n + i] *= 1.0 - (double) i / (double) n;
}

std::vector<uint8_t> toWav (const std::vector<double>& samples)
{
    double peak = 1e-9;

    for (double s : samples)
        peak = std::max (peak, std::fabs (s));

    const double scale = 0.89 / peak;
    const uint32_t dataBytes = (uint32_t) samples.size() * 2;
    std::vector<uint8_t> out;

    auto text = [&out] (const char* s) { out.insert (out.end(), s, s + 4); };
    auto u32 = [&out] (uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back ((uint8_t) (v >> (8 * i)));
    };
    auto u16 = [&out] (uint16_t v) {
        out.push_back ((uint8_t) v);
        out.push_back ((uint8_t) (v >> 8));
    };

    text ("RIFF");
    u32 (36 + dataBytes);
    text ("WAVE");
    text ("fmt ");
    u32 (16);
    u16 (1); // PCM
    u16 (1); // mono
    u32 (sampleRate);
    u32 (sampleRate * 2);
    u16 (2);
    u16 (16);
    text ("data");
    u32 (dataBytes);

    for (double s : samples)
        u16 ((uint16_t) (int16_t) std::lround (std::max (-1.0, std::min (1.0, s * scale)) * 32767.0));

    return out;
}

struct Sample
{
    std::string fileName;     // in the sample folder
    std::string resourceName; // identifier of the embedded data
    std::vector<double> audio;
};

/** One drum sound: a tonal body (a falling sine or metallic partials), noise through
    a high-pass, optionally after a few short noise bursts (a clap), and a fade at the end. */
struct Voice
{
    enum class Body
    {
        none,
        sweep,
        metal
    };

    const char* fileName;
    const char* resourceName;
    double seconds;

    Body body;
    double startHz, endHz, sweepTime; // a metal body uses startHz as its base
    double bodyDecay, bodyGain;

    int bursts;
    double burstSpacing, burstDecay;

    double highPass, noiseDecay, noiseGain;
    double fade;
};

const Voice voices[] = {
    // file, resource, seconds; body, start Hz, end Hz, sweep time, decay, gain;
    // bursts, burst spacing, burst decay; high-pass, noise decay, noise gain; fade
    {"C1_BassDrum1.wav", "C1_BassDrum1_wav", 0.6, Voice::Body::sweep, 160.0, 45.0, 0.04, 0.25, 1.0, 0, 0.0, 0.0, 0.5, 0.004, 0.4, 0.05},
    {"D1_AcousticSnare.wav", "D1_AcousticSnare_wav", 0.4, Voice::Body::sweep, 240.0, 180.0, 0.02, 0.08, 0.6, 0, 0.0, 0.0, 0.7, 0.12, 0.8, 0.04},
    {"D#1_HandClap.wav", "D1_HandClap_wav", 0.4, Voice::Body::none, 0.0, 0.0, 0.0, 0.0, 0.0, 3, 0.011, 0.006, 0.8, 0.09, 0.7, 0.04},
    {"F#1_ClosedHiHat.wav", "F1_ClosedHiHat_wav", 0.15, Voice::Body::metal, 420.0, 0.0, 0.0, 0.03, 0.5, 0, 0.0, 0.0, 0.95, 0.035, 0.8, 0.02},
    {"G#1_PedalHiHat.wav", "G1_PedalHiHat_wav", 0.2, Voice::Body::metal, 400.0, 0.0, 0.0, 0.05, 0.4, 0, 0.0, 0.0, 0.93, 0.05, 0.5, 0.03},
    {"A1_LowTom.wav", "A1_LowTom_wav", 0.7, Voice::Body::sweep, 140.0, 90.0, 0.08, 0.3, 1.0, 0, 0.0, 0.0, 0.4, 0.01, 0.2, 0.05},
    {"A#1_OpenHiHat.wav", "A1_OpenHiHat_wav", 0.8, Voice::Body::metal, 430.0, 0.0, 0.0, 0.35, 0.5, 0, 0.0, 0.0, 0.95, 0.3, 0.6, 0.1},
    {"C2_HiMidTom.wav", "C2_HiMidTom_wav", 0.6, Voice::Body::sweep, 190.0, 125.0, 0.07, 0.25, 1.0, 0, 0.0, 0.0, 0.4, 0.01, 0.2, 0.05},
    {"D2_HighTom.wav", "D2_HighTom_wav", 0.5, Voice::Body::sweep, 240.0, 165.0, 0.06, 0.2, 1.0, 0, 0.0, 0.0, 0.4, 0.01, 0.2, 0.05},
    {"D#2_RideCymbal1.wav", "D2_RideCymbal1_wav", 1.6, Voice::Body::metal, 610.0, 0.0, 0.0, 0.7, 0.45, 0, 0.0, 0.0, 0.97, 0.5, 0.25, 0.2},
    {"A2_CrashCymbal2.wav", "A2_CrashCymbal2_wav", 2.0, Voice::Body::metal, 330.0, 0.0, 0.0, 0.6, 0.3, 0, 0.0, 0.0, 0.9, 0.8, 0.9, 0.3},
};

std::vector<double> render (const Voice& voice, Noise& noise)
{
    auto a = silence (voice.seconds);

    if (voice.body == Voice::Body::sweep)
        addSweep (a, voice.startHz, voice.endHz, voice.sweepTime, voice.bodyDecay, voice.bodyGain);
    else if (voice.body == Voice::Body::metal)
        addMetal (a, voice.startHz, voice.bodyDecay, voice.bodyGain);

    for (int burst = 0; burst < voice.bursts; ++burst)
        addNoise (a, noise, voice.highPass, voice.burstDecay, voice.noiseGain, burst * voice.burstSpacing);

    addNoise (a, noise, voice.highPass, voice.noiseDecay, voice.noiseGain, voice.bursts * voice.burstSpacing);
    fadeOut (a, voice.fade);
    return a;
}

std::vector<Sample> synthesise()
{
    // One generator for the whole kit, in this order: each sound's noise follows the last.
    Noise noise;
    std::vector<Sample> kit;

    for (const auto& voice : voices)
        kit.push_back ({voice.fileName, voice.resourceName, render (voice, noise)});

    return kit;
}

bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary);
    out << text;
    return out.good();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: DrumSampleSynth <output folder>\n");
        return 2;
    }

    const std::string folder = argv[1];
    std::string header = "// Generated by tools/DrumSampleSynth.cpp; do not edit.\n#pragma once\n\n"
                         "namespace DrumSampleData\n{\n";
    std::string source = "// Generated by tools/DrumSampleSynth.cpp; do not edit.\n"
                         "#include \"DrumSampleData.h\"\n\nnamespace DrumSampleData\n{\n";

    for (const auto& sample : synthesise())
    {
        const auto wav = toWav (sample.audio);

        std::ofstream file (folder + "/drums/" + sample.fileName, std::ios::binary);
        file.write ((const char*) wav.data(), (std::streamsize) wav.size());

        if (! file.good())
        {
            std::fprintf (stderr, "cannot write %s\n", sample.fileName.c_str());
            return 1;
        }

        header += "extern const char* const " + sample.resourceName + ";\nconstexpr int " + sample.resourceName + "Size = " + std::to_string (wav.size()) + ";\n";
        source += "static const unsigned char " + sample.resourceName + "_bytes[] = {";

        for (size_t i = 0; i < wav.size(); ++i)
            source += (i % 24 == 0 ? "\n    " : "") + std::to_string (wav[i]) + ",";

        source += "\n};\nconst char* const " + sample.resourceName + " = (const char*) " + sample.resourceName + "_bytes;\n\n";
    }

    header += "} // namespace DrumSampleData\n";
    source += "} // namespace DrumSampleData\n";

    if (! writeFile (folder + "/DrumSampleData.h", header) || ! writeFile (folder + "/DrumSampleData.cpp", source))
    {
        std::fprintf (stderr, "cannot write the embedded sources\n");
        return 1;
    }

    return 0;
}
