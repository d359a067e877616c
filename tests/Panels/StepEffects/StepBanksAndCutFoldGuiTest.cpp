/*
 * Runs the bank operations, the cut and fold arithmetic and the pattern option lists directly on
 * model objects, without the panel. Menus are flattened into MenuLine values so that a whole menu
 * can be compared at once. The bank tests rest on one rule: steps and fold count travel between
 * banks, while MIDI routing and the active flag stay with the slot. patternWithRoutedBanks() gives
 * the slots distinct contents, and expectOwnRouting() checks that the routing is still in place
 * after an operation.
 */
#include "Panels/StepEffects/StepBankOps.h"
#include "Panels/StepEffects/StepCutFold.h"
#include "Panels/StepEffects/StepPatternOptions.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace
{
    struct MenuLine
    {
        int id;
        std::string text;
        bool enabled, ticked, submenu;

        bool operator== (const MenuLine& o) const
        {
            return id == o.id && text == o.text && enabled == o.enabled && ticked == o.ticked && submenu == o.submenu;
        }
    };

    // Stands in MenuLine's own namespace so that gtest finds it by argument-dependent lookup and
    // prints readable lines when two menus differ.
    std::ostream& operator<< (std::ostream& os, const MenuLine& l)
    {
        return os << l.id << " '" << l.text << "'" << (l.enabled ? "" : " disabled") << (l.ticked ? " ticked" : "") << (l.submenu ? " >" : "");
    }

    // Separators are left out, and a submenu is only flagged, not entered; its lines need a second
    // call on the item's subMenu.
    std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (! item.isSeparator)
                lines.push_back ({ item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked, item.subMenu != nullptr });
        }

        return lines;
    }

    /** A pattern whose banks differ in their steps and in their routing. */
    StepFxPattern patternWithRoutedBanks()
    {
        // The values follow from the slot number k, so a misplaced one can be traced: slot 2 has
        // velocity 12, input channel 6, source 1 and output channel 12. The formulas are repeated
        // in expectOwnRouting() and have to change together with it.
        StepFxPattern p;

        for (int k = 0; k < 4; ++k)
        {
            auto& b = p.banks[(size_t) k];
            b.PatternEntries.resize (3);
            b.PatternEntries[0].velocity = 10 + k;
            b.patternFoldStepCount = k;
            b.separateMidiInput = k % 2 == 1;
            b.midiInOverrideChannel = 4 + k;
            b.internalMidiSourceBlock = k - 1;
            b.separateMidiOutput = k >= 2;
            b.midiOutChannel = 10 + k;
            b.patternBankActive = k != 3;
        }

        return p;
    }

    void expectOwnRouting (const StepFxPattern& p)
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto& b = p.banks[(size_t) k];
            EXPECT_EQ (b.separateMidiInput, k % 2 == 1) << k;
            EXPECT_EQ (b.midiInOverrideChannel, 4 + k) << k;
            EXPECT_EQ (b.internalMidiSourceBlock, k - 1) << k;
            EXPECT_EQ (b.separateMidiOutput, k >= 2) << k;
            EXPECT_EQ (b.midiOutChannel, 10 + k) << k;
            EXPECT_EQ (b.patternBankActive, k != 3) << k;
        }
    }

    // The bank must hold at least one step, as the index is not checked; after resetBank() the
    // list is empty.
    int firstVelocity (const StepFxPattern& p, int bank) { return p.banks[(size_t) bank].PatternEntries[0].velocity; }
}

TEST (StepBanks, MenuOffersWhatTheStateAllows)
{
    StepFxPattern p;
    BankClipboard clip;

    // Nothing has been copied, so Paste is disabled. The ids do not follow the menu's order, and
    // the parent of the swap submenu has id 0.
    EXPECT_EQ (linesOf (buildBankMenu (p, 1, clip, false)), (std::vector<MenuLine> { { 1, "Copy Bank B", true, false, false }, { 2, "Paste to Bank B", false, false, false }, { 0, "Swap Bank B with", true, false, true }, { 6, "Separate MIDI Input", true, false, false }, { 7, "Separate MIDI Output", true, false, false }, { 3, "Reset Bank B", true, false, false }, { 4, "Set as Prime", true, false, false } }));

    std::vector<int> swapIds;
    const auto menu = buildBankMenu (p, 1, clip, false);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr)
            for (const auto& line : linesOf (*it.getItem().subMenu))
                swapIds.push_back (line.id);
    // A swap target's id is 10 plus its bank number; 11 is absent because bank 1 cannot be swapped
    // with itself.
    EXPECT_EQ (swapIds, (std::vector<int> { 10, 12, 13 }));

    // Polyphonic, copied, prime, separate output, in a madrigal.
    p.midiInputHandling = 1;
    p.banks[2].patternBankActive = false;
    p.banks[2].separateMidiOutput = true;
    p.primeBank = 2;
    copyBank (p, 0, clip);

    // The last argument, true for a madrigal, disables both Separate lines, yet the output line
    // keeps its tick. The swap line is gone.
    EXPECT_EQ (linesOf (buildBankMenu (p, 2, clip, true)), (std::vector<MenuLine> { { 5, "Activate Bank C", true, false, false }, { 1, "Copy Bank C", true, false, false }, { 2, "Paste to Bank C", true, false, false }, { 6, "Separate MIDI Input", false, false, false }, { 7, "Separate MIDI Output", false, true, false }, { 3, "Reset Bank C", true, false, false }, { 4, "Clear Prime", true, false, false } }));

    EXPECT_EQ (linesOf (buildBankMenu (p, 0, clip, false)).front().text, "Deactivate Bank A");
    EXPECT_EQ (linesOf (buildBankMenu (p, 0, clip, false)).back().text, "Set as Prime");
}

TEST (StepBanks, WholeBankOperationsKeepEachSlotsRouting)
{
    {
        auto p = patternWithRoutedBanks();
        BankClipboard clip;
        copyBank (p, 1, clip);
        // Pasting a bank onto itself is refused. Slot 3 then takes velocity 10 + 1 = 11 and fold
        // count 1 from slot 1, but keeps its own channels and stays inactive.
        EXPECT_FALSE (pasteBank (p, 1, clip));
        EXPECT_TRUE (pasteBank (p, 3, clip));
        EXPECT_EQ (firstVelocity (p, 3), 11);
        EXPECT_EQ (p.banks[3].patternFoldStepCount, 1);
        EXPECT_TRUE (p.banks[3].patternBankInitialised);
        expectOwnRouting (p);
    }
    {
        auto p = patternWithRoutedBanks();
        resetBank (p, 2);
        EXPECT_TRUE (p.banks[2].PatternEntries.empty());
        EXPECT_EQ (p.banks[2].patternFoldStepCount, 0);
        EXPECT_TRUE (p.banks[2].patternBankInitialised);
        expectOwnRouting (p);
    }
    {
        auto p = patternWithRoutedBanks();
        EXPECT_TRUE (swapBanks (p, 0, 3));
        EXPECT_EQ (firstVelocity (p, 0), 13);
        EXPECT_EQ (firstVelocity (p, 3), 10);
        expectOwnRouting (p);

        // A swap is refused as long as a prime bank is set.
        p.primeBank = 1;
        EXPECT_FALSE (swapBanks (p, 0, 3));
        EXPECT_FALSE (swapBanks (p, 2, 2));
    }
    {
        auto p = patternWithRoutedBanks();
        // Making a bank prime copies its steps over the other three, so velocity 11 appears in all
        // four slots.
        setPrimeBank (p, 1);
        EXPECT_EQ (p.primeBank, 1);

        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (firstVelocity (p, k), 11) << k;

        expectOwnRouting (p);
    }
}

TEST (StepBanks, PasteTakesWhatWasCopiedEvenInAnotherPattern)
{
    StepFxPattern first, second;
    first.banks[1].PatternEntries.resize (2);
    first.banks[1].PatternEntries[0].velocity = 42;
    second.banks[1].PatternEntries.resize (5);

    BankClipboard clip;
    copyBank (first, 1, clip);
    first.banks[1].PatternEntries[0].velocity = 7;   // edited after the copy

    // The clipboard holds its own copy of the steps, so the later edit to 7 does not reach it. The
    // paste replaces the five steps with two instead of merging them.
    EXPECT_TRUE (pasteBank (second, 1, clip));
    ASSERT_EQ (second.banks[1].PatternEntries.size(), 2u);
    EXPECT_EQ (second.banks[1].PatternEntries[0].velocity, 42);
}

TEST (StepBanks, SeparateInputAndOutputStartFromThePatterns)
{
    StepFxPattern p;
    p.midiInChannel = 1000;
    p.internalMidiSourceBlock = 3;
    p.internalMidiClockMultiplier = 4;
    p.midiOutChannel = 17;

    toggleSeparateMidiInput (p, 2);
    toggleSeparateMidiOutput (p, 2);
    EXPECT_TRUE (p.banks[2].separateMidiInput);
    EXPECT_EQ (p.banks[2].midiInOverrideChannel, 1000);
    EXPECT_EQ (p.banks[2].internalMidiSourceBlock, 3);
    EXPECT_EQ (p.banks[2].internalMidiClockMultiplier, 4);
    EXPECT_EQ (p.banks[2].midiOutChannel, 17);

    // Switching off leaves the bank's stored values alone: the pattern's new channel 5 is not
    // taken over.
    p.midiInChannel = 5;
    toggleSeparateMidiInput (p, 2);
    EXPECT_FALSE (p.banks[2].separateMidiInput);
    EXPECT_EQ (p.banks[2].midiInOverrideChannel, 1000);
}

TEST (StepCutFold, CutFollowsTheIntervalCountAndFoldSnapsToADivisor)
{
    StepFxBank bank;
    std::vector<int> steps (12);
    std::iota (steps.begin(), steps.end(), 0);

    // Keeping 8 of 12 steps is stored as 4 cut off the end, with the count 12 they were cut from.
    applyCut (bank, steps, 8);
    EXPECT_EQ (bank.patternCutStepCount, 4);
    EXPECT_EQ (bank.patternCutSourceStepCount, 12);
    EXPECT_EQ (bank.patternFoldStepCount, 8);
    auto names = stepColumnNames (bank, steps);
    ASSERT_EQ (names.size(), 8u);
    EXPECT_EQ (names[0], "1. C");
    EXPECT_EQ (names[7], "8. G");

    steps.push_back (2);
    steps.push_back (4);
    // Asking for the count also updates the bank. With 14 steps the 8 kept ones stay and the cut
    // grows to 6; with 5, fewer than were kept, the cut falls to 0.
    EXPECT_EQ (effectiveStepCount (bank, steps), 8);
    EXPECT_EQ (bank.patternCutStepCount, 6);

    steps.resize (5);
    EXPECT_EQ (effectiveStepCount (bank, steps), 5);
    EXPECT_EQ (bank.patternCutStepCount, 0);
    EXPECT_EQ (stepColumnNames (bank, steps).size(), 5u);

    // Twelve kept steps, Fold at position 3 of 1, 2, 3, 4, 6, 12.
    StepFxBank folded;
    steps.resize (12);
    std::iota (steps.begin(), steps.end(), 0);
    EXPECT_EQ (foldDivisors (12), (std::vector<int> { 1, 2, 3, 4, 6, 12 }));
    applyFold (folded, steps, 3);
    EXPECT_EQ (folded.patternFoldStepCount, 4);
    EXPECT_EQ (stepColumnNames (folded, steps).size(), 4u);

    // 5 does not divide 12, and lies equally near 4 and 6; refreshCutFold() writes 4 back to the
    // bank and returns its position, counted from 0.
    folded.patternFoldStepCount = 5;
    const auto knobs = refreshCutFold (folded, steps);
    EXPECT_EQ (folded.patternFoldStepCount, 4);
    EXPECT_EQ (knobs.foldPosition, 3);
    EXPECT_EQ (foldKnobText (knobs.divisors, knobs.foldPosition), "4");

    // A fold count of 0 means no fold, which the knob shows as its last position, the full 12.
    folded.patternFoldStepCount = 0;
    EXPECT_EQ (refreshCutFold (folded, steps).foldPosition, 5);
    EXPECT_EQ (stepColumnNames (folded, steps).size(), 12u);

    // While a folded bank plays, the headers show the playing window.
    folded.patternFoldStepCount = 4;
    // Step 6 lies in the second window of four, steps 4 to 7, so column 1 stands for step 5,
    // labelled 6. F. With -1 nothing plays and the first window is shown.
    EXPECT_EQ (columnLabel (folded, steps, {}, 1, 6), "6. F");
    EXPECT_EQ (columnLabel (folded, steps, {}, 1, -1), "2. C#");
}

TEST (StepCutFold, EdgeCounts)
{
    StepFxBank bank;
    // Without steps there is still one column, with a number but no note name. At the other end
    // the columns stop at 64.
    EXPECT_EQ (stepColumnNames (bank, {}), (std::vector<juce::String> { "1" }));
    const auto none = refreshCutFold (bank, {});
    EXPECT_EQ (none.cutMaximum, 1);
    EXPECT_EQ (none.foldMaximum, 0);

    std::vector<int> many (70, 1);
    EXPECT_EQ (stepColumnNames (bank, many).size(), 64u);
}

TEST (StepPatternOptions, TrigCycleOnlyWhileAnotherPatternFeedsTheInput)
{
    juce::ComboBox box;
    std::vector<int> ids;
    const auto itemIds = [&box] {
        std::vector<int> v;
        for (int i = 0; i < box.getNumItems(); ++i)
            v.push_back (box.getItemId (i));
        return v;
    };

    // Item ids are the mode plus 1, so mode 3 selects id 4.
    fillPlayModeItems (box, 3, true);
    EXPECT_EQ (itemIds(), (std::vector<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ (box.getSelectedId(), 4);
    EXPECT_EQ (box.getText(), "Trig Cycle");

    fillPlayModeItems (box, 3, false);
    // Id 4 is left out rather than renumbered, and mode 3 moves on to id 5. Modes below 0 select
    // the first item.
    EXPECT_EQ (itemIds(), (std::vector<int> { 1, 2, 3, 5 }));
    EXPECT_EQ (box.getSelectedId(), 5);

    fillPlayModeItems (box, -4, false);
    EXPECT_EQ (box.getSelectedId(), 1);

    StepFxPattern p;
    p.midiInChannel = 1000;
    p.internalMidiSourceBlock = 2;
    EXPECT_TRUE (shownMidiInput (p).isAnotherPattern());
    // Once bank 0 has a separate input, its own fields decide, and these do not point at another
    // pattern.
    p.banks[0].separateMidiInput = true;
    EXPECT_FALSE (shownMidiInput (p).isAnotherPattern());
}
