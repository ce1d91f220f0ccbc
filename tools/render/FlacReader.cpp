/*
 * Reads FLAC through libFLAC as a JUCE reader, decoding in order from the start and stopping at
 * the first fault in the stream. open() sets up the decoder, reads the stream information with
 * start() and settles the length with countFrames(); readSamples() then copies from the one block
 * held in memory and calls decodeNextBlock() or rewind() to reach others. libFLAC answers through
 * Callbacks, whose write step hands blocks to accept(), where they are checked for gaps and
 * stored. Once firstDamage is set, no more samples are delivered.
 */
#include "FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace velt::render
{

namespace
{
juce::String describe (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "a block is lost, unreadable bytes stand where it should begin";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a block's header is damaged";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a block fails its checksum";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "a block cannot be decoded";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: return "the stream's information is damaged";
        default: break;
    }
    return "libFLAC reports an unknown error";
}

/** libFLAC hands the largest read it can take; the stream reads an int's worth at a time. */
constexpr size_t largestRead = 1 << 20;
} // namespace

/** libFLAC's C callbacks, each with the reader as its client data. */
struct FlacReader::Callbacks
{
    static FlacReader& of (void* self) { return *static_cast<FlacReader*> (self); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& input = *of (self).input;
        // The size asked for may exceed what an int holds, so it is capped before the cast; a
        // short read is fine, since libFLAC asks again.
        const auto wanted = (int) std::min (*bytes, largestRead);
        const auto got = wanted > 0 ? input.read (buffer, wanted) : 0;
        *bytes = (size_t) std::max (0, got);

        if (got > 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return wanted > 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        auto& input = *of (self).input;
        const auto total = input.getTotalLength();
        if (total >= 0 && offset > (FLAC__uint64) total)
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        return input.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                         : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        const auto position = of (self).input->getPosition();
        if (position < 0)
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *offset = (FLAC__uint64) position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        const auto total = of (self).input->getTotalLength();
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* self)
    {
        return of (self).input->isExhausted() ? 1 : 0;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* self)
    {
        auto& reader = of (self);
        reader.accept (*frame, reinterpret_cast<const int* const*> (buffer));
        return reader.firstDamage ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& reader = of (self);
        const auto& info = block->data.stream_info;
        reader.sampleRate = (double) info.sample_rate;
        reader.numChannels = info.channels;
        reader.bitsPerSample = info.bits_per_sample;
        reader.usesFloatingPointData = false;
        // FLAC states 0 here when the length was not known to the encoder; countFrames() then
        // counts by decoding.
        reader.declared = (juce::int64) info.total_samples;
        reader.fixedBlockSize = info.min_blocksize == info.max_blocksize ? (juce::int64) info.max_blocksize : 0;
        reader.gotInfo = true;
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& reader = of (self);
        // A seek can land in the middle of a block, so errors met then say nothing about the file.
        // While reading, the first error waits until accept() sees the next block and can place
        // it.
        if (reader.mode == Mode::reading && ! reader.pendingError)
            reader.pendingError = describe (status);
    }
};

FlacReader::FlacReader (std::unique_ptr<juce::InputStream> stream)
    : juce::AudioFormatReader (stream.release(), "FLAC file"), decoder (FLAC__stream_decoder_new(), FLAC__stream_decoder_delete)
{
}

// Members are destroyed before the base class, so the decoder is deleted while the stream that the
// base class owns still exists.
FlacReader::~FlacReader() = default;

bool FlacReader::looksLikeFlac (juce::InputStream& stream)
{
    const auto at = [&stream] (juce::int64 position)
    {
        char marker[4] {};
        return stream.setPosition (position) && stream.read (marker, 4) == 4 && std::memcmp (marker, "fLaC", 4) == 0;
    };

    bool flac = at (0);

    // An ID3v2 tag in front: ten bytes of header, its size in four bytes of seven bits each.
    juce::uint8 tag[10] {};
    if (! flac && stream.setPosition (0) && stream.read (tag, 10) == 10 && std::memcmp (tag, "ID3", 3) == 0)
    {
        // The stored size counts neither the header nor the footer of ten bytes that flag 0x10
        // announces. Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so without a footer the marker
        // is looked for at 267.
        juce::int64 size = 10 + ((tag[5] & 0x10) != 0 ? 10 : 0);
        for (int i = 6; i < 10; ++i)
            size += (juce::int64) (tag[i] & 0x7f) << (7 * (9 - i));
        flac = at (size);
    }

    stream.setPosition (0);
    return flac;
}

std::unique_ptr<FlacReader> FlacReader::open (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return nullptr;

    std::unique_ptr<FlacReader> reader (new FlacReader (std::move (stream)));
    auto* decoder = reader->decoder.get();

    if (decoder == nullptr)
        return nullptr;

    // Only the stream information is wanted: the other blocks are skipped unparsed.
    FLAC__stream_decoder_set_metadata_ignore_all (decoder);
    FLAC__stream_decoder_set_metadata_respond (decoder, FLAC__METADATA_TYPE_STREAMINFO);

    // libFLAC keeps the bare pointer to the reader as client data, so the reader must stay at this
    // address; moving the unique_ptr does not move it.
    if (FLAC__stream_decoder_init_stream (decoder, Callbacks::read, Callbacks::seek, Callbacks::tell, Callbacks::length,
                                          Callbacks::eof, Callbacks::write, Callbacks::metadata, Callbacks::error,
                                          reader.get())
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return nullptr;

    if (! reader->start() || reader->numChannels < 1 || reader->bitsPerSample < 4 || reader->bitsPerSample > 32
        || reader->sampleRate <= 0.0)
        return nullptr;

    reader->lengthInSamples = reader->declared;
    // Damage found while counting does not fail the open: the reader comes back with firstDamage
    // set, and readSamples() then returns false for frames within the length.
    reader->countFrames();
    return reader;
}

bool FlacReader::start()
{
    block.clear();
    blockStart = 0;
    blockFrames = 0;
    delivered = 0;
    pendingError.reset();

    const bool ok = FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) && gotInfo;

    // What libFLAC said of the metadata is not about the audio.
    pendingError.reset();
    return ok;
}

bool FlacReader::rewind()
{
    // The reset takes the decoder back to before the metadata, also after a failed seek. start()
    // must follow, so that the next step meets audio.
    return FLAC__stream_decoder_reset (decoder.get()) && start();
}

juce::int64 FlacReader::positionOf (const FLAC__Frame& frame) const
{
    // Either way the result is a frame: block number 3 at a fixed size of 4096 starts at frame
    // 12288. With varying sizes a block number gives -1, which accept() turns down as out of
    // place.
    if (frame.header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
        return (juce::int64) frame.header.number.sample_number;

    // A stream of fixed blocks may number its blocks instead of their frames.
    return fixedBlockSize > 0 ? (juce::int64) frame.header.number.frame_number * fixedBlockSize : -1;
}

void FlacReader::noteDamage (juce::int64 frame, const juce::String& what)
{
    if (! firstDamage)
        firstDamage = Damage { frame, what };
}

void FlacReader::accept (const FLAC__Frame& frame, const int* const* samples)
{
    const bool secondInOneStep = blockArrived;
    blockArrived = true;

    if (mode == Mode::seeking || firstDamage)
        return;

    // One step of libFLAC decodes one block; two mean that the first was silence it made up for
    // blocks it could not find.
    if (secondInOneStep)
    {
        // If the audio was sound up to frame 4096, the made-up block was stored as 4096 to 8191
        // and delivered has moved on to 8192, so the hole is placed at blockStart.
        noteDamage (blockStart, "a block is missing");
        return;
    }

    // libFLAC complained before this block: the block after a lost one, or the stand-in it makes
    // for a damaged one. Either way the audio has a hole here.
    if (pendingError)
    {
        noteDamage (delivered, *pendingError);
        return;
    }

    const auto position = positionOf (frame);
    const auto frames = (int) frame.header.blocksize;

    // delivered is the frame that must come next. At 8192, a block that says 12288 means 4096
    // frames are missing, and one that says 4096 is out of place.
    if (position != delivered)
    {
        if (position > delivered)
            noteDamage (delivered, juce::String (position - delivered) + " frames are missing");
        else
            noteDamage (delivered, "a block is out of place");
        return;
    }

    if (frame.header.channels != numChannels || frame.header.bits_per_sample != bitsPerSample || frames < 1)
    {
        noteDamage (delivered, "a block does not match the stream's channels or sample size");
        return;
    }

    // Samples go to the top of the 32 bits, as JUCE's integer readers deliver them: at 16 bits the
    // shift is 16 and 1 becomes 65536. The unsigned cast keeps the shift defined for negative
    // samples.
    const auto shift = 32 - (int) bitsPerSample;
    block.resize (numChannels);

    for (size_t c = 0; c < block.size(); ++c)
    {
        auto& channel = block[c];
        channel.resize ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            channel[(size_t) i] = (int) ((juce::uint32) samples[c][i] << shift);
    }

    blockStart = delivered;
    blockFrames = frames;
    delivered += frames;
}

// Returns true only when a new block is stored. False means the end, a decoder failure or damage;
// callers tell damage apart by firstDamage.
bool FlacReader::decodeNextBlock()
{
    blockArrived = false;

    // Each step reads on through the stream, so this ends at its end at the latest.
    while (! blockArrived && ! firstDamage)
    {
        // libFLAC reports success for a step at the end of the stream too, so without this check
        // the loop would not end there.
        const auto state = FLAC__stream_decoder_get_state (decoder.get());
        if (state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != FLAC__STREAM_DECODER_READ_FRAME)
            return false;
        if (! FLAC__stream_decoder_process_single (decoder.get()))
            return false;
    }

    return ! firstDamage;
}

void FlacReader::countFrames()
{
    bool confirmed = false;

    if (declared > 0 && ! firstDamage)
    {
        // A seek to the last stated frame finds it in a sound file; no block may follow it.
        mode = Mode::seeking;
        // The seek delivers the block that holds the wanted frame through the write callback, so
        // blockArrived tells whether it was found. With 10000 frames stated, the seek goes to
        // 9999.
        blockArrived = false;

        if (FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) (declared - 1)) && blockArrived)
        {
            blockArrived = false;
            while (! blockArrived)
            {
                const auto state = FLAC__stream_decoder_get_state (decoder.get());
                if ((state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != FLAC__STREAM_DECODER_READ_FRAME)
                    || ! FLAC__stream_decoder_process_single (decoder.get()))
                    break;
            }
            // Running out without another block confirms the stated length. The audio in between
            // has not been checked, so damage there shows up only in readSamples().
            confirmed = ! blockArrived;
        }

        // Must come before the real decoding: in seeking mode accept() drops the blocks it is
        // given.
        mode = Mode::reading;
    }

    if (! firstDamage && ! rewind())
        noteDamage (0, "the stream cannot be read again from its start");

    if (confirmed)
    {
        lengthInSamples = declared;
        return;
    }

    // The stated length is absent or unconfirmed, so the whole stream is decoded once, up to its
    // end or the first damage, and delivered gives the length.
    while (decodeNextBlock())
    {
    }

    lengthInSamples = delivered;

    if (! firstDamage && ! rewind())
        noteDamage (0, "the stream cannot be read again from its start");
}

bool FlacReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples)
{
    const auto clearFrom = [&] (int offset, int count)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr && count > 0)
                std::memset (destChannels[c] + offset, 0, sizeof (int) * (size_t) count);
    };

    // Beyond the end there is silence, as with JUCE's readers.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::max (0, numSamples),
                                               lengthInSamples - startSampleInFile);
    // With a length of 10000, a request for 256 frames at 9900 has 100 available and 156 cleared.
    clearFrom (startOffsetInDestBuffer + available, numSamples - available);

    auto position = startSampleInFile;
    int offset = startOffsetInDestBuffer;
    int remaining = available;
    bool rewound = false;

    while (remaining > 0)
    {
        if (firstDamage)
            break;

        // With frames 4096 to 8191 in the block, a request for 4000 at 5000 copies 3192 from index
        // 904 and goes round again for the other 808.
        if (position >= blockStart && position < blockStart + blockFrames)
        {
            const auto from = (size_t) (position - blockStart);
            const int count = (int) std::min ((juce::int64) remaining, blockStart + blockFrames - position);

            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                {
                    if ((size_t) c < block.size())
                        std::memcpy (destChannels[c] + offset, block[(size_t) c].data() + from, sizeof (int) * (size_t) count);
                    else
                        std::memset (destChannels[c] + offset, 0, sizeof (int) * (size_t) count);
                }

            position += count;
            offset += count;
            remaining -= count;
        }
        else if (position < blockStart)
        {
            // Blocks follow one another without gaps, so one rewind reaches any frame.
            if (rewound)
                noteDamage (position, "the stream does not deliver this frame again");
            else if (! rewind())
                noteDamage (0, "the stream cannot be read again from its start");
            // start() sets blockStart to 0, so after a rewind the search runs forward only; the
            // flag keeps a second one from looping.
            rewound = true;
        }
        else if (! decodeNextBlock() && ! firstDamage)
        {
            // Without this the loop would go round forever, since no further block can bring the
            // position closer.
            noteDamage (delivered, "the audio ends here, before the length found when the file was opened");
        }
    }

    clearFrom (offset, remaining);
    return remaining == 0;
}

} // namespace velt::render
