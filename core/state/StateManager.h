#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <atomic>
#include <memory>

namespace velt::core
{

/** Owns a processor's persistent and undoable state: the parameter tree and its undo manager, the
    editor scale kept in the host's project, and the two A/B comparison snapshots. Writes and reads
    the state chunk the host stores. */
class StateManager
{
public:
    StateManager (int stateVersion, juce::AudioProcessor& processor,
                  juce::AudioProcessorValueTreeState::ParameterLayout layout);

    /** Migrates a tree written by an older build before it is applied. Does nothing here. */
    virtual void upgradeState (juce::ValueTree& state, int fromVersion);
    virtual ~StateManager() = default;

    /** Writes the state chunk into dest, replacing its contents. Any host thread. */
    void getState (juce::MemoryBlock& dest);
    /** Restores from a chunk; anything unreadable leaves every part of the state as it was. */
    void setState (const void* data, int sizeInBytes);

    /** Restores set this parameter to its default, whatever a chunk holds for it. Call before the
        first restore. */
    void keepAtDefaultOnRestore (const juce::String& parameterId) { keptAtDefault = parameterId; }

    /** A restored state without an entry for this parameter (saved before it existed) sets it to
        this plain value. Call before the first restore. */
    void setValueWhenAbsent (const juce::String& parameterId, float plainValue) { valuesWhenAbsent[parameterId] = plainValue; }

    /** The parameter with that id, or one shared placeholder that nothing reads. UI thread. */
    juce::RangedAudioParameter& getParameterOrPlaceholder (const juce::String& id);
    void beginUndoTransaction();

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return apvts; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    float getEditorScale() const noexcept { return editorScale.load(); }
    void setEditorScale (float scale) noexcept { editorScale.store (scale); }

    /** A deep copy of the parameter tree with every parameter's value as the processor uses it now.
        A value set without a host notification (the LV2 entry point applies the host's control
        ports that way on the audio thread) reaches the tree's raw value at once but its entry only
        later, when the notification follows; the copy never lags. Any thread but the audio thread. */
    static juce::ValueTree copyLiveState (juce::AudioProcessorValueTreeState& tree);

    void storeAbSlot (int slot);
    const juce::ValueTree& getAbSlot (int slot) const;
    int getActiveAbSlot() const noexcept { return activeAbSlot; }
    void setActiveAbSlot (int slot) noexcept { activeAbSlot = clampSlot (slot); }

    static constexpr int undoLimitUnits = 30720;
    /** Most entries of parameters unknown to this build that a restored state keeps. */
    static constexpr int maxUnknownEntries = 256;
    static inline const juce::Identifier stateType { "PARAMS" };
    static inline const juce::Identifier stateVersionProperty { "stateVersion" };
    static inline const juce::Identifier editorScaleProperty { "editorScale" };
    static inline const juce::String placeholderId { "__missing__" };

private:
    /** The restored tree with one "PARAM" child per parameter, in parameter order, each with its
        first entry's value where that is a finite number (the parameter kept at its default gets
        its default); the first entry of each id that names no parameter follows as it is (up to
        maxUnknownEntries of them), and the root keeps its properties, but for numbers that are not
        finite. An id that is not text names no parameter. Duplicates, entries without an id and
        children of other types are left out, so what is restored, saved and restored again gives
        the same values in any instance. */
    juce::ValueTree withOneEntryPerParameter (const juce::ValueTree& restored) const;

    static int clampSlot (int slot) noexcept { return juce::jlimit (0, 1, slot); }

    const int stateVersion;
    juce::UndoManager undoManager { undoLimitUnits };
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float> editorScale { 1.0f };
    std::unique_ptr<juce::AudioParameterFloat> placeholder;
    std::array<juce::ValueTree, 2> abSlots;
    int activeAbSlot = 0;
    juce::String keptAtDefault;
    std::map<juce::String, float> valuesWhenAbsent;

    JUCE_DECLARE_NON_COPYABLE (StateManager)
};

} // namespace velt::core
