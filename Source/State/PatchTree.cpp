/*
 * Writes and reads the Patch node of one pattern, with its interval rows, step effects, sequence
 * settings and optional sequence layers. Each writer sends a node to a TreeSink, and the ValueTree
 * overloads run the same writers through buildTree. Reading migrates an older tree first, then
 * replaces those records whose child nodes exist, reads the layers with the settings already in
 * place, fits the records, and clamps the step counts to the cycle at the end. The comma-list
 * functions are independent of this path and work on plain arrays.
 */
#include "State/PatchTree.h"

#include "State/SequenceSettingsTree.h"
#include "State/StateIds.h"
#include "State/StoredNode.h"
#include "State/StepFxTree.h"
#include "State/TreeMigration.h"
#include "State/TreeValues.h"

#include <charconv>

using namespace TreeValues;

namespace
{
    /** Calls `take (index, start)` for the first `count` tokens of a comma list, with
        `start` at the token's first character. The numbers are read in place: the
        parsers stop at a comma just as they stop at the end of a text, so this
        reads what parsing a copy of each token would. */
    template <typename Take>
    int forEachListToken (const juce::String& text, int count, Take&& take)
    {
        // An empty text holds no token at all, rather than one empty token, so the callers fill
        // every element with the fallback.
        if (text.isEmpty())
            return 0;

        auto p = text.getCharPointer();
        int index = 0;

        while (index < count)
        {
            const auto start = p;

            while (! p.isEmpty() && *p != ',')
                ++p;

            // Empty tokens are passed on too, which keeps later values in their places: in "1,,3"
            // the 3 still arrives with index 2.
            take (index++, start);

            // The end of the text closes the last token. After a trailing comma the loop runs once
            // more, so "1," holds two tokens, the second one empty.
            if (p.isEmpty())
                break;

            ++p;
        }

        // The number of elements handed to `take`, which is also the index where the callers start
        // filling in the fallback.
        return index;
    }

    /** Room for the text of `count` list values of up to `perValue` characters each
        (a comma included): on the stack for the short lists the trees hold. */
    template <size_t perValue>
    class ListBuffer
    {
    public:
        explicit ListBuffer (int count)
        {
            // Room for at least one value, because a negative count cast to size_t would ask for
            // an enormous block.
            const auto needed = (size_t) juce::jmax (1, count) * perValue;

            // `local` holds 16 values, so a list of 16 stays on the stack and one of 17 goes to
            // the heap.
            if (needed > sizeof (local))
                heap.malloc (needed);
        }

        // The heap block stays null unless the constructor allocated it, so this test picks the
        // buffer that has the room.
        char* get() noexcept { return heap != nullptr ? heap.get() : local; }

    private:
        char local[16 * perValue];
        juce::HeapBlock<char> heap;
    };
}

//==============================================================================
void parseIntList (const juce::String& text, int* output, int count, int fallback)
{
    const int read = forEachListToken (text, count, [output] (int i, juce::CharPointer_UTF8 token) {
        output[i] = parseInteger<int> (token);
    });

    // Only elements beyond the last token get the fallback. "5,,9" read into five ints with
    // fallback 1 gives 5, 0, 9, 1, 1.
    for (int i = read; i < count; ++i)
        output[i] = fallback;
}

void parseFloatList (const juce::String& text, float* output, int count, float fallback)
{
    const int read = forEachListToken (text, count, [output] (int i, juce::CharPointer_UTF8 token) {
        // The token is parsed as a double and then narrowed, so the element type does not affect
        // how the text is read.
        output[i] = narrowToFloat (juce::CharacterFunctions::getDoubleValue (token));
    });

    for (int i = read; i < count; ++i)
        output[i] = fallback;
}

juce::String makeIntList (const int* values, int count)
{
    // Each int takes at most 11 characters and a comma.
    ListBuffer<12> buffer (count);
    auto* p = buffer.get();

    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            *p++ = ',';

        // Eleven characters are enough for -2147483648, so the conversion cannot run out of room
        // and `ptr` is the end of the digits, where the next comma goes.
        p = std::to_chars (p, p + 11, values[i]).ptr;
    }

    // to_chars adds no terminator, so the string is made from its two ends. With a count of 0 both
    // are the same and the text is empty.
    return juce::String (juce::CharPointer_UTF8 (buffer.get()), juce::CharPointer_UTF8 (p));
}

juce::String makeFloatList (const float* values, int count)
{
    // The extra character per value is for the comma; writeFloatText returns the position after
    // the text it wrote.
    ListBuffer<maxFloatTextLength + 1> buffer (count);
    auto* p = buffer.get();

    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            *p++ = ',';

        p = writeFloatText (p, values[i]);
    }

    return juce::String (juce::CharPointer_UTF8 (buffer.get()), juce::CharPointer_UTF8 (p));
}

//==============================================================================
void writeIntervalRowTree (TreeSink& sink, const IntervalInputRow& row, const juce::Identifier& nodeType)
{
    // The node stays open while this object lives, so the properties below belong to it and it
    // closes on return.
    const TreeSink::Node node (sink, nodeType);
    sink.setProperties ({
        { PatchIds::active, row.active },
        { PatchIds::semitones, row.semitones },
        { PatchIds::portamento, row.portamento },
        { PatchIds::velocity, row.velocity },
        { PatchIds::gateTenths, row.gateTenths },
        { PatchIds::durationValue, row.durationValue },
        { PatchIds::stackBankA, row.stackBankA },
        { PatchIds::ratchetCount, row.ratchetCount },
        { PatchIds::ratchetTiming, row.ratchetTiming },
    });
}

juce::ValueTree writeIntervalRowTree (const IntervalInputRow& row, const juce::Identifier& nodeType)
{
    return buildTree ([&] (TreeSink& sink) { writeIntervalRowTree (sink, row, nodeType); });
}

template <typename Node>
IntervalInputRow readIntervalRowTree (const Node& node)
{
    IntervalInputRow row;
    // Each fallback is the fresh row's own value, so a missing property keeps the default that
    // IntervalInputRow declares.
    row.active = getBool (node, PatchIds::active, row.active);
    row.semitones = getInt (node, PatchIds::semitones, row.semitones);
    row.portamento = getInt (node, PatchIds::portamento, row.portamento);
    row.velocity = getInt (node, PatchIds::velocity, row.velocity);
    row.gateTenths = getInt (node, PatchIds::gateTenths, row.gateTenths);
    row.durationValue = getInt (node, PatchIds::durationValue, row.durationValue);
    row.stackBankA = getInt (node, PatchIds::stackBankA, row.stackBankA);
    row.ratchetCount = getInt (node, PatchIds::ratchetCount, row.ratchetCount);
    row.ratchetTiming = getInt (node, PatchIds::ratchetTiming, row.ratchetTiming);
    return row;
}

void writeIntervalInputTree (TreeSink& sink, const IntervalInputState& input)
{
    const TreeSink::Node node (sink, PatchIds::IntervalInput);
    // Set before the child rows are opened, while IntervalInput is still the innermost open node.
    sink.setProperty (PatchIds::midiVelocityEnabled, input.midiVelocityEnabled);
    writeIntervalRowTree (sink, input.fundamental, PatchIds::Fundamental);

    // Rows carry no index: their order among the children is their order in the pattern, so it
    // must be kept here and in the reader.
    for (const auto& row : input.rows)
        writeIntervalRowTree (sink, row, PatchIds::Row);
}

juce::ValueTree writeIntervalInputTree (const IntervalInputState& input)
{
    return buildTree ([&] (TreeSink& sink) { writeIntervalInputTree (sink, input); });
}

template <typename Node>
IntervalInputState readIntervalInputTree (const Node& node)
{
    IntervalInputState input;
    input.midiVelocityEnabled = getBool (node, PatchIds::midiVelocityEnabled, true);
    // The first Fundamental node counts and later ones are ignored. Rows may stand before or after
    // it.
    bool fundamentalRead = false;

    for (const auto& child : node)
    {
        if (child.hasType (PatchIds::Row))
        {
            input.rows.push_back (readIntervalRowTree (child));
        }
        else if (! fundamentalRead && child.hasType (PatchIds::Fundamental))
        {
            input.fundamental = readIntervalRowTree (child);
            fundamentalRead = true;
        }
    }

    return input;
}

//==============================================================================
void writePatchTree (TreeSink& sink,
                     const juce::String& name,
                     const juce::String& uuid,
                     const IntervalInputState& input,
                     const StepFxPattern& stepFx,
                     const SequenceSettings& settings,
                     const juce::String& userComment,
                     const SequenceSettings* layers,
                     bool layersInitialised)
{
    const TreeSink::Node node (sink, PatchIds::Patch);
    // The version written is the current one, whatever version the pattern was read from, because
    // the nodes below are written in the current layout.
    sink.setProperties ({
        { PatchIds::version, currentPatchVersion },
        { PatchIds::name, name },
        { PatchIds::uuid, uuid },
        { PatchIds::userComment, userComment },
    });

    writeIntervalInputTree (sink, input);
    writeStepFxTree (sink, stepFx);
    writeSeqSettingsTree (sink, settings);

    // With null layers, `layersInitialised` has no effect and the Patch holds no layer node. The
    // preset writer relies on this, since it writes the layers beside the Patch.
    if (layers != nullptr)
        writeStepFxBankSequenceLayers (sink, layers, layersInitialised, &settings);
}

juce::ValueTree writePatchTree (const juce::String& name,
                                const juce::String& uuid,
                                const IntervalInputState& input,
                                const StepFxPattern& stepFx,
                                const SequenceSettings& settings,
                                const juce::String& userComment,
                                const SequenceSettings* layers,
                                bool layersInitialised)
{
    return buildTree ([&] (TreeSink& sink) {
        writePatchTree (sink, name, uuid, input, stepFx, settings, userComment, layers, layersInitialised);
    });
}

bool readPatchTree (const juce::ValueTree& tree,
                    IntervalInputState& input,
                    StepFxPattern& stepFx,
                    SequenceSettings& settings,
                    juce::String* name,
                    juce::String* uuid,
                    juce::String* userComment,
                    SequenceSettings* layers,
                    bool* layersRead,
                    FitReport* fits,
                    const juce::String& owner)
{
    // A current tree is passed on as it is; copying a ValueTree shares its data, so this costs no
    // deep copy.
    const auto patch = patchNeedsMigration (tree, currentPatchVersion) ? migratePatch (tree, currentPatchVersion) : tree;
    return readMigratedPatchTree (patch, input, stepFx, settings,
                                  name, uuid, userComment, layers, layersRead, fits, owner);
}

template <typename Node>
bool readMigratedPatchTree (const Node& patch,
                            IntervalInputState& input,
                            StepFxPattern& stepFx,
                            SequenceSettings& settings,
                            juce::String* name,
                            juce::String* uuid,
                            juce::String* userComment,
                            SequenceSettings* layers,
                            bool* layersRead,
                            FitReport* fits,
                            const juce::String& owner)
{
    // Checked before the first assignment, so a false return leaves every output as it was.
    if (! patch.hasType (PatchIds::Patch))
        return false;

    if (name != nullptr)
        *name = getString (patch, PatchIds::name);

    if (uuid != nullptr)
        *uuid = getString (patch, PatchIds::uuid);

    if (userComment != nullptr)
        *userComment = getString (patch, PatchIds::userComment);

    const auto intervalNode = patch.getChildWithName (PatchIds::IntervalInput);

    // A missing child node leaves the caller's record as it came in, here and for the two nodes
    // below. A caller that wants defaults has to pass fresh records.
    if (intervalNode.isValid())
        input = readIntervalInputTree (intervalNode);

    const auto stepFxNode = patch.getChildWithName (PatchIds::StepFx);

    if (stepFxNode.isValid())
        stepFx = readStepFxTree (stepFxNode);

    const auto settingsNode = patch.getChildWithName (PatchIds::SeqSettings);

    if (settingsNode.isValid())
        settings = readSeqSettingsTree (settingsNode);

    bool layersFlag = false;

    if (layers != nullptr)
    {
        bool initialised = false;

        // The layer reader takes the pattern's settings as input, so this must stay after the
        // SeqSettings node is read. Layers that were read but not marked initialised count as not
        // read.
        if (readPatchSequenceLayers (patch.getChildWithName (PatchIds::StepFxBankSequenceLayers),
                                     settings, layers, initialised)
            && initialised)
        {
            // Starts at 1: the flag of bank 0 stays as the StepFx node or the caller left it.
            for (size_t bank = 1; bank < stepFx.banks.size(); ++bank)
                stepFx.banks[bank].patternBankInitialised = true;

            layersFlag = true;
        }
    }

    // When `layers` is null this reports false, so the caller's flag gets a value on every
    // successful read.
    if (layersRead != nullptr)
        *layersRead = layersFlag;

    // What the program cannot play as stored is fitted in before the steps are fitted to the cycle.
    fitPatternRecords (input, settings, stepFx, owner, fits);

    // The layers are fitted only when they were accepted above; otherwise `layersRead` tells the
    // caller not to count on them.
    if (layersFlag)
        for (int bank = 0; bank < 4; ++bank)
            fitSequenceSettings (layers[bank], owner, fits);

    // Runs even when the patch had none of the child nodes. The preset reader makes the same call
    // for a block without a Patch, so both ways end with step counts that suit the interval rows.
    clampBankStepCountsToCycle (input, stepFx);
    return true;
}

//==============================================================================
// The readers for both kinds of node: a juce::ValueTree, and a block read straight from a
// host state's bytes.
#define PATCH_TREE_READERS(Node) \
    template IntervalInputRow readIntervalRowTree (const Node&); \
    template IntervalInputState readIntervalInputTree (const Node&); \
    template bool readMigratedPatchTree (const Node&, IntervalInputState&, StepFxPattern&, SequenceSettings&, juce::String*, juce::String*, juce::String*, SequenceSettings*, bool*, FitReport*, const juce::String&);

// The readers' bodies are in this file. A new templated reader needs a line in the macro, and a
// new kind of node a line here, or callers elsewhere do not link.
PATCH_TREE_READERS (juce::ValueTree)
PATCH_TREE_READERS (StoredNode)

#undef PATCH_TREE_READERS
