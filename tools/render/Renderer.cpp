#include "Renderer.h"

#include "FileIdentity.h"
#include "InputFile.h"
#include "Plot.h"
#include "PluginSession.h"
#include "Quantiser.h"
#include "StagedFile.h"
#include "StopSignal.h"

#include <cmath>

namespace velt::render
{

namespace
{
const juce::AudioFormat* formatForExtension (juce::AudioFormatManager& formats, const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    for (auto* format : formats)
        if ((extension == ".wav" && format->getFormatName() == "WAV file")
            || ((extension == ".aif" || extension == ".aiff") && format->getFormatName() == "AIFF file")
            || (extension == ".flac" && format->getFormatName() == "FLAC file"))
            return format;

    return nullptr;
}

bool isWav (const juce::AudioFormat& format)
{
    return format.getFormatName() == "WAV file";
}

struct OutputDepth
{
    int bits = 24;
    bool isFloat = false;
};

/** The depth asked for, or the one the output format can hold that comes closest to the input's.
    JUCE's WAV writer stores 32 bits as float, the other formats hold integers only. */
OutputDepth outputDepth (const juce::AudioFormat& format, std::optional<int> requested, int inputBits, bool inputIsFloat)
{
    const auto depths = const_cast<juce::AudioFormat&> (format).getPossibleBitDepths();

    if (requested)
    {
        if (*requested == 32 && ! isWav (format))
            throw RenderError ("32-bit float output needs a .wav file");
        if (! depths.contains (*requested))
            throw RenderError (format.getFormatName() + " cannot hold " + juce::String (*requested) + "-bit samples");
        return { *requested, *requested == 32 && isWav (format) };
    }

    if (depths.contains (inputBits) && ! (inputIsFloat && ! isWav (format)))
        return { inputBits, inputBits == 32 && isWav (format) };

    return { depths.contains (24) ? 24 : depths[depths.size() - 1], false };
}

void checkTarget (const juce::File& target, bool force, const juce::File& input)
{
    if (FileIdentity::replaces (target, input))
        throw RenderError ("the output " + target.getFileName() + " is the input file; choose another name");

    StagedFile::refuseIrregularTarget (target);

    if (target.exists() && ! force)
        throw RenderError (target.getFullPathName() + " exists; add --force to replace it");

    if (! target.getParentDirectory().isDirectory())
        throw RenderError ("the folder " + target.getParentDirectory().getFullPathName() + " does not exist");
}

/** Audio output written through a staged file, so a failure never leaves a half-written file or
    harms an existing one. */
class OutputFile final
{
public:
    OutputFile (const juce::File& target, const juce::AudioFormat& format, double sampleRate, int channels, int bits)
        : staged (target)
    {
        auto stream = staged.takeStream();
        writer.reset (const_cast<juce::AudioFormat&> (format).createWriterFor (stream.get(), sampleRate, (unsigned) channels,
                                                                                bits, {}, 0));
        if (writer == nullptr)
            throw RenderError ("cannot write " + juce::String (bits) + "-bit " + format.getFormatName() + " at "
                               + juce::String (juce::roundToInt (sampleRate)) + " Hz");
        stream.release();
    }

    void write (const int* const* samples, int frames)
    {
        if (! writer->write (const_cast<const int**> (samples), frames))
            throw RenderError ("cannot write " + staged.targetFile().getFullPathName() + ": " + staged.failureReason());
    }

    /** Completes the header and checks that every byte of the file arrived. */
    void finish()
    {
        writer.reset();
        staged.finish();
    }

    StagedFile& file() { return staged; }

private:
    StagedFile staged;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** The plot, written but not yet in place: it moves there after the audio. */
std::unique_ptr<StagedFile> writePlot (const FileReport& report, const juce::File& file)
{
    const auto image = Plot::draw (report.envelopes, (float) report.ceilingDb, (float) report.gainDb,
                                   "VeltLimiter: " + report.input.getFileName() + " (" + report.settings + ")");
    auto staged = std::make_unique<StagedFile> (file);
    {
        auto stream = staged->takeStream();
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, *stream))
            throw RenderError ("cannot write the plot " + file.getFullPathName());
    }
    staged->finish();
    return staged;
}

/** Loudness searches stop this close to the target, well inside what is promised. */
constexpr double loudnessTolerance = 0.05;
constexpr double promisedLoudnessTolerance = 0.1;
constexpr int maxSearchPasses = 12;
constexpr int maxCeilingSteps = 40;
/** The smallest step of the plug-in's gain and ceiling. */
constexpr double parameterStep = 0.01;

double roundToStep (double value)
{
    return std::round (value / parameterStep) * parameterStep;
}

juce::String db (double value, int decimals = 2)
{
    return juce::String (value, decimals);
}
} // namespace

struct Renderer::Pass
{
    double gainDb = 0.0, ceilingDb = 0.0;
    int outputFigures = LevelMeter::loudness;
    bool measureInput = false;
    OutputFile* writeTo = nullptr;      ///< nothing: a measuring pass
    const OutputDepth* depth = nullptr;
    bool dither = false;
};

struct Renderer::PassResult
{
    Levels output;
    std::optional<Levels> input;
    std::optional<Envelopes> envelopes;
    double seconds = 0.0;
};

Renderer::Renderer (const RenderOptions& renderOptions) : options (renderOptions)
{
}

void Renderer::checkOutput (const juce::File& input, const juce::File& output) const
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (formatForExtension (formats, output) == nullptr)
        throw RenderError ("cannot write '" + output.getFileExtension() + "' files; name the output .wav, .aiff or .flac");

    checkTarget (output, options.force, input);

    if (options.plot != juce::File())
    {
        if (options.plot.getFileExtension().toLowerCase() != ".png")
            throw RenderError ("the plot is written as PNG; name it .png");
        checkTarget (options.plot, options.force, input);
    }
}

Renderer::PassResult Renderer::runPass (PluginSession& session, InputFile& input, const Pass& pass,
                                        std::atomic<float>& progress) const
{
    session.beginPass (pass.gainDb, pass.ceilingDb);

    const int blockSize = options.blockSize;
    const int channels = input.channels;
    const int latency = session.latency();
    const auto frames = input.frames;
    const auto total = frames + latency;

    // The plug-in always runs in stereo; a mono file goes through on both channels, which the
    // linked detector treats exactly like mono.
    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    LevelMeter outputMeter (channels, input.sampleRate, pass.outputFigures);
    std::optional<LevelMeter> inputMeter;
    std::optional<EnvelopeRecorder> envelopes;
    std::optional<Quantiser> quantiser;

    if (pass.measureInput)
        inputMeter.emplace (channels, input.sampleRate);
    if (pass.writeTo != nullptr)
        envelopes.emplace (input.sampleRate, frames, (float) session.gainDb());
    if (pass.depth != nullptr)
        quantiser.emplace (pass.depth->bits, pass.depth->isFloat, pass.dither, channels, blockSize);

    MeasuringThread measuring (channels, blockSize, inputMeter ? &*inputMeter : nullptr, outputMeter,
                               envelopes ? &*envelopes : nullptr);

    auto& plugin = session.plugin();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // The file followed by the plug-in's latency in silence, in blocks; the first `latency`
    // frames out are dropped, so the output lines up with the input sample for sample.
    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        StopSignal::throwIfReceived();
        const int n = (int) std::min ((juce::int64) blockSize, total - start);
        const int read = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, frames - start);
        auto* const* samples = work.getArrayOfWritePointers();

        if (read > 0 && ! input.reader->read (samples, channels, start, read))
            throw RenderError (input.readFailure());

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (samples[c] + read, n - read);
        if (channels == 1)
            juce::FloatVectorOperations::copy (samples[1], samples[0], read);

        if (read > 0)
            measuring.addInput (samples, read);

        juce::AudioBuffer<float> block (samples, 2, 0, n);
        plugin.processBlock (block, midi);

        const int skip = (int) std::clamp ((juce::int64) latency - start, (juce::int64) 0, (juce::int64) n);
        const int count = n - skip;

        if (count > 0)
        {
            if (quantiser)
                quantiser->process (samples, skip, count);

            const float* out[2] = { samples[0] + skip, samples[1] + skip };
            measuring.addOutput (out, count);

            if (pass.writeTo != nullptr)
                pass.writeTo->write (quantiser && quantiser->isActive() ? quantiser->integers()
                                                                         : reinterpret_cast<const int* const*> (out),
                                     count);
        }

        progress.store ((float) ((double) (start + n) / (double) total), std::memory_order_relaxed);
    }

    measuring.finish();
    PassResult result;
    result.output = outputMeter.levels();
    if (inputMeter)
        result.input = inputMeter->levels();
    if (envelopes)
    {
        envelopes->finish();
        result.envelopes = envelopes->envelopes();
    }
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return result;
}

FileReport Renderer::render (const juce::File& inputFile, const juce::File& outputFile, PluginSession& session,
                             std::atomic<float>& progress) const
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    StopSignal::throwIfReceived();
    checkOutput (inputFile, outputFile);

    auto input = InputFile::open (inputFile);
    StopSignal::throwIfReceived();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto& format = *formatForExtension (formats, outputFile);
    const auto depth = outputDepth (format, options.bits, input.bitsPerSample, input.isFloat);

    // AIFF counts its sizes in 32 bits; WAV switches to its 64-bit form (RF64) by itself.
    const auto outputBytes = input.frames * input.channels * (depth.bits / 8);
    if (format.getFormatName() == "AIFF file" && outputBytes > (juce::int64) 0xffffffffLL - 4096)
        throw RenderError ("the output would be " + juce::String ((double) outputBytes / (1 << 30), 1)
                           + " GiB and AIFF files hold at most 4 GiB; write .wav or .flac");

    const bool dither = ! depth.isFloat
                        && (options.dither == RenderOptions::Dither::tpdf
                            || (options.dither == RenderOptions::Dither::automatic && depth.bits < 24));

    FileReport report;
    report.input = inputFile;
    report.output = outputFile;
    report.plot = options.plot;
    report.warning = input.warning;
    report.sampleRate = input.sampleRate;
    report.channels = input.channels;
    report.frames = input.frames;
    report.inputBits = input.bitsPerSample;
    report.inputIsFloat = input.isFloat;
    report.outputBits = depth.bits;
    report.outputIsFloat = depth.isFloat;
    report.dithered = dither;
    report.targetLufs = options.targetLufs;
    report.maxTruePeakDb = options.maxTruePeakDb;

    session.beginFile (input.sampleRate);
    const auto gainRange = session.gainRange();
    const auto ceilingRange = session.ceilingRange();

    Pass measuring;
    measuring.depth = &depth;
    measuring.dither = dither;
    measuring.outputFigures = LevelMeter::loudness | (options.maxTruePeakDb ? LevelMeter::peaks : 0);

    const auto measure = [&] (double gainDb, double ceilingDb)
    {
        measuring.gainDb = gainDb;
        measuring.ceilingDb = ceilingDb;
        measuring.measureInput = ! report.passes;
        auto result = runPass (session, input, measuring, progress);
        if (result.input)
            report.inputLevels = *result.input;
        ++report.passes;
        return result;
    };

    /** The input gain that brings the output to the target loudness with this ceiling: a secant
        search, kept inside the bracket once the target lies between two measured gains. */
    const auto searchGain = [&] (double startGain, double ceilingDb) -> std::pair<double, PassResult>
    {
        const double target = *options.targetLufs;
        struct Point { double gain, lufs; };
        std::optional<Point> below, above, last;
        double gain = startGain;

        for (int pass = 0; pass < maxSearchPasses; ++pass)
        {
            auto result = measure (gain, ceilingDb);
            const double lufs = result.output.integratedLufs;

            if (! std::isfinite (lufs))
                throw RenderError ("--target-lufs " + db (target, 1) + " cannot be reached: the output of "
                                   + inputFile.getFileName() + " is silent");

            if (std::abs (lufs - target) <= loudnessTolerance)
                return { gain, result };

            if (lufs < target && gain >= gainRange.getEnd() - 1.0e-9)
                throw RenderError ("--target-lufs " + db (target, 1) + " cannot be reached: at the highest gain ("
                                   + db (gainRange.getEnd(), 1) + " dB) the output reaches " + db (lufs) + " LUFS, "
                                   + db (target - lufs) + " LU short");

            if (lufs > target && gain <= gainRange.getStart() + 1.0e-9)
                throw RenderError ("--target-lufs " + db (target, 1) + " cannot be reached: at the lowest gain ("
                                   + db (gainRange.getStart(), 1) + " dB) the output is already " + db (lufs) + " LUFS, "
                                   + db (lufs - target) + " LU too loud");

            (lufs < target ? below : above) = Point { gain, lufs };

            double next;
            if (below && above)
            {
                next = below->gain + (target - below->lufs) * (above->gain - below->gain) / (above->lufs - below->lufs);
                if (! (next > below->gain && next < above->gain))
                    next = 0.5 * (below->gain + above->gain);
            }
            else
            {
                // Limiting makes the loudness grow more slowly than the gain.
                double slope = 1.0;
                if (last && std::abs (gain - last->gain) > 1.0e-9)
                    slope = (lufs - last->lufs) / (gain - last->gain);
                next = gain + (target - lufs) / juce::jlimit (0.1, 1.0, std::isfinite (slope) ? slope : 1.0);
            }

            next = juce::jlimit (gainRange.getStart(), gainRange.getEnd(), roundToStep (next));
            last = Point { gain, lufs };

            if (std::abs (next - gain) < 0.5 * parameterStep)
            {
                if (std::abs (lufs - target) <= promisedLoudnessTolerance)
                    return { gain, result };
                break;
            }

            gain = next;
        }

        throw RenderError ("--target-lufs " + db (target, 1) + ": the gain search did not settle within "
                           + juce::String (maxSearchPasses) + " passes");
    };

    double gainDb = session.gainDb();
    double ceilingDb = session.ceilingDb();

    if (options.maxTruePeakDb)
        ceilingDb = juce::jlimit (ceilingRange.getStart(), ceilingRange.getEnd(), std::min (ceilingDb, roundToStep (*options.maxTruePeakDb)));

    if (options.targetLufs)
        gainDb = gainRange.getStart();

    for (int step = 0;; ++step)
    {
        std::optional<PassResult> measured;

        if (options.targetLufs)
        {
            auto [found, result] = searchGain (gainDb, ceilingDb);
            gainDb = found;
            measured = std::move (result);
        }

        const auto truePeakHolds = [&] (const Levels& levels)
        { return ! options.maxTruePeakDb || levels.truePeakDb <= *options.maxTruePeakDb; };

        std::optional<PassResult> final;
        std::optional<OutputFile> output;

        if (! measured || truePeakHolds (measured->output))
        {
            output.emplace (outputFile, format, input.sampleRate, input.channels, depth.bits);
            Pass writing;
            writing.gainDb = gainDb;
            writing.ceilingDb = ceilingDb;
            writing.outputFigures = LevelMeter::all;
            writing.measureInput = report.passes == 0;
            writing.writeTo = &*output;
            writing.depth = &depth;
            writing.dither = dither;
            final = runPass (session, input, writing, progress);
            ++report.passes;
            if (final->input)
                report.inputLevels = *final->input;
            measured = final;
        }

        if (truePeakHolds (measured->output))
        {
            report.outputLevels = final->output;
            report.envelopes = std::move (*final->envelopes);
            report.renderSeconds = final->seconds;
            report.gainDb = session.gainDb();
            report.ceilingDb = session.ceilingDb();
            report.latency = session.latency();
            report.settings = session.settings();

            // Both files are complete on the disk before either moves into place. The plot moves
            // first: when the audio's move fails all the same, the audio saved before is intact.
            // A signal waits until both have moved, and stops the run after them.
            output->finish();
            std::unique_ptr<StagedFile> plot;
            if (options.plot != juce::File())
                plot = writePlot (report, options.plot);

            std::vector<StagedFile*> files;
            if (plot != nullptr)
                files.push_back (plot.get());
            files.push_back (&output->file());

            const StopSignal::Deferral deferral;
            StagedFile::commitTogether (files, options.force);
            break;
        }

        // Lower the ceiling by the overshoot, in the plug-in's steps, and try again.
        const double over = measured->output.truePeakDb - *options.maxTruePeakDb;

        if (ceilingDb <= ceilingRange.getStart() + 1.0e-9 || step >= maxCeilingSteps)
            throw RenderError ("--max-true-peak " + db (*options.maxTruePeakDb, 1) + " cannot be held: with the ceiling at "
                               + db (ceilingDb, 1) + " dB the true peak is " + db (measured->output.truePeakDb)
                               + " dBTP, " + db (over) + " dB over");

        ceilingDb = std::max (ceilingRange.getStart(), ceilingDb - std::max (0.1, std::ceil (over * 10.0) / 10.0));
    }

    report.totalSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    progress.store (1.0f);
    return report;
}

} // namespace velt::render
