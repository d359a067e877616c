/*
 * Drives a StepEffects panel through setters, knob and box notifications and direct timerCallback
 * calls, then compares the pattern it edits with what its getters report. Test and panel share one
 * StepFxPattern, so a test can write a bank directly and let a refresh or reload carry the edit
 * into the controls. Interval steps, stack note counts and the header state come in through
 * getters that tests install as lambdas. Counters on onChanged and onLayoutChanged separate user
 * edits from mere display updates. Repaints of the playing step travel through the message queue,
 * so they are counted only after it has been drained.
 */
#include <gtest/gtest.h>

#include "Panels/StepEffects/StepEffects.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

#include <algorithm>
#include <map>
#include <thread>

// The step-effects panel without a window: its operations on the pattern it
// edits, the step list it keeps in step with the interval editor and the
// stacks, and what it shows of the played alternates.

namespace
{
    // The panel works on a raw pointer to the pattern. Members are destroyed in reverse order, so
    // declaring the pattern first keeps it alive until the panel is gone.
    struct PanelFixture : ::testing::Test
    {
        StepFxPattern pattern;
        std::unique_ptr<StepEffects> panel;
        int changes = 0;
        int layoutChanges = 0;
        std::vector<int> intervalSteps;

        // The callbacks are attached after construction and sizing, so nothing reported during
        // those two steps reaches the counters. GoogleTest builds a new fixture for each test,
        // which starts both counts at 0.
        void SetUp() override
        {
            panel = std::make_unique<StepEffects> (&pattern);
            panel->setSize (600, 300);
            panel->onChanged = [this] { ++changes; };
            panel->onLayoutChanged = [this] { ++layoutChanges; };
        }

        // The getter returns a copy of the member each time it is called. A test can therefore
        // assign to intervalSteps later and the panel picks the new list up at its next refresh,
        // with no second call here.
        void useIntervalSteps (std::vector<int> steps)
        {
            intervalSteps = std::move (steps);
            panel->setIntervalStepsGetter ([this] { return intervalSteps; });
        }

        // Looks the bank up at the time of the call and returns a reference into the pattern, so
        // writes through it change what the panel reads.
        StepFxBank& cue() { return pattern.banks[(size_t) pattern.cueBank]; }
    };
}

TEST_F (PanelFixture, TabsChooseTheSequenceControlsPageAndReportTheLayout)
{
    EXPECT_EQ (panel->getCurrentTab(), StepFxTab::intervals);
    EXPECT_EQ (panel->getSequenceControlsPage(), 1);

    // Neighbouring entries name different tabs and the last one returns to the starting tab, so
    // each setTab is a real switch with one layout report. Steps and pattern matrix share page 2.
    const std::vector<std::pair<int, int>> pages { { StepFxTab::steps, 2 }, { StepFxTab::stacks, 4 }, { StepFxTab::midi, 0 }, { StepFxTab::patternMatrix, 2 }, { StepFxTab::intervals, 1 } };

    for (const auto& [tab, page] : pages)
    {
        const auto before = layoutChanges;
        panel->setTab (tab);
        EXPECT_EQ (panel->getSequenceControlsPage(), page) << "tab " << tab;
        EXPECT_EQ (layoutChanges, before + 1);
    }

    panel->setTab (StepFxTab::stacks);
    panel->togglePatternMatrixTab();
    EXPECT_EQ (panel->getCurrentTab(), StepFxTab::patternMatrix);
    // Toggling off the matrix leads to the steps tab, not back to the stacks tab that was shown
    // before the first toggle.
    panel->togglePatternMatrixTab();
    EXPECT_EQ (panel->getCurrentTab(), StepFxTab::steps);
    // Five switches in the loop, one to the stacks tab and two toggles make 8. None of them counts
    // as a change of the pattern.
    EXPECT_EQ (layoutChanges, 8);
    EXPECT_EQ (changes, 0);
}

TEST_F (PanelFixture, ConstructionPreparesThePattern)
{
    StepFxPattern fresh;
    // Two banks start with modes other than 1, so the loop below sees construction overwrite them
    // and does not merely meet a default.
    fresh.banks[2].mode = 0;
    fresh.banks[3].mode = 3;
    StepEffects other (&fresh);

    for (const auto& bank : fresh.banks)
        EXPECT_EQ (bank.mode, 1);

    // Without an interval getter the panel still has one step, and the first bank holds at least
    // one entry to back it.
    EXPECT_GE (fresh.banks[0].PatternEntries.size(), 1u);
    EXPECT_EQ (other.getPlayingStep(), -1);
    EXPECT_EQ (other.getStepCount(), 1);
}

TEST_F (PanelFixture, LatchedMaskKeepsFourBitsAndRecoloursTheButtons)
{
    pattern.midiInputHandling = 1;
    // 0x35 is 0b110101. Keeping the low four bits leaves 0b0101, which is 0x5: bits 0 and 2, the
    // first and third bank. The two higher bits have no button and are dropped.
    panel->getBankStrip().setLatchedBanksMask (0x35);
    EXPECT_EQ (panel->getBankStrip().getLatchedBanksMask(), 0x5);

    // Bank A is live and cue and latched; bank C is latched but neither.
    EXPECT_EQ (panel->getBankStrip().getBankButton (0).findColour (juce::TextButton::buttonColourId), Palette::stepBankLatched);
    // Latched without being live or cue gives the live colour at low opacity; the latched colour
    // itself appears only on the first bank here.
    EXPECT_EQ (panel->getBankStrip().getBankButton (2).findColour (juce::TextButton::buttonColourId), Palette::stepBankLive.withAlpha (0.15f));
    EXPECT_EQ (panel->getBankStrip().getBankButton (1).findColour (juce::TextButton::buttonColourId), Palette::stepBankIdle);
}

TEST_F (PanelFixture, PlayingStepStoresMinusOneForNegativesAndRepaintsOnlyOnChange)
{
    // The panel already holds -1 after construction. Since -5 is stored as -1 too, nothing changes
    // and no repaint is due.
    panel->setPlayingStep (-5);
    EXPECT_EQ (panel->getPlayingStep(), -1);
    velto::test::drainMessageQueue();
    EXPECT_EQ (panel->getPlayingStepRepaints(), 0);

    panel->setPlayingStep (3);
    // The same value again must not add a repaint, so the count after draining is 1 and not 2.
    panel->setPlayingStep (3);
    velto::test::drainMessageQueue();
    EXPECT_EQ (panel->getPlayingStep(), 3);
    EXPECT_EQ (panel->getPlayingStepRepaints(), 1);

    // A repaint still on its way when the panel goes is dropped.
    panel->setPlayingStep (4);
    // The panel has to go before the queue is drained. In the other order the repaint would reach
    // a living panel and the case would not be exercised.
    panel.reset();
    velto::test::drainMessageQueue();
}

TEST_F (PanelFixture, PlayingStepFromOtherThreads)
{
    // Counts the players still writing. The main thread keeps serving messages until it reaches 0,
    // so repaints are handled while new steps arrive.
    std::atomic<int> running { 3 };
    std::vector<std::thread> players;

    for (int t = 0; t < 3; ++t)
        players.emplace_back ([this, t, &running] {
            // The values run from -1 to 7: i + t = 0 gives -1 and i + t = 8 gives 7. The offset t
            // makes the threads write different steps at the same i.
            for (int i = 0; i < 5000; ++i)
                panel->setPlayingStep ((i + t) % 9 - 1);

            --running;
        });

    while (running.load() > 0)
    {
        velto::test::runMessageLoopFor (2);
        const auto step = panel->getPlayingStep();
        // This must stay a non-fatal check. An ASSERT would leave the function with threads still
        // joinable, and destroying a joinable std::thread terminates the program.
        EXPECT_TRUE (step >= -1 && step < 8);
    }

    for (auto& player : players)
        player.join();

    // Draining after the joins means no player can post another repaint behind it.
    velto::test::drainMessageQueue();
    EXPECT_GT (panel->getPlayingStepRepaints(), 0);
}

TEST_F (PanelFixture, DurationLockDisablesTheDurationsAndStoresNoLength)
{
    useIntervalSteps ({ 0, 4, 7 });
    panel->setTab (StepFxTab::steps);
    // The synchronous notification runs the knob's handler before the next line. Slider value 5 is
    // a position, stored as a length of 2.0.
    panel->getStepKnob (StepEffects::Knob::duration, 1).setSliderValue (5, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (cue().PatternEntries[1].noteDurationOverride, 2.0f);

    const auto before = changes;
    panel->setDurationLocked (true);
    EXPECT_TRUE (panel->isDurationLocked());
    EXPECT_EQ (changes, before + 1);

    for (int i = 0; i < 3; ++i)
    {
        const auto& knob = panel->getStepKnob (StepEffects::Knob::duration, i);
        EXPECT_FALSE (knob.isEnabled());
        // JUCE keeps a component's alpha in eight bits, so 0.35 comes back as 89/255, about 0.349.
        // The tolerance covers that rounding.
        EXPECT_NEAR (knob.getAlpha(), 0.35f, 0.005f);
        EXPECT_FLOAT_EQ (cue().PatternEntries[(size_t) i].noteDurationOverride, 0.0f);
    }

    // The edited knob is the step's own value, the others follow.
    EXPECT_EQ (cue().PatternEntries[1].durationMode, 1);
    EXPECT_EQ (cue().PatternEntries[0].durationMode, 0);

    panel->setDurationLocked (false);
    EXPECT_TRUE (panel->getStepKnob (StepEffects::Knob::duration, 1).isEnabled());
    EXPECT_FLOAT_EQ (panel->getStepKnob (StepEffects::Knob::duration, 1).getAlpha(), 1.0f);
    // The length is 2.0 again although this field held 0 during the lock, so the knob's setting
    // outlives the zeroed override. Step 0, never edited, stays at 0.
    EXPECT_FLOAT_EQ (cue().PatternEntries[1].noteDurationOverride, 2.0f);
    EXPECT_FLOAT_EQ (cue().PatternEntries[0].noteDurationOverride, 0.0f);
}

TEST_F (PanelFixture, StepListFollowsTheIntervalSteps)
{
    useIntervalSteps ({});
    EXPECT_EQ (panel->getStepCount(), 1);
    // An empty interval list still gives one row, and its name carries no note.
    EXPECT_EQ (panel->getStepNames(), std::vector<juce::String> { "1" });

    intervalSteps = { 0, 2, 4, 5, 7, 9, 11, 13 };
    panel->refreshStepNames();
    EXPECT_EQ (panel->getStepCount(), 8);
    EXPECT_EQ (panel->getStepNames()[0], "1. C");
    // A name is the row number and the note of the interval, with octaves folded away: 13 is 12 +
    // 1, hence C#.
    EXPECT_EQ (panel->getStepNames()[7], "8. C#");
    EXPECT_EQ (cue().PatternEntries.size(), 8u);

    // Shorter: fewer rows, the list keeps its entries.
    intervalSteps = { 0, 3, 7, 10, 2 };
    // The timer alone notices the new list; no call to refreshStepNames is needed. The entries of
    // the three hidden rows survive and can return with a longer list.
    panel->timerCallback();
    EXPECT_EQ (panel->getStepCount(), 5);
    EXPECT_EQ (panel->getStepNames()[4], "5. D");
    EXPECT_EQ (cue().PatternEntries.size(), 8u);

    // 70 steps are offered and 64 are kept, for the rows as well as for the names.
    intervalSteps.assign (70, 5);
    panel->refreshStepNames();
    EXPECT_EQ (panel->getStepCount(), 64);
    EXPECT_EQ (panel->getStepNames().size(), 64u);

    // A bank beyond the pattern-follow mode keeps its rows.
    cue().mode = 2;
    intervalSteps = { 0, 1 };
    panel->refreshStepNames();
    panel->timerCallback();
    EXPECT_EQ (panel->getStepCount(), 64);
    // Growing the entry list and renaming rows follow other editors, so they are not reported as
    // edits.
    EXPECT_EQ (changes, 0);
}

TEST_F (PanelFixture, TimerAddsNoAllocationToTheGettersWhenNothingChanged)
{
    useIntervalSteps ({ 0, 4, 7, 11 });
    panel->setStackNoteCountGetter ([] (int row) { return row % 4; });
    panel->setTab (StepFxTab::steps);
    // The first tick brings names and cached counts up to date, so the measured ticks below find
    // nothing to do.
    panel->timerCallback();

    // The interval getter returns its vector by value, so calling it allocates. Copying the same
    // vector here measures that cost, and the timer may spend no more than this. The inner scope
    // ends the first counter before those in the loop begin.
    std::size_t getterAllocations = 0;
    {
        velto::test::AllocationCounter counter;
        const auto steps = intervalSteps;
        // The count is read before the assertion, which keeps whatever the assertion allocates out
        // of the baseline.
        getterAllocations = counter.count();
        ASSERT_EQ (steps.size(), 4u);
    }

    for (int tick = 0; tick < 5; ++tick)
    {
        velto::test::AllocationCounter counter;
        panel->timerCallback();
        EXPECT_EQ (counter.count(), getterAllocations) << "tick " << tick;
    }
}

TEST_F (PanelFixture, StackNoteCountsAdjustTheStepsOfAChangedStack)
{
    useIntervalSteps ({ 0, 4, 7 });
    // Steps 0 and 1 and the second alternate of step 0 all refer to stack 2, through different
    // fields or lists. Step 2 refers to stack 1 and is the control that must stay untouched.
    cue().PatternEntries[0].stackBankA = 2;
    cue().PatternEntries[0].stackNoteGateOverride = 3;
    cue().PatternEntries[1].stackBanks[0] = 2;
    cue().PatternEntries[2].stackBankA = 1;
    cue().PatternEntries[2].stackNoteGateOverride = 3;
    cue().PatternAlt2Entries.resize (1);
    cue().PatternAlt2Entries[0].stackBankA = 2;

    std::array<int, 12> counts {};
    counts.fill (3);
    // The array is captured by reference, so an assignment to counts shows up at the next refresh.
    // The row is also the stack number used in the entries, and must stay within 0 to 11.
    panel->setStackNoteCountGetter ([&counts] (int row) { return counts[(size_t) row]; });

    // The first reading only fills the cache.
    EXPECT_FALSE (panel->refreshStackNoteCounts());
    EXPECT_EQ (panel->getStackNoteCounts().cached (0, 2), 3);
    EXPECT_EQ (changes, 0);

    // Only stack 2 shrinks, from 3 notes to 2. The three entries tied to it take gate 2, yet
    // onChanged fires once for the whole refresh.
    counts[2] = 2;
    EXPECT_TRUE (panel->refreshStackNoteCounts());
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (cue().PatternEntries[0].stackNoteGateOverride, 2);
    EXPECT_EQ (cue().PatternEntries[1].stackNoteGateOverride, 2);
    EXPECT_EQ (cue().PatternEntries[2].stackNoteGateOverride, 3);
    EXPECT_EQ (cue().PatternAlt2Entries[0].stackNoteGateOverride, 2);

    EXPECT_FALSE (panel->refreshStackNoteCounts());
    EXPECT_EQ (changes, 1);

    // Counts above 8 are read as 8.
    counts[5] = 20;
    // The refresh reports a change because the limited value 8 differs from the cached 3.
    EXPECT_TRUE (panel->refreshStackNoteCounts());
    EXPECT_EQ (panel->getStackNoteCounts().cached (0, 5), 8);
}

TEST_F (PanelFixture, PlayedAlternatesAreShownWithoutBeingStored)
{
    useIntervalSteps ({ 0, 4, 7, 9 });
    panel->setTab (StepFxTab::steps);
    auto& main = cue().PatternEntries;
    main[0].alternateActiveMask = 0b0011;   // fixed choice between 1 and 2
    main[1].alternateActiveMask = 0b0001;   // only alternate 1
    main[2].alternateActiveMask = 0b0011;
    main[2].alternatePlaybackMode = 1;   // chosen while playing: not this path
    // Bit 0 stands for alternate 1, so 0b0101 offers alternates 1 and 3 but not 2.
    main[3].alternateActiveMask = 0b0101;
    cue().PatternAlt2Entries.resize (4);
    cue().PatternAlt2Entries[0].velocity = 42;
    cue().PatternAlt2Entries[0].velocityMode = 1;   // its own value, not a follower's
    // The edits above went straight into the pattern; the reload brings them into the controls.
    // The copy is taken afterwards, so anything the reload writes does not count as a difference
    // later.
    panel->reloadFromModel (false);
    const auto stored = pattern;

    std::vector<IntervalEntry> played (4);
    for (auto& step : played)
        step.alternateIndex = 2;

    // All four steps claim to have played alternate 2, but only step 0 has it active along with a
    // fixed choice. Its knobs switch to the second list, hence velocity 42, while the others keep
    // showing alternate 1.
    panel->applyPlayedAlternates (played);

    EXPECT_EQ (panel->getShownAlternate (0), 2);
    EXPECT_EQ ((int) panel->getStepKnob (StepEffects::Knob::alternative, 0).getValue(), 2);
    EXPECT_EQ ((int) panel->getStepKnob (StepEffects::Knob::velocity, 0).getValue(), 42);
    EXPECT_EQ (panel->getShownAlternate (1), 1);
    EXPECT_EQ (panel->getShownAlternate (2), 1);
    EXPECT_EQ (panel->getShownAlternate (3), 1);   // alternate 2 is not active there
    EXPECT_EQ (changes, 0);

    // The pattern is as it was: the next build starts from the stored choice.
    EXPECT_EQ (main[0].alternateIndex, 1);
    // Comparing whole entries also catches a write to a field that the test does not name. The
    // copy is read at bank 0, so the cue bank must be the first one.
    EXPECT_EQ (std::memcmp (cue().PatternEntries.data(), stored.banks[0].PatternEntries.data(),
                            sizeof (IntervalEntry) * stored.banks[0].PatternEntries.size()),
               0);
    EXPECT_EQ (cue().PatternAlt2Entries.size(), stored.banks[0].PatternAlt2Entries.size());

    // An empty list changes nothing.
    panel->applyPlayedAlternates ({});
    EXPECT_EQ (panel->getShownAlternate (0), 2);
}

TEST_F (PanelFixture, StepAlternatesShownDuringPlaybackGuardTheirSteps)
{
    useIntervalSteps ({ 0, 4, 7 });
    panel->setTab (StepFxTab::stacks);
    auto& main = cue().PatternEntries;
    main[1].alternateActiveMask = 0b0111;
    main[1].alternatePlaybackMode = 2;
    main[1].alternateIndexMode = 1;
    main[2].alternateActiveMask = 0b0111;   // fixed: left to the stored choice
    panel->reloadFromModel (false);

    // Alternate 3 is active in 0b0111 and step 1 has a playback mode other than 0, so the request
    // is accepted. The third list must then reach that step, and its entry takes over the step's
    // index, modes and mask.
    panel->showStepAlternate (1, 3);
    EXPECT_EQ (panel->getShownAlternate (1), 3);
    EXPECT_EQ ((int) panel->getStepKnob (StepEffects::Knob::alternative, 1).getValue(), 3);
    // Fatal on purpose, since the lines below index this list.
    ASSERT_GE (cue().PatternAlt3Entries.size(), 3u);
    EXPECT_EQ (cue().PatternAlt3Entries[1].alternateIndex, 3);
    EXPECT_EQ (cue().PatternAlt3Entries[1].alternatePlaybackMode, 2);
    EXPECT_EQ (cue().PatternAlt3Entries[1].alternateIndexMode, 1);
    EXPECT_EQ (cue().PatternAlt3Entries[1].alternateActiveMask, 0b0111);

    panel->showStepAlternate (1, 4);   // not active
    panel->showStepAlternate (2, 2);   // fixed step
    panel->showStepAlternate (3, 2);   // beyond the steps
    panel->showStepAlternate (-1, 2);
    EXPECT_EQ (panel->getShownAlternate (1), 3);
    EXPECT_EQ (panel->getShownAlternate (2), 1);
    // The accepted call wrote into the third alternate list, yet it is part of playback display
    // and not an edit, so onChanged stays silent.
    EXPECT_EQ (changes, 0);
}

TEST_F (PanelFixture, BankViewOfTheLiveBank)
{
    useIntervalSteps ({ 0, 2, 4, 5, 7 });
    auto view = panel->getCurrentBankView();
    EXPECT_EQ (view.stepCount, 5);
    // The view points at the bank's own lists and does not copy them, so it is usable only while
    // the pattern lives.
    EXPECT_EQ (view.lists[0], &pattern.banks[0].PatternEntries);
    EXPECT_EQ (view.lists[3], &pattern.banks[0].PatternAlt4Entries);

    auto& live = pattern.banks[2];
    live.PatternEntries.resize (12);
    live.patternFoldStepCount = 5;
    live.patternCutStepCount = 2;
    live.userDefinedUsesDirection = true;
    // Live and cue bank now differ, and the view follows the live one. Its step count of 4 matches
    // neither the five interval steps nor the twelve entries.
    pattern.liveBank = 2;
    panel->setPerStepDirectionActive (true);

    // The view is a snapshot of counts and flags, so it has to be fetched again after the bank
    // changes.
    view = panel->getCurrentBankView();
    EXPECT_EQ (view.stepCount, 4);
    EXPECT_EQ (view.foldStepCount, 5);
    EXPECT_EQ (view.cutStepCount, 2);
    EXPECT_TRUE (view.usesDirection);
    EXPECT_TRUE (view.perStepDirection);
    EXPECT_EQ (view.lists[1], &live.PatternAlt2Entries);

    live.mode = 0;
    // Mode 0 is presented as 1, the same value that construction gives to the banks.
    EXPECT_EQ (panel->getCurrentBankView().mode, 1);
    live.mode = 2;
    view = panel->getCurrentBankView();
    // In mode 2 the view reports no fold or cut, although the bank still stores 5 and 2.
    EXPECT_EQ (view.foldStepCount, 0);
    EXPECT_EQ (view.cutStepCount, 0);
    EXPECT_EQ (view.stepCount, 4);
}

TEST_F (PanelFixture, WithoutAModelEveryOperationIsANoOperation)
{
    // Most calls below have no assertion of their own: returning without touching the missing
    // pattern is the check. Queries fall back to one step and no lanes.
    panel->setModel (nullptr);
    panel->reloadFromModel (true);
    panel->refreshSteps();
    panel->refreshStepNames();
    panel->timerCallback();
    panel->getBankStrip().refreshBankButtons();
    panel->applyPlayedAlternates (std::vector<IntervalEntry> (3));
    panel->showStepAlternate (0, 2);
    panel->setTab (StepFxTab::midi);
    panel->setPerStepDirectionActive (true);
    panel->setDurationLocked (true);
    EXPECT_EQ (panel->getCurrentBankView().stepCount, 1);
    EXPECT_EQ (panel->getCcLaneCount(), 0);
}

TEST_F (PanelFixture, RefreshStepsStampsTheLanesAndTheOutputIntoTheShownSteps)
{
    useIntervalSteps ({ 0, 5, 10 });
    auto& bank = cue();
    bank.midiCcLaneCount = 5;
    bank.bankCcLanes[0] = { 74, 30 };
    bank.bankCcLanes[4] = { MidiCcLane::matrixValue, 0 };
    pattern.midiOutChannel = 12;
    panel->setTab (StepFxTab::midi);
    // A value set on one step before the refresh. It shows that stamping replaces lane number and
    // slew but leaves the step's own value alone.
    panel->getStepKnob (StepEffects::Knob::lane1, 2).setSliderValue (99, juce::sendNotificationSync);

    panel->refreshSteps();

    for (const auto& entry : bank.PatternEntries)
    {
        EXPECT_EQ (entry.midiCcLaneCount, 5);
        EXPECT_EQ (entry.midiOutChannel, 12);
        EXPECT_EQ (entry.ccLanes[0].ccNumber, 74);
        EXPECT_EQ (entry.ccLanes[0].ccSlew, 30);
        EXPECT_EQ (entry.ccLanes[4].ccNumber, MidiCcLane::matrixValue);
        EXPECT_EQ (entry.ccLanes[12].ccNumber, 74);   // the fixed slots repeat lanes 1 to 4
        // Slot 12 + n mirrors lane n, counted from 0, so slot 15 takes the number of lane 3.
        EXPECT_EQ (entry.ccLanes[15].ccNumber, bank.bankCcLanes[3].ccNumber);
    }

    EXPECT_EQ (bank.PatternEntries[2].ccLanes[0].ccValue, 99);
    // The mirrored slot carries the step's value too, not just the lane's number.
    EXPECT_EQ (bank.PatternEntries[2].ccLanes[12].ccValue, 99);

    bank.separateMidiOutput = true;
    bank.midiOutChannel = 40;
    panel->refreshSteps();
    // With a separate output the bank's channel replaces the pattern's 12. MIDI has 16 channels,
    // and 40 becomes 1 rather than being cut to 16.
    EXPECT_EQ (bank.PatternEntries[0].midiOutChannel, 1);
}

TEST_F (PanelFixture, HeaderControlsFollowThePermanentStateAndReportUserChanges)
{
    panel->setPermanentSequenceControlStateGetter ([] {
        StepEffects::PermanentSequenceControlState state;
        state.sustainMode = 3;
        state.clockSyncMode = 2;
        state.velocityThrough = false;
        state.controlsEnabled = true;
        return state;
    });

    // "Trig Cycle" needs another pattern as input; without one the mode shows "Trig Free".
    EXPECT_EQ (panel->getPlayControls().getPlayModeBox().getSelectedId(), 5);
    // Box ids are one above the modes, since JUCE uses id 0 for no selection: sync mode 2 shows as
    // id 3. The same step back turns ids 2 and 1 into 1 and 0 below.
    EXPECT_EQ (panel->getPlayControls().getSyncBox().getSelectedId(), 3);
    EXPECT_FALSE (panel->getPlayControls().getVelocityButton().getToggleState());
    EXPECT_EQ (changes, 0);

    // Starting at -1 tells a callback that never ran from one that delivered index 0.
    int sustain = -1, sync = -1;
    panel->onSustainModeChanged = [&sustain] (int index) { sustain = index; };
    panel->onPatternSyncChanged = [&sync] (int mode) { sync = mode; };
    panel->getPlayControls().getPlayModeBox().setSelectedId (2, juce::sendNotificationSync);
    panel->getPlayControls().getSyncBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (sustain, 1);
    EXPECT_EQ (sync, 0);

    panel->getMonoPolyBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (pattern.midiInputHandling, 1);
    // The mono / poly box writes the pattern and reports through onChanged. A total of 1 also
    // shows that the play mode and sync choices went only to their own callbacks.
    EXPECT_EQ (changes, 1);
}

TEST_F (PanelFixture, EveryControlAnswersUnderTheLockOfTheRecords)
{
    // Each part of the panel handles its own controls; every handler must hold the
    // lock the owner gave the panel while it reaches the owner.
    StateLock lock;
    panel->setRecordLock (&lock);
    useIntervalSteps ({ 0, 4, 7, 12 });
    panel->setPermanentSequenceControlStateGetter ([] { StepEffects::PermanentSequenceControlState s; s.controlsEnabled = true; return s; });

    // For each callback name, one flag per call: whether the calling thread held the lock at that
    // moment.
    std::map<std::string, std::vector<bool>> heldIn;
    const auto note = [&heldIn, &lock] (const char* name) { heldIn[name].push_back (lock.isHeldByCurrentThread()); };
    // This and the next line replace the fixture's handlers, so its two counters stand still in
    // this test.
    panel->onChanged = [&] { note ("changed"); };
    panel->onLayoutChanged = [&] { note ("layout"); };
    panel->onCurrentBankChanged = [&] (int, int, bool) { note ("bank"); };
    panel->onMidiInputRouteChosen = [&] (int, int) { note ("midi in"); };
    panel->onMidiOutputChannelChosen = [&] (int) { note ("midi out"); };
    panel->onSustainModeChanged = [&] (int) { note ("play mode"); };
    panel->onPatternSyncChanged = [&] (int) { note ("sync"); };
    panel->onVelocityThroughChanged = [&] (bool) { note ("velocity"); };
    panel->onStopPatternRequested = [&] { note ("step reset"); };
    panel->onLoadPatternClicked = [&] { note ("load"); };
    panel->onSavePatternClicked = [&] { note ("save"); };
    panel->onShiftChanged = [&] (int) { note ("shift"); };

    // One control to operate and the callback name it must reach. The name has to match a key
    // passed to note, or the case fails as never reached.
    struct Case
    {
        const char* control;
        const char* reaches;
        std::function<void()> use;
    };

    // A combo box sends nothing when the chosen id is already selected, so each id below must
    // differ from the box's current one.
    const auto select = [] (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); };
    // Buttons and knobs are used by calling their handlers directly, which needs no window or
    // mouse events. The shift knob's case first turns on void pattern mode.
    const Case cases[] {
        { "tab", "layout", [&] { panel->getTabStrip().getTabButton (StepFxTab::midi).onClick(); } },
        { "bank button", "bank", [&] { panel->getBankStrip().getBankButton (1).onClick(); } },
        { "MIDI In box", "midi in", [&] { select (panel->getMidiRouting().getMidiInBox(), 103); } },
        { "MIDI Out box", "midi out", [&] { select (panel->getMidiRouting().getMidiOutBox(), 5); } },
        { "clock multiplier box", "changed", [&] { select (panel->getMidiRouting().getClockMultiplierBox(), 4); } },
        { "mono / poly box", "changed", [&] { select (panel->getMonoPolyBox(), 2); } },
        { "play mode box", "play mode", [&] { select (panel->getPlayControls().getPlayModeBox(), 2); } },
        { "sync box", "sync", [&] { select (panel->getPlayControls().getSyncBox(), 3); } },
        { "velocity button", "velocity", [&] { panel->getPlayControls().getVelocityButton().onClick(); } },
        { "step reset button", "step reset", [&] { panel->getPlayControls().getStepResetButton().onClick(); } },
        { "load button", "load", [&] { panel->getPatternTitle().getLoadButton().onClick(); } },
        { "save button", "save", [&] { panel->getPatternTitle().getSaveButton().onClick(); } },
        { "lane knob", "changed", [&] { panel->getLaneControls().getLaneKnob (0).onValueChange (5); } },
        { "cut knob", "changed", [&] { panel->getCutFoldKnobs().getCutKnob().onValueChange (2); } },
        { "fold knob", "changed", [&] { panel->getCutFoldKnobs().getFoldKnob().onValueChange (0); } },
        { "shift knob", "shift", [&] { panel->setVoidPatternMode (true); panel->getPlayControls().getShiftKnob().onValueChange (1); } },
    };

    for (const auto& c : cases)
    {
        // Without this, a record left by an earlier case could pass for a call made by this one.
        heldIn.clear();
        c.use();
        // The handler must also release the lock. Were it still held, later cases would see it as
        // held even if their own handlers never took it.
        ASSERT_FALSE (lock.isHeldByCurrentThread()) << c.control;
        // Indexing creates an empty list for a name that was not recorded, so an unreached
        // callback fails here. The loop below would pass over it without a complaint.
        ASSERT_FALSE (heldIn[c.reaches].empty()) << c.control << " never reached " << c.reaches;

        // Covers all callbacks the control reached, not just the expected one, so a side report
        // made outside the lock fails as well.
        for (const auto& [reached, held] : heldIn)
            EXPECT_EQ (std::count (held.begin(), held.end(), false), 0) << c.control << " reached " << reached << " without the lock";
    }
}
