// The plug-in's LV2 entry point: JUCE's LV2 wrapper, which the build renames to
// juce_lv2_descriptor, with one addition. JUCE 7.0.5 ignores a host's patch:Get, the message with
// which a host asks for the current parameter values; this entry point watches the wrapper's control
// input for it and has the processor send every value again (Lv2ParameterEcho). Everything else,
// including the instance handle that the wrapper's state interface and editor receive, is the
// wrapper's own.
#include "core/processor/Lv2ParameterEcho.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstring>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{

/** What the entry point keeps for one instance. */
struct Watch
{
    velt::core::Lv2ParameterEcho* echo = nullptr;
    uint32_t controlPort = 0;
    const LV2_Atom_Sequence* control = nullptr;
    LV2_URID sequenceType = 0, objectType = 0, blankType = 0, patchGet = 0;
};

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
        // All slots taken: this instance does without answers to patch:Get.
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
    // The wrapper numbers the audio ports first; its control input follows them.
    watch.controlPort = (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
    watch.sequenceType = urid (LV2_ATOM__Sequence);
    watch.objectType = urid (LV2_ATOM__Object);
    watch.blankType = urid (LV2_ATOM__Blank);
    watch.patchGet = urid (LV2_PATCH__Get);
    Watches::get().add (handle, watch);
    return handle;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    if (auto* watch = Watches::get().find (handle); watch != nullptr && port == watch->controlPort)
        watch->control = static_cast<const LV2_Atom_Sequence*> (data);

    wrapper().connect_port (handle, port, data);
}

bool asksForValues (const Watch& watch) noexcept
{
    const auto* sequence = watch.control;

    if (sequence == nullptr || sequence->atom.type != watch.sequenceType)
        return false;

    // Events follow the sequence body, each padded to 8 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*> (&sequence->body);
    const auto size = (size_t) sequence->atom.size;

    for (auto offset = sizeof (LV2_Atom_Sequence_Body); offset + sizeof (LV2_Atom_Event) <= size;)
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*> (bytes + offset);

        if (offset + sizeof (LV2_Atom_Event) + event->body.size > size)
            break;

        const auto type = event->body.type;

        if ((type == watch.objectType || type == watch.blankType)
            && event->body.size >= sizeof (LV2_Atom_Object_Body)
            && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == watch.patchGet)
            return true;

        offset += sizeof (LV2_Atom_Event) + ((event->body.size + 7u) & ~7u);
    }

    return false;
}

void run (LV2_Handle handle, uint32_t sampleCount)
{
    if (const auto* watch = Watches::get().find (handle); watch != nullptr && asksForValues (*watch))
        watch->echo->request();

    wrapper().run (handle, sampleCount);
}

void cleanup (LV2_Handle handle)
{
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
