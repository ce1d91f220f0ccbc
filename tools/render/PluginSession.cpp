#include "PluginSession.h"

#include "FactoryPresets.h"
#include "ParameterIds.h"
#include "Renderer.h"
#include "core/state/PresetFile.h"

#include <exception>

namespace velt::render
{

namespace ids = plugins::veltlimiter::ids;

void onMessageThread (const std::function<void()>& function)
{
    auto* messages = juce::MessageManager::getInstance();

    if (messages->isThisTheMessageThread())
    {
        function();
        return;
    }

    struct Call
    {
        const std::function<void()>& function;
        std::exception_ptr failure;
    } call { function, nullptr };

    // Nothing may be thrown through JUCE's message loop: the failure travels back to the caller.
    messages->callFunctionOnMessageThread (
        [] (void* data) -> void*
        {
            auto& c = *static_cast<Call*> (data);
            try
            {
                c.function();
            }
            catch (...)
            {
                c.failure = std::current_exception();
            }
            return nullptr;
        },
        &call);

    if (call.failure)
        std::rethrow_exception (call.failure);
}

namespace
{
/** The limiter's parameters that a preset sets, in the order the settings line names them. */
const char* const parameterIds[] = { ids::inGain, ids::ceiling, ids::release, ids::truePeak };

/** A parameter by the id the plug-in gave it. JUCE's VST3 wrapper publishes each parameter under
    a number made from the id's hash (kept positive for hosts that need it), which is what a
    hosted parameter reports as its id. */
juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& instance, const juce::String& id)
{
    const auto published = juce::String ((juce::int64) (id.hashCode() & 0x7fffffff));

    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (const auto hostedId = hosted->getParameterID(); hostedId == id || hostedId == published)
                return parameter;

    return nullptr;
}

juce::AudioProcessorParameter& requireParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    if (auto* parameter = parameterWithId (instance, id))
        return *parameter;
    throw RenderError ("the plug-in has no parameter '" + id + "'; is it VeltLimiter?");
}

/** Sets a parameter from a plain value: a choice by its index, any other through its own text
    interface. */
void setPlain (juce::AudioProcessorParameter& parameter, double value)
{
    if (! parameter.isBoolean() && parameter.isDiscrete() && parameter.getNumSteps() > 1)
    {
        const int last = parameter.getNumSteps() - 1;
        parameter.setValueNotifyingHost ((float) juce::jlimit (0, last, (int) std::lround (value)) / (float) last);
        return;
    }

    const auto text = parameter.isBoolean() ? juce::String (value > 0.5 ? "On" : "Off") : juce::String (value);
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
}

/** The plain range of a parameter, read from the texts of its ends. */
juce::Range<double> plainRange (juce::AudioProcessorParameter& parameter)
{
    const double low = parameter.getText (0.0f, 64).getDoubleValue(), high = parameter.getText (1.0f, 64).getDoubleValue();
    return { std::min (low, high), std::max (low, high) };
}

/** The plain value of a parameter with a linear range. */
double plainValue (juce::AudioProcessorParameter& parameter, juce::Range<double> range)
{
    return range.getStart() + parameter.getValue() * range.getLength();
}

/** Sets a parameter from a value the user typed; a value outside its range is an error. */
void setChecked (juce::AudioProcessorParameter& parameter, const juce::String& option, double value)
{
    const auto range = plainRange (parameter);
    const double tolerance = 1.0e-6 * std::max (1.0, range.getLength());

    if (value < range.getStart() - tolerance || value > range.getEnd() + tolerance)
        throw RenderError (option + " " + juce::String (value) + " is outside the " + parameter.getName (64) + " range, "
                           + parameter.getText (0.0f, 64) + " to " + parameter.getText (1.0f, 64));

    setPlain (parameter, value);
}

constexpr const char* pluginName = VELT_PLUGIN_NAME;
} // namespace

juce::File PluginSession::defaultBundle()
{
    // The bundle built beside this program while it runs from its build folder; installed, the
    // user's and the system's VST3 folders, in the order VST3 hosts search them on Linux.
    const auto name = juce::String (pluginName) + ".vst3";
    const juce::File buildFolder { VELT_BUILD_FOLDER };
    const bool fromItsBuild = juce::File::getSpecialLocation (juce::File::currentExecutableFile).isAChildOf (buildFolder);
    const juce::String places[] { fromItsBuild ? juce::String (VELT_BUILT_BUNDLE) : juce::String(), "~/.vst3/" + name,
                                  "/usr/local/lib/vst3/" + name, "/usr/lib/vst3/" + name };

    for (const auto& place : places)
        if (place.isNotEmpty() && juce::File (place).isDirectory())
            return juce::File (place);

    return juce::File (places[1]);
}

PluginSession::PluginSession (const RenderOptions& options) : blockSize (options.blockSize)
{
    const auto bundle = options.plugin != juce::File() ? options.plugin : defaultBundle();

    if (! bundle.exists())
        throw RenderError ("no plug-in at " + bundle.getFullPathName() + " (build it, or name one with --plugin)");

    onMessageThread ([&]
    {
        host = std::make_unique<host::PluginHost>();
        juce::String error;
        instance = host->load (bundle, 48000.0, blockSize, error);

        if (instance == nullptr)
            throw RenderError ("cannot load the plug-in " + bundle.getFullPathName() + ": " + error);

        applySettings (options);
        gainLimits = plainRange (requireParameter (*instance, ids::inGain));
        ceilingLimits = plainRange (requireParameter (*instance, ids::ceiling));
        currentGainDb = plainValue (requireParameter (*instance, ids::inGain), gainLimits);
        currentCeilingDb = plainValue (requireParameter (*instance, ids::ceiling), ceilingLimits);
        userGainDb = currentGainDb;
        userCeilingDb = currentCeilingDb;
    });
}

void PluginSession::beginFile (double rate)
{
    onMessageThread ([&]
    {
        if (prepared && rate != sampleRate)
        {
            instance->releaseResources();
            prepared = false;
        }

        sampleRate = rate;
    });

    beginPass (userGainDb, userCeilingDb);
}

PluginSession::~PluginSession()
{
    try
    {
        onMessageThread ([this]
        {
            if (instance != nullptr && prepared)
                instance->releaseResources();
            instance.reset();
            host.reset();
        });
    }
    catch (...)
    {
    }
}

void PluginSession::applySettings (const RenderOptions& options)
{
    // A preset sets every parameter but bypass: its own values, the defaults elsewhere.
    std::optional<core::PresetFile::Values> preset;
    bool usersPreset = false;

    if (options.preset.isNotEmpty())
    {
        const auto factory = plugins::veltlimiter::makeFactoryPresets();
        const auto folder = core::PresetFile::folderFor (pluginName);

        for (const auto& entry : factory)
            if (entry.name == options.preset)
                preset = entry.values;

        if (! preset)
        {
            preset = core::PresetFile::read (core::PresetFile::fileFor (folder, options.preset));
            usersPreset = preset.has_value();
        }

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
        usersPreset = true;
        if (! preset)
            throw RenderError ("cannot read the preset file " + options.presetFile.getFullPathName());
    }

    if (preset)
    {
        for (const auto* id : parameterIds)
        {
            auto& parameter = requireParameter (*instance, id);
            parameter.setValueNotifyingHost (parameter.getDefaultValue());
        }

        // A user's preset saved before a parameter existed was made with the value it stands for;
        // a factory preset leaves such a parameter as it is.
        if (usersPreset)
            for (const auto& added : plugins::veltlimiter::addedParameters())
                if (auto* parameter = parameterWithId (*instance, added.id))
                    setPlain (*parameter, added.valueWhenAbsent);

        for (const auto& [id, value] : *preset)
            if (auto* parameter = parameterWithId (*instance, id); parameter != nullptr && id != core::PresetFile::bypassId)
                setPlain (*parameter, value);
    }

    if (options.gainDb)
        setChecked (requireParameter (*instance, ids::inGain), "--gain", *options.gainDb);
    if (options.ceilingDb)
        setChecked (requireParameter (*instance, ids::ceiling), "--ceiling", *options.ceilingDb);
    if (options.releaseMs)
        setChecked (requireParameter (*instance, ids::release), "--release", *options.releaseMs);
    if (options.truePeak)
        setPlain (requireParameter (*instance, ids::truePeak), *options.truePeak ? 1.0 : 0.0);
    if (options.oversampledTruePeak)
        setPlain (requireParameter (*instance, ids::truePeakMode), *options.oversampledTruePeak ? 1.0 : 0.0);
}

void PluginSession::beginPass (double gainDb, double ceilingDb)
{
    onMessageThread ([&]
    {
        auto& gain = requireParameter (*instance, ids::inGain);
        auto& ceiling = requireParameter (*instance, ids::ceiling);

        if (std::abs (gainDb - currentGainDb) > 1.0e-9)
            setPlain (gain, gainDb);
        if (std::abs (ceilingDb - currentCeilingDb) > 1.0e-9)
            setPlain (ceiling, ceilingDb);

        currentGainDb = plainValue (gain, gainLimits);
        currentCeilingDb = plainValue (ceiling, ceilingLimits);

        if (! prepared)
        {
            host::PluginHost::prepare (*instance, sampleRate, blockSize);
            prepared = true;
        }
        else
        {
            instance->reset();
        }

        latencySamples = std::max (0, instance->getLatencySamples());
    });
}

juce::String PluginSession::settings()
{
    juce::StringArray parts;

    onMessageThread ([&]
    {
        for (const auto* id : parameterIds)
        {
            auto& parameter = requireParameter (*instance, id);
            parts.add (parameter.getName (64).toLowerCase() + " " + parameter.getCurrentValueAsText());
        }

        // A bundle of 1.0 has no mode: it estimates.
        if (auto* mode = parameterWithId (*instance, ids::truePeakMode))
            parts.add (mode->getName (64).toLowerCase() + " " + mode->getCurrentValueAsText().toLowerCase());
    });

    return parts.joinIntoString (", ");
}

} // namespace velt::render
