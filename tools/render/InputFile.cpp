#include "InputFile.h"

#include "Renderer.h"

#include <FLAC/stream_decoder.h>

#include <cmath>

namespace velt::render
{

namespace
{
bool isTag (const char* bytes, const char* tag)
{
    return std::memcmp (bytes, tag, 4) == 0;
}

/** Chunks searched for the format and the samples: bounded, so that a damaged file ends the search. */
constexpr int maxChunks = 4096;

/** AIFF keeps its sample rate as an 80-bit IEEE extended number. */
double readExtended (juce::InputStream& stream)
{
    const int exponentAndSign = (juce::uint16) stream.readShortBigEndian();
    const auto mantissa = (juce::uint64) stream.readInt64BigEndian();
    const int exponent = (exponentAndSign & 0x7fff) - 16383 - 63;
    const double value = std::ldexp ((double) mantissa, exponent);
    return (exponentAndSign & 0x8000) != 0 ? -value : value;
}

/** Frames a FLAC file really holds. JUCE's reader takes the count that the stream's header states
    and pads whatever the data lacks with silence, so a truncated file or a damaged count would be
    rendered as hours of nothing. One seek to the last promised frame confirms a sound file; only
    when that fails is the file decoded once, to count what is there: work bounded by its size. */
juce::int64 flacFramesHeld (const juce::File& file, juce::int64 promised)
{
    struct Counting
    {
        juce::int64 frames = 0;

        static FLAC__StreamDecoderWriteStatus frame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                    const FLAC__int32* const*, void* self)
        {
            static_cast<Counting*> (self)->frames += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
    };

    const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                        FLAC__stream_decoder_delete);
    Counting counting;

    if (decoder == nullptr || promised <= 0
        || FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), Counting::frame, nullptr,
                                           Counting::error, &counting)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return promised;

    if (FLAC__stream_decoder_process_until_end_of_metadata (decoder.get())
        && FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) (promised - 1)))
        return promised;

    if (! FLAC__stream_decoder_reset (decoder.get()))
        return 0;

    counting.frames = 0;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    return std::min (counting.frames, promised);
}
} // namespace

std::optional<InputFile::Header> InputFile::readHeader (juce::InputStream& stream)
{
    char form[12] {};
    if (! stream.setPosition (0) || stream.read (form, 12) != 12)
        return std::nullopt;

    const bool wav = (isTag (form, "RIFF") || isTag (form, "RF64") || isTag (form, "BW64")) && isTag (form + 8, "WAVE");
    const bool aiff = isTag (form, "FORM") && (isTag (form + 8, "AIFF") || isTag (form + 8, "AIFC"));

    if (! wav && ! aiff)
        return std::nullopt;

    Header header;
    const auto total = stream.getTotalLength();
    juce::int64 position = 12;

    for (int chunk = 0; chunk < maxChunks && position + 8 <= total && header.dataStart < 0; ++chunk)
    {
        char id[4] {};
        if (! stream.setPosition (position) || stream.read (id, 4) != 4)
            break;

        const auto size = (juce::int64) (juce::uint32) (wav ? stream.readInt() : stream.readIntBigEndian());
        const auto body = position + 8;

        if (wav && isTag (id, "fmt "))
        {
            stream.readShort();
            header.channels = (juce::uint16) stream.readShort();
            header.sampleRate = (double) (juce::uint32) stream.readInt();
        }
        else if (aiff && isTag (id, "COMM"))
        {
            header.channels = (juce::uint16) stream.readShortBigEndian();
            stream.readIntBigEndian();
            stream.readShortBigEndian();
            header.sampleRate = readExtended (stream);
        }
        else if (wav && isTag (id, "data"))
            header.dataStart = body;
        else if (aiff && isTag (id, "SSND"))
            header.dataStart = body + 8 + (juce::int64) (juce::uint32) stream.readIntBigEndian();

        position = body + size + (size & 1);
    }

    return header;
}

InputFile InputFile::open (const juce::File& file)
{
    const auto name = file.getFileName();

    if (! file.existsAsFile())
        throw RenderError ("cannot read " + file.getFullPathName() + ": no such file");

    auto fileStream = file.createInputStream();
    if (fileStream == nullptr)
        throw RenderError ("cannot read " + file.getFullPathName() + ": " + "permission denied or not a file");

    auto stream = std::make_unique<juce::BufferedInputStream> (fileStream.release(), 1 << 18, true);
    const auto header = readHeader (*stream);

    // The codecs refuse such headers without saying why; say it here.
    if (header && header->channels == 0)
        throw RenderError ("cannot read " + name + ": its header declares no channels");

    const auto hertz = [] (double rate)
    { return std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate); };

    const auto checkRate = [&] (double rate)
    {
        if (! (rate >= lowestRate && rate <= highestRate))
            throw RenderError ("cannot read " + name + ": its header declares a sample rate of " + hertz (rate)
                               + " Hz; velt-render takes " + hertz (lowestRate) + " to " + hertz (highestRate) + " Hz");
    };

    if (header && header->sampleRate >= 0.0)
        checkRate (header->sampleRate);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    stream->setPosition (0);

    InputFile input;
    input.reader.reset (formats.createReaderFor (std::move (stream)));

    if (input.reader == nullptr)
        throw RenderError ("cannot read " + name + ": not a WAV, AIFF or FLAC file");

    auto& reader = *input.reader;

    if (reader.numChannels < 1 || reader.numChannels > 2)
        throw RenderError (name + " has " + juce::String (reader.numChannels)
                           + " channels; velt-render takes mono or stereo files");

    checkRate (reader.sampleRate);

    input.sampleRate = reader.sampleRate;
    input.channels = (int) reader.numChannels;
    input.bitsPerSample = (int) reader.bitsPerSample;
    input.isFloat = reader.usesFloatingPointData;
    input.frames = std::max ((juce::int64) 0, reader.lengthInSamples);

    // A recorder that stopped without finishing its file leaves a header that promises more
    // samples than follow it: render what is there.
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;

    auto held = input.frames;

    if (header && header->dataStart >= 0 && bytesPerFrame > 0)
        held = std::max ((juce::int64) 0, file.getSize() - header->dataStart) / bytesPerFrame;
    else if (reader.getFormatName() == "FLAC file")
        held = flacFramesHeld (file, input.frames);

    if (held < input.frames)
    {
        input.warning = "warning: the header of " + name + " promises " + juce::String (input.frames)
                        + " frames, the file holds " + juce::String (held) + "; rendering those";
        input.frames = held;
    }

    return input;
}

} // namespace velt::render
