/*
 * Turns MIDI notes into sound with a fixed pool of voices run by juce::Synthesiser.
 * InternalSynthesizer holds the preset list, scales a copy of the chosen preset by the master
 * volume and copies it into each voice under the synthesiser's lock. startNote then sets the pitch
 * and restarts both envelopes, and renderNextBlock adds the voice to the buffer until its
 * amplitude envelope ends, which frees the voice. Envelope steps, filter coefficients and phase
 * increments all depend on the sample rate, so prepareToPlay has to pass the real rate before
 * notes are played.
 */
#include "InternalSynthesizer.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Times this short would divide by zero in the rate formulas.
constexpr float minimumTime = 0.0001f;

// The filter's memory decays towards zero after a note; cutting it off at 1e-15 keeps it out of
// the denormal range, where arithmetic is slow on many processors.
double flushDenormal (double v)
{
    return std::abs (v) < 1.0e-15 ? 0.0 : v;
}

// sin of a phase in [0, 2pi): folded onto [-pi/2, pi/2] and summed to the x^11 term,
// within 6e-8 of std::sin at a fraction of its cost (it runs twice per voice and sample).
// Inlined and free of branches so the oscillator loop can run it on several samples
// at once.
forcedinline double sineOfPhase (double phase)
{
    constexpr double pi = juce::MathConstants<double>::pi;
    const double y = phase - pi;                               // sin (phase) = -sin (y)
    // For phase pi/4, y is -3pi/4 and the fold gives -pi/4; the series yields -0.7071 and the
    // negated result is 0.7071, the sine of pi/4.
    const double x = std::max (std::min (y, pi - y), -pi - y); // folded onto [-pi/2, pi/2]

    const double x2 = x * x;
    const double series =
        x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0 - x2 * (1.0 / 39916800.0))))));
    return -series;
}
} // namespace

//==============================================================================
bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SynthSound*> (sound) != nullptr;
}

// Turns times in seconds into level changes per sample. An attack of 0.01 s at 48000 Hz gives
// 1/480, so full level is reached after 480 samples. The decay only covers the distance from 1
// down to the sustain level. The release rate set here is a starting value that stopNote replaces.
void SynthVoice::computeEnvelopeRates (Envelope& e) const
{
    const auto sr = (float) voiceSampleRate;
    e.attackRate = 1.0f / (juce::jmax (minimumTime, e.attack) * sr);
    e.decayRate = (1.0f - e.sustain) / (juce::jmax (minimumTime, e.decay) * sr);
    e.releaseRate = e.sustain / (juce::jmax (minimumTime, e.release) * sr);
    // Five milliseconds from full level, 240 samples at 48000 Hz, and less from a lower level.
    e.quickReleaseRate = 1.0f / (0.005f * sr);
}

// Computes biquad coefficients already divided by the leading 1 + alpha, so the filter loop needs
// no division. The cutoff is in Hz.
void SynthVoice::computeFilterCoefficients (double cutoff)
{
    const double w0 = twoPi * cutoff / voiceSampleRate;
    const double cosW0 = std::cos (w0);
    // The usual form is sin (w0) / (2Q), so resonance acts as 2Q here: 1.0 means a Q of 0.5. The
    // floor of 0.01 avoids a division by zero.
    const double alpha = std::sin (w0) / juce::jmax (0.01, (double) resonance);
    const double k = 1.0 / (1.0 + alpha);

    switch (filterType)
    {
    case 0:
        b0 = b2 = (1.0 - cosW0) / 2.0 * k;
        b1 = (1.0 - cosW0) * k;
        break;
    case 1:
        b0 = b2 = (1.0 + cosW0) / 2.0 * k;
        b1 = -(1.0 + cosW0) * k;
        break;
    case 2:
        b0 = alpha * k;
        b1 = 0.0;
        b2 = -alpha * k;
        break;
    default:
        return;
    }

    a1 = -2.0 * cosW0 * k;
    a2 = (1.0 - alpha) * k;
}

void SynthVoice::applyPreset (const SynthPresets::PresetData& p)
{
    // The rate formulas below divide by the sample rate, so it must be positive before they run.
    if (voiceSampleRate <= 0.0)
        voiceSampleRate = 48000.0;

    // The whole preset is kept because updateFrequencies and renderNextBlock read transpose,
    // sub-oscillator, filter amount and volume straight from it.
    preset = p;

    // A type outside 0 to 4 leaves the previous waveform in place; 4 is noise.
    if (p.oscillatorType >= 0 && p.oscillatorType <= 4)
        oscillatorType = p.oscillatorType;

    oscillatorLevel = p.oscillatorLevel;
    detune = p.detune;

    // The sub-oscillator shares the main waveform, so this must follow the choice of
    // oscillatorType above.
    if (p.useSubOscillator)
    {
        subOscillatorType = oscillatorType;
        subGain = p.subOscillatorLevel;
    }

    amplitude.attack = p.attack;
    amplitude.decay = p.decay;
    amplitude.sustain = p.sustain;
    amplitude.release = p.release;
    filterEnvelope.attack = p.filterAttack;
    filterEnvelope.decay = p.filterDecay;
    filterEnvelope.sustain = p.filterSustain;
    filterEnvelope.release = p.filterRelease;
    computeEnvelopeRates (amplitude);
    computeEnvelopeRates (filterEnvelope);

    // Presets count filters differently from the voice: 0 is off, then low-pass, high-pass and
    // band-pass from 1 to 3, while the voice has off at 3. An unknown number keeps the current
    // filter.
    switch (p.filterType)
    {
    case 0:
        filterType = 3;
        break;
    case 1:
        filterType = 0;
        break;
    case 2:
        filterType = 1;
        break;
    case 3:
        filterType = 2;
        break;
    default:
        break;
    }

    // lastCutoff must be the cutoff the coefficients were computed for, because the render loop
    // recomputes them only when the wanted cutoff moves away from it.
    lastCutoff = p.filterCutoff;
    resonance = p.filterResonance;

    if (filterType != 3)
        computeFilterCoefficients (lastCutoff);

    // An idle amplitude envelope produces no samples, so the next render clears the note of a
    // voice that was sounding.
    amplitude.state = filterEnvelope.state = Idle;
    amplitude.value = filterEnvelope.value = 0.0f;
    phase = subPhase = 0.0;
}

void SynthVoice::setVoiceSampleRate (double newRate)
{
    voiceSampleRate = newRate;
    computeEnvelopeRates (amplitude);
    computeEnvelopeRates (filterEnvelope);

    // Uses the last cutoff rendered rather than the preset's, so the coefficients still match
    // lastCutoff when the filter envelope has moved it.
    if (filterType != 3)
        computeFilterCoefficients (lastCutoff);
}

void SynthVoice::resetState()
{
    phase = subPhase = 0.0;
    amplitude.state = filterEnvelope.state = Idle;
    amplitude.value = filterEnvelope.value = 0.0f;
    z1 = z2 = 0.0;
}

void SynthVoice::silence()
{
    amplitude.state = filterEnvelope.state = Idle;
    amplitude.value = filterEnvelope.value = 0.0f;
    // Frees the voice right here; resetState leaves the note in place until a render finds the
    // envelope idle.
    clearCurrentNote();
}

// Equal temperament around note 69 at 440 Hz, with a wheel range of two semitones either way.
// Detune is a fraction of the frequency: 0.01 turns 440 Hz into 444.4 Hz. The sub-oscillator
// multiplies the undetuned frequency, so an octave value of 0.5 gives 220 Hz.
void SynthVoice::updateFrequencies (int midiNote)
{
    const double f = 440.0 * std::pow (2.0, (midiNote + preset.transpose - 69) / 12.0) * std::pow (2.0, 2.0 * pitchWheel / 12.0);
    frequency = f * (1.0 + detune);
    phaseIncrement = twoPi * frequency / voiceSampleRate;

    if (preset.useSubOscillator)
    {
        subFrequency = f * preset.subOscillatorOctave;
        subPhaseIncrement = twoPi * subFrequency / voiceSampleRate;
    }
}

void SynthVoice::startNote (int midiNoteNumber, float newVelocity, juce::SynthesiserSound*, int)
{
    velocity = newVelocity;
    updateFrequencies (midiNoteNumber);
    phase = subPhase = 0.0;
    amplitude.state = filterEnvelope.state = Attack;
    // Starting from zero means a voice taken over from another note also begins its attack at
    // silence.
    amplitude.value = filterEnvelope.value = 0.0f;
}

void SynthVoice::stopNote (float, bool allowTailOff)
{
    const auto sr = (float) voiceSampleRate;

    for (auto* e : {&amplitude, &filterEnvelope})
    {
        if (e->state == Idle)
            continue;

        // The release falls from wherever the envelope is now, so it always ends in
        // the release time, whatever the sustain level.
        e->releaseRate = e->value / (juce::jmax (minimumTime, e->release) * sr);
        // Even without a tail the level fades, within about 5 ms, and the note is cleared by
        // renderNextBlock once the amplitude envelope reaches zero.
        e->state = allowTailOff ? Release : QuickRelease;
    }
}

void SynthVoice::pitchWheelMoved (int newValue)
{
    // The wheel runs from 0 to 16383 with its centre at 8192, which maps to -1 up to just under 1.
    pitchWheel = (float) (newValue - 8192) / 8192.0f;

    if (isVoiceActive())
        updateFrequencies (getCurrentlyPlayingNote());
}

// Can pass through several states in one call: each case writes samples until its state changes or
// the block is full, and the outer loop carries on from the same i. A result below numSamples
// means the envelope is idle, which renderNextBlock takes as the end of the note.
int SynthVoice::fillEnvelope (Envelope& e, float* out, int numSamples)
{
    // One step per sample, with the state switch taken once per segment rather than
    // once per sample.
    int i = 0;

    while (i < numSamples)
    {
        switch (e.state)
        {
        case Attack:
            for (; i < numSamples; ++i)
            {
                auto v = e.value + e.attackRate;
                if (v >= 1.0f)
                {
                    // The index is advanced by hand because break skips the loop's own ++i;
                    // otherwise the first decay step would overwrite this sample.
                    e.value = out[i++] = 1.0f;
                    e.state = Decay;
                    break;
                }
                e.value = out[i] = juce::jlimit (0.0f, 1.0f, v);
            }
            break;
        case Decay:
            for (; i < numSamples; ++i)
            {
                auto v = e.value - e.decayRate;
                // With a sustain of 1 the decay rate is 0 and this holds on the first step, so the
                // envelope moves on instead of staying in decay.
                if (e.sustain >= v)
                {
                    e.value = out[i++] = juce::jlimit (0.0f, 1.0f, e.sustain);
                    e.state = Sustain;
                    break;
                }
                e.value = out[i] = juce::jlimit (0.0f, 1.0f, v);
            }
            break;
        case Sustain:
            // The level is constant until something outside changes the state, so the rest of the
            // block is filled in one go.
            e.value = juce::jlimit (0.0f, 1.0f, e.sustain);
            juce::FloatVectorOperations::fill (out + i, e.value, numSamples - i);
            i = numSamples;
            break;
        case Release:
        case QuickRelease:
        {
            const auto rate = e.state == Release ? e.releaseRate : e.quickReleaseRate;
            for (; i < numSamples; ++i)
            {
                auto v = e.value - rate;
                if (v <= 0.0f)
                {
                    e.state = Idle;
                    e.value = 0.0f;
                    // The zero sample is not written or counted; the caller must not read out from
                    // this index on.
                    return i;
                }
                e.value = out[i] = juce::jlimit (0.0f, 1.0f, v);
            }
            break;
        }
        default:
            return i;
        }
    }

    return i;
}

namespace
{
/** Writes (or adds) level * waveform for numSamples samples, advancing the phase. The
    waveform is a template argument so the per-sample loop carries no switch. */
template <int type, bool accumulate>
void runOscillator (double& phase, double increment, double level, double* out, int numSamples)
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double cycles = 1.0 / twoPi;
    const double start = phase;

    // Each sample's phase is taken from the chunk's start rather than accumulated, so
    // the samples do not wait on each other; the truncation keeps it in [0, 2pi).
    auto wrapped = [] (double p) { return p - twoPi * (double) (int) (p * cycles); };
    // Stored for the next chunk, so the waveform continues without a jump. The lower bound catches
    // a rounding error that would leave the phase just below zero.
    phase = juce::jmax (0.0, wrapped (start + numSamples * increment));

    for (int i = 0; i < numSamples; ++i)
    {
        const double q = wrapped (start + i * increment);
        double s;

        // Type 0 is a sine, 1 a rising sawtooth from -1 to 1, 2 a square that is high for the
        // first half cycle, and 3 a triangle.
        if constexpr (type == 0)
            s = sineOfPhase (q);
        else if constexpr (type == 1)
            s = 2.0 * q / twoPi - 1.0;
        else if constexpr (type == 2)
            s = q < pi ? 1.0 : -1.0;
        else
        {
            const double t = q / twoPi;
            // The triangle starts at -1, crosses 0 at a quarter cycle, peaks at 1 at the half and
            // falls back: t = 0.75 gives 0.
            s = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
        }

        if constexpr (accumulate)
            out[i] += s * level;
        else
            out[i] = s * level;
    }
}

// Picks the compiled loop for a waveform known only at run time, so the switch is taken once per
// chunk.
template <bool accumulate>
void runOscillator (int type, double& phase, double increment, double level, double* out, int numSamples)
{
    switch (type)
    {
    case 0:
        runOscillator<0, accumulate> (phase, increment, level, out, numSamples);
        break;
    case 1:
        runOscillator<1, accumulate> (phase, increment, level, out, numSamples);
        break;
    case 2:
        runOscillator<2, accumulate> (phase, increment, level, out, numSamples);
        break;
    case 3:
        runOscillator<3, accumulate> (phase, increment, level, out, numSamples);
        break;
    default:
        // Noise: one random draw per sample, the phase still advances.
        for (int i = 0; i < numSamples; ++i)
        {
            // Maps a draw from 0 to 1 onto -1 to 1, so 0.75 becomes 0.5; the cap keeps the result
            // below 1.
            const double s = 2.0 * (double) juce::jmin (0.9999999f, juce::Random::getSystemRandom().nextFloat()) - 1.0;
            out[i] = accumulate ? out[i] + s * level : s * level;
            phase += increment;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        break;
    }
}
} // namespace

void SynthVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // A voice without a note adds nothing, so the buffer keeps what the other voices wrote.
    if (getCurrentlyPlayingNote() < 0 || numSamples < 1)
        return;

    const int numChannels = buffer.getNumChannels();
    const bool useSub = preset.useSubOscillator;
    const double subLevel = (double) subGain * preset.subOscillatorLevel;
    // The preset's volume already includes the synthesizer's master volume, multiplied in before
    // the preset was handed to the voice.
    const double gain = (double) velocity * preset.masterVolume;

    // The voice renders mono into a small scratch block, stage by stage (envelope,
    // oscillators, filter, gain), then adds it to every channel.
    constexpr int chunkSize = 128;
    float envelope[chunkSize], filterModulation[chunkSize], mono[chunkSize];
    double signal[chunkSize];

    for (int done = 0; done < numSamples;)
    {
        const int chunk = juce::jmin (chunkSize, numSamples - done);
        const int produced = fillEnvelope (amplitude, envelope, chunk);
        // The samples before the end are still rendered below; the voice is freed only after they
        // are mixed.
        const bool ended = produced < chunk;

        if (produced > 0)
        {
            // The main oscillator overwrites the scratch block and the sub-oscillator adds to it,
            // so this one has to run first.
            runOscillator<false> (oscillatorType, phase, phaseIncrement, (double) oscillatorLevel, signal, produced);

            if (useSub)
                runOscillator<true> (subOscillatorType, subPhase, subPhaseIncrement, subLevel, signal, produced);

            if (filterType != 3)
            {
                const int modulated = fillEnvelope (filterEnvelope, filterModulation, produced);
                // The filter envelope can end before the amplitude envelope. Zeros fill the rest,
                // which puts the cutoff back at the preset's own value and keeps unset array
                // entries out of the sum.
                std::fill (filterModulation + modulated, filterModulation + produced, 0.0f);

                for (int i = 0; i < produced; ++i)
                {
                    // A full envelope shifts the cutoff by 5000 Hz times the amount: level 0.5,
                    // amount 0.4 and a base of 800 Hz give 1800 Hz.
                    const float cutoff = juce::jlimit (20.0f, 20000.0f,
                                                       filterModulation[i] * preset.filterEnvelopeAmount * 5000.0f + preset.filterCutoff);

                    // New coefficients cost a sine and a cosine, so a cutoff that holds still, as
                    // in the sustain, skips them.
                    if (std::abs (lastCutoff - cutoff) > 0.01f)
                    {
                        lastCutoff = cutoff;
                        computeFilterCoefficients (cutoff);
                    }

                    const double x = signal[i];
                    const double y = flushDenormal (b0 * x + z1);
                    // A transposed direct form II step: z1 needs the z2 of the previous sample, so
                    // it must be updated before z2.
                    z1 = flushDenormal (b1 * x - a1 * y + z2);
                    z2 = flushDenormal (b2 * x - a2 * y);
                    signal[i] = y;
                }
            }

            for (int i = 0; i < produced; ++i)
                mono[i] = (float) ((double) envelope[i] * signal[i] * gain);

            // Added rather than copied, since all voices share this buffer; every channel gets the
            // same signal.
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::add (buffer.getWritePointer (ch, startSample + done), mono, produced);
        }

        if (ended)
        {
            amplitude.state = Idle;
            amplitude.value = 0.0f;
            clearCurrentNote();
            return;
        }

        done += chunk;
    }
}

//==============================================================================
InternalSynthesizer::InternalSynthesizer()
    : presets (std::make_unique<SynthPresets>())
{
    LogManager::debug ("InternalSynthesizer::Constructor - Creating synthesizer");
    presets->initialisePresets();
    initialiseVoices();
    // Comes after initialiseVoices because the preset is copied into the voices that exist now,
    // and initialiseVoices replaces them.
    setCurrentPreset (Piano);
}

InternalSynthesizer::InternalSynthesizer (ConfigurationManager* config)
    : presets (std::make_unique<SynthPresets>()), configManager (config)
{
    LogManager::debug ("InternalSynthesizer::Constructor - Creating synthesizer with config");

    if (configManager == nullptr)
    {
        presets->initialisePresets();
    }
    else
    {
        configManager->ensureSynthPresetsExist();
        const auto& list = configManager->getConfiguration().synthPresets;
        LogManager::debug (juce::String ("SynthPresets: config.synthPresets type: ") + (list.isArray() ? "Array" : "Not Array"));

        if (! list.isArray())
        {
            LogManager::debug ("SynthPresets: No presets in config, using defaults");
            presets->initialisePresets();
        }
        else if (list.size() == 0)
        {
            presets->initialisePresets();
        }
        else
        {
            // The configuration's order is kept because presets are selected by their position in
            // this list.
            for (const auto& element : *list.getArray())
                presets->presets.push_back (presets->presetFromVar (element));

            LogManager::debug ("SynthPresets: Loaded " + juce::String ((int) presets->presets.size()) + " presets from config");
        }
    }

    initialiseVoices();

    if (! presets->presets.empty())
    {
        setCurrentPreset (1);
        LogManager::debug ("InternalSynthesizer::Constructor - Set default preset to Piano (index 1)");
    }
    else
    {
        LogManager::info ("InternalSynthesizer::Constructor - No presets available");
    }
}

InternalSynthesizer::~InternalSynthesizer()
{
    clearVoices();
    clearSounds();
}

void InternalSynthesizer::initialiseVoices()
{
    LogManager::debug ("InternalSynthesizer::initialiseVoices - Starting voice initialization");
    // Cleared first, so calling this again replaces the voices and the sound instead of adding to
    // them. The synthesiser owns what addVoice and addSound are given.
    clearVoices();
    clearSounds();

    for (int i = 0; i < MAX_VOICES; ++i)
        addVoice (new SynthVoice());

    addSound (new SynthSound());
    LogManager::debug ("InternalSynthesizer::initialiseVoices - Initialized " + juce::String (getNumVoices()) + " voices and " + juce::String (getNumSounds()) + " sounds");
}

//==============================================================================
juce::String InternalSynthesizer::getPresetTypeName (int type)
{
    static const char* const names[] = {"Bass", "Piano", "Synth Lead", "Pad", "Organ", "Strings", "Bell", "Drums"};
    return type >= 0 && type < 8 ? names[type] : "Unknown";
}

void InternalSynthesizer::applyPresetToVoices (const SynthPresets::PresetData& preset)
{
    // Under the synthesiser's own lock, so a render never sees half a preset.
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (auto* v = dynamic_cast<SynthVoice*> (voice))
            v->applyPreset (preset);
}

// Selects by type, taken as a position in the list. Unlike the overload for an index, it does not
// refuse a position outside the list but applies the first entry.
void InternalSynthesizer::setCurrentPreset (PresetType type)
{
    const int t = (int) type;
    LogManager::debug ("InternalSynthesizer::setCurrentPreset - Changing to preset: " + juce::String (t));

    if (t == currentPresetType)
        LogManager::debug ("InternalSynthesizer::setCurrentPreset - Already on this preset, but applying anyway");

    currentPresetType = currentPresetIndex = t;

    if (! presets->presets.empty())
    {
        auto copy = presets->presets[t >= 0 && t < (int) presets->presets.size() ? (size_t) t : 0];
        // Scaling a copy leaves the list's own volumes intact, so repeated changes do not
        // compound: 0.8 at a master volume of 0.5 plays at 0.4 each time.
        copy.masterVolume *= masterVolume;
        applyPresetToVoices (copy);
    }

    LogManager::info ("InternalSynthesizer::setCurrentPreset - Preset changed to: " + getCurrentPresetName());
}

void InternalSynthesizer::setCurrentPreset (int index)
{
    if (presets == nullptr)
    {
        juce::Logger::writeToLog ("InternalSynthesizer::setCurrentPreset - ERROR: presets is NULL!");
        return;
    }

    // An index outside the list changes nothing, and the current preset goes on playing.
    if (index < 0 || index >= (int) presets->presets.size())
    {
        juce::Logger::writeToLog ("InternalSynthesizer::setCurrentPreset - Invalid preset index: " + juce::String (index));
        return;
    }

    const juce::ScopedLock sl (presetLock);
    currentPresetIndex = currentPresetType = index;
    auto copy = presets->presets[(size_t) index];
    copy.masterVolume *= masterVolume;
    // Channel 0 stands for all channels. The notes are released first, then applying the preset
    // sets their envelopes idle, so they end without a fade.
    allNotesOff (0, false);
    applyPresetToVoices (copy);
}

juce::String InternalSynthesizer::getCurrentPresetName() const
{
    if (presets != nullptr && currentPresetIndex >= 0 && currentPresetIndex < (int) presets->presets.size())
        return presets->presets[(size_t) currentPresetIndex].name;

    return getPresetTypeName (currentPresetType);
}

juce::StringArray InternalSynthesizer::getConfigurablePresetNames() const
{
    juce::StringArray names;

    if (presets == nullptr)
    {
        for (int i = 0; i < 8; ++i)
            names.add (getPresetTypeName (i));

        return names;
    }

    for (const auto& p : presets->presets)
        names.add (p.name);

    return names;
}

//==============================================================================
void InternalSynthesizer::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    blockSize = samplesPerBlock;
    sampleRate = newSampleRate;
    setCurrentPlaybackSampleRate (newSampleRate);

    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (auto* v = dynamic_cast<SynthVoice*> (voice))
            v->setVoiceSampleRate (newSampleRate);
}

void InternalSynthesizer::releaseResources()
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (auto* v = dynamic_cast<SynthVoice*> (voice))
            v->resetState();
}

// Voices hold the volume only inside their copy of the preset, so a new volume means applying the
// whole preset again, which also ends sounding notes at the next render. Values are limited to 0
// to 1.
void InternalSynthesizer::setMasterVolume (float volume)
{
    masterVolume = juce::jlimit (0.0f, 1.0f, volume);

    if (presets != nullptr && currentPresetIndex >= 0 && currentPresetIndex < (int) presets->presets.size())
    {
        auto copy = presets->presets[(size_t) currentPresetIndex];
        copy.masterVolume *= masterVolume;
        applyPresetToVoices (copy);
    }

    LogManager::debug ("InternalSynthesizer::setMasterVolume - Set to: " + juce::String (masterVolume));
}

void InternalSynthesizer::allNotesOff (int midiChannel, bool allowTailOff)
{
    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);
}

// Unlike allNotesOff, this leaves no fade and does not wait for a render to free the voices.
void InternalSynthesizer::silenceAllVoices()
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (auto* v = dynamic_cast<SynthVoice*> (voice))
            v->silence();
}
