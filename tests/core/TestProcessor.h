/*
 * Provides a small concrete processor for tests to drive through the public processor interface.
 * The base class receives the version and layout at construction, then calls prepareDsp() and
 * processDsp(), which record their arguments in public members for a test to read afterwards.
 */
#pragma once

#include "core/processor/ParameterFactory.h"
#include "core/processor/ProcessorBase.h"

#include <array>
#include <xmmintrin.h>

namespace velt::test
{

/** A minimal plug-in of the family: one decibel and one time parameter, and a processDsp() that
    records what it was handed, into storage sized in advance. */
class TestProcessor final : public core::ProcessorBase
{
public:
    struct Call
    {
        const float* channel0 = nullptr;
        const float* channel1 = nullptr;
        int numSamples = 0;
        // The SSE control register belongs to the running thread, so it is read inside
        // processDsp() to show the mode in force during processing.
        unsigned int fpuControl = 0;
    };

    explicit TestProcessor (bool stereoOnly = false)
        : ProcessorBase ({ "TestPlugin", "0.9.1", 3, stereoOnly, {} }, makeLayout(), {})
    {
    }

    // Static, so that it can be called before the base class exists and by tests that build a
    // state manager of their own.
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (core::ParameterFactory::makeDb ("level", 1, "Level", -24.0f, 24.0f, 0.0f));
        layout.add (core::ParameterFactory::makeMs ("time", 1, "Time", 10.0f, 1000.0f, 100.0f, 120.0f));
        return layout;
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    std::array<Call, 4096> calls {};
    // Keeps counting once the array is full, so it can exceed 4096 and must be bounded before it
    // is used as an index.
    int numCalls = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;

protected:
    void prepareDsp (double sampleRate, int maxSubBlockSize) override
    {
        preparedRate = sampleRate;
        preparedBlock = maxSubBlockSize;
    }

    void processDsp (juce::AudioBuffer<float>& subBlock) override
    {
        if (numCalls < static_cast<int> (calls.size()))
            calls[static_cast<size_t> (numCalls)] = { subBlock.getReadPointer (0),
                                                      subBlock.getNumChannels() > 1 ? subBlock.getReadPointer (1) : nullptr,
                                                      subBlock.getNumSamples(), _mm_getcsr() };
        ++numCalls;

        // Halving makes processed audio differ from its input.
        for (int c = 0; c < subBlock.getNumChannels(); ++c)
            subBlock.applyGain (c, 0, subBlock.getNumSamples(), 0.5f);
    }
};

} // namespace velt::test
