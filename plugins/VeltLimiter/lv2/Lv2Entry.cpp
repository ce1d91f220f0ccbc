// The plug-in's LV2 entry point: JUCE's LV2 wrapper, which the build renames to
// juce_lv2_descriptor, with two additions to what JUCE 7.0.5 does.
// - It ignores a host's patch:Get, the message with which a host asks for the current parameter
//   values. This entry point watches the wrapper's control input for it and has the processor send
//   every value again (Lv2ParameterEcho).
// - It sends every value as a float, also those of switches, which the bundle declares as
//   booleans (atom:Bool). This entry point turns those values into booleans on the way out.
// Everything else, including the instance handle that the wrapper's state interface and editor
// receive, is the wrapper's own.
#include "core/processor/Lv2ParameterEcho.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{

/** What the entry point keeps for one instance. */
struct Watch
{
    velt::core::Lv2ParameterEcho* echo = nullptr;
    uint32_t controlPort = 0, notifyPort = 0;
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    LV2_URID sequenceType = 0, objectType = 0, blankType = 0, floatType = 0, boolType = 0, uridType = 0;
    LV2_URID patchGet = 0, patchSet = 0, patchProperty = 0, patchValue = 0;
    std::array<LV2_URID, 8> switches {};

    bool isSwitch (LV2_URID property) const noexcept
    {
        return property != 0 && std::find (switches.begin(), switches.end(), property) != switches.end();
    }
};

/** Calls `visit` with each object event of an atom sequence until it returns true; returns whether
    it did. Events follow the sequence body, each padded to 8 bytes. */
template <typename Sequence, typename Visit>
bool anyObject (Sequence* sequence, const Watch& watch, Visit&& visit)
{
    using Byte = std::conditional_t<std::is_const_v<Sequence>, const uint8_t, uint8_t>;
    using Event = std::conditional_t<std::is_const_v<Sequence>, const LV2_Atom_Event, LV2_Atom_Event>;
    using Object = std::conditional_t<std::is_const_v<Sequence>, const LV2_Atom_Object, LV2_Atom_Object>;

    if (sequence == nullptr || sequence->atom.type != watch.sequenceType)
        return false;

    auto* bytes = reinterpret_cast<Byte*> (&sequence->body);
    const auto size = (size_t) sequence->atom.size;

    for (auto offset = sizeof (LV2_Atom_Sequence_Body); offset + sizeof (LV2_Atom_Event) <= size;)
    {
        auto* event = reinterpret_cast<Event*> (bytes + offset);

        if (offset + sizeof (LV2_Atom_Event) + event->body.size > size)
            break;

        const auto type = event->body.type;

        if ((type == watch.objectType || type == watch.blankType) && event->body.size >= sizeof (LV2_Atom_Object_Body)
            && visit (*reinterpret_cast<Object*> (&event->body)))
            return true;

        offset += sizeof (LV2_Atom_Event) + ((event->body.size + 7u) & ~7u);
    }

    return false;
}

/** The watches of the live instances, found by the wrapper's handle without a lock: run() and
    connect_port() of one instance may be called while other instances are created or destroyed. */
class Watches
{
public:
    static Watches& get()
    {
        static Watches watches;
        return watches;
    }

    void add (LV2_Handle handle, const Watch& watch)
    {
        for (auto& slot : slots)
        {
            LV2_Handle expected = nullptr;

            if (slot.handle.compare_exchange_strong (expected, reserved()))
            {
                slot.watch = watch;
                slot.handle.store (handle, std::memory_order_release);
                return;
            }
        }
        // All slots taken: this instance does without the two additions.
    }

    Watch* find (LV2_Handle handle) noexcept
    {
        for (auto& slot : slots)
            if (slot.handle.load (std::memory_order_acquire) == handle)
                return &slot.watch;

        return nullptr;
    }

    void remove (LV2_Handle handle) noexcept
    {
        for (auto& slot : slots)
        {
            if (slot.handle.load (std::memory_order_acquire) == handle)
            {
                slot.watch = {};
                slot.handle.store (nullptr, std::memory_order_release);
                return;
            }
        }
    }

private:
    struct Slot
    {
        std::atomic<LV2_Handle> handle { nullptr };
        Watch watch;
    };

    LV2_Handle reserved() noexcept { return &slots; }

    std::array<Slot, 256> slots;
};

const LV2_Descriptor& wrapper()
{
    static const LV2_Descriptor* const descriptor = juce_lv2_descriptor (0);
    return *descriptor;
}

const LV2_URID_Map* findMap (const LV2_Feature* const* features)
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*feature)->data);

    return nullptr;
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    auto* handle = wrapper().instantiate (&wrapper(), sampleRate, bundlePath, features);
    auto* echo = velt::core::Lv2ParameterEcho::takeLastCreatedOnThisThread();
    const auto* map = findMap (features);

    if (handle == nullptr || echo == nullptr || map == nullptr)
        return handle;

    const auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
    const auto& processor = echo->getProcessor();

    Watch watch;
    watch.echo = echo;
    // The wrapper numbers the audio ports first; its control input and output follow them.
    watch.controlPort = (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
    watch.notifyPort = watch.controlPort + 1;
    watch.sequenceType = urid (LV2_ATOM__Sequence);
    watch.objectType = urid (LV2_ATOM__Object);
    watch.blankType = urid (LV2_ATOM__Blank);
    watch.floatType = urid (LV2_ATOM__Float);
    watch.boolType = urid (LV2_ATOM__Bool);
    watch.uridType = urid (LV2_ATOM__URID);
    watch.patchGet = urid (LV2_PATCH__Get);
    watch.patchSet = urid (LV2_PATCH__Set);
    watch.patchProperty = urid (LV2_PATCH__property);
    watch.patchValue = urid (LV2_PATCH__value);

    // The wrapper names a parameter by the plug-in's URI, a colon and the parameter's id.
    size_t switches = 0;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
            withId != nullptr && parameter->isBoolean() && switches < watch.switches.size())
            watch.switches[switches++] = urid ((juce::String (wrapper().URI) + ":" + withId->paramID).toRawUTF8());

    Watches::get().add (handle, watch);
    return handle;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    if (auto* watch = Watches::get().find (handle))
    {
        if (port == watch->controlPort)
            watch->control = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == watch->notifyPort)
            watch->notify = static_cast<LV2_Atom_Sequence*> (data);
    }

    wrapper().connect_port (handle, port, data);
}

bool asksForValues (const Watch& watch) noexcept
{
    return anyObject (watch.control, watch, [&] (const LV2_Atom_Object& object) { return object.body.otype == watch.patchGet; });
}

/** Turns the float values of switches in the wrapper's patch:Set messages into booleans, in place
    (both are four bytes). */
void sendSwitchesAsBooleans (const Watch& watch) noexcept
{
    anyObject (watch.notify, watch, [&] (LV2_Atom_Object& object)
    {
        if (object.body.otype != watch.patchSet)
            return false;

        auto* bytes = reinterpret_cast<uint8_t*> (&object.body);
        LV2_URID property = 0;
        LV2_Atom* value = nullptr;

        for (size_t offset = sizeof (LV2_Atom_Object_Body); offset + sizeof (LV2_Atom_Property_Body) <= object.atom.size;)
        {
            auto* entry = reinterpret_cast<LV2_Atom_Property_Body*> (bytes + offset);

            if (offset + sizeof (LV2_Atom_Property_Body) + entry->value.size > object.atom.size)
                break;

            if (entry->key == watch.patchProperty && entry->value.type == watch.uridType)
                property = reinterpret_cast<LV2_Atom_URID*> (&entry->value)->body;
            else if (entry->key == watch.patchValue)
                value = &entry->value;

            offset += sizeof (LV2_Atom_Property_Body) + ((entry->value.size + 7u) & ~7u);
        }

        if (value != nullptr && value->type == watch.floatType && value->size == sizeof (float) && watch.isSwitch (property))
        {
            const float number = reinterpret_cast<LV2_Atom_Float*> (value)->body;
            value->type = watch.boolType;
            reinterpret_cast<LV2_Atom_Bool*> (value)->body = number >= 0.5f ? 1 : 0;
        }

        return false;
    });
}

void run (LV2_Handle handle, uint32_t sampleCount)
{
    const auto* watch = Watches::get().find (handle);

    if (watch != nullptr && asksForValues (*watch))
        watch->echo->request();

    wrapper().run (handle, sampleCount);

    if (watch != nullptr)
        sendSwitchesAsBooleans (*watch);
}

void cleanup (LV2_Handle handle)
{
    // The wrapper removes its listeners before it deletes the processor; an answer given in between
    // would reach a listener that is gone.
    if (const auto* watch = Watches::get().find (handle))
        watch->echo->retire();

    Watches::get().remove (handle);
    wrapper().cleanup (handle);
}

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor = []
    {
        auto ours = wrapper();
        ours.instantiate = instantiate;
        ours.connect_port = connectPort;
        ours.run = run;
        ours.cleanup = cleanup;
        return ours;
    }();

    return &descriptor;
}
