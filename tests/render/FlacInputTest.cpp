// FLAC inputs: read sample for sample as written, damaged audio refused with its position, and a
// stream's stated length checked against the blocks the file really holds.
#include "FlacReader.h"
#include "RenderFixture.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <vector>

namespace
{
using namespace velt::test;
using velt::render::FlacReader;

/** Integer samples that use the whole range of `bits`, different on every channel. */
std::vector<std::vector<FLAC__int32>> integerSignal (int channels, int bits, int frames)
{
    // The shift is done in 64 bits because 1 << 31 would overflow an int at 32-bit depth. At 16
    // bits this gives 32767, at 32 bits 2147483647.
    const auto top = (double) ((1LL << (bits - 1)) - 1);
    std::vector<std::vector<FLAC__int32>> signal ((size_t) channels, std::vector<FLAC__int32> ((size_t) frames));
    // A fixed seed per depth and layout makes each run use the same signal; 16-bit stereo seeds
    // with 162.
    juce::Random random (bits * 10 + channels);

    // Channel c's sine runs c + 1 times as fast as the first channel's, so swapped or duplicated
    // channels cannot pass the comparisons.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
        {
            // A sine for the encoder's predictors, noise in the low bits, and the extremes now and then.
            const auto value = 0.9 * top * std::sin (i * 0.013 * (c + 1)) + (random.nextDouble() - 0.5) * top * 0.01;
            // Sine and noise together stay within about 0.905 of full scale, so the rounded value
            // fits the depth. The lowest value lands on frames 5, 1002 and so on, the highest on
            // 7, 998 and so on.
            signal[(size_t) c][(size_t) i] = i % 997 == 5 ? (FLAC__int32) -(1LL << (bits - 1))
                                           : i % 991 == 7 ? (FLAC__int32) top
                                                          : (FLAC__int32) std::lround (value);
        }

    return signal;
}

/** A FLAC file encoded by libFLAC itself, in blocks of `blockSize` frames. */
juce::MemoryBlock encode (const std::vector<std::vector<FLAC__int32>>& signal, int bits, unsigned blockSize)
{
    // The encoder writes into memory through these callbacks. It needs seek and tell as well as
    // write, because on finishing it goes back to fill in the stream information, including the
    // frame count, which it did not know when it wrote the header.
    struct Sink
    {
        juce::MemoryOutputStream out;

        static FLAC__StreamEncoderWriteStatus write (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                     uint32_t, uint32_t, void* self)
        {
            static_cast<Sink*> (self)->out.write (buffer, bytes);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        }

        static FLAC__StreamEncoderSeekStatus seek (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
        {
            return static_cast<Sink*> (self)->out.setPosition ((juce::int64) offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                                      : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamEncoderTellStatus tell (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
        {
            *offset = (FLAC__uint64) static_cast<Sink*> (self)->out.getPosition();
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        }
    };

    Sink sink;
    auto* encoder = FLAC__stream_encoder_new();
    // Format settings count only before the stream is initialised; libFLAC refuses them
    // afterwards.
    FLAC__stream_encoder_set_channels (encoder, (uint32_t) signal.size());
    FLAC__stream_encoder_set_bits_per_sample (encoder, (uint32_t) bits);
    FLAC__stream_encoder_set_sample_rate (encoder, 48000);
    FLAC__stream_encoder_set_blocksize (encoder, blockSize);
    const bool ok = FLAC__stream_encoder_init_stream (encoder, Sink::write, Sink::seek, Sink::tell, nullptr, &sink)
                    == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // libFLAC takes planar input as one pointer per channel. The pointers borrow from signal,
    // which must hold at least one channel, all of equal length, since the frame count is read
    // from the first.
    std::vector<const FLAC__int32*> channels;
    for (const auto& channel : signal)
        channels.push_back (channel.data());
    const bool processed = ok && FLAC__stream_encoder_process (encoder, channels.data(), (uint32_t) signal[0].size());
    // Finishing flushes the last, possibly short block and rewrites the stream information, so the
    // sink's bytes are complete only after this call. 10000 frames in blocks of 1152 end in a
    // block of 784.
    const bool finished = FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    // An ASSERT would not compile in a function that returns a value, so a failed encode is
    // recorded here and the caller carries on with whatever was written.
    EXPECT_TRUE (ok && processed && finished);
    return sink.out.getMemoryBlock();
}

std::unique_ptr<FlacReader> openFlac (const juce::MemoryBlock& bytes)
{
    // The stream keeps its own copy of the bytes (the true): callers pass temporaries such as the
    // result of encode, which are gone before the reader is first read.
    return FlacReader::open (std::make_unique<juce::MemoryInputStream> (bytes, true));
}

/** Where each block of a FLAC file starts, in bytes and in frames, as libFLAC's decoder finds them. */
struct Block
{
    juce::int64 byte = 0, frame = 0;
};

std::vector<Block> blocksOf (const juce::File& file)
{
    // The decoder calls write once per block, after consuming it, so the position it then reports
    // is the start of the following block. next carries that position from one call to the
    // following one.
    struct Walk
    {
        FLAC__StreamDecoder* decoder = nullptr;
        std::vector<Block> blocks;
        FLAC__uint64 next = 0;

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const*, void* self)
        {
            auto& walk = *static_cast<Walk*> (self);
            // The start is recorded before next moves on. libFLAC hands over the number of the
            // block's first sample even where the header counts blocks: with 1024 frames a block,
            // block 5 gives 5120.
            walk.blocks.push_back ({ (juce::int64) walk.next, (juce::int64) frame->header.number.sample_number });
            FLAC__stream_decoder_get_decode_position (walk.decoder, &walk.next);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // libFLAC refuses to initialise without an error callback. The files walked here are
        // freshly encoded, so nothing is recorded.
        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
    };

    Walk walk;
    walk.decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_file (walk.decoder, file.getFullPathName().toRawUTF8(), Walk::write, nullptr, Walk::error, &walk);
    // The metadata is read on its own first, so that next holds the first audio block's offset
    // before any block arrives. Without this step block 0 would be listed at byte 0, where the
    // marker is.
    FLAC__stream_decoder_process_until_end_of_metadata (walk.decoder);
    FLAC__stream_decoder_get_decode_position (walk.decoder, &walk.next);
    FLAC__stream_decoder_process_until_end_of_stream (walk.decoder);
    // Deleting the decoder also closes the file, which callers go on to delete.
    FLAC__stream_decoder_delete (walk.decoder);
    return walk.blocks;
}

/** The stream's stated length: the low 36 bits of STREAMINFO bytes 13 to 17, the body starting
    after "fLaC" and the block's four-byte header. */
void stateLength (juce::MemoryBlock& file, juce::uint64 frames)
{
    auto* info = static_cast<juce::uint8*> (file.getData()) + 8;
    // The upper half of byte 13 belongs to the sample depth and is kept; only its lower half is
    // the length's top four bits. For 4294968296 frames that half becomes 1 and the next four
    // bytes 00 00 03 e8.
    info[13] = (juce::uint8) ((info[13] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (juce::uint8) (frames >> (24 - 8 * i));
}

/** The checksums of a FLAC frame: CRC-8 (polynomial 0x07) over its header, CRC-16 (polynomial
    0x8005) over all of it, both from zero. */
int crc (const juce::uint8* bytes, size_t size, int bits, int polynomial)
{
    int value = 0;
    // top is the bit about to leave the register and mask its width: 0x80 and 0xff for CRC-8,
    // 0x8000 and 0xffff for CRC-16.
    const int top = 1 << (bits - 1), mask = (1 << bits) - 1;
    for (size_t i = 0; i < size; ++i)
    {
        // Each byte enters at the register's top end. With CRC-8, a single byte 0x01 is shifted
        // seven times to 0x80; the eighth shift pushes the bit out and leaves the polynomial,
        // 0x07.
        value ^= bytes[i] << (bits - 8);
        for (int b = 0; b < 8; ++b)
            value = ((value & top) != 0 ? (value << 1) ^ polynomial : value << 1) & mask;
    }
    return value;
}

juce::String timeOf (juce::int64 frame, double rate)
{
    // Builds the position as the tool's message prints it, with seconds padded to two digits and
    // three decimals: 75.5 seconds gives 1:15.500.
    const auto seconds = (double) frame / rate;
    const auto minutes = (int) (seconds / 60.0);
    return juce::String::formatted ("%d:%06.3f", minutes, seconds - 60.0 * minutes);
}
} // namespace

TEST (FlacReader, DeliversEveryDepthAndLayoutAsWrittenInOrderAndAfterJumps)
{
    const int frames = 10000;
    const unsigned blockSize = 1152;

    for (const int bits : { 8, 16, 24, 32 })
        for (const int channels : { 1, 2 })
        {
            const auto label = juce::String (bits) + "-bit, " + juce::String (channels) + " ch";
            const auto signal = integerSignal (channels, bits, frames);
            const auto reader = openFlac (encode (signal, bits, blockSize));
            ASSERT_NE (reader, nullptr) << label;
            EXPECT_EQ ((int) reader->bitsPerSample, bits) << label;
            EXPECT_EQ ((int) reader->numChannels, channels) << label;
            EXPECT_EQ (reader->sampleRate, 48000.0) << label;
            EXPECT_FALSE (reader->usesFloatingPointData) << label;
            EXPECT_EQ (reader->lengthInSamples, frames) << label;

            // In order across block boundaries, then backwards, then forwards past whole blocks.
            const std::pair<int, int> reads[] = { { 0, 1000 }, { 1000, 1500 }, { 2500, 7500 }, { 700, 900 }, { 6000, 4000 } };

            // The third read ends exactly at the last frame. The fourth goes back to 700 and
            // crosses the first block boundary at 1152; the fifth jumps from 1600, in block 1, to
            // 6000, in block 5.
            for (const auto& [start, count] : reads)
            {
                juce::AudioBuffer<float> read (channels, count);
                ASSERT_TRUE (reader->read (read.getArrayOfWritePointers(), channels, start, count)) << label;

                int wrong = 0;
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < count; ++i)
                    {
                        // Full scale is 2 to the power bits - 1, so the lowest integer becomes
                        // exactly -1 and the highest stays just under 1.
                        const auto written = (double) signal[(size_t) c][(size_t) (start + i)] / std::ldexp (1.0, bits - 1);
                        // The tolerance covers float rounding. It is wider than one step of loud
                        // 24-bit and 32-bit samples, which is why the integers are compared
                        // exactly further down.
                        wrong += std::abs (read.getSample (c, i) - written) > 1.0e-7 + 1.0e-6 * std::abs (written) ? 1 : 0;
                    }
                EXPECT_EQ (wrong, 0) << label << ", frames " << start << " to " << start + count;
            }

            // The integers themselves, left-justified as JUCE's readers deliver them.
            std::vector<int> left (frames), right (frames);
            int* integers[] = { left.data(), right.data() };
            ASSERT_TRUE (reader->read (integers, channels, 0, frames, false)) << label;
            int wrong = 0;
            // The shift puts the sample's top bit at bit 31 and is done unsigned because the
            // samples can be negative: 16-bit -32768 becomes 0x80000000, and 32-bit samples do not
            // move.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    wrong += integers[c][i] != (int) ((juce::uint32) signal[(size_t) c][(size_t) i] << (32 - bits)) ? 1 : 0;
            EXPECT_EQ (wrong, 0) << label;
            EXPECT_FALSE (reader->damage().has_value()) << label;
        }
}

TEST (FlacReader, ABlockNumberedPastAGapIsRefusedWhereTheGapBegins)
{
    // Blocks of 1024 frames at 48 kHz: each header is the sync code and three bytes of codes, a
    // one-byte block number, its CRC-8; the block ends in the CRC-16 of all of it. Block 5 is
    // renumbered 8, both checksums made right again, so that only the numbering shows the gap.
    const auto signal = integerSignal (1, 16, 20 * 1024);
    auto bytes = encode (signal, 16, 1024);
    const auto written = juce::File::createTempFile (".flac");
    ASSERT_TRUE (written.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto blocks = blocksOf (written);
    written.deleteFile();
    // Checked before blocks 5 and 6 are indexed.
    ASSERT_EQ (blocks.size(), 20u);

    auto* frame = static_cast<juce::uint8*> (bytes.getData()) + blocks[5].byte;
    const auto length = (size_t) (blocks[6].byte - blocks[5].byte);
    // Confirms that the fifth byte really is the block number before it is overwritten.
    ASSERT_EQ (frame[4], 5);
    frame[4] = 8;
    // The header checksum must be mended first, since the CRC-16 covers this byte too.
    frame[5] = (juce::uint8) crc (frame, 5, 8, 0x07);
    // The last two bytes are the stored checksum itself, so they are left out of the sum; it is
    // then written high byte first.
    const auto check = crc (frame, length - 2, 16, 0x8005);
    frame[length - 2] = (juce::uint8) (check >> 8);
    frame[length - 1] = (juce::uint8) check;

    const auto reader = openFlac (bytes);
    ASSERT_NE (reader, nullptr);
    std::vector<int> samples ((size_t) reader->lengthInSamples + 1);
    int* channels[] = { samples.data() };
    EXPECT_FALSE (reader->read (channels, 1, 0, (int) reader->lengthInSamples, false));
    ASSERT_TRUE (reader->damage().has_value());
    // Blocks 0 to 4 hold frames 0 to 5119, and the renumbered one claims to start at 8192. The
    // position reported is the first frame lacking, not the one where audio resumes.
    EXPECT_EQ (reader->damage()->frame, 5 * 1024);
    EXPECT_TRUE (reader->damage()->what.contains ("missing")) << reader->damage()->what;
}

TEST (FlacReader, RefusesWhatIsNoFlacStream)
{
    const auto flac = encode (integerSignal (1, 16, 100), 16, 4096);
    const juce::MemoryBlock cases[] = {
        {},
        juce::MemoryBlock ("fLaC", 4),
        juce::MemoryBlock (flac.getData(), 20),     // the stream information cut short
        juce::MemoryBlock ("RIFF\0\0\0\0WAVEfmt ", 16),
    };

    for (const auto& bytes : cases)
        EXPECT_EQ (openFlac (bytes), nullptr) << bytes.getSize() << " bytes";
}

TEST_F (RenderTool, DamagedFlacBlocksAreRefusedWithTheirPositionAndLeaveNothing)
{
    const double rate = 48000.0;
    const auto written = folder.getChildFile ("written.flac");
    writeFile (written, noise (2, rate, 6.0, 0.5f, 21), rate, 16);
    const auto blocks = blocksOf (written);
    // Ensures that the middle block has a successor, whose start gives the block's length, and
    // sound audio on both sides.
    ASSERT_GT (blocks.size(), 10u);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (written.loadFileAsData (bytes));
    // The sound file has to go, because each case ends by checking that the damaged input is all
    // the folder holds.
    ASSERT_TRUE (written.deleteFile());

    const auto& damaged = blocks[blocks.size() / 2];
    const auto length = blocks[blocks.size() / 2 + 1].byte - damaged.byte;

    struct Case
    {
        const char* what;
        juce::int64 from, count;
    };

    // The first case leaves no recognisable header where the block starts; the second leaves the
    // header intact, so only the block's contents and checksum can give it away. Both must be
    // reported at the block's first frame.
    const Case cases[] = {
        { "sync code of a block's header destroyed", damaged.byte, 2 },
        { "bytes inside a block's audio flipped", damaged.byte + length / 2, 8 },
    };

    for (const auto& c : cases)
    {
        auto file = bytes;
        // Inverting every bit guarantees that each byte in the range changes, whatever it held.
        for (auto i = c.from; i < c.from + c.count; ++i)
            static_cast<juce::uint8*> (file.getData())[i] ^= (juce::uint8) 0xff;

        const auto in = folder.getChildFile ("damaged.flac");
        const auto out = folder.getChildFile ("out.wav");
        ASSERT_TRUE (in.replaceWithData (file.getData(), file.getSize()));

        const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--bits", "24" });
        EXPECT_EQ (run.exitCode, 1) << c.what << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("cannot read damaged.flac: the FLAC audio is damaged at frame "
                                          + juce::String (damaged.frame) + " (" + timeOf (damaged.frame, rate) + ")"))
            << c.what << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("velt-render refuses")) << c.what << ": " << run.output;
        // Once the trailing line end is trimmed, the whole refusal must be a single line.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << run.output;

        // Neither the output nor its temporary file is left.
        const auto left = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        ASSERT_EQ (left.size(), 1) << c.what;
        EXPECT_EQ (left[0], in) << c.what;
    }
}

TEST_F (RenderTool, SoundFlacFilesRenderSampleForSampleInPlace)
{
    // Noise well under the ceiling: the limiter leaves every sample within a few thousandths of
    // its input (a shift by even one sample would move most of them by tenths).
    const double rate = 48000.0;
    const auto in = folder.getChildFile ("sound.flac");
    const auto out = folder.getChildFile ("out.wav");
    const auto audio = noise (2, rate, 6.0, 0.25f, 22);
    writeFile (in, audio, rate, 16);

    const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--gain", "0", "--ceiling", "-0.1",
                               "--bits", "24", "--dither", "none" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("warning")) << run.output;

    // The reference is the FLAC file read back, not the generated noise, so rounding to 16 bits
    // does not count as a difference.
    const auto input = readFile (in);
    const auto output = readFile (out);
    // The loop below indexes the output by the input's length, so a mismatch has to end the test
    // here.
    ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());

    int misplaced = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.audio.getNumSamples(); ++i)
            misplaced += std::abs (output.audio.getSample (c, i) - input.audio.getSample (c, i)) > 0.01f ? 1 : 0;
    EXPECT_EQ (misplaced, 0);
}

TEST_F (RenderTool, FlacLengthsAreTakenInFullAndCheckedAgainstTheAudio)
{
    // Six seconds at 48000 Hz.
    const int held = 288000;
    const auto written = folder.getChildFile ("written.flac");
    writeFile (written, noise (2, 48000.0, 6.0, 0.5f, 23), 48000.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (written.loadFileAsData (bytes));
    ASSERT_TRUE (written.deleteFile());

    struct Case
    {
        juce::uint64 stated;
        const char* warning;    ///< nothing: no warning
    };

    // The first count needs more than 32 bits: a reader that dropped the upper ones would see 1000
    // and give the second case's warning. A count of 0, which FLAC reserves for an unknown length,
    // is expected to warn like any other count that is too small.
    const Case cases[] = {
        { (1ull << 32) + 1000, "warning: the header of counted.flac promises 4294968296 frames, the file holds 288000; rendering those" },
        { 1000, "warning: the header of counted.flac counts 1000 frames, the file holds 288000; rendering all 288000" },
        { 0, "warning: the header of counted.flac counts 0 frames, the file holds 288000; rendering all 288000" },
        { (juce::uint64) held, nullptr },
    };

    for (const auto& c : cases)
    {
        auto file = bytes;
        stateLength (file, c.stated);
        const auto in = folder.getChildFile ("counted.flac");
        const auto out = folder.getChildFile ("out.wav");
        ASSERT_TRUE (in.replaceWithData (file.getData(), file.getSize()));

        // out.wav is not deleted between cases, so from the second one on the output already
        // exists.
        const auto run = render ({ in.getFullPathName(), out.getFullPathName(), "--force" });
        // A wrong count is only warned about and the render succeeds, unlike damaged audio, which
        // ends with exit code 1.
        ASSERT_EQ (run.exitCode, 0) << c.stated << ": " << run.output;
        if (c.warning != nullptr)
            EXPECT_TRUE (run.output.contains (c.warning)) << c.stated << ": " << run.output;
        else
            EXPECT_FALSE (run.output.contains ("warning")) << c.stated << ": " << run.output;

        const auto output = readFile (out);
        EXPECT_EQ (output.audio.getNumSamples(), held) << c.stated;
        ASSERT_GT (output.audio.getNumSamples(), 256) << c.stated;
        // The frame count alone would also accept audio cut short and padded to length, so the
        // last 256 frames must still carry signal. The check above keeps the start of that range
        // from being negative.
        EXPECT_GT (output.audio.getMagnitude (output.audio.getNumSamples() - 256, 256), 0.1f) << c.stated << ": the output ends in silence";
    }
}
