/*
 * Tests saving and restoring of plug-in state by driving whole processor instances: set values,
 * save a chunk, restore it into the same or a fresh instance, then read back values, scale, undo
 * history and A/B slots. The chunkOf and treeOf helpers convert between bytes and a ValueTree, so
 * a test can edit a saved state and feed it back. Where a tree could not hold the wanted input,
 * the stream is written piece by piece instead. Bad input is judged twice: by the verdict of
 * ValueTreeStreamCheck and by what a restore leaves untouched.
 */
#include "AudioThreadGuard.h"
#include "BareProcessor.h"
#include "TestProcessor.h"
#include "core/state/StateManager.h"
#include "core/state/ValueTreeStreamCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using velt::core::StateManager;
using velt::test::BareProcessor;
using velt::test::TestProcessor;

namespace
{
juce::MemoryBlock chunkOf (juce::AudioProcessor& processor)
{
    // Uses the call a host makes to save, so the tests work on the same bytes that
    // setStateInformation is later given.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::ValueTree treeOf (const juce::MemoryBlock& chunk)
{
    // False lets the stream read the chunk's memory in place. The stream ends with this function,
    // so it cannot outlive the chunk.
    juce::MemoryInputStream in (chunk, false);
    return juce::ValueTree::readFromStream (in);
}

juce::MemoryBlock chunkOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    // False starts the block afresh instead of appending to what it holds.
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

/** Sets a parameter as a host or control does, and lets the tree (and so the undo manager) see it
    at once rather than at the tree's next timer tick. */
void setPlain (TestProcessor& processor, const juce::String& id, float value)
{
    // The id must be a registered one, because getParameter returns null for others. The value is
    // in plain units such as decibels and is converted to the 0 to 1 range that
    // setValueNotifyingHost expects.
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    // The returned copy is dropped. The call is made for its side effect of writing pending
    // parameter values into the tree before it copies.
    processor.getParameters().copyState();
}

float plain (TestProcessor& processor, const juce::String& id)
{
    // Reads the parameter's current plain value, not the tree's entry, so a restore has to reach
    // the parameter itself to pass. As in setPlain, the id must exist.
    return processor.getParameters().getRawParameterValue (id)->load();
}

// A state manager at version 2 that notes each upgrade call. It takes its layout from
// TestProcessor, so chunks written by a TestProcessor fit it.
class RecordingStateManager final : public StateManager
{
public:
    explicit RecordingStateManager (juce::AudioProcessor& processor)
        : StateManager (2, processor, TestProcessor::makeLayout())
    {
    }

    // Leaves the tree as it is. One entry is added per call, so the length of the vector also
    // shows how often the hook ran.
    void upgradeState (juce::ValueTree&, int fromVersion) override { upgradedFrom.push_back (fromVersion); }

    std::vector<int> upgradedFrom;
};
} // namespace

TEST (StateManager, AFreshChunkHoldsVersionScaleAndOneParamPerParameter)
{
    TestProcessor processor;
    const auto tree = treeOf (chunkOf (processor));

    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "PARAMS");
    // The count is asserted first because the next two lines read the properties by position.
    ASSERT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "stateVersion");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "editorScale");
    // The type is checked apart from the value, since a var holding the text "3" would also
    // convert to the integer 3.
    EXPECT_TRUE (tree.getProperty ("stateVersion").isInt());
    // 3 is the version that TestProcessor hands to its base class.
    EXPECT_EQ ((int) tree.getProperty ("stateVersion"), 3);
    EXPECT_TRUE (tree.getProperty ("editorScale").isDouble());
    EXPECT_EQ ((double) tree.getProperty ("editorScale"), 1.0);

    // Two entries come from TestProcessor::makeLayout(). The bypass entry comes on top of them and
    // is expected last.
    ASSERT_EQ (tree.getNumChildren(), 3);
    const char* ids[] = { "level", "time", "bypass" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getType().toString(), "PARAM");
        EXPECT_EQ (tree.getChild (i).getProperty ("id").toString(), juce::String (ids[i]));
    }
}

TEST (StateManager, ARestoredChunkReproducesValuesBypassAndScale)
{
    TestProcessor source;
    setPlain (source, "level", -7.25f);
    setPlain (source, "time", 432.1f);
    setPlain (source, "bypass", 1.0f);
    source.getStateManager().setEditorScale (1.5f);
    const auto chunk = chunkOf (source);

    TestProcessor target;
    target.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (plain (target, "level"), -7.25f);
    // Compared with what the source holds rather than with 432.1, because the trip through the 0
    // to 1 range may round the number.
    EXPECT_EQ (plain (target, "time"), plain (source, "time"));
    EXPECT_EQ (plain (target, "bypass"), 1.0f);
    // The scale is not a parameter, so this shows that it travels in the chunk beside them.
    EXPECT_EQ (target.getStateManager().getEditorScale(), 1.5f);
}

TEST (StateManager, OlderChunksGoThroughTheUpgradeHookNewerOnesDoNot)
{
    BareProcessor processor;
    RecordingStateManager state (processor);

    TestProcessor writer;
    auto tree = treeOf (chunkOf (writer));

    // A chunk with no version counts as version 1. That is below the manager's 2, so the hook runs
    // once and is told 1.
    tree.removeProperty ("stateVersion", nullptr);
    auto chunk = chunkOf (tree);
    state.setState (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (state.upgradedFrom, std::vector<int> { 1 });

    // Version 5 is newer than the manager's 2. The vector still holding a single 1 shows that the
    // hook was not called again.
    tree.setProperty ("stateVersion", 5, nullptr);
    chunk = chunkOf (tree);
    state.setState (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (state.upgradedFrom, std::vector<int> { 1 });

    // The boundary case: a chunk of the manager's own version needs no upgrade either.
    tree.setProperty ("stateVersion", 2, nullptr);
    chunk = chunkOf (tree);
    state.setState (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (state.upgradedFrom, std::vector<int> { 1 });
}

TEST (StateManager, TheEditorScaleIsStoredAsGivenOrOneWhenMissing)
{
    TestProcessor processor;
    auto tree = treeOf (chunkOf (processor));

    // 0.5 lies below what ScaleFile accepts, yet a restore takes it over without clamping or
    // refusing it.
    tree.setProperty ("editorScale", 0.5, nullptr);
    auto chunk = chunkOf (tree);
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (processor.getStateManager().getEditorScale(), 0.5f);

    // The restore above left the manager at 0.5, so reading 1 afterwards shows that a missing
    // scale resets the old one rather than keeping it.
    tree.removeProperty ("editorScale", nullptr);
    chunk = chunkOf (tree);
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (processor.getStateManager().getEditorScale(), 1.0f);
}

// Puts the level, the scale and the undo history into states that differ from a fresh instance,
// feeds in many bad chunks, and checks that all three survive.
TEST (StateManager, UnreadableChunksChangeNothing)
{
    TestProcessor processor;
    auto& state = processor.getStateManager();
    setPlain (processor, "level", 4.0f);
    state.setEditorScale (1.25f);
    // Without a step to undo at this point, the last check of the test could not show that the
    // history was kept.
    ASSERT_TRUE (state.getUndoManager().canUndo());

    // A fixed seed gives the same blocks on every run, so a failure can be repeated.
    juce::Random random (42);
    std::vector<juce::MemoryBlock> chunks;

    for (int i = 0; i < 200; ++i)
    {
        // The end of the range is excluded, so the blocks hold 1 to 299 bytes and none is empty.
        // The empty chunk has its own case further down.
        juce::MemoryBlock block ((size_t) random.nextInt ({ 1, 300 }));
        random.fillBitsRandomly (block.getData(), block.getSize());
        chunks.push_back (block);
    }

    // A tree of another type, and streams whose counts promise far more than they hold.
    chunks.push_back (chunkOf (juce::ValueTree ("OTHER")));
    // The three arrays differ in where the oversized count sits: the number of properties, the
    // number of children, and the size of one property's value.
    const unsigned char hugeProperties[] = { 'P', 'A', 'R', 'A', 'M', 'S', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    const unsigned char hugeChildren[] = { 'P', 'A', 'R', 'A', 'M', 'S', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    const unsigned char hugeBinary[] = { 'P', 'A', 'R', 'A', 'M', 'S', 0, 1, 1, 'x', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8 };
    chunks.emplace_back (hugeProperties, sizeof (hugeProperties));
    chunks.emplace_back (hugeChildren, sizeof (hugeChildren));
    chunks.emplace_back (hugeBinary, sizeof (hugeBinary));

    // Trees nested far deeper than any state.
    juce::MemoryOutputStream nested;
    // Each round opens a tree with no properties and one child, and the next round is that child.
    // A reader that recursed for every level would go 100000 calls deep, and the innermost tree
    // still promises a child that never comes.
    for (int depth = 0; depth < 100000; ++depth)
    {
        nested.writeString ("PARAMS");
        nested.writeCompressedInt (0);
        nested.writeCompressedInt (1);
    }
    chunks.emplace_back (nested.getData(), nested.getDataSize());

    for (const auto& chunk : chunks)
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    // Two separate cases follow: a valid pointer with a size of zero, and a null pointer with a
    // size that claims data.
    const char empty[1] = {};
    processor.setStateInformation (empty, 0);
    processor.setStateInformation (nullptr, 100);

    EXPECT_EQ (plain (processor, "level"), 4.0f);
    EXPECT_EQ (state.getEditorScale(), 1.25f);
    EXPECT_TRUE (state.getUndoManager().canUndo());
}

TEST (StateManager, ARestoreClearsTheUndoHistory)
{
    TestProcessor processor;
    // Taken before the change, so the chunk holds the default level of 0 dB.
    const auto chunk = chunkOf (processor);

    processor.getStateManager().beginUndoTransaction();
    setPlain (processor, "level", 6.0f);
    ASSERT_TRUE (processor.getStateManager().getUndoManager().canUndo());

    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The restore itself moves the level from 6 back to 0. An empty history afterwards means that
    // this move is not recorded as a step to undo either.
    EXPECT_FALSE (processor.getStateManager().getUndoManager().canUndo());
    EXPECT_EQ (plain (processor, "level"), 0.0f);
}

TEST (StateManager, ParameterChangesAreUndoneByTransaction)
{
    TestProcessor processor;
    auto& state = processor.getStateManager();

    // Both level changes fall into this transaction and the time change into the next, so there
    // are two steps to undo rather than three.
    state.beginUndoTransaction();
    setPlain (processor, "level", 3.0f);
    setPlain (processor, "level", 5.0f);
    state.beginUndoTransaction();
    setPlain (processor, "time", 500.0f);

    ASSERT_TRUE (state.getUndoManager().undo());
    // The newest transaction goes first: time returns to its default of 100 ms while level stays
    // at 5.
    EXPECT_EQ (plain (processor, "time"), 100.0f);
    EXPECT_EQ (plain (processor, "level"), 5.0f);

    ASSERT_TRUE (state.getUndoManager().undo());
    // One undo takes level from 5 straight to 0, without stopping at the 3 set in between.
    EXPECT_EQ (plain (processor, "level"), 0.0f);

    ASSERT_TRUE (state.getUndoManager().redo());
    // Redo replays the whole transaction and so ends at its last value, 5.
    EXPECT_EQ (plain (processor, "level"), 5.0f);
}

TEST (StateManager, UnknownIdsShareOnePlaceholder)
{
    TestProcessor processor;
    auto& state = processor.getStateManager();

    // The function returns a reference, so it must have a parameter to give even for an id that
    // does not exist.
    auto& first = state.getParameterOrPlaceholder ("nope");
    auto& second = state.getParameterOrPlaceholder ("other");
    // Equal addresses show that unknown ids do not each create an object.
    EXPECT_EQ (&first, &second);
    EXPECT_EQ (first.paramID, "__missing__");
    EXPECT_EQ (first.getValue(), 0.0f);
    // Still level, time and bypass: the placeholder is not registered with the processor, so a
    // host would not list it.
    EXPECT_EQ (processor.getParameters().processor.getParameters().size(), 3);

    // A known id still yields the real parameter.
    EXPECT_EQ (state.getParameterOrPlaceholder ("level").paramID, "level");
}

TEST (StateManager, AbSnapshotsAreDeepCopiesInClampedSlots)
{
    TestProcessor processor;
    auto& state = processor.getStateManager();
    EXPECT_FALSE (state.getAbSlot (0).isValid());
    EXPECT_FALSE (state.getAbSlot (1).isValid());
    // Both slots start out empty, but one of them is already the active one.
    EXPECT_EQ (state.getActiveAbSlot(), 0);

    setPlain (processor, "level", 2.0f);
    // Slot numbers are clamped to 0 and 1: 7 stores into slot 1, and the -3 below stores into slot
    // 0.
    state.storeAbSlot (7);
    setPlain (processor, "level", -3.0f);
    state.storeAbSlot (-3);

    // Reads the level out of a stored tree. A slot that was never filled would give 0, which
    // neither expected value equals.
    const auto levelIn = [] (const juce::ValueTree& slot)
    { return (float) slot.getChildWithProperty ("id", "level").getProperty ("value"); };

    EXPECT_EQ (levelIn (state.getAbSlot (1)), 2.0f);
    EXPECT_EQ (levelIn (state.getAbSlot (0)), -3.0f);

    // A ValueTree is a handle to shared data, so a slot that merely referred to the live tree
    // would now read 9 instead of -3.
    setPlain (processor, "level", 9.0f);
    processor.getParameters().copyState(); // flushes the live tree
    EXPECT_EQ (levelIn (state.getAbSlot (0)), -3.0f);

    // The active slot is clamped in the same way, so 5 becomes 1.
    state.setActiveAbSlot (5);
    EXPECT_EQ (state.getActiveAbSlot(), 1);
}

TEST (StateManager, TheStreamCheckAcceptsEveryKindOfLegalTree)
{
    using velt::core::ValueTreeStreamCheck;

    // Wraps one value in an otherwise bare state, so that each kind of value is tested alone.
    const auto withProperty = [] (const juce::var& value)
    {
        juce::ValueTree tree ("PARAMS");
        tree.setProperty ("p", value, nullptr);
        return tree;
    };

    // Mixes value types and holds an array inside the array, so the check has to follow nested
    // values as well as nested trees.
    juce::Array<juce::var> array { 1, 2.5, "three", juce::var (juce::Array<juce::var> { true, juce::int64 (-7) }) };
    juce::MemoryBlock binary;
    for (int i = 0; i < 3000; ++i)
        binary.append (&i, 1);

    juce::ValueTree nested ("PARAMS");
    // A second handle to the same node. Appending through it grows the tree that nested refers to,
    // and it then moves down to the new child.
    auto level = nested;
    // Starts at 1 because the root is the first level. The finished chain is exactly maxDepth
    // trees deep, the deepest that must still be accepted.
    for (int depth = 1; depth < ValueTreeStreamCheck::maxDepth; ++depth)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("depth", depth, nullptr);
        level.appendChild (child, nullptr);
        level = child;
    }

    juce::ValueTree wide ("PARAMS");
    for (int i = 0; i < 500; ++i)
        wide.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "p" + juce::String (i), nullptr)
                              .setProperty ("value", i * 0.5, nullptr), nullptr);

    const std::pair<const char*, juce::ValueTree> cases[] = {
        { "empty", juce::ValueTree ("PARAMS") },
        { "bool", withProperty (true) },
        { "int", withProperty (-123456) },
        { "int64", withProperty (juce::int64 (1) << 40) },
        { "double", withProperty (-1.0e-300) },
        { "empty string", withProperty ("") },
        { "long string", withProperty (juce::String::repeatedString ("x", 70000)) },
        { "unicode string", withProperty (juce::String::fromUTF8 ("M\xc3\xa4rz \xe2\x9c\x93")) },
        { "array", withProperty (array) },
        { "empty array", withProperty (juce::Array<juce::var>()) },
        { "binary", withProperty (binary) },
        { "void", withProperty (juce::var()) },
        { "nested", nested },
        { "wide", wide },
    };

    for (const auto& [name, tree] : cases)
    {
        const auto chunk = chunkOf (tree);
        // The size check and the full read must agree: the first line tests the verdict, the
        // second that JUCE rebuilds an equal tree from the same bytes.
        EXPECT_TRUE (ValueTreeStreamCheck::isReadable (chunk.getData(), chunk.getSize())) << name;
        EXPECT_TRUE (treeOf (chunk).isEquivalentTo (tree)) << name;
    }

    // A real chunk, with every parameter, the version and the scale.
    TestProcessor processor;
    const auto real = chunkOf (processor);
    EXPECT_TRUE (ValueTreeStreamCheck::isReadable (real.getData(), real.getSize()));
}

TEST (StateManager, AChunkWithStrayAndRepeatedEntriesRestoresTheSameInEveryInstance)
{
    // Found by fuzzing: nested trees, entries repeated under one id, entries of other types. A
    // property name in it is not UTF-8, for which the whole chunk is refused; with the stray byte
    // made a letter the rest is read.
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, "UEFSQU1TAAEBc3RhMGVWZXJzaW9uAAEFAQEAAAABA1BBUkFNAAECaWQAAQlAY1BBUkFNUwABAXN0YXRlVmVywAEBAAAAAwFQQVJBTQABAmlkAAEJBWNlaWxpbnNpb24AAQXAAQEAAAADAVBBUkFNAAECaWQAAQkFY2VpbGluZwB2YWx1ZQABCQQAAAAAAADwvQBQQUFSQU0AAQJpAmlkAAEJAVBBUkFNAAECaWQAZAABbHUBCQQIAAAAAGUA"));
    auto chunk = decoded.getMemoryBlock();
    EXPECT_FALSE (velt::core::ValueTreeStreamCheck::isReadable (chunk.getData(), chunk.getSize()));

    // Replaces bytes one for one, so the lengths and counts in the stream still match and the
    // encoding is the one thing that changes.
    for (size_t i = 0; i < chunk.getSize(); ++i)
        if ((unsigned char) chunk[i] == 0xc0)
            chunk[i] = 'X';

    // If the chunk were still refused, the restores below would change nothing and the comparison
    // would say little.
    ASSERT_TRUE (velt::core::ValueTreeStreamCheck::isReadable (chunk.getData(), chunk.getSize()));

    TestProcessor first;
    first.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // Saved again after the restore, to show that writing out the repaired state and reading it
    // once more does not shift any value.
    const auto saved = chunkOf (first);

    TestProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());

    // This instance starts from values unlike the defaults. A parameter that the chunk does not
    // set must be reset, or 12 or 700 would remain here and differ from the fresh instance.
    TestProcessor used;
    setPlain (used, "level", 12.0f);
    setPlain (used, "time", 700.0f);
    used.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (const char* id : { "level", "time" })
    {
        EXPECT_EQ (plain (reopened, id), plain (first, id)) << id;
        EXPECT_EQ (plain (used, id), plain (first, id)) << id;
    }

    // The restored tree holds one entry per parameter, each of type PARAM.
    const auto tree = treeOf (saved);
    for (const char* id : { "level", "time", "bypass" })
    {
        int entries = 0;
        // Counts entries of any type under the id, so a stray duplicate of another type would be
        // noticed too.
        for (const auto& child : tree)
            entries += child.getProperty ("id").toString() == id ? 1 : 0;
        EXPECT_EQ (entries, 1) << id;
        EXPECT_TRUE (tree.getChildWithProperty ("id", id).hasType ("PARAM")) << id;
    }
}

namespace
{
// Writes the bytes and their closing zero directly. Going through a juce::String could alter bytes
// that are not UTF-8 before they reach the stream.
void writeNulTerminated (juce::MemoryOutputStream& out, const char* bytes)
{
    out.write (bytes, std::strlen (bytes) + 1);
}

/** A state with an editor scale of 2, one more property holding text and one child. */
juce::MemoryBlock stateWithText (const char* childType, const char* name, const char* text)
{
    juce::MemoryOutputStream out;
    out.writeString ("PARAMS");
    // The scale and the named property. This count and the ones below must match what is written,
    // or the chunk would be refused for the wrong reason.
    out.writeCompressedInt (2);
    out.writeString ("editorScale");
    juce::var (2.0).writeToStream (out);
    writeNulTerminated (out, name);
    // The size covers a type byte, the text and its closing zero: "text" gives 4 + 2 = 6.
    out.writeCompressedInt ((int) std::strlen (text) + 2);
    out.writeByte (5);
    writeNulTerminated (out, text);
    out.writeCompressedInt (1);
    writeNulTerminated (out, childType);
    out.writeCompressedInt (0);
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

/** A state with an editor scale of 2 and these properties, each with an empty binary value. */
juce::MemoryBlock stateWithProperties (std::initializer_list<const char*> names)
{
    juce::MemoryOutputStream out;
    out.writeString ("PARAMS");
    // One more than the names, for the editor scale.
    out.writeCompressedInt ((int) names.size() + 1);
    out.writeString ("editorScale");
    juce::var (2.0).writeToStream (out);
    // Written straight to the stream because a ValueTree cannot hold a name twice: setting it
    // again would replace the first value.
    for (const char* name : names)
    {
        out.writeString (name);
        juce::var (juce::MemoryBlock()).writeToStream (out);
    }
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock fromBase64 (const char* text)
{
    juce::MemoryOutputStream decoded;
    // EXPECT is used since ASSERT returns without a value, which a function with a result does not
    // allow.
    EXPECT_TRUE (juce::Base64::convertFromBase64 (decoded, text));
    return decoded.getMemoryBlock();
}
} // namespace

TEST (StateManager, TreesWithNamesOrTextThatAreNotUtf8OrWithARepeatedNameAreRefused)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
        bool readable;
    };

    // The bad bytes move between the child's type, the property's name and its text, as each has
    // to be checked. The distinct names include "ab" beside "a", so names must be compared whole
    // and not by their start.
    const Case cases[] = {
        { "UTF-8 text", stateWithText ("PARAM", "note", "caf\xc3\xa9"), true },
        { "a type that is not UTF-8", stateWithText ("PARAM\xff", "note", "text"), false },
        { "a name that is not UTF-8", stateWithText ("PARAM", "no\xf0te", "text"), false },
        { "Latin-1 text", stateWithText ("PARAM", "note", "caf\xe9"), false },
        { "an overlong sequence", stateWithText ("PARAM", "note", "\xc0\xaf"), false },
        { "a surrogate", stateWithText ("PARAM", "note", "\xed\xa0\x80"), false },
        { "distinct names", stateWithProperties ({ "a", "b", "ab" }), true },
        { "a name repeated at the end", stateWithProperties ({ "a", "b", "a" }), false },
        { "a name repeated next to itself", stateWithProperties ({ "note", "note" }), false },
        // Found by fuzzing: JUCE compares a repeated name's two empty values with memcmp on null
        // pointers (undefined behaviour).
        { "the repeated name fuzzing found", fromBase64 ("UEFSQU1TAAECVmRyAAEBCFZkcgABAQgCAAAAZWNlAgAAAGVjZQ=="), false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (velt::core::ValueTreeStreamCheck::isReadable (c.chunk.getData(), c.chunk.getSize()), c.readable) << c.what;

        // A refused chunk changes nothing; a readable one restores its scale and resets the level.
        TestProcessor processor;
        // 6 differs from the default of 0, so a reset and an untouched level can be told apart.
        // The readable cases hold no entry for level, which is why they reset it. In the same way
        // their scale of 2 differs from the default of 1.
        setPlain (processor, "level", 6.0f);
        processor.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        EXPECT_EQ (plain (processor, "level"), c.readable ? 0.0f : 6.0f) << c.what;
        EXPECT_EQ (processor.getStateManager().getEditorScale(), c.readable ? 2.0f : 1.0f) << c.what;
    }

    // Found by fuzzing: names that are not UTF-8 were written back as other bytes, so the saved
    // state was refused when the project was reopened.
    const auto found = fromBase64 ("UEFSQU1TAAECc3RhdGVWZXJzaW9uAAEFAQIAAABlZGl0b3JTY2FsZQABCQQAAAAAAAD0PwEFUEFSQU0AAQIpZAABCAVpbkdhaW4AdmFsdWUAAQkEAAAAAAAAGEAAUEFSQU0AAQJpZAABCQVjZWlsaW5nAHZhbHVlAAEJBAAAAAAAABA5AFBBUkFNAAECl5IAAQkFcmVsZWFzZQDwYWyLoQABCQQAAAAAAABZQABQQVJBTQABAmlkAAEKBXRydWVrAGFQYWV2bHVlAAEJBAAAAAAAAPA/AFBBUkFNAAECaWQAAQgFYnlwCQECaWQAAQgFmXlwCQAAAAAAAAAAAA==");
    TestProcessor first;
    first.setStateInformation (found.getData(), (int) found.getSize());
    const auto saved = chunkOf (first);
    TestProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    // Had the saved chunk been refused, the reopened instance would have kept its own default
    // scale instead of following the first.
    EXPECT_EQ (reopened.getStateManager().getEditorScale(), first.getStateManager().getEditorScale());
}

TEST (StateManager, NumbersThatAreNotFiniteAreDroppedOnRestore)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    // Found by fuzzing: an entry whose id is a NaN, which JUCE turns into text through an undefined
    // conversion whenever it looks up ids.
    juce::ValueTree state ("PARAMS", { { "stateVersion", 3 }, { "note", nan } },
                           { juce::ValueTree ("PARAM", { { "id", nan }, { "value", 1.0 } }),
                             juce::ValueTree ("PARAM", { { "id", "level" }, { "value", nan } }),
                             juce::ValueTree ("PARAM", { { "id", "future" }, { "value", infinity }, { "other", 2.0 } }) });

    TestProcessor processor;
    setPlain (processor, "level", 6.0f);
    const auto chunk = chunkOf (state);
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The entry for level is there but its number is dropped, so the parameter falls back to its
    // default rather than staying at 6.
    EXPECT_EQ (plain (processor, "level"), 0.0f);

    const auto saved = treeOf (chunkOf (processor));
    // A std::function, captured by reference, lets the lambda call itself for the children.
    std::function<void (const juce::ValueTree&)> expectFinite = [&] (const juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto& value = tree[tree.getPropertyName (i)];
            // Values of other types pass unexamined, since a double is the one numeric type here
            // that can be NaN or infinite.
            EXPECT_TRUE (! value.isDouble() || std::isfinite ((double) value)) << tree.getPropertyName (i).toString();
        }

        for (const auto& child : tree)
            expectFinite (child);
    };
    expectFinite (saved);

    // Entries of parameters this instance does not know are kept with what they could hold.
    const auto future = saved.getChildWithProperty ("id", "future");
    ASSERT_TRUE (future.isValid());
    // The property is gone, not set to 0, and its neighbour on the same entry stays. Dropping
    // therefore works per property, not per entry.
    EXPECT_FALSE (future.hasProperty ("value"));
    EXPECT_EQ ((double) future["other"], 2.0);
}

namespace
{
/** A PARAMS tree as a stream: `properties` int properties, one more holding an array of
    `arrayItems` empty items where that is not negative, and `children` children of type PARAM with
    nothing in them. Each tree, property and array item takes only a few bytes. */
juce::MemoryBlock streamOfNodes (int properties, int arrayItems, int children)
{
    // A negative arrayItems leaves the array out, while 0 writes an empty one that still counts as
    // a property.
    juce::MemoryOutputStream out;
    out.writeString ("PARAMS");
    out.writeCompressedInt (properties + (arrayItems >= 0 ? 1 : 0));

    for (int i = 0; i < properties; ++i)
    {
        out.writeString ("p" + juce::String (i));
        juce::var (i).writeToStream (out);
    }

    if (arrayItems >= 0)
    {
        out.writeString ("list");
        // The items go to a stream of their own first, because their size in bytes has to be
        // written ahead of them.
        juce::MemoryOutputStream items;
        items.writeCompressedInt (arrayItems);
        for (int i = 0; i < arrayItems; ++i)
            items.writeCompressedInt (0); // a void item
        // One more for the type byte. With 1000 items the count takes 3 bytes and the items 1000,
        // so 1004 is written.
        out.writeCompressedInt ((int) items.getDataSize() + 1);
        out.writeByte (7); // an array
        out.write (items.getData(), items.getDataSize());
    }

    out.writeCompressedInt (children);

    for (int i = 0; i < children; ++i)
    {
        // Six bytes for the name with its closing zero and one for each count make 8 bytes per
        // child.
        out.writeString ("PARAM");
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
    }

    return out.getMemoryBlock();
}
} // namespace

TEST (StateManager, AChunkOfMoreNodesThanAnyStateHoldsIsRefused)
{
    using velt::core::ValueTreeStreamCheck;
    constexpr int cap = (int) ValueTreeStreamCheck::maxNodes;

    // The root counts as a node, and so does the property that holds the array.
    struct Case
    {
        const char* what;
        int properties, arrayItems, children;
        bool readable;
    };

    // Each pair sits exactly at the cap and one above it. With the array, root and property take 2
    // nodes, leaving cap - 2 items. In the mixed case 1 + 1000 + 1 + 1000 makes 2002, leaving cap
    // - 2002 children.
    const Case cases[] = {
        { "children up to the cap", 0, -1, cap - 1, true },
        { "one child more", 0, -1, cap, false },
        { "properties up to the cap", cap - 1, -1, 0, true },
        { "one property more", cap, -1, 0, false },
        { "array items up to the cap", 0, cap - 2, 0, true },
        { "one array item more", 0, cap - 1, 0, false },
        { "all three up to the cap", 1000, 1000, cap - 2002, true },
        { "all three, one more", 1000, 1000, cap - 2001, false },
    };

    for (const auto& c : cases)
    {
        const auto chunk = streamOfNodes (c.properties, c.arrayItems, c.children);
        EXPECT_EQ (ValueTreeStreamCheck::isReadable (chunk.getData(), chunk.getSize()), c.readable) << c.what;
    }
}

TEST (StateManager, AChunkOfAMillionTinyChildrenIsRefusedBeforeAnythingIsBuilt)
{
    // Eight megabytes of stream that JUCE would read as a tree of a million nodes, some twenty-five
    // times the chunk's size, and keep as entries of unknown parameters.
    const auto chunk = streamOfNodes (0, -1, 1000000);

    TestProcessor processor;
    setPlain (processor, "level", 6.0f);

    // Declared outside the guarded block so that the count outlives the guard, and the checks
    // below run when counting has ended.
    std::size_t allocations = 0;
    {
        // The chunk and the processor exist before this point, so the count covers the restore
        // alone.
        const velt::test::AudioThreadGuard guard;
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        allocations = guard.allocations();
    }

    // Building even a small share of the million nodes would go far beyond this limit, so the
    // refusal must come first.
    EXPECT_LT (allocations, 16u);
    EXPECT_EQ (plain (processor, "level"), 6.0f);
    // Just the instance's own parameters: none of the chunk's children was kept as an unknown
    // entry.
    EXPECT_EQ (treeOf (chunkOf (processor)).getNumChildren(), 3);
}

TEST (StateManager, EntriesOfUnknownParametersAreKeptOncePerIdAndOnlySoMany)
{
    constexpr int cap = StateManager::maxUnknownEntries;

    // The last two entries have no id and an empty id. Neither may be kept or use up one of the
    // places for unknown entries.
    juce::ValueTree state ("PARAMS", { { "stateVersion", 9 } },
                           { juce::ValueTree ("PARAM", { { "id", "level" }, { "value", 3.0 } }),
                             juce::ValueTree ("PARAM", { { "value", 1.0 } }),
                             juce::ValueTree ("PARAM", { { "id", "" }, { "value", 1.0 } }) });

    // Twice as many ids as may be kept, so the second half has to be dropped.
    for (int i = 0; i < 2 * cap; ++i)
    {
        const auto id = "later" + juce::String (i);
        state.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", i } }), nullptr);
        // A second entry of an id: a later build reads the first one only.
        if (i % 10 == 0)
            state.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", -1 } }), nullptr);
    }

    const auto chunk = chunkOf (state);
    // The state must stay under the node cap. Otherwise the whole chunk would be refused and the
    // limit on unknown entries never tested.
    ASSERT_TRUE (velt::core::ValueTreeStreamCheck::isReadable (chunk.getData(), chunk.getSize()));

    TestProcessor processor;
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The known entry is restored as usual and does not appear among the unknown ones.
    EXPECT_EQ (plain (processor, "level"), 3.0f);

    /** The ids of the entries of unknown parameters in a tree, with their values, in order. */
    const auto unknownEntries = [] (const juce::ValueTree& tree)
    {
        juce::StringArray entries;
        for (const auto& child : tree)
            if (! juce::StringArray { "level", "time", "bypass" }.contains (child["id"].toString()))
                entries.add (child["id"].toString() + "=" + child["value"].toString());
        return entries;
    };

    // Runs from later0=0 to the id numbered cap - 1. A repeat that replaced its first entry would
    // show as -1, and one that took a place would cut the list short at the end.
    juce::StringArray expected;
    for (int i = 0; i < cap; ++i)
        expected.add ("later" + juce::String (i) + "=" + juce::String (i));

    // What the host saves, what an A/B slot holds, and what a project reopened in a new instance
    // saves again: the first entry of each of the first ids, no more.
    auto& manager = processor.getStateManager();
    manager.storeAbSlot (1);
    const auto saved = chunkOf (processor);
    TestProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (unknownEntries (treeOf (saved)), expected);
    EXPECT_EQ (unknownEntries (manager.getAbSlot (1)), expected);
    // Saving, reopening and saving again neither adds entries nor loses any.
    EXPECT_EQ (unknownEntries (treeOf (chunkOf (reopened))), expected);
}
