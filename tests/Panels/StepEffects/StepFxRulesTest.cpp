/*
 * Pins down the step-effects rules that need no panel: column positions per tab, bank button
 * looks, fold lengths, input item ids, first-time bank copies and alternate masks. The tests pass
 * plain values or a StepFxPattern to free functions and compare the results with tables. Most
 * functions only compute; ensureBankInitialised changes the pattern, so the order of its calls
 * matters.
 */
#include <gtest/gtest.h>

#include "Panels/StepEffects/StepFxRules.h"
#include "Widgets/Palette.h"

namespace
{
    using Columns = std::vector<std::pair<StepRow, int>>;

    /** Every present column with its x, in kind order; all are 26 wide but the label. */
    Columns presentColumns (const StepColumnLayout& layout)
    {
        Columns present;

        for (int k = 0; k < stepRowKinds; ++k)
        {
            const auto kind = (StepRow) k;

            if (layout.has (kind))
            {
                // Checks the shared width here, so the tables below need to give only each
                // column's x.
                EXPECT_EQ (layout[kind].width, 26);
                present.emplace_back (kind, layout[kind].x);
            }
        }

        return present;
    }
}

TEST (StepColumnLayout, ColumnsOfEveryTab)
{
    using C = StepRow;

    struct Case
    {
        int tab;
        bool direction;
        int lanes;
        Columns columns;
        int width;
    };
    // Columns start at 84 and advance by 31 on the steps tab, by 30 on stacks and midi. The row
    // width is the last column's x plus its 26 and a margin of 6, so 270 gives 302. Tabs without
    // columns keep the 80-wide label and the margin: 86. The direction flag moves columns on the
    // steps tab alone, and 12 lanes are cut to 8.
    const std::vector<Case> cases {
        { StepFxTab::steps, false, 0, { { C::velocity, 84 }, { C::rest, 115 }, { C::gate, 146 }, { C::duration, 177 }, { C::ratchetCount, 208 }, { C::ratchetType, 239 }, { C::alternative, 270 } }, 302 },
        { StepFxTab::steps, true, 0, { { C::direction, 84 }, { C::velocity, 115 }, { C::rest, 146 }, { C::gate, 177 }, { C::duration, 208 }, { C::ratchetCount, 239 }, { C::ratchetType, 270 }, { C::alternative, 301 } }, 333 },
        { StepFxTab::stacks, true, 3, { { C::stackBank, 144 }, { C::stackGate, 174 }, { C::ratchetCount, 84 }, { C::ratchetType, 114 }, { C::alternative, 204 } }, 236 },
        { StepFxTab::midi, false, 0, { { C::alternative, 84 } }, 116 },
        { StepFxTab::midi, false, 3, { { C::alternative, 174 }, { C::lane1, 84 }, { C::lane2, 114 }, { C::lane3, 144 } }, 206 },
        { StepFxTab::midi, true, 12, { { C::alternative, 324 }, { C::lane1, 84 }, { C::lane2, 114 }, { C::lane3, 144 }, { C::lane4, 174 }, { C::lane5, 204 }, { C::lane6, 234 }, { C::lane7, 264 }, { C::lane8, 294 } }, 356 },
        { StepFxTab::intervals, true, 4, {}, 86 },
        { StepFxTab::patternMatrix, false, 4, {}, 86 },
    };

    for (const auto& c : cases)
    {
        const auto layout = computeColumnLayout (c.tab, c.direction, c.lanes);
        EXPECT_EQ (layout.label.x, 0);
        EXPECT_EQ (layout.label.width, 80);

        auto present = presentColumns (layout);
        auto expected = c.columns;
        // Both sides are sorted by kind, so the order in which a case lists its columns doesn't
        // matter.
        std::sort (present.begin(), present.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (present, expected) << "tab " << c.tab << ", direction " << c.direction << ", lanes " << c.lanes;
        EXPECT_EQ (getColumnLayoutWidth (layout), c.width) << "tab " << c.tab << ", lanes " << c.lanes;
    }

    // The "Dir" column moves every column after it by 31 and widens the rows as much.
    EXPECT_EQ (getColumnLayoutWidth (computeColumnLayout (StepFxTab::steps, true, 0))
                   - getColumnLayoutWidth (computeColumnLayout (StepFxTab::steps, false, 0)),
               31);

    // Every lane count 0..8 puts "Alt" right after the last lane.
    for (int lanes = 0; lanes <= 8; ++lanes)
        EXPECT_EQ (computeColumnLayout (StepFxTab::midi, false, lanes)[StepRow::alternative].x, 84 + 30 * lanes);
}

TEST (StepColumnLayout, SequenceControlsPagePerTab)
{
    // The page isn't the tab's index: steps and the pattern matrix share page 2, and midi gets 0.
    EXPECT_EQ (sequenceControlsPageForTab (StepFxTab::intervals), 1);
    EXPECT_EQ (sequenceControlsPageForTab (StepFxTab::steps), 2);
    EXPECT_EQ (sequenceControlsPageForTab (StepFxTab::stacks), 4);
    EXPECT_EQ (sequenceControlsPageForTab (StepFxTab::midi), 0);
    EXPECT_EQ (sequenceControlsPageForTab (StepFxTab::patternMatrix), 2);
}

TEST (BankButtonLook, LabelsAndColoursOverEveryState)
{
    const juce::Colour white (Palette::stepBankText);

    struct Case
    {
        const char* what;
        int handling, live, cue, prime, latched, inactiveMask, bank;
        const char* label;
        juce::Colour button, text;
    };

    // Latched and inactiveMask hold one bit per bank, so bank 2 is 4. Latches and inactivity count
    // in polyphonic handling (1) and are ignored in mono (0), as the case with both masks at 15
    // shows. An inactive bank's look wins over its latch and turns the letter to lower case. Prime
    // adds a star, and on an idle active bank it also makes the text white.
    const std::vector<Case> cases {
        { "live and cue", 0, 0, 0, -1, 0, 0, 0, "A", Palette::stepBankLive, white },
        { "live and cue, latched", 1, 0, 0, -1, 1, 0, 0, "A", Palette::stepBankLatched, white },
        { "live only", 0, 1, 0, -1, 0, 0, 1, "B", Palette::stepBankLive.withAlpha (0.4f), Palette::stepBankLiveText },
        { "live only, latched", 1, 1, 0, -1, 2, 0, 1, "B", Palette::stepBankLatched.withAlpha (0.25f), white },
        { "cue only", 0, 0, 2, -1, 0, 0, 2, "C", Palette::stepBankCue.withAlpha (0.2f), white },
        { "cue only, latched", 1, 0, 2, -1, 4, 0, 2, "C", Palette::stepBankCueLatched, white },
        { "neither", 0, 0, 0, -1, 0, 0, 3, "D", Palette::stepBankIdle, Palette::stepBankIdleText },
        { "neither, latched", 1, 0, 0, -1, 8, 0, 3, "D", Palette::stepBankLive.withAlpha (0.15f), white },
        { "neither, prime", 0, 0, 0, 3, 0, 0, 3, "D*", Palette::stepBankIdle, white },
        { "mono ignores latches and inactivity", 0, 0, 0, -1, 15, 15, 2, "C", Palette::stepBankIdle, Palette::stepBankIdleText },
        { "poly inactive, neither, prime", 1, 0, 0, 2, 0, 4, 2, "c*", Palette::stepBankInactive, Palette::stepBankInactiveText },
        { "poly inactive, cue", 1, 0, 2, -1, 4, 4, 2, "c", Palette::stepBankInactiveUsed, Palette::stepBankInactiveText },
        { "poly inactive, live", 1, 2, 0, -1, 0, 4, 2, "c", Palette::stepBankInactiveUsed, Palette::stepBankInactiveText },
    };

    for (const auto& c : cases)
    {
        StepFxPattern pattern;
        pattern.midiInputHandling = c.handling;
        pattern.liveBank = c.live;
        pattern.cueBank = c.cue;
        pattern.primeBank = c.prime;

        for (int k = 0; k < 4; ++k)
            pattern.banks[(size_t) k].patternBankActive = (c.inactiveMask & (1 << k)) == 0;

        // The latch mask is passed separately because it isn't part of the pattern.
        const auto look = bankButtonLook (pattern, c.bank, c.latched);
        EXPECT_EQ (look.label, juce::String (c.label)) << c.what;
        EXPECT_EQ (look.button, c.button) << c.what << ": " << look.button.toDisplayString (true);
        EXPECT_EQ (look.text, c.text) << c.what << ": " << look.text.toDisplayString (true);
    }
}

TEST (StepFxRules, FoldWindowsAndMidiInputItems)
{
    // The result is the largest divisor of the step count that doesn't exceed the request: 5 of 12
    // gives 4, and 6 of 7 gives 1. Zero, negative or too large requests give the full count, and a
    // step count of 0 gives 1.
    EXPECT_EQ (snapToFoldDivisor (5, 12), 4);
    EXPECT_EQ (snapToFoldDivisor (0, 12), 12);
    EXPECT_EQ (snapToFoldDivisor (-3, 12), 12);
    EXPECT_EQ (snapToFoldDivisor (7, 7), 7);
    EXPECT_EQ (snapToFoldDivisor (6, 7), 1);
    EXPECT_EQ (snapToFoldDivisor (20, 12), 12);
    EXPECT_EQ (snapToFoldDivisor (3, 0), 1);

    // Each entry is code, source and expected id. The source matters for code 1000 only, and there
    // it must not be negative. Unlike StepMidiRouting's function of the same name, this one has no
    // missing item: unknown codes below the channels give 101, and those above give 116.
    const std::vector<std::array<int, 3>> items { { 1000, 3, 10003 }, { 1000, -1, 116 }, { 1104, 0, 304 }, { 1100, 5, 300 }, { 1107, 0, 307 }, { 17, 0, 200 }, { -1, 0, 1 }, { 0, 0, 2 }, { -7, 0, 101 }, { 1, 0, 101 }, { 16, 0, 116 }, { 18, 0, 116 }, { 1108, 0, 116 } };

    for (const auto& [code, source, id] : items)
        EXPECT_EQ (midiInItemId (code, source), id) << code << " from " << source;
}

TEST (StepFxRules, FirstChoiceOfABankCopiesBankAOnce)
{
    StepFxPattern pattern;
    // Bank A gets a value in each group that may be copied, plus an output routing that must not
    // be.
    auto& a = pattern.banks[0];
    a.PatternEntries.resize (5);
    a.PatternEntries[2].velocity = 33;
    a.patternFoldStepCount = 4;
    a.midiCcLaneCount = 2;
    a.separateMidiOutput = true;
    a.midiOutChannel = 9;

    // Bank B has routing and an active flag of its own. These don't count as content, so the bank
    // still qualifies for the copy.
    auto& b = pattern.banks[1];
    b.patternBankActive = false;
    b.separateMidiInput = true;
    b.midiInOverrideChannel = 5;
    b.midiOutChannel = 3;

    // Bank A never qualifies.
    const auto before = pattern.banks[0].PatternEntries.size();
    // The source bank is neither copied nor marked, so asking for it leaves the pattern unchanged.
    EXPECT_FALSE (ensureBankInitialised (pattern, 0));
    EXPECT_FALSE (pattern.banks[0].patternBankInitialised);
    EXPECT_EQ (pattern.banks[0].PatternEntries.size(), before);

    ASSERT_TRUE (ensureBankInitialised (pattern, 1));
    EXPECT_TRUE (b.patternBankInitialised);
    ASSERT_EQ (b.PatternEntries.size(), 5u);
    EXPECT_EQ (b.PatternEntries[2].velocity, 33);
    EXPECT_EQ (b.patternFoldStepCount, 4);
    EXPECT_EQ (b.midiCcLaneCount, 2);
    // The activity flag and both routings survive the copy. Bank A's separate output on channel 9
    // doesn't replace B's shared output and its stored channel 3.
    EXPECT_FALSE (b.patternBankActive);
    EXPECT_TRUE (b.separateMidiInput);
    EXPECT_EQ (b.midiInOverrideChannel, 5);
    EXPECT_FALSE (b.separateMidiOutput);
    EXPECT_EQ (b.midiOutChannel, 3);

    // Only once.
    b.PatternEntries.clear();
    // The initialised mark decides, not whether the bank is empty, so steps the user has deleted
    // don't come back.
    EXPECT_FALSE (ensureBankInitialised (pattern, 1));
    EXPECT_TRUE (b.PatternEntries.empty());

    // A bank with anything of its own is only marked.
    auto& c = pattern.banks[2];
    c.userDefinedStepCount = 9;
    // False means that nothing was copied, even though the bank has now been marked. A caller
    // can't read the result as "nothing changed".
    EXPECT_FALSE (ensureBankInitialised (pattern, 2));
    EXPECT_TRUE (c.patternBankInitialised);
    EXPECT_TRUE (c.PatternEntries.empty());
}

TEST (StepFxRules, AlternatesFollowTheirMask)
{
    // Bit 0 stands for alternate 1. A request above the highest set bit falls back to it: 4 with
    // 0b0101 gives 3. A mask of 0 counts as alternate 1 alone, and a request of 0 is raised to 1.
    EXPECT_EQ (snapAlternate (3, 0b0011), 2);
    EXPECT_EQ (snapAlternate (4, 0), 1);
    EXPECT_EQ (snapAlternate (0, 15), 1);
    EXPECT_EQ (snapAlternate (9, 15), 4);
    EXPECT_EQ (snapAlternate (4, 0b0101), 3);
    // The position of the top bit counts, not how many bits are set: 0b1001 has two and gives 4.
    EXPECT_EQ (highestAlternate (0b1001), 4);
    EXPECT_EQ (highestAlternate (0b0101), 3);
    EXPECT_EQ (highestAlternate (0), 1);
    EXPECT_EQ (normalisedAlternateMask (0), 1);
    // A mask beyond four bits is limited to 15, not cut down to its low bits, which would turn 40
    // into 8.
    EXPECT_EQ (normalisedAlternateMask (40), 15);
}
