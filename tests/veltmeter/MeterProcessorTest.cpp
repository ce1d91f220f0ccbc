/*
 * Drives a meter processor through whole host blocks and checks the two things it produces: audio
 * that must leave bit for bit as it came, and loudness figures published through atomics in
 * `loudnessTap`. Tests typically set the layout and prepare first, render a signal with a known
 * answer, run it in blocks of chosen sizes, then read the tap on the same thread. Reset requests
 * and play head changes are made between blocks and take effect when the next block is processed.
 * Other tests cover what a host sees around that: parameters, layouts, saved state, a repeated
 * prepare and the factory presets.
 */
#include "AudioThreadGuard.h"
#include "FactoryPresets.h"
#include "MeterSignals.h"
#include "ParameterIds.h"
#include "Processor.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using velt::plugins::veltmeter::Processor;
using velt::test::sameBits;
namespace meter = velt::test::meter;

namespace
{
// Takes the value in the parameter's own unit (LUFS, dBTP, or 0 and 1 for bypass) and sends it the
// way a host would, as a normalised 0..1 value. The round trip through that scale can cost the
// last bits, so tests that read such a value back use EXPECT_FLOAT_EQ.
void setPlain (Processor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Noise with what a damaged or unusual stream carries: denormals, NaN, infinities, huge values,
    negative zero. */
juce::AudioBuffer<float> awkwardSignal (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (9);
    // Negative zero and NaN are why the results are compared with `sameBits`: by value, -0 equals
    // 0 and a NaN differs even from itself.
    const float odd[] = { std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3.0e38f, -0.0f };
    // An odd value sits at samples 5, 1002, 1999 and so on, the rest is noise between -1.5 and
    // 1.5, so also above full scale. Adding the channel shifts the choice: at sample 1002 channel
    // 0 gets odd[1], the NaN, and channel 1 gets odd[2], infinity. A buffer of up to five samples
    // holds noise alone; one of 4096 holds five odd values per channel.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, i % 997 == 5 ? odd[(i / 997 + c) % 6] : 1.5f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// A plain copy of the tap's atomics, so that moments can be compared. The members are loaded one
// after the other, which gives a consistent set here because no block is running meanwhile.
struct Figures
{
    float momentary, shortTerm, integrated, range, truePeak;
    std::uint32_t resets;

    static Figures of (const Processor& p)
    {
        const auto& t = p.loudnessTap;
        // Filled by position: the order must match the member declarations above, since swapped
        // floats would still compile.
        return { t.momentaryLufs.load(), t.shortTermLufs.load(), t.integratedLufs.load(), t.rangeLu.load(),
                 t.truePeakMaxDb.load(), t.resets.load() };
    }

    // Compares exactly and includes the reset count, so equality also shows that no reset was
    // counted in between.
    bool operator== (const Figures&) const = default;
};

/** A play head whose transport the test moves. */
struct TestPlayHead final : juce::AudioPlayHead
{
    // Reports the same position until the test changes the members; time does not advance with the
    // blocks. Fields not set here stay empty, as with a host that does not supply them.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (timeInSamples);
        return info;
    }

    bool playing = false;
    juce::int64 timeInSamples = 0;
};
} // namespace

TEST (MeterProcessor, ExposesTargetTruePeakLimitAndBypassInHostOrder)
{
    Processor processor;
    // The parameter tree's `processor` leads to the flat list a host sees, so the indices below
    // are the host's order.
    const auto& parameters = processor.getParameters().processor.getParameters();
    // Fatal on a mismatch, because the loop and the bypass check index the list up to 2.
    ASSERT_EQ (parameters.size(), 3);

    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
        float min, max;
    };
    const Expected expected[] = { { "targetLoudness", "Target Loudness", "-14.0 LUFS", -36.0f, -5.0f },
                                  { "truePeakLimit", "True Peak Limit", "-1.0 dBTP", -9.0f, 0.0f },
                                  { "bypass", "Bypass", "Off", 0.0f, 1.0f } };

    for (int i = 0; i < 3; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, juce::String (expected[i].id));
        EXPECT_EQ (parameter->getName (64), juce::String (expected[i].name));
        EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (expected[i].defaultText)) << expected[i].id;
        EXPECT_EQ (parameter->getNormalisableRange().start, expected[i].min) << expected[i].id;
        EXPECT_EQ (parameter->getNormalisableRange().end, expected[i].max) << expected[i].id;
    }

    EXPECT_EQ (processor.getName(), JucePlugin_Name);
    EXPECT_EQ (processor.getBypassParameter(), parameters[2]);
}

TEST (MeterProcessor, TheAccessorsFollowTheParametersAndFallBackOnDamagedValues)
{
    Processor processor;
    EXPECT_EQ (processor.targetLufs(), Processor::defaultTargetLufs);
    EXPECT_EQ (processor.truePeakLimitDb(), Processor::defaultTruePeakLimitDb);

    // Both values differ from the defaults, so an accessor that just returned its default would
    // fail here.
    setPlain (processor, "targetLoudness", -23.0f);
    setPlain (processor, "truePeakLimit", -2.0f);
    EXPECT_FLOAT_EQ (processor.targetLufs(), -23.0f);
    EXPECT_FLOAT_EQ (processor.truePeakLimitDb(), -2.0f);

    // Written straight into the raw atomic, past the normalising in `setPlain`, so the NaN reaches
    // the accessors and they have to catch it themselves.
    for (const char* id : { "targetLoudness", "truePeakLimit" })
        processor.getParameters().getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (processor.targetLufs(), Processor::defaultTargetLufs);
    EXPECT_EQ (processor.truePeakLimitDb(), Processor::defaultTruePeakLimitDb);
}

TEST (MeterProcessor, TheAudioPassesBitForBitWithoutLatencyMonoAndStereoBypassedOrNot)
{
    for (const int channels : { 1, 2 })
        for (const bool bypass : { false, true })
            for (const int block : { 1, 64, 512, 4096 })
            {
                SCOPED_TRACE (testing::Message() << channels << " channels, bypass " << bypass << ", blocks of " << block);
                Processor processor;
                // Announces 512 samples, so the blocks of 4096 also check input longer than the
                // host promised.
                meter::prepare (processor, channels, 48000.0, 512);
                setPlain (processor, "bypass", bypass ? 1.0f : 0.0f);
                EXPECT_EQ (processor.getLatencySamples(), 0);

                // One second at 48 kHz, which puts 49 odd values in each channel. The blocks are
                // processed in place, so an untouched copy is kept for the comparison.
                const auto input = awkwardSignal (channels, 48000);
                auto output = input;
                meter::run (processor, output, block);
                EXPECT_TRUE (sameBits (input, output));
            }
}

TEST (MeterProcessor, MonoAndStereoLayoutsAreAcceptedOthersNot)
{
    Processor processor;
    EXPECT_TRUE (processor.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono()));
    EXPECT_TRUE (processor.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono()));
    EXPECT_TRUE (processor.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::stereo()));
    EXPECT_TRUE (processor.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::stereo()));
    // Asked for while a stereo layout is in force, so the request differs from an accepted one in
    // its channel set alone.
    EXPECT_FALSE (processor.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::create5point1()));
}

TEST (MeterProcessor, ProcessBlockAllocatesNothingAndTakesNoLockAtAnyRateAndBlockSize)
{
    for (const double rate : { 8000.0, 44100.0, 768000.0 })
    {
        Processor processor;
        TestPlayHead head;
        processor.setPlayHead (&head);
        meter::prepare (processor, 2, rate, 512);
        juce::MidiBuffer midi;
        int round = 0;

        // Blocks that complete several 100 ms steps at once, larger than announced, with a reset
        // asked for and playback starting from the session's start in between.
        for (const int size : { 1, 64, 512, 513, 4096, 8192, 1, 8192 })
            for (const bool bypass : { false, true })
            {
                setPlain (processor, "bypass", bypass ? 1.0f : 0.0f);
                // Over the sixteen rounds at each rate this asks for five resets, in rounds 3, 6,
                // 9, 12 and 15.
                if (++round % 3 == 0)
                    processor.requestReset();
                head.playing = round % 4 == 0;
                auto buffer = awkwardSignal (2, size);

                // Created after the parameter change, the reset request and the buffer, whose own
                // allocations or locks must not be counted; just the `processBlock` calls run
                // under it before the counts are read.
                velt::test::AudioThreadGuard guard;
                // At 8 kHz a 100 ms step is 800 samples, so a single block of 8192 spans ten of
                // them.
                for (int repeat = 0; repeat < 4; ++repeat)
                    processor.processBlock (buffer, midi);

                EXPECT_EQ (guard.allocations(), 0u) << rate << " " << size;
                EXPECT_EQ (guard.locks(), 0u) << rate << " " << size;
            }

        // Shows that resets were really carried out during the rounds, so the counts above cover
        // that path too.
        EXPECT_GT (processor.loudnessTap.resets.load(), 2u) << rate;
        // The head is declared after the processor and so destroyed first; the pointer has to be
        // cleared before that.
        processor.setPlayHead (nullptr);
    }
}

TEST (MeterProcessor, ReadsASineAtItsLevelAtEveryRateFrom8To768kHz)
{
    // A 997 Hz sine at -20 dBFS on both channels reads -20 LUFS, and its true peak -20 dBTP.
    // At 11 025 Hz a 100 ms step is not a whole number of samples.
    for (const double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 88200.0, 192000.0, 384000.0, 768000.0 })
    {
        SCOPED_TRACE (rate);
        Processor processor;
        meter::prepare (processor, 2, rate, 1024);
        // 3.5 s is longer than the 3 s short-term window, so that window is full of sine at the
        // end. The level works out because a sine's mean square lies 3 dB under its peak, two
        // equal channels add 3 dB, and the weighting's gain near 1 kHz cancels the loudness
        // formula's -0.691 offset.
        auto buffer = meter::render (meter::sine (997.0, -20.0), 2, rate, 3.5);
        const auto input = buffer;
        meter::run (processor, buffer, 1024);

        // At 8 and 11.025 kHz the weighting's shelf (about 1.7 kHz) lies close to the band edge,
        // where the bilinear transform bends its shape: the sine reads 0.2 and 0.1 dB low there.
        // (At 11 025 Hz a step is 1103 samples, 100.05 ms.)
        const float tolerance = rate < 12000.0 ? 0.25f : 0.05f;
        const auto figures = Figures::of (processor);
        EXPECT_NEAR (figures.momentary, -20.0f, tolerance);
        EXPECT_NEAR (figures.shortTerm, -20.0f, tolerance);
        EXPECT_NEAR (figures.integrated, -20.0f, tolerance);
        EXPECT_NEAR (figures.range, 0.0f, 0.05f);
        EXPECT_NEAR (figures.truePeak, -20.0f, 0.1f);
        EXPECT_TRUE (sameBits (input, buffer));
    }
}

TEST (MeterProcessor, TheFiguresAreTheSameWhateverTheBlockSize)
{
    // Louder, then quieter with a pause: every figure moves. The same samples in any blocks, also
    // larger than announced, leave the same values in the feed: the figures of the last completed
    // 100 ms step.
    const auto signal = [] (int c, double t)
    {
        // From 0.5 to 0.1 is a drop of about 14 dB, with a second of silence between. The channels
        // carry different frequencies, so they are weighted differently.
        const double level = t < 2.0 ? 0.5 : t < 3.0 ? 0.0 : 0.1;
        return (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 440.0 : 5000.0) * t));
    };

    for (const int channels : { 1, 2 })
    {
        // At 44.1 kHz a step is 4410 samples, so 5.05 s makes 50 whole steps and leaves half a
        // step over. That remainder must not show in the figures, whatever the blocks.
        const auto input = meter::render (signal, channels, 44100.0, 5.05);
        // Holds the result for blocks of one sample, the first size in the list; the larger sizes
        // are compared with it.
        std::optional<Figures> first;

        for (const int block : { 1, 64, 441, 4096, 8192 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, blocks of " << block);
            Processor processor;
            meter::prepare (processor, channels, 44100.0, 512);
            auto buffer = input;
            meter::run (processor, buffer, block);

            const auto figures = Figures::of (processor);
            EXPECT_TRUE (std::isfinite (figures.integrated));
            // A real spread is required first, or the later comparison could pass on ranges that
            // are all zero.
            EXPECT_GT (figures.range, 1.0f);
            if (! first)
            {
                first = figures;
                continue;
            }

            // The filters add up a block's squares in pairs of samples, so only the last bits of
            // a sum may differ with the block size.
            EXPECT_NEAR (figures.momentary, first->momentary, 1.0e-4f);
            EXPECT_NEAR (figures.shortTerm, first->shortTerm, 1.0e-4f);
            EXPECT_NEAR (figures.integrated, first->integrated, 1.0e-4f);
            EXPECT_NEAR (figures.range, first->range, 1.0e-4f);
            // Exact, unlike the sums above: a maximum collects no rounding from the way samples
            // are grouped.
            EXPECT_EQ (figures.truePeak, first->truePeak);
            EXPECT_EQ (figures.resets, first->resets);
        }
    }
}

TEST (MeterProcessor, AResetStartsEveryFigureAgainAndIsCounted)
{
    Processor processor;
    meter::prepare (processor, 2, 48000.0, 480);
    // Taken after the prepare, since preparing can count a reset of its own.
    const auto resetsAtStart = processor.loudnessTap.resets.load();

    auto loud = meter::render (meter::sine (997.0, -6.0), 2, 48000.0, 4.0);
    meter::run (processor, loud, 480);
    EXPECT_NEAR (processor.loudnessTap.integratedLufs.load(), -6.0f, 0.05f);

    // Asked for from another thread: carried out at the next block, before that block is measured.
    processor.requestReset();
    // The request alone must leave the count as it is; the next block carries it out.
    EXPECT_EQ (processor.loudnessTap.resets.load(), resetsAtStart);
    juce::AudioBuffer<float> silence (2, 480);
    silence.clear();
    // One block of 10 ms, shorter than a 100 ms step, so no new figure can be completed after the
    // reset.
    meter::run (processor, silence, 480);

    const auto cleared = Figures::of (processor);
    EXPECT_EQ (cleared.resets, resetsAtStart + 1);
    for (const float value : { cleared.integrated, cleared.truePeak, cleared.range })
        EXPECT_FALSE (velt::core::LoudnessTap::isMeasured (value));

    // What follows is measured alone: the loud part no longer counts.
    auto quiet = meter::render (meter::sine (997.0, -30.0), 2, 48000.0, 3.0);
    meter::run (processor, quiet, 480);
    // Without the reset this would stay near -6: the gate relative to the mean of both parts lies
    // at about -18 LUFS and would drop the part at -30.
    EXPECT_NEAR (processor.loudnessTap.integratedLufs.load(), -30.0f, 0.05f);
    EXPECT_NEAR (processor.loudnessTap.truePeakMaxDb.load(), -30.0f, 0.1f);
}

TEST (MeterProcessor, PlaybackThatStartsAtTheSessionStartResetsOnce)
{
    struct Step
    {
        bool playing;
        juce::int64 time;
        // Whether this step is expected to add one to the reset count.
        bool resets;
    };
    // Stopped, started at 0 (reset), playing on from 0 in a looping host (no reset: no start),
    // stopped, started at one second (no reset), stopped, started at 0 again (reset).
    const Step steps[] = { { false, 0, false }, { true, 0, true },      { true, 0, false },     { true, 480, false },
                           { false, 960, false }, { true, 48000, false }, { false, 48000, false }, { true, 0, true } };

    Processor processor;
    TestPlayHead head;
    processor.setPlayHead (&head);
    meter::prepare (processor, 2, 48000.0, 480);
    // Half a second, enough to fill the 400 ms window that the integrated figure needs after a
    // reset.
    auto audio = meter::render (meter::sine (997.0, -20.0), 2, 48000.0, 0.5);

    for (const auto& step : steps)
    {
        // Some programme before the step, so that a reset shows.
        meter::run (processor, audio, 480);
        ASSERT_TRUE (velt::core::LoudnessTap::isMeasured (processor.loudnessTap.integratedLufs.load()));

        // Read after the programme, so that just the single block with the new transport state is
        // judged.
        const auto before = processor.loudnessTap.resets.load();
        head.playing = step.playing;
        head.timeInSamples = step.time;
        juce::AudioBuffer<float> silence (2, 480);
        silence.clear();
        meter::run (processor, silence, 480);
        EXPECT_EQ (processor.loudnessTap.resets.load(), before + (step.resets ? 1u : 0u)) << step.playing << " " << step.time;
    }

    // Without a play head nothing resets.
    processor.setPlayHead (nullptr);
    const auto before = processor.loudnessTap.resets.load();
    meter::run (processor, audio, 480);
    EXPECT_EQ (processor.loudnessTap.resets.load(), before);
}

TEST (MeterProcessor, BypassHoldsTheLoudnessFiguresWhileTheInputMeterMoves)
{
    Processor processor;
    meter::prepare (processor, 2, 48000.0, 480);
    auto programme = meter::render (meter::sine (997.0, -20.0), 2, 48000.0, 3.0);
    meter::run (processor, programme, 480);
    const auto held = Figures::of (processor);

    setPlain (processor, "bypass", 1.0f);
    // Cleared first, so the peak read below must come from blocks processed in bypass and not from
    // the programme before.
    processor.inputTap.peak[0].store (0.0f);
    auto loud = meter::render (meter::sine (997.0, -3.0), 2, 48000.0, 2.0);
    meter::run (processor, loud, 480);
    EXPECT_TRUE (Figures::of (processor) == held);
    EXPECT_NEAR (processor.inputTap.peak[0].load(), juce::Decibels::decibelsToGain (-3.0f), 0.01f);

    // Playback that starts again from the session's start holds them too; the reset button does not.
    TestPlayHead head;
    processor.setPlayHead (&head);
    head.playing = true;
    head.timeInSamples = 0;
    meter::run (processor, loud, 480);
    EXPECT_TRUE (Figures::of (processor) == held);
    processor.requestReset();
    meter::run (processor, loud, 480);
    // The head still reports playing at 0, yet one reset is counted, the one asked for.
    EXPECT_EQ (processor.loudnessTap.resets.load(), held.resets + 1);
    EXPECT_FALSE (velt::core::LoudnessTap::isMeasured (processor.loudnessTap.integratedLufs.load()));
    processor.setPlayHead (nullptr);

    // Switched on again, the programme goes on from where it was.
    setPlain (processor, "bypass", 0.0f);
    meter::run (processor, programme, 480);
    // The reset emptied the figures, so this is the programme alone. Had the bypassed blocks at -3
    // dBFS been measured, gating would have dropped the programme and left a value near -3.
    EXPECT_NEAR (processor.loudnessTap.integratedLufs.load(), -20.0f, 0.05f);
}

TEST (MeterProcessor, APrepareAtTheSameRateKeepsTheFiguresAnotherRateStartsThemAgain)
{
    Processor processor;
    meter::prepare (processor, 2, 48000.0, 480);
    auto programme = meter::render (meter::sine (997.0, -20.0), 2, 48000.0, 1.0);
    meter::run (processor, programme, 480);
    const auto measured = Figures::of (processor);

    processor.releaseResources();
    // The same rate with another block size, as when a host changes its buffer: the figures must
    // survive both this and the release before it.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (Figures::of (processor) == measured);

    processor.prepareToPlay (96000.0, 256);
    // Counted by the prepare itself, with no block processed since.
    EXPECT_EQ (processor.loudnessTap.resets.load(), measured.resets + 1);
    EXPECT_FALSE (velt::core::LoudnessTap::isMeasured (processor.loudnessTap.integratedLufs.load()));
}

TEST (MeterProcessor, StateRoundTripsIntoAnotherInstance)
{
    Processor first;
    // All three values differ from the defaults, so a state that was not applied would show in the
    // second instance.
    setPlain (first, "targetLoudness", -23.0f);
    setPlain (first, "truePeakLimit", -2.5f);
    setPlain (first, "bypass", 1.0f);
    juce::MemoryBlock state;
    first.getStateInformation (state);

    Processor second;
    second.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (second.targetLufs(), -23.0f);
    EXPECT_FLOAT_EQ (second.truePeakLimitDb(), -2.5f);
    EXPECT_TRUE (second.isBypassed());
}

TEST (MeterFactoryPresets, CommonDeliveryTargetsWithinTheRangesThatLoadThroughThePresetManager)
{
    const auto presets = velt::plugins::veltmeter::makeFactoryPresets();
    const std::tuple<const char*, float, float> expected[] = {
        { "Default", -14.0f, -1.0f },
        { "Streaming - Standard", -14.0f, -1.0f },
        { "Streaming - YouTube", -14.0f, -1.0f },
        { "Streaming - Apple Music", -16.0f, -1.0f },
        { "Streaming - Spotify Loud", -11.0f, -2.0f },
        { "Broadcast - EBU R128", -23.0f, -1.0f },
        { "Broadcast - ATSC A/85", -24.0f, -2.0f },
        { "Broadcast - ARIB TR-B32", -24.0f, -1.0f },
        { "Podcast - Spoken Word", -16.0f, -1.0f },
    };
    // Fatal on a mismatch, because the loop uses one index for both lists; the order of the
    // presets is checked as well.
    ASSERT_EQ (presets.size(), std::size (expected));

    Processor processor;
    auto& manager = processor.getPresetManager();
    EXPECT_EQ (manager.getFactoryPresetNames().size(), (int) std::size (expected));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& [name, target, limit] = expected[i];
        EXPECT_EQ (presets[i].name, juce::String (name));
        ASSERT_TRUE (manager.loadPreset (name)) << name;
        // Read back through the processor, so a preset value that the parameter's range had
        // clipped would show here.
        EXPECT_FLOAT_EQ (processor.targetLufs(), target) << name;
        EXPECT_FLOAT_EQ (processor.truePeakLimitDb(), limit) << name;
    }

    // "Default" is the parameters' own defaults.
    EXPECT_EQ (std::get<1> (expected[0]), Processor::defaultTargetLufs);
    EXPECT_EQ (std::get<2> (expected[0]), Processor::defaultTruePeakLimitDb);
}
