#include "Processor.h"

#include "Editor.h"

#include "FactoryPresets.h"
#include "ParameterIds.h"
#include "dsp/FastMath.h"
#include "dsp/Kernels.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace velt::plugins::veltlimiter
{

namespace
{
float dbToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db, -100.0f);
}
} // namespace

core::PluginInfo Processor::makePluginInfo()
{
    // Name and version are the plug-in target's, so the host, the log and the tools agree.
    return { JucePlugin_Name, JucePlugin_VersionString, stateVersion, false, addedParameters() };
}

Processor::Processor()
    : ProcessorBase (makePluginInfo(), makeParameterLayout(), makeFactoryPresets(), makeAddedParameters())
{
    auto& parameters = getParameters();
    inGainRaw = parameters.getRawParameterValue (ids::inGain);
    ceilingRaw = parameters.getRawParameterValue (ids::ceiling);
    releaseRaw = parameters.getRawParameterValue (ids::release);
    truePeakRaw = parameters.getRawParameterValue (ids::truePeak);
    truePeakModeRaw = parameters.getRawParameterValue (ids::truePeakMode);
}

bool Processor::detectsOversampledAt (double sampleRate) noexcept
{
    return LimiterCore::fitsDetectorDelay (LimiterCore::lookaheadSamples (sampleRate, lookaheadMs), OversampledTruePeakDetector::latency);
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

void Processor::replaceNonFinite (juce::AudioBuffer<float>& block) noexcept
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        Kernels::replaceNonFinite (block.getWritePointer (c), block.getNumSamples());
}

void Processor::prepareDsp (double sampleRate, int maxSubBlockSize)
{
    dspSampleRate = sampleRate;
    inGainFromDb.forget();
    clipCeilingFromDb.forget();
    releaseCoefFromMs.forget();

    inputGain.reset (static_cast<int> (std::floor (gainRampSeconds * sampleRate)));
    inputGain.setCurrentAndTargetValue (dbToGain (currentInGainDb()));

    core.prepare (sampleRate, lookaheadMs);
    core.thresholdDb = currentCeilingDb();
    core.clipCeiling = dbToGain (core.thresholdDb);
    core.releaseCoef = LimiterCore::releaseCoefficient (currentReleaseMs(), sampleRate);

    truePeak.prepare (sampleRate);
    detector.reset();
    detectedLevels.assign (static_cast<size_t> (std::max (1, maxSubBlockSize)), 0.0f);
    oversampledFits = LimiterCore::fitsDetectorDelay (core.lookahead, OversampledTruePeakDetector::latency);
    bypassMixer.prepare (sampleRate, core.lookahead, maxSubBlockSize);

    if (getLatencySamples() != core.lookahead)
        setLatencySamples (core.lookahead);
}

float Processor::estimateTruePeakMargin (const juce::AudioBuffer<float>& block)
{
    return truePeak.process (block, currentReleaseMs());
}

void Processor::processDsp (juce::AudioBuffer<float>& block)
{
    replaceNonFinite (block);

    inputTap.publish (block);

    // Read once, so that the dry signal is there whenever the crossfade mixes it in.
    const bool bypassed = isBypassed();

    if (bypassMixer.needsDry (bypassed))
        bypassMixer.pushDry (block);
    else
        bypassMixer.pushDryUnread (block);

    inputGain.setTargetValue (inGainFromDb.get (currentInGainDb(), dbToGain));
    core.releaseCoef = releaseCoefFromMs.get (currentReleaseMs(), [this] (float ms)
                                              { return LimiterCore::releaseCoefficient (ms, dspSampleRate); });
    inputGain.applyGain (block, block.getNumSamples());

    const float ceilingDb = currentCeilingDb();

    if (isTruePeakOn() && isOversampledMode() && oversampledFits)
        limitOversampled (block, ceilingDb);
    else
        limitEstimated (block, ceilingDb);

    gainReductionTap.publish (core.blockMinGainDb);
    outputTap.publish (block);

    bypassMixer.crossfade (block, bypassed);
}

void Processor::limitEstimated (juce::AudioBuffer<float>& block, float ceilingDb)
{
    if (isTruePeakOn())
    {
        core.thresholdDb = ceilingDb - estimateTruePeakMargin (block);
    }
    else
    {
        core.thresholdDb = ceilingDb;
        truePeak.reset();
    }

    // With true peak on the threshold moves in nearly every block while the margin falls back, so
    // the clip ceiling takes the fast conversion (2e-7 relative) rather than a pow per block.
    core.clipCeiling = clipCeilingFromDb.get (core.thresholdDb, fastmath::dbToGain);

    // Back from the oversampled detector: the samples whose levels it had not delivered yet enter
    // the window with their own levels, so that none leaves unlimited.
    if (core.getDetectorDelay() != 0)
    {
        std::array<float, OversampledTruePeakDetector::latency> pending;
        detector.pendingSamplePeaks (pending.data());
        core.setDetectorDelay (0);
        core.enterLevels (pending.data(), static_cast<int> (pending.size()));
    }

    detector.keepHistory (block);
    core.process (block);
}

void Processor::limitOversampled (juce::AudioBuffer<float>& block, float ceilingDb)
{
    // The ceiling is the threshold: the detector sees the peaks that the margin would guess.
    truePeak.reset();
    core.thresholdDb = ceilingDb;
    core.clipCeiling = clipCeilingFromDb.get (core.thresholdDb, fastmath::dbToGain);
    core.setDetectorDelay (OversampledTruePeakDetector::latency);

    detector.process (block, detectedLevels.data());
    core.processDetected (block, detectedLevels.data());
}

} // namespace velt::plugins::veltlimiter

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velt::plugins::veltlimiter::Processor();
}
