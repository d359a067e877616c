/*
 * Drives a real editor and processor pair and compares what the two sides hold after a change.
 * Each test builds its own RoutingEditor, so it starts from three patterns made from one template
 * and leaves nothing to the next test. A typical test calls a panel's callback, then reads the
 * block's record in the processor and the state the loader, step effects or sequence controls
 * show. Sequence and MIDI settings exist both for the whole pattern and per bank, which is why
 * many checks read both places. Pools and madrigals name their patterns by blockId, while routes
 * name them by index.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"
#include "support/ModalAnswers.h"

// The editor's routing and bank handlers on a real processor, reached through the
// panels' callback members as the panels call them.

namespace
{
    // The editor works on the processor, so the processor is declared first and outlives it.
    // Members are destroyed in reverse order, and the destructor below also deletes the editor
    // explicitly.
    struct RoutingEditor
    {
        /** Three blocks over the keyboard, block 0 focused. */
        RoutingEditor()
        {
            processor.prepareToPlay (48000.0, 512);
            // createEditor hands over ownership of a base class pointer. The cast is unchecked and
            // relies on this processor creating a VeltoAudioProcessorEditor.
            editor.reset (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));

            auto snapshot = makePresetSnapshot();
            processor.capturePresetSnapshot (*snapshot);
            // The template is copied by value before the list is cleared, because a reference
            // would dangle after clear(). front() needs the captured snapshot to hold at least one
            // block.
            auto first = snapshot->blocks.front();
            snapshot->blocks.clear();

            for (int i = 0; i < 3; ++i)
            {
                auto block = first;
                // The copies would otherwise share the template's id, and a pool or madrigal that
                // names a pattern by id could not tell the three apart.
                block.blockId = takeNextBlockId();
                // The ranges adjoin without overlap: 21 to 50 for block 0, 51 to 80 for block 1
                // and 81 to 110 for block 2.
                block.noteMin = 21 + i * 30;
                block.noteMax = 21 + i * 30 + 29;
                block.laneIndex = 0;
                // With the template's names cleared, the tests can expect the numbered names, such
                // as "Pattern 1" for block 0, until they set a name themselves.
                block.blockName = {};
                block.patchName = {};
                snapshot->blocks.push_back (block);
            }

            editor->applyPresetSnapshot (*snapshot);
        }

        ~RoutingEditor()
        {
            // The editor has to go while the processor is still alive, since its destructor
            // detaches it from the processor.
            editor.reset();
            processor.releaseResources();
        }

        // The pointer is dereferenced unchecked, so the index has to be one of the existing
        // blocks, 0 to 2 here.
        PatternBlock& block (int i) { return *processor.getBlock (i); }
        XYLoader& loader() { return editor->getXYLoader(); }
        StepEffects& stepEffects() { return editor->getStepEffects(); }
        juce::int64 id (int i) { return block (i).blockId; }

        VeltoAudioProcessor processor;
        std::unique_ptr<VeltoAudioProcessorEditor> editor;
    };

    // Pools are counted from 0, so poolInput (2) is firstPool + 2 and belongs to midiPools[2].
    constexpr int poolInput (int pool) { return MidiChannelCode::firstPool + pool; }
}

TEST (EditorRouting, APoolInputThatWouldMakeALoopIsRefusedAndThePagesShowTheRouteKept)
{
    RoutingEditor f;
    ASSERT_EQ (f.processor.getNumBlocks(), 3);

    // Pool 2 takes block 0's notes: block 0 may not take pool 2's.
    auto pool = f.processor.midiPools[2];
    // This edits a copy of the processor's pool. The processor learns of the new source only
    // through the callback, and the page is then compared with the copy.
    pool.sources = { f.id (0) };
    f.loader().onMidiPoolChanged (2, pool);
    EXPECT_EQ (f.loader().getPoolStates()[2].sources, pool.sources) << "the pools page shows the pool the processor took";

    // An ordinary channel is chosen first, so that the refusal below has a distinct value to keep:
    // 5 must survive it in the block and on the page.
    f.loader().onPatternIoRouteChanged (0, 5, -1);
    ASSERT_EQ (f.block (0).stepFx.midiInChannel, 5);

    f.loader().onPatternIoRouteChanged (0, poolInput (2), -1);
    EXPECT_EQ (f.block (0).stepFx.midiInChannel, 5);
    ASSERT_EQ (f.loader().getShownRoutes().size(), 3u) << "the refusal redraws the routing pages";
    EXPECT_EQ (f.loader().getShownRoutes()[0].inputCode, 5);
    // The step effects answer for the focused pattern, block 0, which already feeds pool 2.
    EXPECT_FALSE (f.stepEffects().canUsePoolInput (2));
    EXPECT_EQ (velto::test::answerBox (1).title, "Pool Feedback") << "the refusal says why";

    // The same choice in the step effects panel's MIDI In box: refused with the same word.
    f.stepEffects().getMidiRouting().getMidiInBox().setSelectedId (302, juce::sendNotificationSync);
    EXPECT_EQ (f.block (0).stepFx.midiInChannel, 5);
    EXPECT_EQ (velto::test::answerBox (1).title, "Pool Feedback");

    // Another block may take pool 2, and block 0 another pool; every bank follows the pattern.
    f.loader().onPatternIoRouteChanged (1, poolInput (2), -1);
    EXPECT_EQ (f.block (1).stepFx.midiInChannel, (int) poolInput (2));
    EXPECT_TRUE (f.stepEffects().canUsePoolInput (3));
    f.loader().onPatternIoRouteChanged (0, poolInput (3), -1);
    EXPECT_EQ (f.block (0).stepFx.midiInChannel, (int) poolInput (3));

    // The banks hold an input channel of their own, so a change of the pattern's input has to be
    // written to them as well as to the pattern.
    for (const auto& bank : f.block (0).stepFx.banks)
        EXPECT_EQ (bank.midiInChannel, (int) poolInput (3));

    // A pool change that would close a loop is refused by the processor; the page shows its pool again.
    auto loop = f.processor.midiPools[3];
    // Block 0 has just taken pool 3 as its input. Making it a source of that pool too would feed
    // its notes back to itself.
    loop.sources = { f.id (0) };
    f.loader().onMidiPoolChanged (3, loop);
    EXPECT_TRUE (f.processor.midiPools[3].sources.empty());
    EXPECT_TRUE (f.loader().getPoolStates()[3].sources.empty());
}

TEST (EditorRouting, RoutingAwayFromAnotherPatternTurnsTrigCycleIntoTrigFree)
{
    // Sustain states are stored codes: the button text checked below shows that 3 reads as Trig
    // Free and 4 as Trig Cycle.
    struct Case
    {
        int pattern;
        int code;
        int expectedSustain;
    };
    const Case cases[] = {
        { 0, 3, 3 },   // the focused block, through its sequence controls
        { 1, 3, 3 },   // another block, directly
        { 1, MidiChannelCode::noInput, 3 },
        { 0, MidiChannelCode::internalBlock, 4 },   // still fed by a pattern: stays
        { 1, MidiChannelCode::internalBlock, 4 },
    };

    for (const auto& c : cases)
    {
        // A fresh editor per case keeps the route and sustain state of one case out of the next.
        RoutingEditor f;
        auto& block = f.block (c.pattern);
        // The pattern is first fed by block 2, so that the second route change below either leaves
        // a pattern source or keeps it.
        f.loader().onPatternIoRouteChanged (c.pattern, MidiChannelCode::internalBlock, 2);

        // The focused block is set through the controls, whose mode 3 is stored as state 4. For
        // the other block, the current settings and the layer of bank A are written together, so
        // that selecting it later cannot bring back an older state.
        if (c.pattern == 0)
            f.editor->getSequenceControls().setSustainMode (3);
        else
            block.seqSettings.sustainState = block.sequenceLayers[0].sustainState = 4;

        ASSERT_EQ (block.seqSettings.sustainState, 4);
        // The source index 2 is passed in every case, but it is kept only with the internalBlock
        // code, 1000. With channel 3 or noInput the stored source becomes -1.
        f.loader().onPatternIoRouteChanged (c.pattern, c.code, 2);

        SCOPED_TRACE ("pattern " + juce::String (c.pattern) + ", code " + juce::String (c.code));
        EXPECT_EQ (block.stepFx.internalMidiSourceBlock, c.code == 1000 ? 2 : -1);
        EXPECT_EQ (block.seqSettings.sustainState, c.expectedSustain);

        // Focused afterwards, the block shows what it keeps.
        f.editor->getFocusedPattern().select (c.pattern, c.pattern == 0);
        EXPECT_EQ (block.seqSettings.sustainState, c.expectedSustain);
        EXPECT_EQ (f.editor->getSequenceControls().getSustainButton().getButtonText(),
                   c.expectedSustain == 3 ? "Sustain: Trig Free" : "Sustain: Trig Cycle");
    }
}

TEST (EditorRouting, TheRoutesTableTakesTheEditedBanksOwnRoutesExceptForAVoidPattern)
{
    RoutingEditor f;
    f.loader().getBlocks()[1].name = "Lead";

    // Block 0 edits bank B, which has its own input and output.
    auto& banked = f.block (0).stepFx;
    // cueBank 1 makes B the edited bank, and the two flags give it routes of its own. Both
    // handlers look at these fields to decide whether the bank or the pattern takes the new value.
    banked.cueBank = 1;
    banked.banks[1].separateMidiInput = true;
    banked.banks[1].separateMidiOutput = true;
    f.loader().onPatternIoRouteChanged (0, MidiChannelCode::internalBlock, 2);
    f.loader().onPatternMidiOutChanged (0, 9);
    EXPECT_EQ (banked.midiInChannel, 0) << "the pattern's own input stays";
    EXPECT_EQ (banked.banks[1].midiInOverrideChannel, 1000);
    EXPECT_EQ (banked.banks[1].internalMidiSourceBlock, 2);
    EXPECT_EQ (banked.midiOutChannel, 1);
    EXPECT_EQ (banked.banks[1].midiOutChannel, 9);

    // A Void pattern with the same bank settings routes and reports the pattern's own.
    f.loader().setBlockType (1, patternTypeVoid);
    auto& voidFx = f.block (1).stepFx;
    voidFx.cueBank = 1;
    // The whole bank is copied, with its flags and its input override of 1000. The Void pattern
    // therefore has bank routes it could use, and the checks show that it passes them over.
    voidFx.banks[1] = banked.banks[1];
    f.loader().onPatternIoRouteChanged (1, 4, -1);
    f.loader().onPatternMidiOutChanged (1, MidiChannelCode::globalMatrix);
    EXPECT_EQ (voidFx.midiInChannel, 4);
    // The override is still the copied 1000, so the new input 4 went to the pattern and left the
    // bank untouched.
    EXPECT_EQ (voidFx.banks[1].midiInOverrideChannel, 1000);
    EXPECT_EQ (voidFx.midiOutChannel, MidiChannelCode::globalMatrix);

    f.block (2).stepFx.midiOutChannel = 12;

    struct Expected
    {
        int index;
        const char* name;
        int input, source, output;
    };
    // Block 0 reports bank B's routes, 1000 from pattern 2 and output 9, although its pattern-wide
    // values are 0 and 1. Block 1 reports its pattern-wide input 4 despite the override in its
    // bank.
    const Expected expected[] = {
        { 0, "Pattern 1", 1000, 2, 9 },
        { 1, "Lead", 4, -1, MidiChannelCode::noOutput },   // into the global matrix shows as none
        { 2, "Pattern 3", 0, -1, 12 },
    };

    const auto routes = f.loader().getPatternIoRoutes();
    ASSERT_EQ (routes.size(), 3u);

    for (const auto& e : expected)
    {
        const auto& r = routes[(size_t) e.index];
        SCOPED_TRACE (e.index);
        EXPECT_EQ (r.patternIndex, e.index);
        EXPECT_EQ (r.blockId, f.id (e.index));
        EXPECT_EQ (r.name, e.name);
        EXPECT_EQ (r.inputCode, e.input);
        EXPECT_EQ (r.sourcePatternIndex, e.source);
        EXPECT_EQ (r.outputChannel, e.output);
    }
}

TEST (EditorRouting, BankCommandsMoveTheSequenceLayersAndReloadTheControlsOnlyForTheEditedBank)
{
    RoutingEditor f;
    auto& block = f.block (0);
    auto& range = f.editor->getSequenceControls().getRangeKnob();
    range.setSliderValue (2.0, juce::sendNotificationSync);   // bank A, the edited one, now 2
    // The layers of B and C are written directly, because the knob reaches only the edited bank.
    // The values 2, 3 and 4 differ, so a paste to the wrong bank would show.
    block.sequenceLayers[1].rangeOctaves = 3;
    block.sequenceLayers[2].rangeOctaves = 4;

    // The block is captured by reference, so each call reads the layers as they are at that
    // moment.
    const auto layerRanges = [&block] {
        std::vector<int> r;

        for (const auto& layer : block.sequenceLayers)
            r.push_back (layer.rangeOctaves);

        return r;
    };

    // B pasted onto C: only C changes; the controls keep showing A.
    f.stepEffects().onBankPasted (1, 2);
    // Bank D is compared with itself, since the test has not set its range. The first three values
    // are what the paste decides: C goes from 4 to 3.
    EXPECT_EQ (layerRanges(), (std::vector<int> { 2, 3, 3, block.sequenceLayers[3].rangeOctaves }));
    EXPECT_EQ ((int) range.getValue(), 2);

    // B pasted onto A, the edited bank: the controls show it.
    f.stepEffects().onBankPasted (1, 0);
    EXPECT_EQ (block.sequenceLayers[0].rangeOctaves, 3);
    // The edited bank lives both in its layer and in seqSettings. A paste that changed just the
    // layer would leave the pattern on its old range.
    EXPECT_EQ (block.seqSettings.rangeOctaves, 3);
    EXPECT_EQ ((int) range.getValue(), 3);

    // A swapped with D: the controls show D's former settings, D holds A's.
    const auto d = block.sequenceLayers[3].rangeOctaves;
    // A is set to 5 after D's range has been noted. The swap must carry this latest knob value
    // into D, not the 3 pasted before.
    range.setSliderValue (5.0, juce::sendNotificationSync);
    f.stepEffects().onBanksSwapped (3, 0);
    EXPECT_EQ (block.sequenceLayers[3].rangeOctaves, 5);
    EXPECT_EQ ((int) range.getValue(), d);

    // B reset: defaults there; the edited bank keeps the controls' state. A reset: the controls too.
    range.setSliderValue (4.0, juce::sendNotificationSync);
    f.stepEffects().onBankReset (1);
    EXPECT_EQ (block.sequenceLayers[1].rangeOctaves, SequenceSettings().rangeOctaves);
    // The knob's 4 has reached A's layer and survives the reset of B, which is not the edited
    // bank.
    EXPECT_EQ (block.sequenceLayers[0].rangeOctaves, 4);
    EXPECT_EQ ((int) range.getValue(), 4);
    f.stepEffects().onBankReset (0);
    EXPECT_EQ ((int) range.getValue(), SequenceSettings().rangeOctaves);
    EXPECT_EQ (block.seqSettings.rangeOctaves, SequenceSettings().rangeOctaves);
}

TEST (EditorRouting, AlternateStepTargetsCountTheHighestActiveAlternateOfEveryBank)
{
    RoutingEditor f;
    auto& banks = f.block (1).stepFx.banks;
    // Bit n of the mask stands for alternate n + 1, so mask 6, bits 1 and 2, gives a highest
    // alternate of 3. The second argument sets the step's playback mode.
    const auto step = [] (int mask, int mode = 0) {
        IntervalEntry e;
        e.alternateActiveMask = mask;
        e.alternatePlaybackMode = mode;
        return e;
    };

    // Steps 1..8 of bank A; bank C is longer and raises step 2.
    banks[0].IntervalEntries = { step (1), step (2), step (4), step (8), step (16), step (-1), step (15, 1), step (6) };
    banks[2].IntervalEntries = { step (1), step (12), step (1), step (1), step (1), step (1), step (1), step (1), step (2) };

    // The banks are merged step by step and the higher count wins: step 2 has mask 2 in A and 12
    // in C, giving 4. Mask 16 counts as 4, the highest count given. Steps 1, 6 and 7 are left out:
    // mask 1 alone, mask -1, and mask 15 with playback mode 1.
    const auto targets = f.loader().getAlternateStepTargets (f.id (1));
    std::vector<std::pair<int, int>> got;

    for (const auto& t : targets)
        got.emplace_back (t.step, t.alternateCount);

    EXPECT_EQ (got, (std::vector<std::pair<int, int>> { { 2, 4 }, { 3, 3 }, { 4, 4 }, { 5, 4 }, { 8, 3 }, { 9, 2 } }));
    // An id that belongs to no block gives an empty list.
    EXPECT_TRUE (f.loader().getAlternateStepTargets (987654321).empty());
}

TEST (EditorRouting, PatternChoicesAndMadrigalContextNameTheOtherPatterns)
{
    RoutingEditor f;
    auto& blocks = f.loader().getBlocks();
    // Block 1 has no name of its own here, so the choice takes the file's name without its
    // extension, "Arp". The file is not created.
    blocks[1].patchFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Arp.vlt");
    blocks[2].name = "Bass";

    // The focused pattern, block 0, is left out of its own choices, and the others keep their
    // block indices 1 and 2.
    const auto choices = f.stepEffects().getPatternChoices();
    EXPECT_EQ (choices, (std::vector<std::pair<int, juce::String>> { { 1, "Arp" }, { 2, "Bass" } }));

    // Block 1 is in no madrigal: the panel gets the plain context.
    const auto plain = f.stepEffects().getMadrigalRoutingContext (f.block (1).stepFx);
    EXPECT_FALSE (plain.inMadrigal);
    EXPECT_TRUE (plain.takesMadrigalInput && plain.feedsMadrigalOutput);
    EXPECT_TRUE (plain.otherMembers.empty());

    // A madrigal of blocks 2, 0 and a vanished block; block 0 keeps out of its input.
    MadrigalState madrigal;
    // The middle id belongs to no block and must be skipped, without an entry among the other
    // members.
    madrigal.members = { f.id (2), 999999999, f.id (0) };
    madrigal.inputExcluded = { f.id (0) };
    f.loader().getMadrigals() = { madrigal };

    const auto context = f.stepEffects().getMadrigalRoutingContext (f.block (0).stepFx);
    EXPECT_TRUE (context.inMadrigal);
    EXPECT_FALSE (context.takesMadrigalInput);
    EXPECT_TRUE (context.feedsMadrigalOutput);
    // Block 2 is called "Bass" in the loader but appears as "Pattern 1", in keeping with its first
    // place in the members list. The number beside it is still the block index.
    EXPECT_EQ (context.otherMembers, (std::vector<std::pair<int, juce::String>> { { 2, "Pattern 1" } }));

    // The context is looked up from the step effects record passed in, and this one belongs to no
    // block.
    StepFxPattern elsewhere;
    EXPECT_FALSE (f.stepEffects().getMadrigalRoutingContext (elsewhere).inMadrigal);
}

TEST (EditorRouting, MadrigalChoicesOfTheStepEffectsReachTheLoaderAndTheProcessor)
{
    RoutingEditor f;
    MadrigalState madrigal;
    madrigal.members = { f.id (0), f.id (1) };
    f.loader().getMadrigals() = { madrigal };
    // Assigning the list changes the loader alone. This call passes it on to the processor and
    // redraws the routing pages.
    f.loader().madrigalsChanged();
    ASSERT_EQ (f.processor.madrigals.size(), 1u);
    ASSERT_EQ (f.processor.madrigals[0].members.size(), 2u);
    EXPECT_EQ (f.loader().getShownRoutes().size(), 3u) << "the routing pages show the madrigal's routes";

    // Block 0 leaves the madrigal's input for block 1's notes and its output.
    f.stepEffects().onMadrigalInputChosen (false, 1);
    f.stepEffects().onMadrigalOutputChosen (false);
    // The reference is taken after both choices, so it cannot be left pointing into a list that a
    // handler replaced.
    const auto& kept = f.loader().getMadrigals()[0];
    EXPECT_EQ (kept.inputExcluded, std::vector<juce::int64> { f.id (0) });
    EXPECT_EQ (kept.outputExcluded, std::vector<juce::int64> { f.id (0) });
    EXPECT_EQ (f.processor.madrigals[0].outputExcluded, std::vector<juce::int64> { f.id (0) });
    EXPECT_EQ (f.block (0).stepFx.midiInChannel, MidiChannelCode::internalBlock);
    EXPECT_EQ (f.block (0).stepFx.internalMidiSourceBlock, 1);
    EXPECT_EQ (f.block (0).stepFx.midiOutChannel, MidiChannelCode::noOutput);

    // Block 2, in no madrigal, changes nothing.
    f.editor->getFocusedPattern().select (2, false);
    // The choice applies to the focused pattern, which is why block 2 is selected first. Being in
    // no madrigal, it neither joins the excluded ids nor loses its output.
    f.stepEffects().onMadrigalOutputChosen (false);
    EXPECT_EQ (f.loader().getMadrigals()[0].outputExcluded.size(), 1u);
    EXPECT_NE (f.block (2).stepFx.midiOutChannel, MidiChannelCode::noOutput);
}

TEST (EditorRouting, TheStepEffectsReadThePermanentControlsOfTheFocusedPattern)
{
    RoutingEditor f;
    // Ordinary and Void patterns keep velocity and shift in separate fields. The two sets get
    // different values here, so reading the wrong one would fail.
    auto& settings = f.block (0).seqSettings;
    settings.midiOctaveShift = 1;
    settings.midiSemitoneShift = -5;
    settings.midiShiftSemitoneMode = true;
    settings.midiVelocityEnabled = false;
    settings.voidOctaveShift = -2;
    settings.voidSemitoneShift = 6;
    settings.voidVelocityEnabled = true;
    f.editor->getSequenceControls().setSustainMode (2);

    auto state = f.editor->getPermanentSequenceControlState();
    EXPECT_TRUE (state.controlsEnabled);
    EXPECT_EQ (state.sustainMode, 2);
    EXPECT_EQ (std::make_tuple (state.velocityThrough, state.shift, state.wideShift, state.wideShiftEnabled),
               std::make_tuple (false, 1, -5, true));
    EXPECT_TRUE (f.stepEffects().getPlayControls().getPlayModeBox().isEnabled());

    f.loader().setBlockType (0, patternTypeVoid);
    ASSERT_TRUE (f.block (0).isVoidPattern());
    // The state is a copy taken at the call, so it has to be fetched again after the type change.
    state = f.editor->getPermanentSequenceControlState();
    // The wide shift is not enabled for a Void pattern, even though midiShiftSemitoneMode is still
    // true in the same settings.
    EXPECT_EQ (std::make_tuple (state.velocityThrough, state.shift, state.wideShift, state.wideShiftEnabled),
               std::make_tuple (true, -2, 6, false));
    EXPECT_FALSE (f.editor->getSequenceControls().isVisible());
    EXPECT_FALSE (f.editor->getIntervalInput().isVisible());
}

TEST (EditorRouting, ALearnedControllerNoPanelTakesLeavesTheGlobalModulationAlone)
{
    RoutingEditor f;
    ASSERT_TRUE (f.processor.onMidiLearnController != nullptr);

    // The global modulation, refreshed, rebuilds the patterns: count the builds.
    int builds = 0;
    // The editor's own hook is moved into a local and called from the counting one, so the editor
    // still receives each compiled pattern.
    auto shown = std::move (f.processor.onPatternCompiled);
    f.processor.onPatternCompiled = [&] (int b, const CompiledPattern& c) { ++builds; shown (b, c); };

    f.processor.onMidiLearnController (7);
    EXPECT_EQ (builds, 0);
    EXPECT_FALSE (f.loader().applyLearnedCc (7));
    EXPECT_FALSE (f.stepEffects().getPatternMatrix().applyLearnedCc (7));

    // This refresh is the counterpart to the zero above, which would prove nothing if the hook
    // were never called.
    f.processor.refreshGlobalModulation();
    EXPECT_GT (builds, 0) << "the count sees a refresh";
}

TEST (EditorRouting, TheSettingsSwitchesReachTheEditorAndTheLoader)
{
    RoutingEditor f;
    auto& settings = f.editor->getPatternSettings();
    ASSERT_NE (f.editor->getTooltipLookAndFeel(), nullptr);

    settings.onTooltipsToggled (false);
    EXPECT_EQ (f.editor->getTooltipLookAndFeel(), nullptr);
    EXPECT_FALSE (f.editor->areTooltipsOn());
    settings.onTooltipsToggled (true);
    // The pointer is kept to compare identity: a second switch-on must not replace the object.
    auto* made = f.editor->getTooltipLookAndFeel();
    ASSERT_NE (made, nullptr);
    settings.onTooltipsToggled (true);
    EXPECT_EQ (f.editor->getTooltipLookAndFeel(), made) << "switched on again, the one tooltip window stays";

    settings.onWarnDeleteMadrigalsToggled (false);
    EXPECT_FALSE (f.loader().warnDeleteMadrigals);
    settings.onManualToggled (false);
    EXPECT_FALSE (f.editor->isManualOn());
}

TEST (EditorRouting, OnlyTheUntouchedInitPatternCountsAsInit)
{
    RoutingEditor f;
    IntervalInputState init;
    init.midiVelocityEnabled = true;

    // The list has 27 entries, and their order matters as well as their number. The remaining row
    // fields stay at their defaults.
    for (const auto semitones : { 0, 3, 2, 5, -3, -7, 3, 2, 5, 2, -7, 5, -3, -7, 3, 2, 5, -3, -7, 3, 2, 2, 3, 4, -2, -5, -7 })
    {
        IntervalInputRow row;
        row.semitones = semitones;
        init.rows.push_back (row);
    }

    f.block (0).intervalInput = init;
    ASSERT_TRUE (f.editor->isFocusedPatternInit());

    // Each edit departs from the init pattern in one respect, so a comparison that skipped that
    // field would fail under its label.
    const std::vector<std::pair<const char*, std::function<void (IntervalInputState&)>>> edits = {
        { "26 rows", [] (IntervalInputState& s) { s.rows.pop_back(); } },
        { "28 rows", [] (IntervalInputState& s) { s.rows.push_back (s.rows.back()); } },
        { "a row inactive", [] (IntervalInputState& s) { s.rows[12].active = false; } },
        { "a semitone more", [] (IntervalInputState& s) { s.rows[20].semitones += 1; } },
        { "a longer gate", [] (IntervalInputState& s) { s.rows[3].gateTenths = 11; } },
        { "the fundamental louder", [] (IntervalInputState& s) { s.fundamental.velocity = 101; } },
        { "velocity through off", [] (IntervalInputState& s) { s.midiVelocityEnabled = false; } },
    };

    for (const auto& [what, edit] : edits)
    {
        auto& input = f.block (0).intervalInput;
        // The input is restored before each edit, so that the differences do not add up and hide
        // one another.
        input = init;
        edit (input);
        EXPECT_FALSE (f.editor->isFocusedPatternInit()) << what;
    }

    f.block (0).intervalInput = init;
    EXPECT_TRUE (f.editor->isFocusedPatternInit());
    // The block's input is the init pattern again, so the window's showing no pattern is the sole
    // reason for the answer.
    f.editor->setShowingNoPattern (true);
    EXPECT_FALSE (f.editor->isFocusedPatternInit());
    f.editor->setShowingNoPattern (false);
    // The type is written straight into the record and the rows stay as they were, so the type
    // alone has to rule the pattern out.
    f.block (0).patternType = patternTypeVoid;
    EXPECT_FALSE (f.editor->isFocusedPatternInit());
}

TEST (EditorRouting, TheHeadersPanicTransposeAndTempoReachTheProcessor)
{
    RoutingEditor f;
    auto& header = f.editor->getPresetHeader();

    // The hook is called directly, as if two notes had arrived, because no audio block runs in
    // this test.
    f.processor.onInputNoteChanged (true, 60, 2);
    f.processor.onInputNoteChanged (true, 64, 2);
    ASSERT_EQ (f.editor->getHeldInputNotes().size(), 2u);

    header.onPanicClicked();
    EXPECT_TRUE (f.editor->getHeldInputNotes().empty());
    EXPECT_TRUE (f.processor.isPanicRequested()) << "the plug-in sends its note-offs with the next block";

    header.onTransposeChanged (-5);
    EXPECT_EQ (f.processor.transpose, -5);

    // The knob is set silently and the callback called by hand, so the tempo arrives through the
    // handler, which reads the knob's value.
    header.tempoKnob.setValue (133.0, juce::dontSendNotification);
    header.onTempoChanged();
    EXPECT_EQ (f.processor.getTempo(), 133.0);
}
