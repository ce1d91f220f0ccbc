// Saved settings render as they did: the state chunks that earlier builds saved, restored into this
// build, give the same output, bit for bit, as the build that saved them (tests/stored/*/renders.txt
// holds a 64-bit FNV-1a fingerprint of each render as that build made it, for both vector widths).
//
// VELT_RECORD_RENDERS=a.bin,b.bin (paths under tests/stored) prints the lines of renders.txt for
// those chunks instead of comparing.
#include "Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <map>

namespace
{
using velt::plugins::veltlimiter::Processor;

const juce::File storedRoot = juce::File (VELT_STORED_DIR).getParentDirectory();

/** Half a second of programme that keeps a limiter busy: noise bursts with a decay, a 3.1 kHz tone
    and clipped square bursts, each channel its own; written out here so that it never changes. */
juce::AudioBuffer<float> programme (double rate)
{
    const int length = (int) (rate / 2);
    juce::AudioBuffer<float> buffer (2, length);
    std::uint32_t state = 12345u;
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    };

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const float decay = (float) std::exp (-12.0 * std::fmod (t, 0.125));
        const float tone = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t);
        const float square = std::fmod (t, 0.2) < 0.05 ? (std::fmod (t * 440.0, 1.0) < 0.5 ? 0.9f : -0.9f) : 0.0f;

        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.8f * decay * next() + tone * (c == 0 ? 1.0f : 0.5f) + square);
    }

    return buffer;
}

/** FNV-1a, 64 bits, over every channel's bytes in turn. */
juce::String fingerprintOf (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t hash = 14695981039346656037ull;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (buffer.getReadPointer (c));

        for (size_t i = 0; i < sizeof (float) * (size_t) buffer.getNumSamples(); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }

    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

juce::AudioBuffer<float> render (const juce::MemoryBlock& chunk, double rate, int blockSize)
{
    Processor processor;
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    auto buffer = programme (rate);
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min (blockSize, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    return buffer;
}

const char* vectorWidth()
{
    const char* forced = std::getenv ("VELT_VECTOR_WIDTH");
    const bool capable = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return capable && ! (forced != nullptr && juce::String (forced) == "4") ? "wide" : "narrow";
}

TEST (StoredRenders, StatesOfEarlierBuildsRenderBitForBitAsThoseBuildsDid)
{
    const char* const recording = std::getenv ("VELT_RECORD_RENDERS");
    const bool record = recording != nullptr;
    std::map<juce::String, juce::String> expected;
    juce::StringArray chunks;

    if (record)
    {
        chunks = juce::StringArray::fromTokens (recording, ",", "");

        // VELT_RECORD_CHUNK=path writes the chunk of the settings that the true-peak renders use.
        if (const char* const chunkPath = std::getenv ("VELT_RECORD_CHUNK"))
        {
            Processor processor;
            for (const auto& [id, plain] : { std::pair { "inGain", 9.0f }, std::pair { "ceiling", -1.5f },
                                             std::pair { "release", 80.0f }, std::pair { "truePeak", 1.0f } })
            {
                auto* parameter = processor.getParameters().getParameter (id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
            }
            juce::MemoryBlock chunk;
            processor.getStateInformation (chunk);
            ASSERT_TRUE (juce::File (chunkPath).replaceWithData (chunk.getData(), chunk.getSize()));
        }
    }

    for (const auto& folder : storedRoot.findChildFiles (juce::File::findDirectories, false))
    {
        const auto list = folder.getChildFile ("renders.txt");

        for (const auto& line : juce::StringArray::fromLines (list.loadFileAsString()))
        {
            const auto fields = juce::StringArray::fromTokens (line, " ", "");

            if (fields.size() == 5)
            {
                expected[fields.joinIntoString (" ", 0, 4)] = fields[4];

                if (! record)
                    chunks.addIfNotAlreadyThere (fields[0]);
            }
        }
    }

    if (! record)
    {
        ASSERT_FALSE (expected.empty()) << "no renders.txt under " << storedRoot.getFullPathName();
    }

    for (const auto& name : chunks)
    {
        juce::MemoryBlock chunk;
        ASSERT_TRUE (storedRoot.getChildFile (name).loadFileAsData (chunk)) << name;

        for (const double rate : { 44100.0, 48000.0 })
        {
            for (const int blockSize : { 512, 64, 1 })
            {
                const auto key = name + " " + juce::String ((int) rate) + " " + juce::String (blockSize) + " " + vectorWidth();
                const auto hash = fingerprintOf (render (chunk, rate, blockSize));

                if (record)
                {
                    std::cout << key << " " << hash << std::endl;
                    continue;
                }

                const auto found = expected.find (key);
                ASSERT_NE (found, expected.end()) << "no stored render for " << key;
                EXPECT_EQ (hash, found->second) << key;
            }
        }
    }
}
} // namespace
