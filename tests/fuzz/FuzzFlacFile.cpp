// velt-render's FLAC input: any bytes must open as nothing or as a reader whose reads deliver
// samples of the stated size, or fail with the damage named; a second read of the same frames
// must deliver the same samples.
#include "FlacReader.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using velt::render::FlacReader;

    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    FlacReader::looksLikeFlac (*stream);
    const auto reader = FlacReader::open (std::move (stream));

    if (reader == nullptr)
        return 0;

    const int channels = (int) reader->numChannels;
    const int bits = (int) reader->bitsPerSample;

    if (channels < 1 || channels > 8 || bits < 4 || bits > 32 || reader->lengthInSamples < 0
        || reader->lengthInSamples >= (juce::int64) 1 << 36)
        std::abort();

    // Enough of the stream to pass many blocks, not so much that one input takes long.
    constexpr int blockSize = 4099;
    const auto frames = std::min (reader->lengthInSamples, (juce::int64) 1 << 18);
    std::vector<std::vector<int>> buffer ((size_t) channels, std::vector<int> (blockSize));
    std::vector<int*> pointers;
    for (auto& channel : buffer)
        pointers.push_back (channel.data());

    const auto lowBits = bits < 32 ? (juce::uint32) ((1u << (32 - bits)) - 1) : 0u;
    std::vector<int> first;

    for (juce::int64 start = 0; start < frames; start += blockSize)
    {
        const int count = (int) std::min ((juce::int64) blockSize, frames - start);

        if (! reader->read (pointers.data(), channels, start, count, false))
        {
            // A failed read always says where and why.
            if (! reader->damage().has_value() || reader->damage()->what.isEmpty())
                std::abort();
            return 0;
        }

        for (const auto& channel : buffer)
            for (int i = 0; i < count; ++i)
                if (((juce::uint32) channel[(size_t) i] & lowBits) != 0)
                    std::abort();

        if (start == 0)
            first.assign (buffer[0].begin(), buffer[0].begin() + count);
    }

    // Back to the start: the same samples again.
    if (! first.empty())
    {
        if (! reader->read (pointers.data(), channels, 0, (int) first.size(), false))
            std::abort();
        if (! std::equal (first.begin(), first.end(), buffer[0].begin()))
            std::abort();
    }

    return 0;
}
