#include "Processor.h"

#include "Editor.h"
#include "FactoryPresets.h"
#include "ParameterIds.h"
#include "core/measure/LoudnessMeter.h"
#include "core/measure/TruePeakMeter.h"

#include <cmath>
#include <optional>

namespace velt::plugins::veltmeter
{

namespace
{
float gainToDb (float gain) noexcept
{
    return gain > 0.0f ? 20.0f * std::log10 (gain) : core::LoudnessTap::none;
}
} // namespace

/** What the audio thread measures with: the meters for the prepared rate and channel count, and
    the transport state of the previous block. */
struct Processor::Measurement
{
    std::optional<core::LoudnessMeter> loudness;
    std::optional<core::TruePeakMeter> truePeak;
    double sampleRate = 0.0;
    int channels = 0;
    bool wasPlaying = false;
};

core::PluginInfo Processor::makePluginInfo()
{
    // Name and version are the plug-in target's, so the host, the log and the tools agree.
    return { JucePlugin_Name, JucePlugin_VersionString, stateVersion, false, {} };
}

Processor::Processor()
    : ProcessorBase (makePluginInfo(), makeParameterLayout(), makeFactoryPresets()),
      measurement (std::make_unique<Measurement>())
{
    auto& parameters = getParameters();
    targetRaw = parameters.getRawParameterValue (ids::targetLoudness);
    truePeakLimitRaw = parameters.getRawParameterValue (ids::truePeakLimit);
}

Processor::~Processor() = default;

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

std::vector<core::ProcessorBase::HostReadout> Processor::getHostReadouts() const
{
    // Loudness far under the absolute gate and a maximum of silence read as the minimum, which is
    // also what every figure holds before anything is measured; the range's -1 LU is its own
    // "not measured", since 0 LU is a measurement (a steady tone).
    return { { "momentary", "Momentary Loudness", "LUFS", -120.0f, 10.0f },
             { "shortTerm", "Short-term Loudness", "LUFS", -120.0f, 10.0f },
             { "integrated", "Integrated Loudness", "LUFS", -120.0f, 10.0f },
             { "loudnessRange", "Loudness Range", "LU", -1.0f, 100.0f },
             { "truePeakMax", "True Peak Maximum", "dBTP", -120.0f, 30.0f } };
}

float Processor::getHostReadoutValue (size_t index) const noexcept
{
    const std::atomic<float>* const figures[] { &loudnessTap.momentaryLufs, &loudnessTap.shortTermLufs, &loudnessTap.integratedLufs,
                                                &loudnessTap.rangeLu, &loudnessTap.truePeakMaxDb };
    return index < std::size (figures) ? figures[index]->load (std::memory_order_relaxed) : core::LoudnessTap::none;
}

float Processor::targetLufs() const noexcept
{
    return rawValueOr (targetRaw, defaultTargetLufs);
}

float Processor::truePeakLimitDb() const noexcept
{
    return rawValueOr (truePeakLimitRaw, defaultTruePeakLimitDb);
}

void Processor::prepareDsp (double sampleRate, int)
{
    auto& m = *measurement;
    const int channels = juce::jlimit (1, 2, getTotalNumInputChannels());
    m.wasPlaying = false;

    // A host that prepares again at the same rate and layout (many do on every start of playback)
    // keeps the programme's figures; another rate or layout starts them again.
    if (m.loudness.has_value() && m.sampleRate == sampleRate && m.channels == channels)
        return;

    m.loudness.emplace (channels, sampleRate);
    m.truePeak.emplace (channels);
    m.sampleRate = sampleRate;
    m.channels = channels;
    clearLoudnessTap();
}

void Processor::releaseDsp()
{
    // The meters stay, so that a host that stops its audio device and prepares again at the same
    // rate shows the programme's figures on.
}

void Processor::clearLoudnessTap() noexcept
{
    loudnessTap.momentaryLufs.store (core::LoudnessTap::none);
    loudnessTap.shortTermLufs.store (core::LoudnessTap::none);
    loudnessTap.integratedLufs.store (core::LoudnessTap::none);
    loudnessTap.rangeLu.store (core::LoudnessTap::none);
    loudnessTap.truePeakMaxDb.store (core::LoudnessTap::none);
    loudnessTap.resets.fetch_add (1);
}

void Processor::resetMeasurement() noexcept
{
    measurement->loudness->reset();
    measurement->truePeak->reset();
    clearLoudnessTap();
}

bool Processor::playbackStartedAtSessionStart() noexcept
{
    auto& m = *measurement;
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    const bool playing = position.hasValue() && position->getIsPlaying();
    const bool fromStart = playing && ! m.wasPlaying && position->getTimeInSamples().orFallback (-1) == 0;
    m.wasPlaying = playing;
    return fromStart;
}

void Processor::publishLoudness() noexcept
{
    const auto& loudness = *measurement->loudness;
    loudnessTap.momentaryLufs.store ((float) loudness.momentaryLufs());
    loudnessTap.shortTermLufs.store ((float) loudness.shortTermLufs());
    loudnessTap.integratedLufs.store ((float) loudness.integratedLufs());
    loudnessTap.rangeLu.store ((float) loudness.loudnessRangeLu());

    // Infinite samples (a damaged stream) would pin the maximum for good.
    if (const float peak = measurement->truePeak->truePeakSoFar(); std::isfinite (peak))
        loudnessTap.truePeakMaxDb.store (gainToDb (peak));
}

void Processor::measure (const juce::AudioBuffer<float>& block) noexcept
{
    auto& loudness = *measurement->loudness;
    auto& truePeak = *measurement->truePeak;
    const int n = block.getNumSamples();
    const float* channels[] { block.getReadPointer (0), block.getReadPointer (juce::jmin (1, block.getNumChannels() - 1)) };

    // Step by step, so that the figures are published at the same samples whatever the block size.
    for (int offset = 0; offset < n;)
    {
        const int length = juce::jmin (n - offset, loudness.framesToNextStep());
        const float* part[] { channels[0] + offset, channels[1] + offset };
        const auto stepsBefore = loudness.completedSteps();
        loudness.add (part, length);
        truePeak.add (part, length);
        offset += length;

        if (loudness.completedSteps() != stepsBefore)
            publishLoudness();
    }
}

void Processor::processDsp (juce::AudioBuffer<float>& block)
{
    // The audio is only read: what leaves is what came in, bit for bit.
    inputTap.publish (block);

    if (resetRequested.exchange (false))
        resetMeasurement();

    // Bypassed, the meter still passes the audio and shows the input level, but the loudness
    // figures hold still: the bypassed stretch does not count towards the programme, and playback
    // that starts again from the beginning does not clear them either (the reset button does).
    const bool bypassed = isBypassed();

    if (playbackStartedAtSessionStart() && ! bypassed)
        resetMeasurement();

    if (! bypassed)
        measure (block);
}

} // namespace velt::plugins::veltmeter

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velt::plugins::veltmeter::Processor();
}
