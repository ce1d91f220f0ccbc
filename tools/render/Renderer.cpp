#include "Renderer.h"

#include "DemoClip.h"
#include "FactoryPresets.h"
#include "Plot.h"
#include "PluginHost.h"
#include "core/state/PresetFile.h"

#include <unistd.h>

namespace velt::render
{

namespace
{
const juce::String pluginName { "VeltLimiter" };
const juce::String version { "1.0.0" };

/** The plug-in's parameter ids and the names its host interface shows. */
const std::pair<const char*, const char*> parameterNames[] = {
    { "inGain", "Gain" }, { "ceiling", "Ceiling" }, { "release", "Release" }, { "truePeak", "True Peak" },
};

juce::String nameForId (const juce::String& id)
{
    for (const auto& [parameterId, name] : parameterNames)
        if (id == parameterId)
            return name;
    return {};
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

juce::AudioProcessorParameter& requireParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    if (auto* parameter = parameterNamed (instance, name))
        return *parameter;
    throw RenderError ("the plug-in has no parameter '" + name + "'; is it VeltLimiter?");
}

/** Sets a parameter from a plain value, through its own text interface. */
void setPlain (juce::AudioProcessorParameter& parameter, double value)
{
    const auto text = parameter.isBoolean() ? juce::String (value > 0.5 ? "On" : "Off") : juce::String (value);
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
}

/** Sets a parameter from a value the user typed; a value outside its range is an error. */
void setChecked (juce::AudioProcessorParameter& parameter, const juce::String& option, double value)
{
    const auto lowText = parameter.getText (0.0f, 64), highText = parameter.getText (1.0f, 64);
    const double low = lowText.getDoubleValue(), high = highText.getDoubleValue();
    const double tolerance = 1.0e-6 * std::max (1.0, std::abs (high - low));

    if (value < std::min (low, high) - tolerance || value > std::max (low, high) + tolerance)
        throw RenderError (option + " " + juce::String (value) + " is outside the " + parameter.getName (64)
                           + " range, " + lowText + " to " + highText);

    setPlain (parameter, value);
}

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

/** The bit depth the output format can hold that comes closest to the input's. */
int outputBitDepth (const juce::AudioFormat& format, int inputBits, bool inputIsFloat)
{
    const auto depths = const_cast<juce::AudioFormat&> (format).getPossibleBitDepths();

    if (depths.contains (inputBits) && ! (inputIsFloat && format.getFormatName() != "WAV file"))
        return inputBits;

    return depths.contains (24) ? 24 : depths[depths.size() - 1];
}

void writeAudio (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = const_cast<juce::AudioFormat*> (formatForExtension (formats, target));

    if (format == nullptr)
        throw RenderError ("cannot write " + target.getFileName());

    // Written next to the target and moved into place only once complete, so a failure never
    // leaves a half-written file or harms an existing one.
    juce::TemporaryFile temporary (target);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw RenderError ("cannot write into " + target.getParentDirectory().getFullPathName());

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            throw RenderError ("cannot write " + juce::String (bits) + "-bit " + format->getFormatName() + " at "
                               + juce::String (sampleRate, 0) + " Hz");
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw RenderError ("writing " + target.getFileName() + " failed");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot replace " + target.getFullPathName());
}

void checkTarget (const juce::File& target, bool force, const juce::File& input)
{
    if (input != juce::File() && (target == input || target.getLinkedTarget() == input.getLinkedTarget()))
        throw RenderError ("the output " + target.getFileName() + " is the input file; choose another name");

    if (target.exists() && ! force)
        throw RenderError (target.getFullPathName() + " exists; add --force to replace it");

    if (! target.getParentDirectory().isDirectory())
        throw RenderError ("the folder " + target.getParentDirectory().getFullPathName() + " does not exist");
}

juce::String formatDb (double value, const char* unit)
{
    return std::isfinite (value) ? juce::String (value, 2) + " " + unit : juce::String ("-inf ") + unit;
}

juce::var jsonNumber (double value)
{
    return std::isfinite (value) ? juce::var (std::round (value * 1000.0) / 1000.0) : juce::var();
}

class ProgressBar
{
public:
    ProgressBar (double seconds) : visible (seconds > 5.0 && ::isatty (STDERR_FILENO) != 0) {}

    void show (double fraction)
    {
        const int percent = (int) (fraction * 100.0);
        if (! visible || percent == shown)
            return;
        shown = percent;
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (40 - filled), ' ').c_str(), percent);
        std::fflush (stderr);
    }

    ~ProgressBar()
    {
        if (visible && shown >= 0)
            std::fprintf (stderr, "\r%s\r", std::string (48, ' ').c_str());
    }

private:
    bool visible;
    int shown = -1;
};
} // namespace

Renderer::Renderer (const RenderOptions& renderOptions) : options (renderOptions)
{
}

juce::File Renderer::defaultBundle()
{
    const juce::File built { VELT_BUILT_BUNDLE };
    if (built.isDirectory())
        return built;
    return juce::File ("~/.vst3/VeltLimiter.vst3");
}

void Renderer::applySettings (juce::AudioPluginInstance& instance)
{
    // A preset sets every parameter but bypass: its own values, the defaults elsewhere.
    std::optional<core::PresetFile::Values> preset;

    if (options.preset.isNotEmpty())
    {
        const auto factory = plugins::veltlimiter::makeFactoryPresets();
        const auto folder = core::PresetFile::folderFor (pluginName);

        for (const auto& entry : factory)
            if (entry.name == options.preset)
                preset = entry.values;

        if (! preset)
            preset = core::PresetFile::read (core::PresetFile::fileFor (folder, options.preset));

        if (! preset)
        {
            juce::StringArray names;
            for (const auto& entry : factory)
                names.add (entry.name);
            names.addArray (core::PresetFile::namesIn (folder));
            throw RenderError ("unknown preset '" + options.preset + "'; the presets are: " + names.joinIntoString (", "));
        }
    }
    else if (options.presetFile != juce::File())
    {
        preset = core::PresetFile::read (options.presetFile);
        if (! preset)
            throw RenderError ("cannot read the preset file " + options.presetFile.getFullPathName());
    }

    if (preset)
    {
        for (const auto& [id, name] : parameterNames)
        {
            auto& parameter = requireParameter (instance, name);
            parameter.setValueNotifyingHost (parameter.getDefaultValue());
        }

        for (const auto& [id, value] : *preset)
            if (const auto name = nameForId (id); name.isNotEmpty())
                setPlain (requireParameter (instance, name), value);
    }

    if (options.gainDb)
        setChecked (requireParameter (instance, "Gain"), "--gain", *options.gainDb);
    if (options.ceilingDb)
        setChecked (requireParameter (instance, "Ceiling"), "--ceiling", *options.ceilingDb);
    if (options.releaseMs)
        setChecked (requireParameter (instance, "Release"), "--release", *options.releaseMs);
    if (options.truePeak)
        setPlain (requireParameter (instance, "True Peak"), *options.truePeak ? 1.0 : 0.0);
}

Renderer::Result Renderer::process (const juce::AudioBuffer<float>& input, double sampleRate)
{
    const auto bundle = options.plugin != juce::File() ? options.plugin : defaultBundle();

    if (! bundle.exists())
        throw RenderError ("no plug-in at " + bundle.getFullPathName() + " (build it, or name one with --plugin)");

    host::PluginHost host;
    juce::String error;
    auto instance = host.load (bundle, sampleRate, options.blockSize, error);

    if (instance == nullptr)
        throw RenderError ("cannot load the plug-in " + bundle.getFullPathName() + ": " + error);

    applySettings (*instance);
    host::PluginHost::prepare (*instance, sampleRate, options.blockSize);

    Result result;
    result.latency = std::max (0, instance->getLatencySamples());
    result.inputGainDb = (float) requireParameter (*instance, "Gain").getCurrentValueAsText().getDoubleValue();
    result.ceilingDb = (float) requireParameter (*instance, "Ceiling").getCurrentValueAsText().getDoubleValue();

    juce::StringArray settings;
    for (const auto& [id, name] : parameterNames)
        settings.add (juce::String (name).toLowerCase() + " " + requireParameter (*instance, name).getCurrentValueAsText());
    result.settings = settings.joinIntoString (", ");

    // The plug-in always runs in stereo; a mono file goes through on both channels, which the
    // linked detector treats exactly like mono.
    const int frames = input.getNumSamples();
    const int total = frames + result.latency;
    juce::AudioBuffer<float> work (2, total);
    work.clear();
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), 0, frames);

    ProgressBar progress ((double) frames / sampleRate);
    juce::MidiBuffer midi;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (int start = 0; start < total; start += options.blockSize)
    {
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, std::min (options.blockSize, total - start));
        instance->processBlock (block, midi);
        progress.show ((double) start / total);
    }

    result.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    instance->releaseResources();

    // Drop the latency at the front: the output lines up with the input sample for sample.
    result.output.setSize (input.getNumChannels(), frames);
    for (int c = 0; c < input.getNumChannels(); ++c)
        result.output.copyFrom (c, 0, work, c, result.latency, frames);

    return result;
}

void Renderer::writePlot (const Envelopes& envelopes, const Result& result, const juce::String& title, const juce::File& file)
{
    const auto image = Plot::draw (envelopes, result.ceilingDb, result.inputGainDb, title);
    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (image, *stream))
            throw RenderError ("cannot write the plot " + file.getFullPathName());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot replace " + file.getFullPathName());
}

void Renderer::report (const juce::File& inputFile, const juce::AudioBuffer<float>& in, const Result& result,
                       double sampleRate, int bitsPerSample, bool floatingPoint, const juce::File& outputFile)
{
    const auto inputLevels = Levels::measure (in, sampleRate);
    const auto outputLevels = Levels::measure (result.output, sampleRate);
    const auto envelopes = Envelopes::measure (in, result.output, sampleRate, result.inputGainDb);
    const double seconds = in.getNumSamples() / sampleRate;
    const double speed = result.processingSeconds > 0.0 ? seconds / result.processingSeconds : 0.0;

    if (options.plot != juce::File())
        writePlot (envelopes, result, "VeltLimiter: " + inputFile.getFileName() + " (" + result.settings + ")", options.plot);

    if (options.json)
    {
        auto levels = [] (const Levels& l)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("samplePeakDbfs", jsonNumber (l.samplePeakDb));
            object->setProperty ("truePeakDbtp", jsonNumber (l.truePeakDb));
            object->setProperty ("integratedLufs", jsonNumber (l.integratedLufs));
            object->setProperty ("loudnessRangeLu", jsonNumber (l.loudnessRangeLu));
            return juce::var (object);
        };

        juce::Array<juce::var> reduction;
        for (auto value : envelopes.gainReductionDb)
            reduction.add (jsonNumber (value));

        auto* root = new juce::DynamicObject();
        root->setProperty ("input", inputFile.getFullPathName());
        root->setProperty ("output", outputFile.getFullPathName());
        root->setProperty ("sampleRate", sampleRate);
        root->setProperty ("channels", in.getNumChannels());
        root->setProperty ("bitsPerSample", bitsPerSample);
        root->setProperty ("floatingPoint", floatingPoint);
        root->setProperty ("seconds", jsonNumber (seconds));
        root->setProperty ("settings", result.settings);
        root->setProperty ("latencySamples", result.latency);
        root->setProperty ("inputLevels", levels (inputLevels));
        root->setProperty ("outputLevels", levels (outputLevels));
        root->setProperty ("largestGainReductionDb", jsonNumber (envelopes.largestReductionDb));
        root->setProperty ("gainReductionWindowSeconds", envelopes.windowSeconds);
        root->setProperty ("gainReductionDb", reduction);
        root->setProperty ("realtimeFactor", jsonNumber (speed));
        std::printf ("%s\n", juce::JSON::toString (juce::var (root), true).toRawUTF8());
        return;
    }

    const auto line = [] (const char* label, const juce::String& a, const juce::String& b)
    { std::printf ("  %-16s %14s %14s\n", label, a.toRawUTF8(), b.toRawUTF8()); };

    std::printf ("velt-render %s: %s\n", version.toRawUTF8(), inputFile.getFileName().toRawUTF8());
    std::printf ("  %.0f Hz, %s, %d-bit%s, %.2f s; latency %d samples, compensated\n", sampleRate,
                 in.getNumChannels() == 1 ? "mono" : "stereo", bitsPerSample, floatingPoint ? " float" : "", seconds,
                 result.latency);
    std::printf ("  settings: %s\n\n", result.settings.toRawUTF8());
    line ("", "input", "output");
    line ("sample peak", formatDb (inputLevels.samplePeakDb, "dBFS"), formatDb (outputLevels.samplePeakDb, "dBFS"));
    line ("true peak", formatDb (inputLevels.truePeakDb, "dBTP"), formatDb (outputLevels.truePeakDb, "dBTP"));
    line ("loudness", formatDb (inputLevels.integratedLufs, "LUFS"), formatDb (outputLevels.integratedLufs, "LUFS"));
    line ("loudness range", juce::String (inputLevels.loudnessRangeLu, 2) + " LU", juce::String (outputLevels.loudnessRangeLu, 2) + " LU");
    std::printf ("\n  gain reduction: largest %.2f dB (10 ms windows)\n", envelopes.largestReductionDb);
    std::printf ("  speed: %.0fx real time\n", speed);
    std::printf ("  wrote %s%s%s\n", outputFile.getFullPathName().toRawUTF8(),
                 options.plot != juce::File() ? " and " : "", options.plot != juce::File() ? options.plot.getFullPathName().toRawUTF8() : "");
}

void Renderer::render()
{
    const auto& input = options.input;
    const auto& output = options.output;

    if (! input.existsAsFile())
        throw RenderError ("cannot read " + input.getFullPathName() + ": no such file");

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

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

    if (reader == nullptr)
        throw RenderError ("cannot read " + input.getFileName() + ": not a WAV, AIFF or FLAC file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (input.getFileName() + " has " + juce::String (reader->numChannels)
                           + " channels; velt-render takes mono or stereo files");

    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw RenderError (input.getFileName() + " is too long");

    const double sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        throw RenderError ("cannot read the samples of " + input.getFileName());

    const auto result = process (audio, sampleRate);
    const int bits = outputBitDepth (*formatForExtension (formats, output), (int) reader->bitsPerSample,
                                     reader->usesFloatingPointData);
    writeAudio (output, result.output, sampleRate, bits);
    report (input, audio, result, sampleRate, (int) reader->bitsPerSample, reader->usesFloatingPointData, output);
}

void Renderer::demo()
{
    const auto folder = options.demoFolder != juce::File() ? options.demoFolder : juce::File::getCurrentWorkingDirectory();

    if (! folder.createDirectory())
        throw RenderError ("cannot create the folder " + folder.getFullPathName());

    const double sampleRate = 48000.0;
    const auto clip = DemoClip::make (sampleRate, 8.0);
    const auto inputFile = folder.getChildFile ("demo-input.wav");
    const auto outputFile = folder.getChildFile ("demo-output.wav");
    writeAudio (inputFile, clip, sampleRate, 24);

    options.preset = "Master - Loud";
    options.plot = folder.getChildFile ("demo-plot.png");

    const auto result = process (clip, sampleRate);
    writeAudio (outputFile, result.output, sampleRate, 24);
    report (inputFile, clip, result, sampleRate, 24, false, outputFile);
}

} // namespace velt::render
