#include "AudioThreadGuard.h"
#include "SameBits.h"
#include "TestProcessor.h"
#include "core/diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using velt::test::sameBits;
using velt::test::TestProcessor;

namespace
{
juce::AudioBuffer<float> noise (int channels, int samples, int seed = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

constexpr unsigned int flushToZero = 0x8000u;
constexpr unsigned int denormalsAreZero = 0x0040u;
} // namespace

TEST (ProcessorBase, SplitsALargerBlockThanAnnouncedIntoViewsOfTheSameMemory)
{
    TestProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    auto buffer = noise (2, 1300);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    ASSERT_EQ (processor.numCalls, 3);
    const int expectedLengths[] = { 512, 512, 276 };

    for (int k = 0; k < 3; ++k)
    {
        const auto& call = processor.calls[(size_t) k];
        EXPECT_EQ (call.numSamples, expectedLengths[k]);
        EXPECT_EQ (call.channel0, buffer.getReadPointer (0) + 512 * k);
        EXPECT_EQ (call.channel1, buffer.getReadPointer (1) + 512 * k);
    }
}

TEST (ProcessorBase, ABlockWithinTheAnnouncedSizeIsHandedOverWhole)
{
    TestProcessor processor;
    processor.prepareToPlay (44100.0, 256);

    auto buffer = noise (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    ASSERT_EQ (processor.numCalls, 1);
    EXPECT_EQ (processor.calls[0].numSamples, 256);
    EXPECT_EQ (processor.calls[0].channel0, buffer.getReadPointer (0));
}

TEST (ProcessorBase, AnnouncementsBelowTwoGiveSubBlocksOfOneSample)
{
    for (int announced : { -4, 0, 1 })
    {
        TestProcessor processor;
        processor.prepareToPlay (48000.0, announced);
        EXPECT_EQ (processor.getMaxSubBlock(), 1) << announced;
        EXPECT_EQ (processor.preparedBlock, 1) << announced;

        auto buffer = noise (2, 5);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        ASSERT_EQ (processor.numCalls, 5) << announced;

        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ (processor.calls[(size_t) k].numSamples, 1);
            EXPECT_EQ (processor.calls[(size_t) k].channel0, buffer.getReadPointer (0) + k);
        }
    }
}

TEST (ProcessorBase, UnpreparedBlocksStayBitForBitUntouched)
{
    TestProcessor processor;
    juce::MidiBuffer midi;

    auto before = noise (2, 300, 7);
    auto buffer = before;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (sameBits (buffer, before));

    processor.prepareToPlay (48000.0, 128);
    processor.releaseResources();
    EXPECT_FALSE (processor.isPrepared());

    processor.processBlock (buffer, midi);
    EXPECT_TRUE (sameBits (buffer, before));
    EXPECT_EQ (processor.numCalls, 0);

    processor.prepareToPlay (48000.0, 128);
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (sameBits (buffer, before));
}

TEST (ProcessorBase, EmptyBlocksAreNotProcessed)
{
    TestProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> noChannels (0, 64);
    juce::AudioBuffer<float> noSamples (2, 0);
    processor.processBlock (noChannels, midi);
    processor.processBlock (noSamples, midi);

    EXPECT_EQ (processor.numCalls, 0);
}

TEST (ProcessorBase, TheAudioHeartbeatIsWrittenEvenWhileUnprepared)
{
    TestProcessor processor;
    juce::MidiBuffer midi;
    auto buffer = noise (2, 16);

    std::this_thread::sleep_for (std::chrono::milliseconds (3));
    const auto before = velt::core::Diagnostics::tickCountMs();
    processor.processBlock (buffer, midi);

    EXPECT_GE (velt::core::Diagnostics::get().getAudioBeatMs(), before);
}

TEST (ProcessorBase, DenormalsAreFlushedInsideProcessDspAndTheModeIsRestored)
{
    TestProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    auto buffer = noise (2, 64);

    const unsigned int original = _mm_getcsr();
    _mm_setcsr (original & ~(flushToZero | denormalsAreZero));
    const unsigned int outside = _mm_getcsr();

    processor.processBlock (buffer, midi);

    const unsigned int after = _mm_getcsr();
    _mm_setcsr (original);

    ASSERT_EQ (processor.numCalls, 1);
    EXPECT_EQ (processor.calls[0].fpuControl & flushToZero, flushToZero);
    EXPECT_EQ (processor.calls[0].fpuControl & denormalsAreZero, denormalsAreZero);
    EXPECT_EQ (after, outside);
}

TEST (ProcessorBase, ProcessBlockAllocatesNothingAndTakesNoLock)
{
    TestProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    for (int size : { 1, 256, 257, 3 * 256 + 7 })
    {
        auto buffer = noise (2, size);
        processor.numCalls = 0;

        velt::test::AudioThreadGuard guard;
        processor.processBlock (buffer, midi);

        EXPECT_EQ (guard.allocations(), 0u) << size;
        EXPECT_EQ (guard.locks(), 0u) << size;
    }
}

TEST (ProcessorBase, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool stereoOnly;
        bool accepted;
    };

    const Case cases[] = {
        { Set::stereo(), Set::stereo(), false, true },    { Set::mono(), Set::mono(), false, true },
        { Set::stereo(), Set::stereo(), true, true },     { Set::mono(), Set::mono(), true, false },
        { Set::mono(), Set::stereo(), false, false },     { Set::stereo(), Set::mono(), false, false },
        { Set::disabled(), Set::disabled(), false, false }, { Set::disabled(), Set::stereo(), false, false },
        { Set::create5point1(), Set::create5point1(), false, false },
        { Set::quadraphonic(), Set::quadraphonic(), false, false },
    };

    for (const auto& c : cases)
    {
        TestProcessor processor (c.stereoOnly);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);

        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription() << " stereoOnly " << c.stereoOnly;
    }
}

TEST (ProcessorBase, DeclaresStereoBusesAndAppendsBypassLast)
{
    TestProcessor processor;

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);

    const auto& parameters = processor.getParameters().processor.getParameters();
    ASSERT_EQ (parameters.size(), 3);
    auto* last = dynamic_cast<juce::AudioParameterBool*> (parameters.getLast());
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->paramID, "bypass");
    EXPECT_EQ (last->getName (32), "Bypass");
    EXPECT_FALSE (last->get());
    EXPECT_EQ (processor.getBypassParameter(), last);
}

TEST (ProcessorBase, AnswersTheHostLikeAPlainEffect)
{
    TestProcessor processor;

    EXPECT_EQ (processor.getName(), "TestPlugin");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.typefaceKeepAlive, nullptr);
}
