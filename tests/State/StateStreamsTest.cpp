#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

#include "State/StateIds.h"
#include "State/StateStreams.h"

#include "State/StateTestData.h"
#include "State/TemporaryHome.h"
#include "State/TreeCompare.h"

namespace
{
    juce::MemoryBlock toBinary (const juce::ValueTree& tree)
    {
        juce::MemoryBlock bytes;
        valueTreeToBinary (tree, bytes);
        return bytes;
    }

    juce::ValueTree fromBytes (const std::vector<juce::uint8>& bytes)
    {
        return valueTreeFromBinary (bytes.data(), (int) bytes.size());
    }

    /** Bytes of a node header: type, property count, then what follows. */
    std::vector<juce::uint8> bytesOf (std::initializer_list<std::vector<juce::uint8>> parts)
    {
        std::vector<juce::uint8> bytes;

        for (const auto& part : parts)
            bytes.insert (bytes.end(), part.begin(), part.end());

        return bytes;
    }

    /** Writes a tree as juce::ValueTree::writeToStream does, but with an earlier value of
        "noteMin" before the stored one in every "Block", and the children of every "Patch"
        ended after the first by a child without a type. */
    void writeWithRepeatsAndEarlyEnds (juce::OutputStream& out, const juce::ValueTree& tree)
    {
        out.writeString (tree.getType().toString());
        const bool repeat = tree.hasType (PatchIds::Block) && tree.hasProperty (PresetIds::noteMin);
        out.writeCompressedInt (tree.getNumProperties() + (repeat ? 1 : 0));

        if (repeat)
        {
            out.writeString (PresetIds::noteMin.toString());
            juce::var (99).writeToStream (out);
        }

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            out.writeString (name.toString());
            tree.getProperty (name).writeToStream (out);
        }

        const bool endEarly = tree.hasType (PatchIds::Patch) && tree.getNumChildren() > 1;
        out.writeCompressedInt (tree.getNumChildren());

        for (const auto& child : tree)
        {
            writeWithRepeatsAndEarlyEnds (out, child);

            if (endEarly)
            {
                out.writeByte (0);
                break;
            }
        }
    }

    std::vector<juce::uint8> text (const char* s)
    {
        std::vector<juce::uint8> bytes (s, s + std::strlen (s));
        bytes.push_back (0);
        return bytes;
    }

    const std::vector<juce::uint8> hugeCount { 0x04, 0xff, 0xff, 0xff, 0x7f };   // 2^31 - 1
    const std::vector<juce::uint8> zero { 0x00 };
}

TEST (HostStateStream, ReadsWhatJuceReadsForEveryWrittenTree)
{
    auto tree = writePresetTree (*StateTestData::makeSnapshot (2, 2));
    tree.setProperty ("void", juce::var(), nullptr);
    const auto bytes = toBinary (tree);

    juce::MemoryInputStream stream (bytes, false);
    const auto juceTree = juce::ValueTree::readFromStream (stream);
    const auto ourTree = valueTreeFromBinary (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (TreeCompare::firstDifference (ourTree, juceTree), "");

    // The block holds exactly the stream, also when it held something before.
    juce::MemoryBlock reused (1 << 20, true);
    valueTreeToBinary (tree, reused);
    EXPECT_EQ (reused, bytes);
}

// Hosts compare and keep the saved bytes: the stream of a fixed preset, and its
// XML text, must stay byte for byte what they were when these sums were taken.
TEST (HostStateStream, BytesOfAFixedPresetStayTheSame)
{
    const auto fnv1a = [] (const void* data, size_t size) {
        juce::uint64 sum = 14695981039346656037ull;

        for (size_t i = 0; i < size; ++i)
            sum = (sum ^ static_cast<const juce::uint8*> (data)[i]) * 1099511628211ull;

        return sum;
    };

    const auto snapshot = StateTestData::makeSnapshot (3, 2);
    const auto bytes = toBinary (writePresetTree (*snapshot));
    EXPECT_EQ (bytes.getSize(), (size_t) 1568858);
    EXPECT_EQ (fnv1a (bytes.getData(), bytes.getSize()), 3334220811569678765ull);

    const auto xml = valueTreeToXmlText (writePresetTree (*snapshot));
    EXPECT_EQ (xml.getNumBytesAsUTF8(), (size_t) 1839344);
    EXPECT_EQ (fnv1a (xml.toRawUTF8(), xml.getNumBytesAsUTF8()), 11470271633957159173ull);

    // The host state is written without a tree, and gives the same bytes as its tree.
    juce::MemoryBlock hostState;
    writeHostState (*snapshot, hostState);
    EXPECT_EQ (hostState, toBinary (hostStateTree (*snapshot)));
}

// The host state is written in one pass, each count into room kept for it before
// the count is known: every count the stream can hold is written as juce writes it.
TEST (HostStateStream, WrittenInOnePassAsJuceWritesTheTree)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetSnapshot&)> change;
    };

    const Case cases[] = {
        { "rich preset", [] (PresetSnapshot&) {} },
        { "no blocks, empty texts", [] (PresetSnapshot& s) {
             s.blocks.clear();
             s.name = {};
             s.madrigals.clear();
         } },
        // A node with 300 and with 70000 children: counts of two and three bytes.
        { "long lists", [] (PresetSnapshot& s) {
             for (juce::int64 id = 1; id <= 300; ++id)
                 s.midiPools[0].sources.push_back (5000 + id);

             for (juce::int64 id = 1; id <= 70000; ++id)
                 s.midiPools[1].sources.push_back (100000 + id);
         } },
        { "many blocks", [] (PresetSnapshot& s) {
             while (s.blocks.size() < 260)
                 s.blocks.push_back (s.blocks.back());
         } },
    };

    for (const auto& c : cases)
    {
        auto snapshot = StateTestData::makeSnapshot (2, 1);
        c.change (*snapshot);

        juce::MemoryOutputStream juceBytes;
        hostStateTree (*snapshot).writeToStream (juceBytes);

        // Into a block too small and into one holding an older, longer state.
        for (const size_t before : { (size_t) 0, juceBytes.getDataSize() + 12345 })
        {
            juce::MemoryBlock written (before, true);
            writeHostState (*snapshot, written);
            EXPECT_EQ (written, juceBytes.getMemoryBlock()) << c.what << ", block of " << before;
        }
    }
}

TEST (HostStateStream, RefusesStreamsThatWouldExhaustMemoryOrStack)
{
    std::vector<juce::uint8> deep;

    for (int i = 0; i < 200; ++i)
        deep = bytesOf ({ deep, text ("N"), zero, { 0x01, 0x01 } });

    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
    };
    const Case cases[] = {
        { "empty type", bytesOf ({ zero, zero, zero }) },
        { "child count beyond the data", bytesOf ({ text ("Preset"), zero, hugeCount }) },
        { "property count beyond the data", bytesOf ({ text ("Preset"), hugeCount }) },
        { "text longer than the data", bytesOf ({ text ("Preset"), { 0x01, 0x01 }, text ("name"), { 0x04, 0x00, 0x00, 0x00, 0x10, 0x05 }, text ("x") }) },
        { "binary value", bytesOf ({ text ("Preset"), { 0x01, 0x01 }, text ("blob"), { 0x04, 0x00, 0x00, 0x00, 0x40, 0x08 } }) },
        { "array value", bytesOf ({ text ("Preset"), { 0x01, 0x01 }, text ("list"), { 0x01, 0x02, 0x07 }, hugeCount }) },
        { "negative count", bytesOf ({ text ("Preset"), { 0x81, 0x01 } }) },
        { "count of five bytes", bytesOf ({ text ("Preset"), { 0x05, 0x01, 0x00, 0x00, 0x00, 0x00 } }) },
        { "type without its zero", { 'P', 'r', 'e' } },
        { "invalid UTF-8 name", bytesOf ({ { 0xff, 0xfe, 0x00 }, zero, zero }) },
        { "nesting deeper than any state", bytesOf ({ deep, zero, zero }) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (fromBytes (c.bytes).isValid()) << c.what;

    EXPECT_FALSE (valueTreeFromBinary (nullptr, 10).isValid());

    // A child without a type ends its parent's children, as the juce reader does.
    const auto truncatedChildren = fromBytes (bytesOf ({ text ("Preset"), zero, { 0x01, 0x03 }, text ("Block"), zero, zero, zero, text ("Extra") }));
    ASSERT_TRUE (truncatedChildren.isValid());
    EXPECT_EQ (truncatedChildren.getNumChildren(), 1);
}

TEST (HostStateStream, EveryTruncationOfAStateIsHandled)
{
    const auto bytes = toBinary (writePresetTree (*StateTestData::makeSnapshot (1, 0)));

    for (size_t size = 0; size < bytes.getSize(); size += 7)
    {
        const auto tree = valueTreeFromBinary (bytes.getData(), (int) size);
        auto snapshot = makePresetSnapshot();
        readPresetTree (tree, *snapshot);   // whatever it reads, it must not crash
    }
}

TEST (XmlText, FormatAndRefusals)
{
    const auto xml = valueTreeToXmlText (writePresetTree (*StateTestData::makeSnapshot (1, 0)));
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset version=\"13\"")) << xml.substring (0, 80);
    EXPECT_FALSE (xml.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (valueTreeToXmlText ({}).isEmpty());

    EXPECT_FALSE (valueTreeFromXmlText ("not xml").isValid());
    EXPECT_FALSE (valueTreeFromXmlText ("").isValid());

    const auto nested = [] (int depth, const juce::String& inside) {
        return juce::String::repeatedString ("<a>", depth) + inside + juce::String::repeatedString ("</a>", depth);
    };

    EXPECT_TRUE (valueTreeFromXmlText (nested (20, {})).isValid());
    EXPECT_FALSE (valueTreeFromXmlText (nested (5000, {})).isValid());
    // Closing tags inside comments, CDATA and attribute values do not hide the depth.
    const auto hidden = juce::String::repeatedString ("<!-- </a></a> --><a><![CDATA[</a>]]><b x=\"/>\"></b>", 1);
    EXPECT_TRUE (valueTreeFromXmlText (hidden + "</a>").isValid());
    EXPECT_FALSE (valueTreeFromXmlText (nested (2000, "<!--" + juce::String::repeatedString ("</a>", 3000) + "-->")).isValid());

    // An attribute without quotes would end its element and leave the rest of the file to its
    // parent: a damaged preset that loads in part. It is refused whole.
    const auto rich = valueTreeToXmlText (writePresetTree (*StateTestData::makeSnapshot (3, 1)));
    const auto damaged = rich.replaceFirstOccurrenceOf ("index=\"0\"", "index=0");
    ASSERT_NE (damaged, rich);
    EXPECT_TRUE (valueTreeFromXmlText (rich).isValid());
    EXPECT_FALSE (valueTreeFromXmlText (damaged).isValid());
    EXPECT_TRUE (valueTreeFromXmlText ("<a x='1'><b y=\"2\"/></a>").isValid());
}

TEST (PresetFile, WrittenAsUtf8WithCrLfAndReplacingTheOldContent)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("A.vltp");
    auto big = StateTestData::makeSnapshot (3, 1);
    ASSERT_TRUE (savePresetFile (*big, file));
    const auto bigSize = file.getSize();

    auto small = makePresetSnapshot();
    small->blocks.push_back ({});
    ASSERT_TRUE (savePresetFile (*small, file));
    EXPECT_LT (file.getSize(), bigSize / 10);

    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    const auto* bytes = static_cast<const char*> (raw.getData());
    EXPECT_EQ (std::string (bytes, 5), "<?xml");   // no byte-order mark

    for (size_t i = 0; i < raw.getSize(); ++i)
    {
        if (bytes[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    auto read = makePresetSnapshot();
    EXPECT_TRUE (loadPresetFile (file, *read));
    EXPECT_EQ (read->blocks.size(), 1u);

    // The host state and the file of one snapshot read back alike.
    auto fromFile = makePresetSnapshot();
    auto fromState = makePresetSnapshot();
    ASSERT_TRUE (savePresetFile (*big, file));
    ASSERT_TRUE (loadPresetFile (file, *fromFile));
    const auto bytesOfState = toBinary (writePresetTree (*big));
    ASSERT_TRUE (readPresetTree (valueTreeFromBinary (bytesOfState.getData(), (int) bytesOfState.getSize()), *fromState));
    EXPECT_EQ (TreeCompare::firstDifference (writePresetTree (*fromFile), writePresetTree (*fromState)), "");
}

TEST (PresetFile, ASaveThatFailsPartOfTheWayKeepsTheOldFile)
{
    // A disk that fills up while the file is written, as a limit on the size of the files this
    // process may write (whose signal is ignored, so that the write fails instead).
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("A.vltp");
    const auto small = StateTestData::makeSnapshot (1, 0);
    ASSERT_TRUE (savePresetFile (*small, file));
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    const auto big = StateTestData::makeSnapshot (8, 8);
    rlimit limit {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &limit), 0);
    const auto saved = limit;
    limit.rlim_cur = (rlim_t) before.getSize() + 4096;
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);

    const auto wrote = savePresetFile (*big, file);

    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (wrote);
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == before);
    EXPECT_TRUE (home.folder.findChildFiles (juce::File::findFiles, false, ".A*").isEmpty());   // nothing left beside it

    // With room again, the save goes through.
    EXPECT_TRUE (savePresetFile (*big, file));
    EXPECT_GT (file.getSize(), (juce::int64) before.getSize() + 4096);
}

TEST (PresetFile, LoadFailuresLeaveTheSnapshotAlone)
{
    TemporaryHome home;
    const auto folder = home.folder;

    struct Case
    {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        { "missing.vltp", nullptr },
        { "empty.vltp", "" },
        { "text.vltp", "just some words" },
        { "pattern.vltp", "<?xml version=\"1.0\"?>\r\n<Patch version=\"4\"/>\r\n" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);

        if (c.content != nullptr)
            file.replaceWithText (c.content);

        auto snapshot = StateTestData::makeSnapshot (1, 0);
        EXPECT_FALSE (loadPresetFile (file, *snapshot)) << c.name;
        EXPECT_EQ (snapshot->name, "Rich Preset") << c.name;
    }
}

// A current preset is read block by block from its bytes, without a tree of the whole state:
// what it reads is what the whole tree gives, and anything else is left to the whole tree.
TEST (HostStateStream, BlocksReadApartGiveWhatTheWholeTreeGives)
{
    const auto bytesOfTree = [] (const juce::ValueTree& tree) {
        juce::MemoryBlock bytes;
        valueTreeToBinary (tree, bytes);
        return bytes;
    };
    const auto written = [] (const PresetSnapshot& snapshot) {
        juce::MemoryBlock bytes;
        writeHostState (snapshot, bytes);
        return bytes;
    };

    struct Case
    {
        const char* what;
        int numBlocks;
        std::function<void (juce::ValueTree&)> change;
        bool readApart;
    };

    const Case cases[] = {
        { "rich preset", 3, [] (juce::ValueTree&) {}, true },
        { "no blocks", 0, [] (juce::ValueTree&) {}, true },
        { "range fitted, id taken twice, newer version", 12, [] (juce::ValueTree& t) {
             t.setProperty (PresetIds::version, currentPresetVersion + 1, nullptr);
             t.getChild (2).setProperty (PresetIds::noteMin, 5, nullptr);
             t.getChild (3).setProperty (PresetIds::blockId, t.getChild (1).getProperty (PresetIds::blockId), nullptr);
         },
          true },
        { "older version", 2, [] (juce::ValueTree& t) { t.setProperty (PresetIds::version, 12, nullptr); }, false },
        { "block without id", 2, [] (juce::ValueTree& t) { t.getChild (1).removeProperty (PresetIds::blockId, nullptr); }, false },
        { "pattern tree", 1, [] (juce::ValueTree& t) { t = t.getChild (0).getChildWithName (PatchIds::Patch).createCopy(); }, false },
        { "block over the step records' limit", 1, [] (juce::ValueTree& t) {
             auto list = t.getChild (0).getChildWithName (PatchIds::Patch);
             for (int i = 0; i < 70000; ++i)
                 list.appendChild (juce::ValueTree (PatchIds::Entry), nullptr);
         },
          false },
    };

    for (const auto& c : cases)
    {
        auto tree = writePresetTree (*StateTestData::makeSnapshot (c.numBlocks, 1));
        c.change (tree);
        const auto bytes = bytesOfTree (tree);

        auto apart = makePresetSnapshot();
        apart->name = "untouched";
        ASSERT_EQ (readCurrentPresetState (bytes.getData(), (int) bytes.getSize(), *apart), c.readApart) << c.what;

        if (! c.readApart)
        {
            EXPECT_EQ (apart->name, "untouched") << c.what;
            continue;
        }

        auto whole = makePresetSnapshot();
        ASSERT_TRUE (readPresetTree (valueTreeFromBinary (bytes.getData(), (int) bytes.getSize()), *whole)) << c.what;

        // Ids given fresh differ between the two reads; the rest is the same.
        for (size_t i = 0; i < apart->blocks.size() && i < whole->blocks.size(); ++i)
            apart->blocks[i].blockId = whole->blocks[i].blockId;

        EXPECT_EQ (written (*apart), written (*whole)) << c.what;
    }

    // A repeated property takes the later value and a child without a type ends its parent's
    // children, read apart as in the whole tree.
    {
        juce::MemoryOutputStream out;
        writeWithRepeatsAndEarlyEnds (out, writePresetTree (*StateTestData::makeSnapshot (4, 1)));
        auto apart = makePresetSnapshot(), whole = makePresetSnapshot();
        ASSERT_TRUE (readCurrentPresetState (out.getData(), (int) out.getDataSize(), *apart));
        ASSERT_TRUE (readPresetTree (valueTreeFromBinary (out.getData(), (int) out.getDataSize()), *whole));
        EXPECT_EQ (whole->blocks[0].noteMin, StateTestData::makeSnapshot (4, 1)->blocks[0].noteMin);
        EXPECT_EQ (written (*apart), written (*whole));
    }

    // Damaged or cut short anywhere (in the blocks too), a state is never read apart.
    const auto bytes = bytesOfTree (writePresetTree (*StateTestData::makeSnapshot (9, 0)));

    for (size_t size = 0; size < bytes.getSize(); size += 97)
    {
        auto snapshot = makePresetSnapshot();
        EXPECT_FALSE (readCurrentPresetState (bytes.getData(), (int) size, *snapshot)) << size;
    }

    // A byte changed in a block's text: whatever is read apart, the whole tree reads the same.
    auto damaged = bytes;
    static_cast<char*> (damaged.getData())[bytes.getSize() / 2] = (char) 0xff;
    auto apart = makePresetSnapshot(), whole = makePresetSnapshot();

    if (readCurrentPresetState (damaged.getData(), (int) damaged.getSize(), *apart))
    {
        ASSERT_TRUE (readPresetTree (valueTreeFromBinary (damaged.getData(), (int) damaged.getSize()), *whole));
        EXPECT_EQ (written (*apart), written (*whole));
    }
}

// Every earlier build wrote the host state in the whole form of a preset file. A state of 64
// blocks in that form and in the compact one read to the same records, and a compact state
// read back is written again byte for byte.
TEST (HostStateStream, TheWholeAndTheCompactFormReadToTheSameRecords)
{
    const auto eachEntry = [] (PresetSnapshot& s, const std::function<void (IntervalEntry&, int)>& change) {
        int n = 0;

        for (auto& block : s.blocks)
            for (auto& bank : block.stepFx.banks)
                for (auto* list : { &bank.IntervalEntries, &bank.PatternEntries, &bank.UserEntries })
                    for (auto& entry : *list)
                        change (entry, n++);
    };

    struct Case
    {
        const char* what;
        std::function<void (PresetSnapshot&)> change;
    };

    const Case cases[] = {
        { "rich blocks", [] (PresetSnapshot&) {} },
        { "plain steps", [&] (PresetSnapshot& s) {
             eachEntry (s, [] (IntervalEntry& e, int n) {
                 e = {};
                 e.semitones = n % 7;
             });
         } },
        { "ratchet modes apart, a negative zero, lanes in use left at their defaults", [&] (PresetSnapshot& s) {
             eachEntry (s, [] (IntervalEntry& e, int n) {
                 e = {};
                 e.ratchetMode = e.ratchetTimingMode = n % 3;
                 e.ratchetCountMode = 0;
                 e.noteDurationOverride = -0.0f;
                 e.midiCcLaneCount = n % 4;
                 e.ccLanes[1] = {};
                 e.ccLanes[2].ccValue = 3;
                 e.ccLanes[13].ccNumber = 128;
             });
         } },
        { "layers as the main settings, one apart", [] (PresetSnapshot& s) {
             for (size_t b = 0; b < s.blocks.size(); ++b)
             {
                 auto& block = s.blocks[b];
                 block.seqSettings = StateTestData::makeSettings ((int) b, b % 2 == 0);
                 block.stepFxBankSequenceLayersInitialised = true;

                 for (auto& layer : block.sequenceLayers)
                     layer = block.seqSettings;

                 block.sequenceLayers[2].fundamentalPC = (block.seqSettings.fundamentalPC + 1) % 12;
             }
         } },
        { "records at their defaults but for values that others left out would derive from", [] (PresetSnapshot& s) {
             for (auto& block : s.blocks)
             {
                 block.intervalInput.rows.assign (3, IntervalInputRow());
                 block.intervalInput.fundamental = {};
                 block.seqSettings = SequenceSettings();
                 block.seqSettings.midiOctaveShift = 2;          // the void shift left at 0
                 block.seqSettings.midiVelocityEnabled = false;  // the void velocity left on
                 block.seqSettings.stkBanks[1].entries = { StackEntry(), StackEntry() };
                 block.seqSettings.selectedStkBank = 2;
                 block.seqSettings.globalStkBankIdx = 0;         // pinned to the first stack bank
                 block.stepFxBankSequenceLayersInitialised = false;

                 for (auto& layer : block.sequenceLayers)
                     layer = block.seqSettings;

                 auto& fx = block.stepFx;
                 fx.patternMatrix.fill (MatrixRow());
                 fx.patternMatrix[1].sourceId = 3;             // packed details read apart without the second
                 fx.patternMatrix[1].sourceDetailId = 1005;

                 for (auto& bank : fx.banks)
                     bank = StepFxBank();

                 fx.banks[0].mode = BankStepMode::rowPerStep + 1;   // would derive as initialised
                 fx.banks[1].separateMidiInput = true;              // the override node's defaults
                 fx.banks[1].midiInOverrideChannel = 3;
                 fx.banks[2].bankCcLanes[4].ccSlew = 20;
             }

             s.globalMatrixRows.fill (MatrixRow());
             s.globalMatrixRows[5].targetTypeId = 2;
             s.globalMatrixRows[6].sourceId = 3;
         } },
    };

    for (const auto& c : cases)
    {
        auto snapshot = StateTestData::makeSnapshot (64, 1);
        c.change (*snapshot);

        const auto whole = toBinary (writePresetTree (*snapshot));
        juce::MemoryBlock compact;
        writeHostState (*snapshot, compact);

        auto fromWhole = makePresetSnapshot(), fromCompact = makePresetSnapshot(), fromCompactTree = makePresetSnapshot();
        ASSERT_TRUE (readCurrentPresetState (whole.getData(), (int) whole.getSize(), *fromWhole)) << c.what;
        ASSERT_TRUE (readCurrentPresetState (compact.getData(), (int) compact.getSize(), *fromCompact)) << c.what;
        ASSERT_TRUE (readPresetTree (valueTreeFromBinary (compact.getData(), (int) compact.getSize()), *fromCompactTree)) << c.what;

        const auto records = toBinary (writePresetTree (*fromWhole));
        EXPECT_EQ (records, toBinary (writePresetTree (*fromCompact)))
            << c.what << ": " << TreeCompare::firstDifference (writePresetTree (*fromWhole), writePresetTree (*fromCompact));
        EXPECT_EQ (records, toBinary (writePresetTree (*fromCompactTree))) << c.what;

        // Written from what was read (the values fitted as a read fits them), read and written again.
        juce::MemoryBlock written, again;
        writeHostState (*fromCompact, written);
        auto reread = makePresetSnapshot();
        ASSERT_TRUE (readCurrentPresetState (written.getData(), (int) written.getSize(), *reread)) << c.what;
        writeHostState (*reread, again);
        EXPECT_EQ (again, written) << c.what << ": "
                                   << TreeCompare::firstDifference (valueTreeFromBinary (again.getData(), (int) again.getSize()),
                                                                    valueTreeFromBinary (written.getData(), (int) written.getSize()));

        if (c.what == cases[1].what)
        {
            EXPECT_LT (compact.getSize(), whole.getSize()) << c.what;
        }

        // Records at their defaults leave little more than their nodes.
        if (c.what == cases[4].what)
        {
            EXPECT_LT (compact.getSize() * 4, whole.getSize()) << c.what;
        }
    }
}
