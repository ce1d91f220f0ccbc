#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <memory>
#include <optional>
#include <vector>

namespace velt::render
{

/** FLAC read through the system's libFLAC, block by block, with every block's position checked.

    A damaged block makes libFLAC lose sync and skip it (or replace it with silence); a reader that
    joins the blocks on as they come would deliver the rest of the file early, or with a gap spliced
    in, without a word. This one compares each block's sample number with the samples delivered so
    far and stops at the first damage, which `damage()` then describes; `readSamples` returns false
    from there on.

    Samples are delivered as JUCE's integer readers deliver them: left-justified in 32 bits, so
    JUCE's conversion to float divides by 2^(bits - 1). Memory holds one decoded block (at most
    65535 frames per channel). Reads in order cost nothing extra; a read that jumps backwards decodes
    again from the start of the stream, one that jumps forwards decodes the frames in between. */
class FlacReader final : public juce::AudioFormatReader
{
public:
    /** Where the audio is damaged and how. */
    struct Damage
    {
        juce::int64 frame = 0;      ///< the first frame of the damaged block
        juce::String what;
    };

    ~FlacReader() override;

    /** Reads the stream information and finds how many frames the stream really holds, which
        becomes `lengthInSamples`: a stream whose stated length is confirmed by a seek to its last
        frame, with no block after it, costs that seek; any other is decoded once, to count (work
        bounded by its size), and a count that meets damaged audio stops there and records it.
        Nothing when `stream` holds no FLAC stream that libFLAC can start on. Takes ownership of
        `stream` either way. */
    static std::unique_ptr<FlacReader> open (std::unique_ptr<juce::InputStream> stream);

    /** True when the stream begins as a FLAC file does ("fLaC", possibly after an ID3v2 tag). */
    static bool looksLikeFlac (juce::InputStream& stream);

    /** The length the stream information states; 0 means it is not stated. */
    juce::int64 declaredLength() const { return declared; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The first damage met so far, if any. */
    const std::optional<Damage>& damage() const { return firstDamage; }

private:
    explicit FlacReader (std::unique_ptr<juce::InputStream> stream);

    struct Callbacks;

    void countFrames();
    bool start();
    bool rewind();
    bool decodeNextBlock();
    juce::int64 positionOf (const FLAC__Frame& frame) const;
    void accept (const FLAC__Frame& frame, const int* const* samples);
    void noteDamage (juce::int64 frame, const juce::String& what);

    std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder;
    juce::int64 declared = 0;
    juce::int64 fixedBlockSize = 0;         ///< 0 when the blocks vary in size
    bool gotInfo = false;

    /** Reading checks and keeps each block; seeking only notes that one arrived. */
    enum class Mode { reading, seeking } mode = Mode::reading;

    std::vector<std::vector<int>> block;    ///< the current block, left-justified
    juce::int64 blockStart = 0;             ///< its first frame
    int blockFrames = 0;
    juce::int64 delivered = 0;              ///< frames handed over in order since the start
    bool blockArrived = false;
    std::optional<juce::String> pendingError;   ///< libFLAC's complaint, damage if a block follows
    std::optional<Damage> firstDamage;

    JUCE_DECLARE_NON_COPYABLE (FlacReader)
};

} // namespace velt::render
