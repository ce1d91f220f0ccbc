// The plug-in's LV2 entry points, in front of JUCE 7.0.5's LV2 wrapper (plug-in and UI), which the
// build renames to juce_lv2_descriptor and juce_lv2ui_descriptor. JUCE offers parameters only as
// patch properties; this plug-in offers each as an input control port instead, which every LV2 host
// shows, stores, restores and automates the same way. What stands in front of the wrapper:
// - Ports. The control ports follow the wrapper's own; their values are applied at the start of
//   run() when the host changed them. Output control ports after them carry the figures a host
//   can read (the meter's loudness), written at the end of run(). The message ports are optional:
//   one the host leaves unconnected is replaced by an empty sequence or a spare buffer. The
//   wrapper's patch:Set messages on the output port are removed, so the parameters are offered once.
// - Features. A host that maps no URIDs, gives no block length or does not bound it (lilv's own
//   tools) gets them from here; runs longer than the block length are split.
// - State. After a state or preset restore the restored values win over the control ports' values
//   as they stand (see portsAsRestored()); a preset of the bundle that names a factory preset loads it.
// - The UI. The UI tells the host every change that came from the plug-in itself (its editor, a
//   preset, undo, A/B) through its write function, as LV2 UIs do.
// - The Turtle. The generator's files get the control ports and the factory presets
//   (Lv2Turtle.cpp); FixTurtle.cmake corrects the rest after it.
#include "core/lv2/Lv2Ports.h"
#include "core/lv2/Lv2Turtle.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juce_lv2ui_descriptor (uint32_t index);

namespace
{
using velt::core::ProcessorBase;

constexpr float unknown = std::numeric_limits<float>::quiet_NaN();
constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

/** The block length promised to the wrapper for a host that names none. */
constexpr int32_t fallbackBlockLength = 4096;
constexpr size_t spareOutputBytes = 8192;

const LV2_Descriptor& wrapper()
{
    static const LV2_Descriptor* const descriptor = juce_lv2_descriptor (0);
    return *descriptor;
}

const LV2UI_Descriptor& wrapperUi()
{
    static const LV2UI_Descriptor* const descriptor = juce_lv2ui_descriptor (0);
    return *descriptor;
}

/** The feature of that URI in a host's list, or null. */
const LV2_Feature* featureOf (const LV2_Feature* const* features, const char* uri)
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return *feature;

    return nullptr;
}

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    const auto* feature = featureOf (features, uri);
    return feature != nullptr ? feature->data : nullptr;
}

bool hasFeature (const LV2_Feature* const* features, const char* uri)
{
    return featureOf (features, uri) != nullptr;
}

/** URIDs for hosts that map none: one map for the process, used only while instantiating. */
LV2_URID_Map& fallbackMap()
{
    static std::mutex lock;
    static std::vector<std::string> uris;
    static LV2_URID_Map map { nullptr, [] (LV2_URID_Map_Handle, const char* uri) -> LV2_URID
    {
        const std::lock_guard<std::mutex> hold (lock);

        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    } };
    return map;
}

/** The value of an integer option, or 0. */
int32_t intOption (const LV2_Options_Option* options, LV2_URID key, LV2_URID intType)
{
    for (auto* option = options; option != nullptr && option->key != 0; ++option)
        if (option->key == key && option->type == intType && option->size == sizeof (int32_t) && option->value != nullptr)
            return *static_cast<const int32_t*> (option->value);

    return 0;
}

/** One offered parameter's port. The UI reads it too, on its own thread. */
struct ControlPort
{
    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<const float*> host { nullptr };
    /** The port's value when run() last looked at it or a state was restored; NaN before. */
    std::atomic<float> seen { unknown };
    /** Set by a restore while the port was not connected: run() takes its next value as seen. */
    std::atomic<bool> takeAsSeen { false };
    /** The value the processor reads: the parameter tree's raw value. */
    std::atomic<float>* raw = nullptr;
    /** Set when run() applied a port value that the parameter's listeners have not heard of. */
    std::atomic<bool> unannounced { false };

    /** The value in the host's port now, NaN when unconnected. */
    float hostValue() const noexcept
    {
        const float* port = host.load (std::memory_order_acquire);
        float value = unknown;
        if (port != nullptr)
            __atomic_load (port, &value, __ATOMIC_RELAXED);
        return value;
    }

    /** True while the host's port holds a value that run() has not applied yet, and while the
        port is not connected, when the host's value is not known. */
    bool isPending() const noexcept
    {
        const float value = hostValue();
        return std::isnan (value) || value != seen.load (std::memory_order_relaxed);
    }
};

/** A plain value as the parameter holds it: snapped to its steps, normalised. */
float normalisedOf (const juce::RangedAudioParameter& parameter, float plain) noexcept
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (parameter.isBoolean() ? (plain >= 0.5f ? 1.0f : 0.0f) : plain));
}

/** Sets a parameter to a plain value, unless it holds that value already. Not on the audio thread:
    the parameter's listeners hear of it at once. */
void setPlain (juce::RangedAudioParameter& parameter, float plain)
{
    const float normalised = normalisedOf (parameter, plain);

    if (normalised != parameter.getValue())
        parameter.setValueNotifyingHost (normalised);
}

/** Sets a parameter from its port on the audio thread: the parameter's value and the raw value the
    processor reads, exactly as the tree computes it, and nothing else. A notification would lock
    the parameter's listener list and let the editor's attachments post a message (a lock and a
    write()); the listeners hear of the change later from announceQuietChanges(), and a saved state
    reads the raw values (StateManager::copyLiveState). */
void setQuietly (ControlPort& control, float plain) noexcept
{
    auto& parameter = *control.parameter;
    const float normalised = normalisedOf (parameter, plain);

    if (normalised == parameter.getValue())
        return;

    parameter.setValue (normalised);

    if (control.raw != nullptr)
        control.raw->store (parameter.convertFrom0to1 (parameter.getValue()), std::memory_order_relaxed);

    control.unannounced.store (true, std::memory_order_release);
}

/** Makes a factory preset that a host's preset load applied the preset manager's current one, on
    the message thread, where the preset manager lives, unless the instance has gone by then. The
    values were set already; only the name and what the preset set are passed on, so nothing that
    changes in between is undone. */
class PresetNameNote final : private juce::AsyncUpdater
{
public:
    explicit PresetNameNote (ProcessorBase* processorToUse) : processor (processorToUse) {}
    ~PresetNameNote() override { forget(); }

    void note (const juce::String& name, std::map<juce::String, float> valuesSet)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            pending = name;
            pendingValues = std::move (valuesSet);
        }
        triggerAsyncUpdate();
    }

    /** No note from now on; returns once a note under way has ended. */
    void forget()
    {
        cancelPendingUpdate();
        const std::lock_guard<std::mutex> hold (lock);
        processor = nullptr;
    }

private:
    void handleAsyncUpdate() override
    {
        const std::lock_guard<std::mutex> hold (lock);

        if (processor != nullptr && pending.isNotEmpty())
            processor->getPresetManager().noteFactoryPresetApplied (std::exchange (pending, {}), std::exchange (pendingValues, {}));
    }

    std::mutex lock;
    ProcessorBase* processor;
    juce::String pending;
    std::map<juce::String, float> pendingValues;
};

/** What the entry point keeps for one instance; its address is the handle the host holds. */
struct Instance
{
    LV2_Handle wrapped = nullptr;
    ProcessorBase* processor = nullptr;
    std::vector<ControlPort> controls;
    /** The figures a host can read, and the host's output ports for them (null: unconnected). */
    std::vector<ProcessorBase::HostReadout> readouts;
    std::unique_ptr<std::atomic<float*>[]> readoutPorts;
    uint32_t firstControl = 0, messageIn = 0, messageOut = 0, audioPorts = 0;

    /** The host's audio buffers, for runs that are split into several. */
    std::vector<float*> audio;
    uint32_t blockLength = (uint32_t) fallbackBlockLength;

    LV2_Atom_Sequence* hostOutput = nullptr;
    const LV2_Atom_Sequence* hostInput = nullptr;
    LV2_Atom_Sequence emptyInput {};
    std::vector<uint64_t> spareOutput = std::vector<uint64_t> (spareOutputBytes / sizeof (uint64_t));

    LV2_URID sequenceType = 0, chunkType = 0, objectType = 0, blankType = 0, stringType = 0, patchSet = 0, presetKey = 0;
    std::unique_ptr<PresetNameNote> presetNote;

    LV2_Atom_Sequence* spare() noexcept { return reinterpret_cast<LV2_Atom_Sequence*> (spareOutput.data()); }

    void connectMessagePorts (const LV2_Atom_Sequence* input, LV2_Atom_Sequence* output) noexcept
    {
        wrapper().connect_port (wrapped, messageIn, const_cast<LV2_Atom_Sequence*> (input != nullptr ? input : &emptyInput));
        wrapper().connect_port (wrapped, messageOut, output != nullptr ? output : spare());
    }
};

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* hostFeatures)
{
    try
    {
        auto* map = static_cast<const LV2_URID_Map*> (findFeature (hostFeatures, LV2_URID__map));
        LV2_URID_Map* const ownMap = map == nullptr ? &fallbackMap() : nullptr;
        const auto urid = [&] (const char* uri) { return map != nullptr ? map->map (map->handle, uri) : ownMap->map (nullptr, uri); };

        // What the wrapper insists on and simple hosts do not give: a URID map, a block length and
        // the promise that no run is longer.
        std::vector<const LV2_Feature*> features;
        for (auto feature = hostFeatures; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) != 0)
                features.push_back (*feature);

        const LV2_URID intType = urid (LV2_ATOM__Int), maxKey = urid (LV2_BUF_SIZE__maxBlockLength);
        const auto* hostOptions = static_cast<const LV2_Options_Option*> (findFeature (hostFeatures, LV2_OPTIONS__options));
        const int32_t hostBlockLength = intOption (hostOptions, maxKey, intType);
        const bool bounded = hasFeature (hostFeatures, LV2_BUF_SIZE__boundedBlockLength) && hostBlockLength > 0;
        const int32_t blockLength = bounded ? hostBlockLength : fallbackBlockLength;

        std::vector<LV2_Options_Option> options;
        for (auto* option = hostOptions; option != nullptr && option->key != 0; ++option)
            if (option->key != maxKey)
                options.push_back (*option);
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, maxKey, sizeof (int32_t), intType, &blockLength });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        LV2_Feature mapFeature { LV2_URID__map, ownMap };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features.push_back (&optionsFeature);
        if (ownMap != nullptr)
            features.push_back (&mapFeature);
        if (! hasFeature (hostFeatures, LV2_BUF_SIZE__boundedBlockLength))
            features.push_back (&boundedFeature);
        features.push_back (nullptr);

        auto* handle = wrapper().instantiate (&wrapper(), sampleRate, bundlePath, features.data());
        auto* processor = ProcessorBase::takeLastBuiltForLv2();

        if (handle == nullptr)
            return nullptr;

        auto instance = std::make_unique<Instance>();
        instance->wrapped = handle;
        instance->processor = processor;
        instance->blockLength = (uint32_t) blockLength;
        instance->sequenceType = urid (LV2_ATOM__Sequence);
        instance->chunkType = urid (LV2_ATOM__Chunk);
        instance->objectType = urid (LV2_ATOM__Object);
        instance->blankType = urid (LV2_ATOM__Blank);
        instance->stringType = urid (LV2_ATOM__String);
        instance->patchSet = urid (LV2_PATCH__Set);
        instance->presetKey = urid (velt::core::lv2::factoryPresetKey (wrapper().URI).toRawUTF8());
        instance->emptyInput.atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), instance->sequenceType };

        if (processor != nullptr)
        {
            instance->firstControl = velt::core::lv2::firstControlPort (*processor);
            instance->messageIn = velt::core::lv2::messageInputPort (*processor);
            instance->messageOut = velt::core::lv2::messageOutputPort (*processor);
            instance->audioPorts = instance->messageIn;
            instance->audio.assign (instance->audioPorts, nullptr);

            const auto offered = velt::core::lv2::offeredParameters (*processor);
            instance->controls = std::vector<ControlPort> (offered.size());
            for (size_t i = 0; i < offered.size(); ++i)
            {
                instance->controls[i].parameter = offered[i];
                instance->controls[i].raw = processor->getParameters().getRawParameterValue (offered[i]->paramID);
            }

            instance->readouts = processor->getHostReadouts();
            instance->readoutPorts = std::make_unique<std::atomic<float*>[]> (instance->readouts.size());
            for (size_t i = 0; i < instance->readouts.size(); ++i)
                instance->readoutPorts[i].store (nullptr);

            instance->presetNote = std::make_unique<PresetNameNote> (processor);
            instance->connectMessagePorts (nullptr, nullptr);
        }

        return instance.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

Instance& instanceOf (LV2_Handle handle) noexcept { return *static_cast<Instance*> (handle); }

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& instance = instanceOf (handle);

    if (instance.processor == nullptr)
    {
        wrapper().connect_port (instance.wrapped, port, data);
        return;
    }

    if (port >= instance.firstControl)
    {
        const auto control = (size_t) (port - instance.firstControl);

        if (control < instance.controls.size())
            instance.controls[control].host.store (static_cast<const float*> (data), std::memory_order_release);
        else if (control - instance.controls.size() < instance.readouts.size())
            instance.readoutPorts[control - instance.controls.size()].store (static_cast<float*> (data), std::memory_order_release);
        return;
    }

    if (port == instance.messageIn)
        instance.hostInput = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == instance.messageOut)
        instance.hostOutput = static_cast<LV2_Atom_Sequence*> (data);

    if (port == instance.messageIn || port == instance.messageOut)
    {
        instance.connectMessagePorts (instance.hostInput, instance.hostOutput);
        return;
    }

    if (port < instance.audioPorts)
        instance.audio[port] = static_cast<float*> (data);

    wrapper().connect_port (instance.wrapped, port, data);
}

/** Applies the values the host changed in the control ports since the last run or restore. */
void applyControlPorts (Instance& instance) noexcept
{
    for (auto& control : instance.controls)
    {
        const float value = control.hostValue();

        if (control.takeAsSeen.exchange (false, std::memory_order_acq_rel))
            control.seen.store (value, std::memory_order_relaxed);

        if (std::isnan (value) || value == control.seen.load (std::memory_order_relaxed))
            continue;

        control.seen.store (value, std::memory_order_relaxed);
        setQuietly (control, value);
    }
}

/** Tells the parameters' listeners (the editor, the host wrapper) of the values run() applied since
    the last call. Off the audio thread; the UI calls it on every idle. */
void announceQuietChanges (Instance& instance)
{
    for (auto& control : instance.controls)
        if (control.unannounced.exchange (false, std::memory_order_acq_rel))
            control.parameter->sendValueChangedMessageToListeners (control.parameter->getValue());
}

/** Removes the wrapper's patch:Set messages from a message sequence, in place: the parameters are
    the control ports. Events are padded to 8 bytes. */
void dropParameterMessages (const Instance& instance, LV2_Atom_Sequence* sequence) noexcept
{
    if (sequence == nullptr || sequence->atom.type != instance.sequenceType)
        return;

    auto* bytes = reinterpret_cast<uint8_t*> (&sequence->body);
    const uint32_t size = sequence->atom.size;
    uint32_t kept = sizeof (LV2_Atom_Sequence_Body);

    for (uint32_t at = sizeof (LV2_Atom_Sequence_Body); at + sizeof (LV2_Atom_Event) <= size;)
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*> (bytes + at);

        if (event->body.size > size - at - sizeof (LV2_Atom_Event))
            break;

        const uint32_t length = std::min<uint32_t> ((uint32_t) sizeof (LV2_Atom_Event) + ((event->body.size + 7u) & ~7u), size - at);
        const bool isObject = (event->body.type == instance.objectType || event->body.type == instance.blankType)
                              && event->body.size >= sizeof (LV2_Atom_Object_Body);
        const bool isParameter = isObject && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == instance.patchSet;

        if (! isParameter)
        {
            if (kept != at)
                std::memmove (bytes + kept, bytes + at, length);
            kept += length;
        }

        at += length;
    }

    sequence->atom.size = kept;
}

/** Writes the figures a host can read into their output ports: within each port's range, and its
    minimum for a figure with nothing measured. */
void writeReadouts (Instance& instance) noexcept
{
    for (size_t i = 0; i < instance.readouts.size(); ++i)
    {
        if (auto* port = instance.readoutPorts[i].load (std::memory_order_acquire))
        {
            const auto& readout = instance.readouts[i];
            const float value = instance.processor->getHostReadoutValue (i);
            *port = std::isnan (value) ? readout.minimum : juce::jlimit (readout.minimum, readout.maximum, value);
        }
    }
}

void runWrapper (Instance& instance, uint32_t sampleCount) noexcept
{
    auto* spare = instance.spare();
    spare->atom = { (uint32_t) (spareOutputBytes - sizeof (LV2_Atom)), instance.chunkType };
    applyControlPorts (instance);
    wrapper().run (instance.wrapped, sampleCount);
    dropParameterMessages (instance, instance.hostOutput);
}

void run (LV2_Handle handle, uint32_t sampleCount)
{
    auto& instance = instanceOf (handle);

    if (instance.processor == nullptr)
    {
        wrapper().run (instance.wrapped, sampleCount);
        return;
    }

    if (sampleCount <= instance.blockLength)
    {
        runWrapper (instance, sampleCount);
        writeReadouts (instance);
        return;
    }

    // A host that bounds no run: pieces of the block length, the host's messages with the first,
    // the plug-in's into the host's buffer with the last.
    for (uint32_t offset = 0; offset < sampleCount; offset += instance.blockLength)
    {
        const uint32_t length = std::min (instance.blockLength, sampleCount - offset);
        const bool first = offset == 0, last = offset + length == sampleCount;

        for (uint32_t port = 0; port < instance.audioPorts; ++port)
            if (instance.audio[port] != nullptr)
                wrapper().connect_port (instance.wrapped, port, instance.audio[port] + offset);

        instance.connectMessagePorts (first ? instance.hostInput : nullptr, last ? instance.hostOutput : nullptr);
        runWrapper (instance, length);
    }

    for (uint32_t port = 0; port < instance.audioPorts; ++port)
        wrapper().connect_port (instance.wrapped, port, instance.audio[port]);

    instance.connectMessagePorts (instance.hostInput, instance.hostOutput);
    writeReadouts (instance);
}

void activate (LV2_Handle handle)
{
    if (wrapper().activate != nullptr)
        wrapper().activate (instanceOf (handle).wrapped);
}

void deactivate (LV2_Handle handle)
{
    if (wrapper().deactivate != nullptr)
        wrapper().deactivate (instanceOf (handle).wrapped);
}

void cleanup (LV2_Handle handle)
{
    std::unique_ptr<Instance> instance (&instanceOf (handle));

    if (instance->presetNote != nullptr)
        instance->presetNote->forget();

    wrapper().cleanup (instance->wrapped);
}

//==============================================================================
const LV2_State_Interface* wrapperState()
{
    return static_cast<const LV2_State_Interface*> (wrapper().extension_data (LV2_STATE__interface));
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                       const LV2_Feature* const* features)
{
    const auto* inner = wrapperState();
    return inner != nullptr ? inner->save (instanceOf (handle).wrapped, store, state, flags, features) : LV2_STATE_ERR_UNKNOWN;
}

/** Loads the factory preset of that name: its values at once, its name in the preset manager on
    the message thread. False for a name that is none. Not on the audio thread. */
bool loadFactoryPreset (Instance& instance, const juce::String& name)
{
    const auto& presets = instance.processor->getPresetManager().getFactoryPresets();
    const auto preset = std::find_if (presets.begin(), presets.end(), [&] (const auto& each) { return each.name == name; });

    if (preset == presets.end())
        return false;

    for (const auto& control : instance.controls)
        if (const auto value = velt::core::lv2::presetValueOf (*instance.processor, *preset, *control.parameter))
            setPlain (*control.parameter, *value);

    instance.presetNote->note (name, velt::core::PresetManager::valuesOf (*instance.processor));
    return true;
}

/** After a restore, the values restored win over the control ports' values as they stand: the
    state holds every value the plug-in has, written by the plug-in itself, while a session saved by
    an earlier build holds no port values at all, so the host's ports may still hold defaults. A
    value the host writes into a port afterwards is applied as any change. */
void portsAsRestored (Instance& instance) noexcept
{
    for (auto& control : instance.controls)
    {
        const float value = control.hostValue();

        if (std::isnan (value))
            control.takeAsSeen.store (true, std::memory_order_release);
        else
            control.seen.store (value, std::memory_order_relaxed);
    }
}

/** Restores a state, or a preset of the bundle, which names the factory preset it is. */
LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags,
                          const LV2_Feature* const* features)
{
    auto& instance = instanceOf (handle);
    const auto* inner = wrapperState();

    if (inner == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    if (instance.processor != nullptr)
    {
        size_t size = 0;
        uint32_t type = 0, valueFlags = 0;

        if (const auto* name = static_cast<const char*> (retrieve (state, instance.presetKey, &size, &type, &valueFlags)))
        {
            constexpr size_t longestName = 256;

            if (type != instance.stringType || size == 0 || size > longestName)
                return LV2_STATE_ERR_BAD_TYPE;

            try
            {
                if (! loadFactoryPreset (instance, juce::String::fromUTF8 (name, (int) ::strnlen (name, size))))
                    return LV2_STATE_ERR_NO_PROPERTY;
            }
            catch (...)
            {
                return LV2_STATE_ERR_UNKNOWN;
            }

            portsAsRestored (instance);
            return LV2_STATE_SUCCESS;
        }
    }

    const auto status = inner->restore (instance.wrapped, retrieve, state, flags, features);

    if (status == LV2_STATE_SUCCESS)
        portsAsRestored (instance);

    return status;
}

/** The wrapper's Turtle generator (run by the build's juce_lv2_helper), followed by the additions. */
int writeTurtle (const char* libraryPath)
{
    struct Recall
    {
        int (*doRecall) (const char*);
    };

    const auto* inner = static_cast<const Recall*> (wrapper().extension_data (turtleRecallUri));

    if (inner == nullptr)
        return 1;

    if (const auto result = inner->doRecall (libraryPath); result != 0)
        return result;

    try
    {
        const juce::ScopedJuceInitialiser_GUI initialiser;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        auto* base = dynamic_cast<ProcessorBase*> (processor.get());

        if (base == nullptr)
            return 1;

        const auto error = velt::core::lv2::writeTurtleAdditions (*base, wrapper().URI, juce::File (juce::CharPointer_UTF8 (libraryPath)).getParentDirectory());

        if (error.isNotEmpty())
        {
            std::cerr << error << std::endl;
            return 1;
        }

        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { save, restore };
    static const struct
    {
        int (*doRecall) (const char*);
    } recall { writeTurtle };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &state;

    if (std::strcmp (uri, turtleRecallUri) == 0)
        return &recall;

    return nullptr;
}

//==============================================================================
/** What the entry point keeps for one UI; its address is the handle the host holds. */
struct Ui
{
    LV2UI_Handle wrapped = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    Instance* instance = nullptr;
    /** Per control port: the value the host last told of or was told, and the parameter's value
        at the last look; NaN while unknown. */
    std::vector<float> portValue, lastSeen;
};

Ui& uiOf (LV2UI_Handle handle) noexcept { return *static_cast<Ui*> (handle); }

LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* hostFeatures)
{
    try
    {
        auto* instance = static_cast<Instance*> (const_cast<void*> (findFeature (hostFeatures, LV2_INSTANCE_ACCESS_URI)));

        if (instance == nullptr)
            return nullptr;

        // The wrapper's UI reaches the wrapper's own instance.
        std::vector<LV2_Feature> copies;
        for (auto feature = hostFeatures; feature != nullptr && *feature != nullptr; ++feature)
            copies.push_back (std::strcmp ((*feature)->URI, LV2_INSTANCE_ACCESS_URI) == 0 ? LV2_Feature { LV2_INSTANCE_ACCESS_URI, instance->wrapped }
                                                                                            : **feature);
        std::vector<const LV2_Feature*> features;
        for (auto& copy : copies)
            features.push_back (&copy);
        features.push_back (nullptr);

        auto ui = std::make_unique<Ui>();
        ui->write = write;
        ui->controller = controller;
        ui->instance = instance;
        ui->portValue.assign (instance->controls.size(), unknown);
        ui->lastSeen.assign (instance->controls.size(), unknown);
        ui->wrapped = wrapperUi().instantiate (&wrapperUi(), pluginUri, bundlePath, write, controller, widget, features.data());

        return ui->wrapped != nullptr ? ui.release() : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    auto& ui = uiOf (handle);
    const auto index = port - ui.instance->firstControl;

    if (format == 0 && size == sizeof (float) && buffer != nullptr && port >= ui.instance->firstControl && index < ui.portValue.size())
        ui.portValue[index] = *static_cast<const float*> (buffer);

    wrapperUi().port_event (ui.wrapped, port, size, format, buffer);
}

/** Writes every parameter that changed since the last look, and that the host does not already
    hold, into its port: changes made in the plug-in reach the host's controls and automation.
    A change the host made itself is in its port already. A port value the plug-in has not yet
    applied (also before its first run) leaves the parameter as it was: the parameter is looked at
    again once run() has applied it, so the host's value is never written back over. */
void tellHost (Ui& ui)
{
    for (size_t i = 0; i < ui.portValue.size(); ++i)
    {
        const auto& control = ui.instance->controls[i];

        if (control.isPending())
            continue;

        const auto& parameter = *control.parameter;
        const float value = velt::core::lv2::portValueOf (parameter);

        if (value == ui.lastSeen[i])
            continue;

        ui.lastSeen[i] = value;
        const auto& range = parameter.getNormalisableRange();

        if (! std::isnan (ui.portValue[i]) && std::abs (value - ui.portValue[i]) <= (range.end - range.start) * 1.0e-6f)
            continue;

        ui.portValue[i] = value;
        ui.write (ui.controller, ui.instance->firstControl + (uint32_t) i, sizeof (float), 0, &value);
    }
}

/** The last changes made in the window (a preset, A/B, undo less than one idle before it closes)
    reach the host before the UI goes: the host saves its ports' values with the session and
    applies them over the state when it reloads it. */
void cleanupUi (LV2UI_Handle handle)
{
    std::unique_ptr<Ui> ui (&uiOf (handle));
    announceQuietChanges (*ui->instance);
    tellHost (*ui);
    wrapperUi().cleanup (ui->wrapped);
}

int idle (LV2UI_Handle handle)
{
    auto& ui = uiOf (handle);
    const auto* inner = static_cast<const LV2UI_Idle_Interface*> (wrapperUi().extension_data (LV2_UI__idleInterface));
    announceQuietChanges (*ui.instance);
    const int result = inner != nullptr ? inner->idle (ui.wrapped) : 0;
    tellHost (ui);
    return result;
}

const void* extensionDataUi (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height) -> int
    {
        const auto* inner = static_cast<const LV2UI_Resize*> (wrapperUi().extension_data (LV2_UI__resize));
        return inner != nullptr ? inner->ui_resize (uiOf (handle).wrapped, width, height) : 1;
    } };
    static const LV2_Options_Interface options {
        [] (LV2_Handle handle, LV2_Options_Option* list) -> uint32_t
        {
            const auto* inner = static_cast<const LV2_Options_Interface*> (wrapperUi().extension_data (LV2_OPTIONS__interface));
            return inner != nullptr ? inner->get (uiOf (handle).wrapped, list) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
        },
        [] (LV2_Handle handle, const LV2_Options_Option* list) -> uint32_t
        {
            const auto* inner = static_cast<const LV2_Options_Interface*> (wrapperUi().extension_data (LV2_OPTIONS__interface));
            return inner != nullptr ? inner->set (uiOf (handle).wrapped, list) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
        } };

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;

    return nullptr;
}

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor { wrapper().URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData };
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2UI_Descriptor descriptor { wrapperUi().URI, instantiateUi, cleanupUi, portEvent, extensionDataUi };
    return &descriptor;
}
