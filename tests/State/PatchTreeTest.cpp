/*
 * Checks how the records of a patch are read from and written to a juce::ValueTree, from the comma
 * lists that hold arrays up to a whole patch with its sequence layers. Most tests build a small
 * tree with node(), run one reader and compare fields; the rest write records first and then
 * examine the tree or read it back. The rules pinned down here sit mostly in the readers: defaults
 * for what is absent, limits for what is out of range, and values derived from others. Each test
 * builds its own records and trees, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include "State/TreeCompare.h"

#include "State/MatrixRowTree.h"
#include "State/PatchTree.h"
#include "State/SequenceSettingsTree.h"
#include "State/StateIds.h"
#include "State/StepFxTree.h"
#include "State/TreeValues.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using TreeCompare::node;

namespace
{
    // The slots start at 12345, a value no case expects, so a slot that the parser leaves
    // unwritten shows up as a mismatch instead of passing as 0.
    std::vector<int> intList (const juce::String& text, int count, int fallback)
    {
        std::vector<int> values ((size_t) count, 12345);
        parseIntList (text, values.data(), count, fallback);
        return values;
    }
}

TEST (CommaLists, ReadTokensByPositionWithFallbackForMissingOnes)
{
    struct Case
    {
        const char* text;
        int count;
        int fallback;
        std::vector<int> expected;
    };
    // A token that exists but holds no number reads 0, while a slot past the last token takes the
    // fallback: 1,,3 with four slots and fallback 7 gives 1, 0, 3, 7. The long number keeps its
    // low 32 bits: 99999999999 less 23 times 4294967296 is 1215752191.
    const Case cases[] = {
        { "1,,3", 4, 7, { 1, 0, 3, 7 } },   // an empty token counts and reads 0
        { "", 3, -1, { -1, -1, -1 } },
        { "5,6,7,8", 2, 0, { 5, 6 } },
        { " 4x,-2,a", 3, 9, { 4, -2, 0 } },        // blanks skipped, trailing text ignored
        { "99999999999", 1, 0, { 1215752191 } },   // wraps like juce::String, without overflow
    };

    for (const auto& c : cases)
        EXPECT_EQ (intList (c.text, c.count, c.fallback), c.expected) << c.text;

    float floats[3] {};
    parseFloatList ("0.25,x", floats, 3, 1.0f);
    EXPECT_FLOAT_EQ (floats[0], 0.25f);
    EXPECT_FLOAT_EQ (floats[1], 0.0f);
    EXPECT_FLOAT_EQ (floats[2], 1.0f);
}

// Tokens are read in place; odd ones must read as a copy of the token reads.
TEST (CommaLists, TokensReadInPlaceAsTheirCopiesRead)
{
    // Texts where an in-place read could run past its token or judge it differently: exponents and
    // signs without digits, letters that begin nan or inf, a hex prefix, and numbers beyond the
    // range of their type. None holds eight tokens, so the last slots also test the fallback.
    const char* texts[] = { "1e,2", " 3.5 ,x", "nan,inf,-inf,NaN", "-,+,", "1.5e+,7", "n,a,i", "0x10,1e400,-1e400",
                            "  -12abc,4294967297,-2147483649", ",,,", "1.0000005,2.5e-3,\t7", "1e-400,.5,5." };

    for (const auto* t : texts)
    {
        const juce::String text (t);
        const auto tokens = juce::StringArray::fromTokens (text, ",", "");
        float floats[8];
        int ints[8];
        parseFloatList (text, floats, 8, 99.0f);
        parseIntList (text, ints, 8, 99);

        for (int i = 0; i < 8; ++i)
        {
            const bool present = i < tokens.size();
            // The limit comes before the cast because converting a double outside the float range
            // is undefined. An infinite read becomes the largest finite float, while NaN passes
            // through jlimit, as its comparisons fail.
            const float expectedFloat = present ? (float) juce::jlimit ((double) std::numeric_limits<float>::lowest(), (double) std::numeric_limits<float>::max(), tokens[i].getDoubleValue()) : 99.0f;
            const int expectedInt = present ? TreeValues::parseInteger<int> (tokens[i]) : 99;

            // NaN compares unequal to itself, so it needs its own check.
            if (std::isnan (expectedFloat))
                EXPECT_TRUE (std::isnan (floats[i])) << t << " #" << i;
            else
                EXPECT_EQ (floats[i], expectedFloat) << t << " #" << i;

            EXPECT_EQ (ints[i], expectedInt) << t << " #" << i;
        }
    }
}

// The lists are written with std::to_chars; the text must stay what juce::String
// made of the same values, digit for digit.
TEST (CommaLists, WrittenTextMatchesJuceFormattingForAnyValue)
{
    juce::Random random (8);
    std::vector<float> floats { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.0000005f, -0.0000005f, 0.0000015f, 0.0000025f,
                                1.0e-7f, -1.0e-7f, 123456.789f, 0.1f, 0.7f, 16777216.0f,
                                std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                                std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
    std::vector<int> ints { 0, -1, 1, 9, 10, -10, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() };

    for (int i = 0; i < 100000; ++i)
    {
        // Any bit pattern, values the program uses (0..1 and small numbers), and
        // values close to a rounding boundary of the sixth decimal.
        const auto bits = (juce::uint32) random.nextInt();
        float any;
        // Copying the bytes reinterprets them without breaking the aliasing rules. Infinities, NaN
        // and denormals can come up this way too.
        std::memcpy (&any, &bits, sizeof (any));
        floats.push_back (any);
        floats.push_back (random.nextFloat());
        floats.push_back ((random.nextFloat() - 0.5f) * 2000.0f);
        // n + 0.5 millionths lies midway between two texts of six decimals: n = 2 gives about
        // 0.0000025, between 0.000002 and 0.000003. Both formatters must round such a value the
        // same way.
        floats.push_back ((float) ((random.nextInt (2000000) - 1000000) + 0.5) * 1.0e-6f);
        ints.push_back (random.nextInt());
        ints.push_back (random.nextInt (2001) - 1000);
    }

    // A last group that is not full is left out: 23 picked and 400000 random floats make 100005
    // groups with 3 values over.
    for (size_t i = 0; i + 4 <= floats.size(); i += 4)
    {
        juce::String expected;

        for (size_t k = 0; k < 4; ++k)
            expected << (k > 0 ? "," : "") << juce::String ((double) floats[i + k], 6, false);

        // ASSERT ends the test at the first difference; EXPECT could report one for each of the
        // many groups.
        ASSERT_EQ (makeFloatList (floats.data() + i, 4), expected) << floats[i] << " " << floats[i + 1] << " " << floats[i + 2] << " " << floats[i + 3];
    }

    for (size_t i = 0; i + 12 <= ints.size(); i += 12)
    {
        juce::String expected;

        for (size_t k = 0; k < 12; ++k)
            expected << (k > 0 ? "," : "") << juce::String (ints[i + k]);

        ASSERT_EQ (makeIntList (ints.data() + i, 12), expected);
    }

    // Lists longer than the ones the trees hold take the same path.
    std::vector<float> many (40, 0.25f);
    EXPECT_EQ (makeFloatList (many.data(), 40), juce::StringArray::fromTokens (juce::String::repeatedString ("0.250000 ", 40).trim(), false).joinIntoString (","));
    EXPECT_EQ (makeIntList (ints.data(), 0), "");
    EXPECT_EQ (makeFloatList (floats.data(), 0), "");
}

// Rows are found by node type and keep their child order, so the Fundamental between them and the
// unknown node after them take up no row.
TEST (IntervalInputTree, ReadsRowsAndDefaults)
{
    juce::ValueTree input (PatchIds::IntervalInput);
    // active is stored as text here, as it would be after XML, and the text 0 must read as false.
    // The velocity left out reads as 100.
    input.appendChild (node (PatchIds::Row, { { "active", "0" }, { "semitones", 4 } }), nullptr);
    input.appendChild (node (PatchIds::Fundamental, { { "semitones", -3 }, { "velocity", 90 } }), nullptr);
    input.appendChild (node (PatchIds::Row, { { "semitones", 7 } }), nullptr);
    input.appendChild (node ("Other", {}), nullptr);

    const auto state = readIntervalInputTree (input);
    EXPECT_TRUE (state.midiVelocityEnabled);
    EXPECT_EQ (state.fundamental.semitones, -3);
    EXPECT_EQ (state.fundamental.velocity, 90);
    ASSERT_EQ (state.rows.size(), 2u);
    EXPECT_FALSE (state.rows[0].active);
    EXPECT_EQ (state.rows[0].velocity, 100);
    EXPECT_EQ (state.rows[0].stackBankA, -1);
    EXPECT_EQ (state.rows[1].semitones, 7);

    const auto empty = readIntervalInputTree (juce::ValueTree (PatchIds::IntervalInput));
    EXPECT_TRUE (empty.rows.empty());
    EXPECT_EQ (empty.fundamental.gateTenths, 10);
}

TEST (PatchTree, RefusesOtherRootsAndReadsBarePatch)
{
    IntervalInputState input;
    input.rows.push_back ({});
    StepFxPattern stepFx;
    stepFx.banks[1].patternCutStepCount = 3;
    SequenceSettings settings;
    settings.fundamentalPC = 5;
    juce::String name ("keep"), uuid ("keep"), comment ("keep");

    // A root of another type and an invalid tree are both refused before the caller's texts and
    // rows are touched. The layers pointer and the flag pointer may be null.
    EXPECT_FALSE (readPatchTree (juce::ValueTree ("Preset"), input, stepFx, settings, &name, &uuid, &comment, nullptr, nullptr));
    EXPECT_FALSE (readPatchTree ({}, input, stepFx, settings, &name, &uuid, &comment, nullptr, nullptr));
    EXPECT_EQ (name, "keep");
    EXPECT_EQ (input.rows.size(), 1u);

    // A Patch with nothing but its version keeps the records and empties the texts.
    EXPECT_TRUE (readPatchTree (node (PatchIds::Patch, { { "version", 4 } }), input, stepFx, settings,
                                &name, &uuid, &comment, nullptr, nullptr));
    EXPECT_TRUE (name.isEmpty() && uuid.isEmpty() && comment.isEmpty());
    EXPECT_EQ (input.rows.size(), 1u);
    EXPECT_EQ (settings.fundamentalPC, 5);
    // The cut steps are refitted: one row of 0 semitones makes a cycle of 1 step.
    EXPECT_EQ (stepFx.banks[1].patternCutStepCount, 0);
    // The refit works on the bank the caller passed in, though the tree has no StepFx child, and
    // records the cycle length it used. A cut of 3 does not fit a cycle of 1 and becomes 0.
    EXPECT_EQ (stepFx.banks[1].patternCutSourceStepCount, 1);
}

TEST (PatchTree, LayersAreReadOnlyWhenAskedFor)
{
    IntervalInputState input;
    StepFxPattern stepFx;
    SequenceSettings settings;
    std::array<SequenceSettings, 4> layers {};
    layers[2].selectedDirBank = 3;

    stepFx.banks[2].patternCutStepCount = 9;
    auto patch = writePatchTree ("P", "U", input, stepFx, settings, "C", layers.data(), true);

    // The writer stores the banks as held (not initialised, cut steps unfitted); only
    // the reader marks banks of initialised layers and fits the cut steps to the cycle.
    for (auto bank : patch.getChildWithName (PatchIds::StepFx))
    {
        if (bank.hasType (PatchIds::Bank))
        {
            EXPECT_FALSE ((bool) bank[PatchIds::patternBankInitialised]);
            EXPECT_EQ ((int) bank[PatchIds::patternCutSourceStepCount], 0);
        }
    }

    // Child 0 of StepFx is not a bank, so child 3 is bank 2, with its cut of 9 as held.
    EXPECT_EQ ((int) patch.getChildWithName (PatchIds::StepFx).getChild (3)[PatchIds::patternCutStepCount], 9);

    std::array<SequenceSettings, 4> readLayers {};
    bool flag = true;
    StepFxPattern readFx;
    // With a null layers pointer the reader passes over the layers in the tree and clears the
    // flag, which starts true so that the change shows. Bank 1 stays unmarked.
    ASSERT_TRUE (readPatchTree (patch, input, readFx, settings, nullptr, nullptr, nullptr, nullptr, &flag));
    EXPECT_FALSE (flag);
    EXPECT_FALSE (readFx.banks[1].patternBankInitialised);

    // The same tree with room for the layers: the flag comes back true, and banks 1 to 3 are
    // marked while bank 0 is not.
    ASSERT_TRUE (readPatchTree (patch, input, readFx, settings, nullptr, nullptr, nullptr, readLayers.data(), &flag));
    EXPECT_TRUE (flag);
    EXPECT_EQ (readLayers[2].selectedDirBank, 3);
    EXPECT_FALSE (readFx.banks[0].patternBankInitialised);

    for (int bank = 1; bank < 4; ++bank)
        EXPECT_TRUE (readFx.banks[(size_t) bank].patternBankInitialised);

    EXPECT_EQ (readFx.banks[2].patternCutStepCount, 0);   // an empty input has a cycle of one step
    EXPECT_EQ (readFx.banks[2].patternCutSourceStepCount, 1);
}

TEST (SeqSettingsTree, ClampsAndDerivesOnReading)
{
    struct Case
    {
        const char* key;
        juce::var stored;
        int SequenceSettings::*field;
        int expected;
    };
    // clockSyncMode is held to 0..2, so 7 becomes 2 and -1 becomes 0. The last two cases store one
    // property and look at a different field, which is why each case names its field by a pointer
    // to member.
    const Case cases[] = {
        { "clockSyncMode", 7, &SequenceSettings::clockSyncMode, 2 },
        { "clockSyncMode", -1, &SequenceSettings::clockSyncMode, 0 },
        { "midiOctaveShift", 2, &SequenceSettings::voidOctaveShift, 2 },   // Void shift follows when missing
        { "midiSemitoneShift", -5, &SequenceSettings::voidSemitoneShift, -5 },
    };

    for (const auto& c : cases)
    {
        const auto settings = readSeqSettingsTree (node (PatchIds::SeqSettings, { { c.key, c.stored } }));
        EXPECT_EQ (settings.*(c.field), c.expected) << c.key;
    }

    struct Pinned
    {
        juce::var pinned;
        int selected;
        int global;
        int expected;
    };
    // A stored flag decides: false gives -1 whatever the global index, true keeps the index of 5.
    // Without the flag the selected bank matters: a global index of 0 gives -1 beside selected
    // bank 3, but stays 0 beside selected bank 0.
    const Pinned pinnedCases[] = {
        { juce::var(), 3, 0, -1 },
        { juce::var(), 0, 0, 0 },
        { false, 0, 5, -1 },
        { true, 2, 5, 5 },
    };

    for (const auto& c : pinnedCases)
    {
        auto tree = node (PatchIds::SeqSettings, { { "selectedStkBank", c.selected }, { "globalStkBankIdx", c.global } });

        if (! c.pinned.isVoid())
            tree.setProperty (PatchIds::stackGlobalPinned, c.pinned, nullptr);

        EXPECT_EQ (readSeqSettingsTree (tree).globalStkBankIdx, c.expected);
    }
}

TEST (SeqSettingsTree, BankChildrenByIndexAndClockValues)
{
    auto tree = juce::ValueTree (PatchIds::SeqSettings);
    // Index 4 lies past the four banks, and the next node has no index. Neither may land in bank
    // 0, whose directionState stays 0.
    tree.appendChild (node (PatchIds::DirBank, { { "index", 4 }, { "directionState", 3 } }), nullptr);
    tree.appendChild (node (PatchIds::DirBank, { { "directionState", 3 } }), nullptr);
    tree.appendChild (node (PatchIds::DirBank, { { "index", 1 }, { "directionState", 2 }, { "stepValues", "4,5" } }), nullptr);
    // Swing is held to 10..90 and resolution to 1..10: 5 and 12 both become 10 here, while 95 and
    // 0 become 90 and 1 in the next node.
    tree.appendChild (node (PatchIds::ClkBank, { { "index", 2 }, { "clockSwingPercent", 5 }, { "clockResolutionValue", 12 }, { "clockCircles", "1011" } }), nullptr);
    tree.appendChild (node (PatchIds::ClkBank, { { "index", 3 }, { "clockSwingPercent", 95 }, { "clockResolutionValue", 0 }, { "clockCircles", juce::String::repeatedString ("0", 40) } }), nullptr);

    const auto s = readSeqSettingsTree (tree);
    EXPECT_EQ (s.dirBanks[0].directionState, 0);
    EXPECT_EQ (s.dirBanks[1].directionState, 2);
    EXPECT_EQ (s.dirBanks[1].stepValues[1], 5);
    // Two stored values fill the first two steps; the step after them keeps its default of 1.
    EXPECT_EQ (s.dirBanks[1].stepValues[2], 1);
    EXPECT_EQ (s.clkBanks[2].clockSwingPercent, 10);
    EXPECT_EQ (s.clkBanks[2].clockResolutionValue, 10);
    EXPECT_EQ (s.clkBanks[3].clockSwingPercent, 90);
    EXPECT_EQ (s.clkBanks[3].clockResolutionValue, 1);

    // clockCircles has one character per circle. The text 1011 sets the first four, and the
    // circles after them stay true; the 40 zeros of the other bank reach index 31 as well.
    const bool expectedCircles[] = { true, false, true, true, true };

    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (s.clkBanks[2].clockCircles[i], expectedCircles[i]);

    EXPECT_TRUE (s.clkBanks[2].clockCircles[31]);
    EXPECT_FALSE (s.clkBanks[3].clockCircles[31]);
}

TEST (SequenceLayers, PartialOwnershipTakesOnlyLayerFields)
{
    SequenceSettings main;
    main.fundamentalPC = 7;
    main.selectedDirBank = 1;

    SequenceSettings stored;
    stored.fundamentalPC = 2;     // not layer-owned: main wins
    stored.selectedDirBank = 3;   // layer-owned: stored wins
    auto child = writeSeqSettingsTree (stored);
    // The index is set after writing because the settings record does not carry it. It tells the
    // reader which of the four layers this child describes.
    child.setProperty (PatchIds::layerBankIndex, 2, nullptr);

    // The node has no ownership property, so the reader takes the partial form: layer fields come
    // from the child, the rest from main. Layers without a child take main's values, here its
    // selectedDirBank of 1.
    juce::ValueTree layersNode (PatchIds::StepFxBankSequenceLayers);
    layersNode.appendChild (child, nullptr);

    std::array<SequenceSettings, 4> layers {};
    bool flag = false;
    ASSERT_TRUE (readPatchSequenceLayers (layersNode, main, layers.data(), flag));
    EXPECT_TRUE (flag);   // missing flag reads true

    for (size_t i : { 0u, 1u, 3u })
        EXPECT_EQ (layers[i].selectedDirBank, 1);

    EXPECT_EQ (layers[2].fundamentalPC, 7);
    EXPECT_EQ (layers[2].selectedDirBank, 3);

    // A written layer carries its permanent fields at their defaults.
    std::array<SequenceSettings, 4> written {};
    written[1].clockSyncMode = 2;
    const auto writtenNode = writeStepFxBankSequenceLayers (written.data(), true);
    EXPECT_EQ ((int) writtenNode.getChild (1).getProperty (PatchIds::clockSyncMode), 0);

    EXPECT_FALSE (readPatchSequenceLayers (juce::ValueTree ("Other"), main, layers.data(), flag));
}

TEST (MatrixRowTree, ReadingRules)
{
    auto read = [] (std::initializer_list<std::pair<const char*, juce::var>> properties) {
        return readMatrixRowTree (node (PatchIds::MatrixRow, properties));
    };

    // Blank tokens are skipped here, unlike in parseIntList, so 5 moves up to the second slot.
    // Probabilities are matched to the choices that are left and held to 0..100.
    auto choices = read ({ { "eventChoices", "3,, ,5" }, { "eventChoiceProbabilities", "150,-4" } });
    EXPECT_EQ (choices.eventChoiceCount, 2);
    EXPECT_EQ (choices.eventChoices[0], 3);
    EXPECT_EQ (choices.eventChoices[1], 5);
    EXPECT_EQ (choices.eventChoiceProbabilities[0], 100);
    EXPECT_EQ (choices.eventChoiceProbabilities[1], 0);

    // A choice without a probability of its own gets 100.
    EXPECT_EQ (read ({ { "eventChoices", "1,2" } }).eventChoiceProbabilities[1], 100);

    struct Detail
    {
        int source;
        juce::var detail;
        juce::var detail2;
        int expectedDetail;
        int expectedDetail2;
    };
    // Sources 10, 3 and 11 turn a single stored detail into two, each by its own rule: for source
    // 10, 1040 is split into 1 thousand and 40. When a second detail is stored, nothing is split
    // and 1040 stays whole.
    const Detail details[] = {
        { 10, 1040, juce::var(), 1, 40 },
        { 10, 1040, 2, 1040, 2 },
        { 3, 3, juce::var(), 5, 1 },
        { 11, 2, juce::var(), 1, 4 },
        { 5, 1040, juce::var(), 1040, 1 },   // not a stepping source: kept
    };

    for (const auto& d : details)
    {
        auto tree = node (PatchIds::MatrixRow, { { "sourceId", d.source }, { "sourceDetailId", d.detail } });

        if (! d.detail2.isVoid())
            tree.setProperty (PatchIds::sourceDetail2Id, d.detail2, nullptr);

        const auto row = readMatrixRowTree (tree);
        EXPECT_EQ (row.sourceDetailId, d.expectedDetail);
        EXPECT_EQ (row.sourceDetail2Id, d.expectedDetail2);
    }

    // Destination 10 resets the row as a whole. The source, range and choices stored beside it are
    // dropped too, so no half-converted row is left.
    const auto retired = read ({ { "destinationId", 10 }, { "sourceId", 4 }, { "eventChoices", "1" }, { "rangeMax", 5 } });
    EXPECT_EQ (retired.sourceId, 1);
    EXPECT_EQ (retired.destinationId, 1);
    EXPECT_EQ (retired.rangeMax, 127);
    EXPECT_EQ (retired.eventChoiceCount, 0);

    EXPECT_EQ (read ({ { "destinationBankTargetId", 9 } }).destinationBankTargetId, 4);
    EXPECT_EQ (read ({ { "destinationBankTargetId", -2 } }).destinationBankTargetId, 0);

    const auto written = writeMatrixRowTree (MatrixRow(), 0);
    EXPECT_EQ (written.getProperty (PatchIds::eventChoices).toString(), "");
    EXPECT_EQ (written.getProperty (PatchIds::eventChoiceProbabilities).toString(), "");
}

TEST (MatrixRowTree, ChoicesWriteBackTheTextTheyWereReadFrom)
{
    // Neighbouring slots get different values, so a shifted or repeated slot would change the
    // text. The probabilities run through 0..100 and then begin again.
    juce::String allChoices, allProbabilities;

    for (int i = 0; i < MatrixRow::maxEventChoices; ++i)
    {
        allChoices << (i > 0 ? "," : "") << (i * 7 - 3000);
        allProbabilities << (i > 0 ? "," : "") << (i % 101);
    }

    struct Case
    {
        const char* what;
        juce::String choices, probabilities;
        juce::String expectedChoices, expectedProbabilities;
    };
    // The last case shows the limits: choices are held to -32768..32767, so 40000 becomes 32767,
    // and probabilities to 0..100, so 255 becomes 100 and -1 becomes 0.
    const Case cases[] = {
        { "the ends of every destination's range", "-500,-100,-24,0,1,21,108,127,500", "0,1,50,99,100,7,0,100,3",
          "-500,-100,-24,0,1,21,108,127,500", "0,1,50,99,100,7,0,100,3" },
        { "a full table", allChoices, allProbabilities, allChoices, allProbabilities },
        { "the widest values kept", "-32768,32767", "100,100", "-32768,32767", "100,100" },
        { "values no destination takes are fitted", "40000,-40000,2147483647", "255,-1,1000",
          "32767,-32768,32767", "100,0,100" },
    };

    for (const auto& c : cases)
    {
        const auto row = readMatrixRowTree (node (PatchIds::MatrixRow, { { "eventChoices", c.choices },
                                                                         { "eventChoiceProbabilities", c.probabilities } }));
        const auto written = writeMatrixRowTree (row, 0);
        EXPECT_EQ (written.getProperty (PatchIds::eventChoices).toString(), c.expectedChoices) << c.what;
        EXPECT_EQ (written.getProperty (PatchIds::eventChoiceProbabilities).toString(), c.expectedProbabilities) << c.what;
    }
}
