/*
 * Opens an audio file for the renderer and settles how many frames it holds. `open` first reads a
 * WAV or AIFF header through `readHeader`, so that it can say what is wrong before a codec turns
 * the file down, then hands the same buffered stream to FlacReader or to JUCE's formats. The
 * reader's properties fill the InputFile, and its frame count is compared with the bytes after the
 * sample chunk or with FlacReader's own count. A file that cannot be rendered ends in a
 * RenderError; a differing count only sets `warning`.
 */
#include "InputFile.h"

#include "FlacReader.h"
#include "Renderer.h"

#include <cmath>

#include <sys/stat.h>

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
    // The sign and exponent come first, then the 64-bit mantissa, so the two reads must stay in
    // this order.
    const int exponentAndSign = (juce::uint16) stream.readShortBigEndian();
    const auto mantissa = (juce::uint64) stream.readInt64BigEndian();
    // The exponent is biased by 16383, and the mantissa is taken as a whole number with 63 bits
    // below its leading one. For 44100 Hz the stored exponent is 16398, which gives -48, and the
    // mantissa is 0xAC44 shifted left by 48, so the result is 0xAC44 = 44100.
    const int exponent = (exponentAndSign & 0x7fff) - 16383 - 63;
    const double value = std::ldexp ((double) mantissa, exponent);
    return (exponentAndSign & 0x8000) != 0 ? -value : value;
}

/** A position as the frame and the time from the start: "123456 (0:02.572)". */
juce::String positionText (juce::int64 frame, double sampleRate)
{
    // Rounding to whole milliseconds before the split lets them carry: 59.9996 s becomes 1:00.000.
    // A rate that is not positive gives a time of zero.
    const auto millis = sampleRate > 0.0 ? (juce::int64) std::llround ((double) frame * 1000.0 / sampleRate) : 0;
    const auto seconds = millis / 1000, hours = seconds / 3600, minutes = seconds / 60 % 60;
    const auto clock = hours > 0 ? juce::String::formatted ("%d:%02d:%02d.%03d", (int) hours, (int) minutes, (int) (seconds % 60), (int) (millis % 1000))
                                 : juce::String::formatted ("%d:%02d.%03d", (int) minutes, (int) (seconds % 60), (int) (millis % 1000));
    return juce::String (frame) + " (" + clock + ")";
}

// Shared by `open` and `readFailure`, so damage reads the same whether it is met while counting or
// while rendering.
juce::String damageLine (const juce::String& name, const FlacReader::Damage& damage, double sampleRate)
{
    return "cannot read " + name + ": the FLAC audio is damaged at frame " + positionText (damage.frame, sampleRate) + ": "
           + damage.what + "; velt-render refuses it rather than deliver a gap or a shift";
}

/** WAV, AIFF and whatever else JUCE reads, FLAC excepted: FLAC is FlacReader's. */
void registerFormats (juce::AudioFormatManager& formats)
{
    // The manager takes ownership of each format; `true` makes WAV its default.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
#if JUCE_USE_OGGVORBIS
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
#endif
}
} // namespace

// Walks the chunks up to the first sample chunk; a field whose chunk did not come before that
// keeps its -1. AIFF samples start after the two 4-byte fields that open their chunk, plus the
// offset held in the first. The stream is left wherever the search ended.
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

        // Going through uint32 keeps sizes of 2 GiB and more positive: 0xFFFFFFFF becomes
        // 4294967295, not -1. So `position` grows with every chunk and the walk cannot turn back.
        const auto size = (juce::int64) (juce::uint32) (wav ? stream.readInt() : stream.readIntBigEndian());
        const auto body = position + 8;

        if (wav && isTag (id, "fmt "))
        {
            // Skips the format code, which comes before the channel count.
            stream.readShort();
            header.channels = (juce::uint16) stream.readShort();
            header.sampleRate = (double) (juce::uint32) stream.readInt();
        }
        else if (aiff && isTag (id, "COMM"))
        {
            // The frame count and the sample size are read only to step over them to the rate.
            header.channels = (juce::uint16) stream.readShortBigEndian();
            stream.readIntBigEndian();
            stream.readShortBigEndian();
            header.sampleRate = readExtended (stream);
        }
        else if (wav && isTag (id, "data"))
            header.dataStart = body;
        else if (aiff && isTag (id, "SSND"))
            header.dataStart = body + 8 + (juce::int64) (juce::uint32) stream.readIntBigEndian();

        // Chunks are padded to an even length: one of 5 bytes at 12 has its body at 20 and the
        // next chunk at 26.
        position = body + size + (size & 1);
    }

    return header;
}

InputFile InputFile::open (const juce::File& file)
{
    const auto name = file.getFileName();

    if (! file.existsAsFile())
        throw RenderError ("cannot read " + file.getFullPathName() + ": no such file");

    // A named pipe or a device cannot be read twice and sought in, as the codecs do; a pipe that
    // nobody writes would keep the run waiting in open(), where no stop signal reaches it.
    if (struct stat info {}; ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        throw RenderError ("cannot read " + file.getFullPathName() + ": not a regular file");

    auto fileStream = file.createInputStream();
    if (fileStream == nullptr)
        throw RenderError ("cannot read " + file.getFullPathName() + ": " + "permission denied or not a file");

    // The buffer holds 256 KiB and, through `true`, owns the file stream released to it.
    auto stream = std::make_unique<juce::BufferedInputStream> (fileStream.release(), 1 << 18, true);
    const auto header = readHeader (*stream);

    // The codecs refuse such headers without saying why; say it here.
    if (header && header->channels == 0)
        throw RenderError ("cannot read " + name + ": its header declares no channels");

    // Rates too large for a whole number, and NaN, are printed as they are instead of being
    // rounded to an integer.
    const auto hertz = [] (double rate)
    { return std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate); };

    const auto checkRate = [&] (double rate)
    {
        // Written as a negation so that NaN, which fails both comparisons, is refused too.
        if (! (rate >= lowestRate && rate <= highestRate))
            throw RenderError ("cannot read " + name + ": its header declares a sample rate of " + hertz (rate)
                               + " Hz; velt-render takes " + hertz (lowestRate) + " to " + hertz (highestRate) + " Hz");
    };

    // A rate of -1 means that none was found; the check on the reader below still applies.
    if (header && header->sampleRate >= 0.0)
        checkRate (header->sampleRate);

    InputFile input;
    input.name = name;

    if (FlacReader::looksLikeFlac (*stream))
    {
        auto flac = FlacReader::open (std::move (stream));
        if (flac == nullptr)
            throw RenderError ("cannot read " + name + ": its FLAC stream information is missing or damaged");
        // Taken before the move, which leaves the local pointer null. `reader` owns the object,
        // and the raw pointer stays good when the InputFile itself is moved.
        input.flac = flac.get();
        input.reader = std::move (flac);
    }
    else
    {
        juce::AudioFormatManager formats;
        registerFormats (formats);
        // `readHeader` has moved the stream, and JUCE's formats look for their header where it
        // stands.
        stream->setPosition (0);
        input.reader.reset (formats.createReaderFor (std::move (stream)));
    }

    if (input.reader == nullptr)
        throw RenderError ("cannot read " + name + ": not a WAV, AIFF or FLAC file");

    auto& reader = *input.reader;

    if (reader.numChannels < 1 || reader.numChannels > 2)
        throw RenderError (name + " has " + juce::String (reader.numChannels)
                           + " channels; velt-render takes mono or stereo files");

    // Covers FLAC, Ogg Vorbis and headers in which no rate was found.
    checkRate (reader.sampleRate);

    input.sampleRate = reader.sampleRate;
    input.channels = (int) reader.numChannels;
    input.bitsPerSample = (int) reader.bitsPerSample;
    input.isFloat = reader.usesFloatingPointData;
    input.frames = std::max ((juce::int64) 0, reader.lengthInSamples);

    // A recorder that stopped without finishing its file leaves a header that promises more
    // samples than follow it: render what is there.
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;

    // Starts out equal, so a format whose sample start is unknown gets no warning.
    auto held = input.frames;

    // Stereo at 16 bits takes 4 bytes a frame, so 1000044 bytes with samples from 44 hold 250000
    // frames; a partial last frame is dropped. Chunks after the samples count as well, so only a
    // result below the header's count is acted on.
    if (header && header->dataStart >= 0 && bytesPerFrame > 0)
        held = std::max ((juce::int64) 0, file.getSize() - header->dataStart) / bytesPerFrame;

    if (input.flac != nullptr)
    {
        // FLAC states its length in 36 bits, or 0 for unknown, and nothing stops a damaged or
        // careless header from stating less than the blocks hold: those are all rendered.
        input.frames = input.flac->declaredLength();
        held = input.flac->lengthInSamples;

        if (const auto& damage = input.flac->damage())
            throw RenderError (damageLine (name, *damage, input.sampleRate));

        if (held > input.frames)
        {
            input.warning = "warning: the header of " + name + " counts " + juce::String (input.frames)
                            + " frames, the file holds " + juce::String (held) + "; rendering all " + juce::String (held);
            // Makes both counts equal, so the shortfall check below does not apply.
            input.frames = held;
        }
    }

    if (held < input.frames)
    {
        input.warning = "warning: the header of " + name + " promises " + juce::String (input.frames)
                        + " frames, the file holds " + juce::String (held) + "; rendering those";
        input.frames = held;
    }

    return input;
}

// Meant for after a failed read, when FlacReader has recorded any damage it met; without such a
// record the line is a general one.
juce::String InputFile::readFailure() const
{
    if (flac != nullptr && flac->damage())
        return damageLine (name, *flac->damage(), sampleRate);
    return "cannot read the samples of " + name;
}

} // namespace velt::render
