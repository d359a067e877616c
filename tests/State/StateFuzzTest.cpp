#include <gtest/gtest.h>

#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"
#include "State/TreeMigration.h"

#include "State/StateTestData.h"
#include "State/TreeCompare.h"

#include <set>

/*  Mutated and truncated host states and preset / pattern texts, from a fixed
    seed: every reader must either read them or refuse them, without crashing,
    hanging or reserving memory for counts the data cannot hold. Run under the
    address and undefined-behaviour sanitizers in CI (VELTO_SANITIZE). */

namespace
{
    std::vector<juce::uint8> toVector (const juce::MemoryBlock& block)
    {
        const auto* bytes = static_cast<const juce::uint8*> (block.getData());
        return { bytes, bytes + block.getSize() };
    }

    std::vector<juce::uint8> toVector (const juce::String& text)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
        return { bytes, bytes + text.getNumBytesAsUTF8() };
    }

    /** The text a reader gets from the bytes: UTF-8 where they are valid
        UTF-8, else one character per byte (as Latin-1), since a juce::String
        never holds invalid UTF-8 (JUCE asserts when asked to make one). */
    juce::String toText (const std::vector<juce::uint8>& bytes)
    {
        const auto* data = reinterpret_cast<const char*> (bytes.data());

        if (juce::CharPointer_UTF8::isValidString (data, (int) bytes.size()))
            return juce::String::fromUTF8 (data, (int) bytes.size());

        std::vector<juce::juce_wchar> characters (bytes.begin(), bytes.end());
        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    /** A few structure-blind edits: the kinds of damage files and host chunks suffer. */
    std::vector<juce::uint8> mutate (std::vector<juce::uint8> bytes, juce::Random& random)
    {
        static const juce::uint8 interesting[] = { 0x00, 0x01, 0x04, 0x05, 0x06, 0x07, 0x08, 0x7f, 0x80, 0xff, '<', '>', '/', '"', ',', '-' };
        const int edits = 1 + random.nextInt (4);

        for (int e = 0; e < edits && ! bytes.empty(); ++e)
        {
            const auto pos = (size_t) random.nextInt ((int) bytes.size());

            switch (random.nextInt (7))
            {
                case 0: bytes[pos] = (juce::uint8) random.nextInt (256); break;
                case 1: bytes[pos] = interesting[random.nextInt ((int) std::size (interesting))]; break;
                case 2: bytes.resize (pos); break;
                case 3: bytes.erase (bytes.begin() + (long) pos, bytes.begin() + (long) juce::jmin (bytes.size(), pos + (size_t) random.nextInt (64))); break;
                case 4: bytes.insert (bytes.begin() + (long) pos, (size_t) random.nextInt (8) + 1, (juce::uint8) random.nextInt (256)); break;
                case 5:
                {
                    // A compressed count of 2^31 - 1 where a count might be.
                    const juce::uint8 huge[] = { 0x04, 0xff, 0xff, 0xff, 0x7f };
                    bytes.insert (bytes.begin() + (long) pos, std::begin (huge), std::end (huge));
                    break;
                }
                default:
                {
                    // Repeat a stretch (duplicated nodes and properties).
                    const auto length = juce::jmin (bytes.size() - pos, (size_t) random.nextInt (256));
                    std::vector<juce::uint8> stretch (bytes.begin() + (long) pos, bytes.begin() + (long) (pos + length));
                    bytes.insert (bytes.begin() + (long) pos, stretch.begin(), stretch.end());
                    break;
                }
            }
        }

        return bytes;
    }

    /** Junk names end up in juce's global string pool, which only sweeps itself
        every half minute; sweeping often keeps the test's lookups fast. */
    void sweepNamePool (int iteration)
    {
        if (iteration % 256 == 0)
            juce::StringPool::getGlobalPool().garbageCollect();
    }

    /** Everything that reads a tree of unknown origin. */
    void readAllWays (const juce::ValueTree& tree)
    {
        auto snapshot = makePresetSnapshot();
        readPresetTree (tree, *snapshot);

        IntervalInputState input;
        StepFxPattern stepFx;
        SequenceSettings settings;
        std::array<SequenceSettings, 4> layers {};
        juce::String name, uuid, comment;
        bool layersRead = false;
        readPatchTree (tree, input, stepFx, settings, &name, &uuid, &comment, layers.data(), &layersRead);
    }

    /** The tree with one child of each type under every node, and two of a bank's
        six step lists: every kind of node is still there, in a few kilobytes. */
    juce::ValueTree pruned (const juce::ValueTree& tree)
    {
        static const juce::StringArray droppedLists { "PatternAlt2Entries", "PatternAlt3Entries",
                                                      "PatternAlt4Entries", "UserEntries" };
        juce::ValueTree copy (tree.getType());
        copy.copyPropertiesFrom (tree, nullptr);
        std::set<juce::String> seen;

        for (const auto& child : tree)
        {
            const auto type = child.getType().toString();

            if (seen.insert (type).second && ! droppedLists.contains (type))
                copy.appendChild (pruned (child), nullptr);
        }

        return copy;
    }

    juce::ValueTree smallPreset()
    {
        return pruned (writePresetTree (*StateTestData::makeSnapshot (1, 1)));
    }

    juce::ValueTree smallPatch()
    {
        const auto block = StateTestData::makeBlock (0, 1);
        return pruned (writePatchTree (block.patchName, block.patchUuid, block.intervalInput, block.stepFx,
                                       block.seqSettings, block.userComment, block.sequenceLayers.data(), true));
    }
}

TEST (StateFuzz, MutatedHostStatesAndTextsAreReadOrRefused)
{
    juce::MemoryBlock presetBytes, patchBytes;
    valueTreeToBinary (smallPreset(), presetBytes);
    valueTreeToBinary (smallPatch(), patchBytes);

    const std::vector<std::vector<juce::uint8>> binarySeeds { toVector (presetBytes), toVector (patchBytes) };
    const std::vector<std::vector<juce::uint8>> textSeeds { toVector (valueTreeToXmlText (smallPreset())),
                                                            toVector (valueTreeToXmlText (smallPatch())) };
    juce::Random random (0x5eed1234);
    int readTrees = 0;

    for (int i = 0; i < 20000; ++i)
    {
        const auto bytes = mutate (binarySeeds[(size_t) (i % 2)], random);
        const auto tree = valueTreeFromBinary (bytes.data(), (int) bytes.size());
        readTrees += tree.isValid() ? 1 : 0;
        readAllWays (tree);
        sweepNamePool (i);
    }

    const auto readFromBinary = readTrees;

    for (int i = 0; i < 10000; ++i)
    {
        const auto bytes = mutate (textSeeds[(size_t) (i % 2)], random);
        const auto tree = valueTreeFromXmlText (toText (bytes));
        readTrees += tree.isValid() ? 1 : 0;
        readAllWays (tree);
        sweepNamePool (i);
    }

    // The mutations must leave enough trees of each kind intact to reach the tree readers (a text
    // whose attribute lost a quote is refused whole).
    EXPECT_GT (readFromBinary, 20000 / 20);
    EXPECT_GT (readTrees - readFromBinary, 10000 / 20);
}

TEST (StateFuzz, HostStateEitherLoadsOrLeavesTheProcessorAsItWas)
{
    VeltoAudioProcessor processor;
    processor.setPresetName ("Before");
    juce::MemoryBlock before;
    processor.getStateInformation (before);

    // The known state as it reads back (a fresh block saves some fields as held, which
    // reading normalises).
    processor.setStateInformation (before.getData(), (int) before.getSize());
    processor.getStateInformation (before);
    const auto seed = toVector (before);

    juce::MemoryBlock richBytes;
    valueTreeToBinary (smallPreset(), richBytes);
    const auto rich = toVector (richBytes);

    juce::Random random (0x0b5e55ed);

    for (int i = 0; i < 2000; ++i)
    {
        const auto bytes = mutate (i % 2 == 0 ? seed : rich, random);
        const auto tree = valueTreeFromBinary (bytes.data(), (int) bytes.size());

        auto probe = makePresetSnapshot();
        const bool isPreset = readPresetTree (tree, *probe);

        IntervalInputState input;
        StepFxPattern stepFx;
        SequenceSettings settings;
        const bool isPatch = readPatchTree (tree, input, stepFx, settings, nullptr, nullptr, nullptr, nullptr, nullptr);

        processor.setStateInformation (bytes.data(), (int) bytes.size());
        sweepNamePool (i);

        juce::MemoryBlock after;
        processor.getStateInformation (after);

        if (! isPreset && ! isPatch)
        {
            ASSERT_EQ (after, before) << "refused state " << i << " changed the processor";
        }
        else
        {
            // Whatever was loaded saves in a form that settles: values saved as held are
            // normalised by the next read, and from then on nothing changes.
            processor.setStateInformation (after.getData(), (int) after.getSize());
            processor.getStateInformation (after);
            processor.setStateInformation (after.getData(), (int) after.getSize());
            juce::MemoryBlock again;
            processor.getStateInformation (again);
            ASSERT_EQ (again, after) << "state " << i << " is not stable: "
                                     << TreeCompare::firstDifference (valueTreeFromBinary (after.getData(), (int) after.getSize()),
                                                                      valueTreeFromBinary (again.getData(), (int) again.getSize()));
        }

        // Back to the known state for the next round.
        processor.setStateInformation (before.getData(), (int) before.getSize());
        juce::MemoryBlock restored;
        processor.getStateInformation (restored);
        ASSERT_EQ (restored, before);
    }
}
