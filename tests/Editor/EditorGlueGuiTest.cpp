#include "support/GuiTestSupport.h"
#include "support/NoteBalance.h"

#include "Editor/BlockCommands.h"
#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Model/MatrixVocabulary.h"
#include "Panels/Loader/MadrigalPage.h"
#include "Panels/Loader/MidiIoPage.h"
#include "Panels/Loader/MidiPoolsPage.h"
#include "Panels/Loader/GlobalMatrixPage.h"
#include "Panels/Loader/GlobalMatrixRowControls.h"
#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "State/StateStreams.h"
#include "State/TemporaryHome.h"
#include "support/AllocationCounter.h"
#include "support/HostedEditor.h"
#include "support/MessageLoop.h"
#include "support/RunMode.h"

// The editor on a real processor played by a host: edits in the panels reach
// what the host hears, the host's state keeps them, switching the focused
// pattern keeps every block's own edits, and the timer shows the playing step.

using namespace velto::test;

namespace
{
    struct EditorOnHost : HostedEditor
    {
        using HostedEditor::HostedEditor;

        /** One host block; returns the note-ons the processor sent, as note * 1000 + velocity. */
        static std::vector<int> runBlock (VeltoAudioProcessor& p, FakePlayHead& h, juce::MidiBuffer input)
        {
            const auto midi = runHostBlock (p, h, std::move (input));
            std::vector<int> notes;

            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    notes.push_back (metadata.getMessage().getNoteNumber() * 1000 + metadata.getMessage().getVelocity());

            return notes;
        }

        /** Holds a note for about two seconds and lists the notes the pattern played. */
        static std::vector<int> play (VeltoAudioProcessor& p, FakePlayHead& h, int note = 60)
        {
            std::vector<int> heard;
            juce::MidiBuffer on;
            on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            for (int i = 0; i < 190; ++i)
            {
                const auto notes = runBlock (p, h, i == 0 ? on : juce::MidiBuffer());
                heard.insert (heard.end(), notes.begin(), notes.end());
            }

            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            runBlock (p, h, off);

            for (int i = 0; i < 8; ++i)
                runBlock (p, h, {});

            return heard;
        }

        std::vector<int> play (int note = 60) { return play (processor, head, note); }

        /** What a fresh instance given the host's state of this one plays. */
        std::vector<int> playFreshCopy (PresetSnapshot& restored)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);

            FakePlayHead freshHead;
            VeltoAudioProcessor fresh;
            fresh.setPlayHead (&freshHead);
            fresh.prepareToPlay (48000.0, 512);
            fresh.setStateInformation (state.getData(), (int) state.getSize());
            fresh.handleUpdateNowIfNeeded();
            fresh.capturePresetSnapshot (restored);
            auto heard = play (fresh, freshHead);
            fresh.releaseResources();
            return heard;
        }

        PatternBlock& focused() { return *processor.getBlock (processor.getFocusedBlock()); }
    };

    /** Keys 60 on channel 1 and 62 on channel 2, each in a host block of its own:
        the notes that leave on channel 5, where the first pool sends. */
    juce::String poolNotes (VeltoAudioProcessor& p, FakePlayHead& h)
    {
        juce::StringArray heard;

        for (const auto* text : { "1:60", "2:62" })
        {
            juce::MidiBuffer midi;
            const auto channel = juce::String (text).upToFirstOccurrenceOf (":", false, false).getIntValue();
            const auto note = juce::String (text).fromFirstOccurrenceOf (":", false, false).getIntValue();
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 0);
            EditorOnHost::runBlock (p, h, midi);
            juce::AudioBuffer<float> audio (2, 512);
            juce::MidiBuffer out;
            p.processBlock (audio, out);

            for (const auto m : out)
                if (m.getMessage().isNoteOn() && m.getMessage().getChannel() == 5)
                    heard.add (juce::String (m.getMessage().getNoteNumber()));
        }

        return heard.joinIntoString (" ");
    }

    /** Every field of a global row the page edits, the chosen values with their probabilities last. */
    std::vector<juce::int64> fieldsOf (const MatrixRow& row)
    {
        std::vector<juce::int64> fields { row.sourceId, row.sourceDetailId, row.sourceDetail2Id, row.amount,
                                          row.destinationId, row.rangeMin, row.rangeMax, row.enabled,
                                          row.eventBehaviorId, row.eventSelectionMethodId, row.eventPersistence,
                                          row.sourceBlockId, row.destinationBlockId, row.targetTypeId,
                                          row.targetBlockId, row.targetMadrigalId, row.targetZoneBlockCount,
                                          row.scopeId, row.eventChoiceCount };
        fields.insert (fields.end(), row.targetZoneBlocks.begin(), row.targetZoneBlocks.end());

        for (int c = 0; c < juce::jlimit (0, MatrixRow::maxEventChoices, row.eventChoiceCount); ++c)
        {
            fields.push_back (row.eventChoices[(size_t) c]);
            fields.push_back (row.eventChoiceProbabilities[(size_t) c]);
        }

        return fields;
    }

    /** What a row of the matrix page shows: the items its boxes select, its knobs'
        values and which controls it shows. */
    std::vector<double> shownOn (GlobalMatrixRowControls& c)
    {
        std::vector<double> shown { (double) c.sourceBox.getSelectedId(), (double) c.sourceDetailBox.getSelectedId(),
                                    (double) c.sourceDetail1Box.getSelectedId(), c.amountKnob.getValue(),
                                    (double) c.destinationBox.getSelectedId(), (double) c.targetBox.getSelectedId(),
                                    (double) c.selectionMethodBox.getSelectedId(), (double) c.sourceDetail2Box.getSelectedId(),
                                    c.rangeMinKnob.getValue(), c.rangeMaxKnob.getValue() };

        for (auto* component : c.all())
            shown.push_back (component->isVisible() ? 1.0 : 0.0);

        return shown;
    }

    /** The first `numRows` global rows as `f`'s matrix page holds and shows them are what
        the processor saves: in a preset file written and read back, and in a fresh
        instance given the host's state, whose own page shows them the same. */
    void expectSavedAsThePageShows (EditorOnHost& f, EditorOnHost& copy, int numRows)
    {
        const auto file = getPresetsFolder().getChildFile ("Matrix.vltp");
        ASSERT_TRUE (f.editor->savePresetToFile (file));
        auto saved = makePresetSnapshot();
        ASSERT_TRUE (loadPresetFile (file, *saved));
        auto restored = makePresetSnapshot();
        copy.processor.capturePresetSnapshot (*restored);

        auto& page = f.editor->getXYLoader();
        auto& copiedPage = copy.editor->getXYLoader();
        ASSERT_TRUE (page.isMatrixPageOpen());
        ASSERT_EQ (page.getGlobalMatrixPage().getMatrixPage(), 0);
        copiedPage.toggleMatrixPage();

        for (int k = 0; k < numRows; ++k)
        {
            const auto shown = fieldsOf (page.getGlobalMatrixRows()[(size_t) k]);
            EXPECT_EQ (fieldsOf (saved->globalMatrixRows[(size_t) k]), shown) << "row " << k;
            EXPECT_EQ (fieldsOf (restored->globalMatrixRows[(size_t) k]), shown) << "row " << k;
            EXPECT_EQ (fieldsOf (copiedPage.getGlobalMatrixRows()[(size_t) k]), shown) << "row " << k;
            EXPECT_EQ (shownOn (*copiedPage.getGlobalMatrixPage().getMatrixRowControls (k)), shownOn (*page.getGlobalMatrixPage().getMatrixRowControls (k))) << "row " << k;
        }
    }

    /** The rows of an interval state as semitones, inactive rows as 99. */
    std::vector<int> rowsOf (const IntervalInputState& state)
    {
        std::vector<int> rows;

        for (const auto& row : state.rows)
            rows.push_back (row.active ? row.semitones : 99);

        return rows;
    }
}

TEST (EditorGlue, PanelEditsChangeWhatTheHostHearsAndTheHostsStateKeepsThem)
{
    EditorOnHost f;
    const auto before = f.play();
    ASSERT_FALSE (before.empty());

    // The first interval becomes a fifth, chosen in the interval editor.
    auto& intervals = f.editor->getIntervalInput();
    const auto oldRows = rowsOf (f.focused().intervalInput);
    intervals.getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    settleMessageLoop (30);

    const auto editedRows = rowsOf (f.focused().intervalInput);
    ASSERT_NE (editedRows, oldRows);

    const auto afterIntervals = f.play();
    EXPECT_NE (afterIntervals, before);

    // The fresh instance compiles the same pattern from the records the host kept.
    PresetSnapshot restored;
    EXPECT_EQ (f.playFreshCopy (restored), afterIntervals);
    ASSERT_FALSE (restored.blocks.empty());
    EXPECT_EQ (rowsOf (restored.blocks.front().intervalInput), editedRows);

    // A step knob on the "Steps" tab: the second step rests.
    auto& steps = f.editor->getStepEffects();
    steps.setTab (StepFxTab::steps);
    steps.getStepKnob (StepEffects::Knob::rest, 1).setSliderValue (1.0, juce::sendNotificationSync);
    settleMessageLoop (30);
    const auto afterKnob = f.play();
    EXPECT_NE (afterKnob, afterIntervals);
    EXPECT_EQ (f.playFreshCopy (restored), afterKnob);

    // A sequence control: the range knob keeps the pattern within one octave.
    auto& range = f.editor->getSequenceControls().getRangeKnob();
    range.setSliderValue (1.0, juce::sendNotificationSync);
    settleMessageLoop (30);
    EXPECT_EQ (f.focused().seqSettings.rangeOctaves, 1);
    const auto afterControls = f.play();
    EXPECT_NE (afterControls, afterKnob);
    EXPECT_EQ (f.playFreshCopy (restored), afterControls);
    EXPECT_EQ (restored.blocks.front().seqSettings.rangeOctaves, 1);
}

TEST (EditorGlue, ABlockDrawnInTheLoaderPlaysForItsKeysAndTheHostKeepsIt)
{
    EditorOnHost f;
    OnDesktop onDesktop (*f.editor, { 0, 0, 937, 659 });
    auto& loader = f.editor->getXYLoader();
    ASSERT_EQ (loader.getBlocks().size(), 1u);

    // The first block leaves the top octaves free; then a second one is drawn there.
    loader.getBlocks()[0].highNote = 83;
    loader.relayoutLanes();
    loader.onBlocksChanged();
    ASSERT_TRUE (f.play (96).empty());

    loader.setEditMode (XYLoader::drawMode);
    MouseDriver mouse (*f.editor);
    const auto at = [&] (int note) {
        const auto y = (float) loader.getGeometry().getLaneAreaBounds().getY() + 13.0f;
        return f.editor->getLocalPoint (&loader, juce::Point<float> (loader.getGeometry().getKeyBounds (note).getCentreX(), y));
    };
    mouse.press (at (86), juce::ModifierKeys::leftButtonModifier);
    mouse.drag (at (100));
    mouse.release (at (100));
    settleMessageLoop (30);

    ASSERT_EQ (f.processor.getNumBlocks(), 2);
    const auto heard = f.play (96);
    EXPECT_FALSE (heard.empty());

    PresetSnapshot restored;
    EXPECT_EQ (f.playFreshCopy (restored), f.play());
    ASSERT_EQ (restored.blocks.size(), 2u);
    EXPECT_EQ (restored.blocks[1].noteMin, f.processor.getBlock (1)->noteMin);
    EXPECT_EQ (restored.blocks[1].noteMax, f.processor.getBlock (1)->noteMax);

    // Deleted again, its keys fall silent and the first block keeps the focus.
    loader.deleteBlock (1, true);
    settleMessageLoop (30);
    EXPECT_EQ (f.processor.getNumBlocks(), 1);
    EXPECT_EQ (f.processor.getFocusedBlock(), 0);
    EXPECT_TRUE (f.play (96).empty());
    EXPECT_FALSE (f.play (60).empty());
}

TEST (EditorGlue, ABlockSwitchedOffInTheLoaderFallsSilentWhileItsKeyIsHeld)
{
    EditorOnHost f;
    velto::test::NoteBalance balance;
    const auto run = [&f, &balance] (juce::MidiBuffer midi) {
        juce::AudioBuffer<float> audio (2, 512);
        audio.clear();
        f.processor.processBlock (audio, midi);
        f.head.ppq += 512.0 / 48000.0 * f.head.bpm / 60.0;
        f.head.timeInSamples += 512;
        f.processor.handleUpdateNowIfNeeded();

        for (const auto metadata : midi)
            balance.track (metadata.getMessage());
    };

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    run (on);

    for (int i = 0; i < 40; ++i)
        run ({});

    ASSERT_GT (balance.noteOnsSeen(), 0);

    f.editor->getXYLoader().setBlockActive (0, false);
    run ({});
    EXPECT_EQ (balance.sounding(), 0) << "the switched-off block's notes end at once";

    const auto onsBefore = balance.noteOnsSeen();

    for (int i = 0; i < 40; ++i)
        run ({});

    EXPECT_EQ (balance.noteOnsSeen(), onsBefore) << "the held key plays nothing more";
}

TEST (EditorGlue, SwitchingTheFocusedPatternKeepsEachBlocksOwnEdits)
{
    EditorOnHost f;

    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    ASSERT_EQ (snapshot->blocks.size(), 1u);
    auto second = snapshot->blocks.front();
    second.blockId = takeNextBlockId();
    second.noteMin = 72;
    second.blockName = "Second";
    snapshot->blocks.front().noteMax = 71;
    snapshot->blocks.push_back (second);
    f.editor->applyPresetSnapshot (*snapshot);
    ASSERT_EQ (f.processor.getNumBlocks(), 2);

    const auto original = rowsOf (f.processor.getBlock (0)->intervalInput);
    auto& intervals = f.editor->getIntervalInput();

    f.editor->getFocusedPattern().select (1, false);
    EXPECT_EQ (f.processor.getFocusedBlock(), 1);
    intervals.getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    const auto edited = rowsOf (f.processor.getBlock (1)->intervalInput);
    ASSERT_NE (edited, original);

    f.editor->getCommentsBox().setText ("second's comment");
    f.editor->getFocusedPattern().select (0, false);

    // Block 0 kept its rows and shows them; block 1 kept its edit and comment.
    EXPECT_EQ (rowsOf (f.processor.getBlock (0)->intervalInput), original);
    EXPECT_EQ (rowsOf (intervals.buildIntervalInputState()), original);
    EXPECT_EQ (rowsOf (f.processor.getBlock (1)->intervalInput), edited);
    EXPECT_EQ (f.processor.getBlockUserComment (1), "second's comment");
    EXPECT_EQ (f.editor->getCommentsBox().getText(), juce::String());

    f.editor->getFocusedPattern().select (1, false);
    EXPECT_EQ (rowsOf (intervals.buildIntervalInputState()), edited);
    EXPECT_EQ (f.editor->getCommentsBox().getText(), "second's comment");

    // Each block plays its own intervals for its own keys.
    EXPECT_NE (f.play (60), f.play (84));
}

TEST (EditorGlue, TheTimerShowsThePlayingStepAndIdlesWithoutAllocating)
{
    EditorOnHost f;
    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    EditorOnHost::runBlock (f.processor, f.head, on);

    std::vector<int> stepsSeen;

    const auto runAndWatch = [&] (int blocks, const juce::MidiBuffer& first) {
        for (int i = 0; i < blocks; ++i)
        {
            EditorOnHost::runBlock (f.processor, f.head, i == 0 ? first : juce::MidiBuffer());
            f.editor->timerCallback();
            const auto step = f.editor->getPianoDisplay().getCurrentStep();

            if (stepsSeen.empty() || stepsSeen.back() != step)
                stepsSeen.push_back (step);

            // The step effects panel marks a row exactly while the piano marks a step.
            EXPECT_EQ (f.editor->getStepEffects().getPlayingStep() >= 0, step >= 0);
        }
    };

    runAndWatch (200, {});
    ASSERT_GE (stepsSeen.size(), 3u) << "the display follows the steps";
    EXPECT_GT (stepsSeen.back(), 0);
    EXPECT_GE (f.editor->getPianoDisplay().getCurrentNote(), 0) << "the piano marks the playing step's note";

    // The same key struck again restarts the pattern: the display goes back to its first step.
    juce::MidiBuffer again;
    again.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    again.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1);
    const auto before = stepsSeen.size();
    runAndWatch (4, again);
    const auto restart = std::find_if (stepsSeen.begin() + (std::ptrdiff_t) before, stepsSeen.end(), [] (int s) { return s >= 0; });
    ASSERT_NE (restart, stepsSeen.end());
    EXPECT_EQ (*restart, 0);

    // Ticks without a new step allocate nothing.
    f.editor->timerCallback();
    {
        AllocationCounter counter;

        for (int i = 0; i < 50; ++i)
            f.editor->timerCallback();

        EXPECT_EQ (counter.count(), 0u);
    }
}

TEST (EditorGlue, APresetSavedInitialisedAndLoadedBackShowsItsEdits)
{
    TemporaryHome home;
    EditorOnHost f;
    auto& intervals = f.editor->getIntervalInput();
    intervals.getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    const auto edited = rowsOf (f.focused().intervalInput);

    // Saved outside the presets folder, the file lands in it under its own name.
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Mine.vltp");
    ASSERT_TRUE (f.editor->savePresetToFile (elsewhere));
    const auto saved = getPresetsFolder().getChildFile ("Mine.vltp");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (elsewhere.existsAsFile());
    EXPECT_EQ (f.processor.getPresetName(), "Mine");

    f.editor->initialisePreset();
    EXPECT_EQ (f.processor.getNumBlocks(), 1);
    EXPECT_EQ (f.processor.getPresetName(), "Init");
    EXPECT_NE (rowsOf (f.focused().intervalInput), edited);
    EXPECT_EQ (rowsOf (intervals.buildIntervalInputState()), rowsOf (f.focused().intervalInput));

    f.editor->loadPresetFromBrowser (saved);
    EXPECT_EQ (f.processor.getPresetName(), "Mine");
    EXPECT_EQ (rowsOf (f.focused().intervalInput), edited);
    EXPECT_EQ (rowsOf (intervals.buildIntervalInputState()), edited);
}

TEST (EditorGlue, APresetLoadedOrInitialisedShowsThePlayModeItsBlockStores)
{
    TemporaryHome home;
    EditorOnHost f;
    auto& playMode = f.editor->getStepEffects().getPlayControls().getPlayModeBox();
    ASSERT_EQ (playMode.getText(), "Loop On");
    const auto loopOn = getPresetsFolder().getChildFile ("Looping.vltp");
    ASSERT_TRUE (f.editor->savePresetToFile (loopOn));

    // "Trig Free", "Loop Off": whatever the box showed, the loaded block's mode replaces it.
    for (const auto id : { 5, 2 })
    {
        playMode.setSelectedId (id, juce::sendNotificationSync);
        ASSERT_NE (f.focused().seqSettings.sustainState, SustainState::codeOf (PlayMode::loopOn));

        f.editor->loadPresetFromBrowser (loopOn);
        EXPECT_EQ (f.focused().seqSettings.sustainState, SustainState::codeOf (PlayMode::loopOn));
        EXPECT_EQ (playMode.getText(), "Loop On");

        playMode.setSelectedId (id, juce::sendNotificationSync);
        f.editor->initialisePreset();
        EXPECT_EQ (playMode.getText(), "Loop On");
    }
}

TEST (EditorGlue, BankLayersFollowTheEditedBankAndThePrimeBank)
{
    EditorOnHost f;
    auto& block = f.focused();

    // Bank B chosen for editing (the panel moves its cue bank, then tells the editor)
    // and edited: its range goes into layer B only; bank A keeps its own.
    block.stepFx.cueBank = 1;
    f.editor->getFocusedPattern().switchStepEffectsBank (0, 1, true);
    f.editor->getSequenceControls().getRangeKnob().setSliderValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (block.sequenceLayers[1].rangeOctaves, 2);
    EXPECT_NE (block.sequenceLayers[0].rangeOctaves, 2);
    const auto layerA = block.sequenceLayers[0].rangeOctaves;

    // Back to bank A: the main settings take layer A, keeping their permanent fields.
    f.editor->getSequenceControls().setClockSyncMode (2);
    block.stepFx.cueBank = 0;
    f.editor->getFocusedPattern().switchStepEffectsBank (1, 0, false);
    EXPECT_EQ (block.seqSettings.rangeOctaves, layerA);
    EXPECT_EQ (block.seqSettings.clockSyncMode, 2);
    EXPECT_EQ (block.sequenceLayers[1].rangeOctaves, 2);

    EXPECT_EQ (f.editor->getFocusedPattern().getCurrentBank(), 0);

    // "Set as Prime" on an empty bank D: D starts as a copy of A, then every layer follows it.
    block.stepFx.primeBank = 3;
    f.editor->getFocusedPattern().switchSequenceBank (-1, 3, true);

    for (const auto& layer : block.sequenceLayers)
        EXPECT_EQ (layer.rangeOctaves, layerA);

    // While D is prime, edits stored into bank A stay in A.
    f.editor->getSequenceControls().getRangeKnob().setSliderValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (block.sequenceLayers[0].rangeOctaves, 5);
    EXPECT_EQ (block.sequenceLayers[3].rangeOctaves, layerA);
}

TEST (EditorGlue, CopyPasteAndResetActOnOneBlockWithTheirNames)
{
    EditorOnHost f;
    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    auto second = snapshot->blocks.front();
    second.blockId = takeNextBlockId();
    second.noteMin = 72;
    snapshot->blocks.front().noteMax = 71;
    snapshot->blocks.push_back (second);
    f.editor->applyPresetSnapshot (*snapshot);
    ASSERT_EQ (f.processor.getNumBlocks(), 2);

    auto& intervals = f.editor->getIntervalInput();
    auto& commands = f.editor->getBlockCommands();
    f.editor->getFocusedPattern().select (1, false);
    intervals.getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    f.editor->getCommentsBox().setText ("fifths");
    const auto edited = rowsOf (f.processor.getBlock (1)->intervalInput);

    // Without a name the clipboard calls it after its number; the paste is its copy.
    f.processor.setBlockPatchIdentity (1, {}, {});
    commands.copyPattern (1);
    EXPECT_EQ (commands.getCopiedPattern().name, "Pattern 2");

    commands.pastePattern (0);
    EXPECT_EQ (f.processor.getFocusedBlock(), 0);
    EXPECT_EQ (rowsOf (f.processor.getBlock (0)->intervalInput), edited);
    EXPECT_EQ (rowsOf (intervals.buildIntervalInputState()), edited);
    EXPECT_EQ (f.processor.getBlock (0)->patchName, "Copy of Pattern 2");
    EXPECT_EQ (f.processor.getBlockUserComment (0), "fifths");
    const auto heard = f.play (60);
    ASSERT_GE (heard.size(), 2u);
    EXPECT_EQ (heard[1] - heard[0], 7000) << "block 0 now plays the pasted fifth";

    // A reset brings block 0 back to "Init" and leaves block 1 as it was.
    commands.resetPatternToInit();
    EXPECT_EQ (f.processor.getBlock (0)->patchName, "Init");
    EXPECT_NE (rowsOf (f.processor.getBlock (0)->intervalInput), edited);
    EXPECT_EQ (f.processor.getBlockUserComment (0), juce::String());
    EXPECT_EQ (rowsOf (f.processor.getBlock (1)->intervalInput), edited);
}

TEST (EditorGlue, ComputerKeysPlayNotesInTheStandaloneProgramOnly)
{
    EditorOnHost f;
    std::vector<std::pair<bool, int>> notes;
    f.processor.onInputNoteChanged = [&notes] (bool on, int note, int) { notes.emplace_back (on, note); };
    const auto press = [&f] (juce::juce_wchar c, int mods = 0) {
        return f.editor->keyPressed (juce::KeyPress ((int) c, juce::ModifierKeys (mods), c), f.editor.get());
    };

    // In a plug-in the keys stay with the host.
    f.editor->getPresetHeader().onComputerKeyboardToggled (true);
    EXPECT_FALSE (press ('z'));

    ScopedStandaloneMode standalone;
    f.editor->getPresetHeader().onComputerKeyboardToggled (true);

    // The rows at octave 0; an auto-repeat sends nothing more.
    const std::vector<std::pair<juce::juce_wchar, int>> keys { { 'z', 60 }, { '/', 76 }, { 'q', 72 }, { ']', 91 }, { 'Z', 60 } };

    for (const auto& [key, note] : keys)
    {
        notes.clear();
        f.editor->releaseAllKeyboardNotes();
        notes.clear();
        EXPECT_TRUE (press (key));
        EXPECT_TRUE (press (key));
        f.processor.handleUpdateNowIfNeeded();
        settleMessageLoop (5);
        ASSERT_EQ (notes.size(), 1u) << (char) key;
        EXPECT_EQ (notes[0], std::make_pair (true, note)) << (char) key;
    }

    // Shift+X moves the octave up and lets the held note go; switching the input off releases the rest.
    press ('x', juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.editor->getKeyboardOctave(), 1);
    notes.clear();
    press ('z');
    f.editor->getPresetHeader().onComputerKeyboardToggled (false);
    settleMessageLoop (5);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0], std::make_pair (true, 72));
    EXPECT_EQ (notes[1], std::make_pair (false, 72));
    f.processor.onInputNoteChanged = nullptr;
}

TEST (EditorGlue, RandomEditsAndSwitchesLandOnlyInTheBlockTheyWereMadeIn)
{
    EditorOnHost f;
    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    auto model = snapshot->blocks.front();
    snapshot->blocks.clear();

    for (int i = 0; i < 3; ++i)
    {
        auto block = model;
        block.blockId = takeNextBlockId();
        block.noteMin = 21 + 29 * i;
        block.noteMax = block.noteMin + 28;
        snapshot->blocks.push_back (block);
    }

    f.editor->applyPresetSnapshot (*snapshot);
    ASSERT_EQ (f.processor.getNumBlocks(), 3);

    auto& intervals = f.editor->getIntervalInput();
    auto& range = f.editor->getSequenceControls().getRangeKnob();
    std::vector<std::vector<int>> expectedRows;
    std::vector<int> expectedRange;

    for (int i = 0; i < 3; ++i)
    {
        expectedRows.push_back (rowsOf (f.processor.getBlock (i)->intervalInput));
        expectedRange.push_back (f.processor.getBlock (i)->seqSettings.rangeOctaves);
    }

    juce::Random random (20261212);

    for (int round = 0; round < 60; ++round)
    {
        const auto target = random.nextInt (3);
        f.editor->getFocusedPattern().select (target, false);
        ASSERT_EQ (f.processor.getFocusedBlock(), target);
        ASSERT_EQ (rowsOf (intervals.buildIntervalInputState()), expectedRows[(size_t) target]) << "round " << round;

        if (random.nextBool() && intervals.getIntervalCount() > 0)
        {
            const auto row = 1 + random.nextInt (intervals.getIntervalCount());
            intervals.getIntervalCombo (row).setSelectedId (1 + random.nextInt (12), juce::sendNotificationSync);
            expectedRows[(size_t) target] = rowsOf (f.focused().intervalInput);
        }
        else
        {
            const auto octaves = random.nextInt (9);
            range.setSliderValue ((double) octaves, juce::sendNotificationSync);
            expectedRange[(size_t) target] = f.focused().seqSettings.rangeOctaves;
        }
    }

    f.editor->getFocusedPattern().select ((f.processor.getFocusedBlock() + 1) % 3, false);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (rowsOf (f.processor.getBlock (i)->intervalInput), expectedRows[(size_t) i]) << i;
        EXPECT_EQ (f.processor.getBlock (i)->seqSettings.rangeOctaves, expectedRange[(size_t) i]) << i;
    }
}

TEST (EditorGlue, APresetsTempoOutsideTheKnobsRangeIsKeptThroughLoadAndSave)
{
    TemporaryHome home;
    EditorOnHost f;
    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    snapshot->tempo = 250.0;
    f.editor->applyPresetSnapshot (*snapshot);
    EXPECT_EQ (f.processor.getTempo(), 250.0);

    ASSERT_TRUE (f.editor->savePresetToFile (getPresetsFolder().getChildFile ("Fast.vltp")));
    auto saved = makePresetSnapshot();
    ASSERT_TRUE (loadPresetFile (getPresetsFolder().getChildFile ("Fast.vltp"), *saved));
    EXPECT_EQ (saved->tempo, 250.0);

    // Turning the knob still sets the tempo.
    f.editor->getPresetHeader().tempoKnob.setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ (f.processor.getTempo(), 90.0);
}

TEST (EditorGlue, AStateTheHostRestoresWhileTheEditorIsOpenFillsThePanels)
{
    EditorOnHost f;
    juce::MemoryBlock state;
    f.processor.getStateInformation (state);
    const auto original = rowsOf (f.focused().intervalInput);

    auto& intervals = f.editor->getIntervalInput();
    intervals.getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    ASSERT_NE (rowsOf (intervals.buildIntervalInputState()), original);

    f.processor.setStateInformation (state.getData(), (int) state.getSize());
    f.processor.handleUpdateNowIfNeeded();
    settleMessageLoop (30);

    EXPECT_EQ (rowsOf (f.focused().intervalInput), original);
    EXPECT_EQ (rowsOf (intervals.buildIntervalInputState()), original);
    EXPECT_EQ (intervals.inputState, &f.focused().intervalInput) << "the panel edits the restored block";
}

TEST (EditorGlue, APatternFileWrittenAndLoadedBackRestoresTheBlockUnderTheFilesName)
{
    TemporaryHome home;
    EditorOnHost f;
    auto& intervals = f.editor->getIntervalInput();
    intervals.getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    const auto edited = rowsOf (f.focused().intervalInput);

    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Fifths.vlt");
    f.editor->writePatternToFile (elsewhere);
    const auto written = getPatternsFolder().getChildFile ("Fifths.vlt");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (f.processor.getBlock (0)->patchName, "Fifths");

    intervals.getIntervalCombo (1).setSelectedId (3, juce::sendNotificationSync);
    ASSERT_NE (rowsOf (f.focused().intervalInput), edited);

    f.editor->loadPatternFile (written);
    EXPECT_EQ (rowsOf (f.focused().intervalInput), edited);
    EXPECT_EQ (rowsOf (intervals.buildIntervalInputState()), edited);
    EXPECT_EQ (f.processor.getBlock (0)->patchName, "Fifths");

    const auto heard = f.play();
    ASSERT_GE (heard.size(), 2u);
    EXPECT_EQ (heard[1] - heard[0], 7000);

    // Loaded once, a block's file is not read again when the loader selects it; a block
    // whose file was never read takes it then.
    intervals.getIntervalCombo (1).setSelectedId (3, juce::sendNotificationSync);
    const auto changed = rowsOf (f.focused().intervalInput);
    f.editor->getXYLoader().selectBlock (0);
    f.editor->getBlockCommands().showSelectedBlock ("Fifths", {}, written);
    EXPECT_EQ (rowsOf (f.focused().intervalInput), changed);

    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    snapshot->blocks.front().patchFile = {};
    f.editor->applyPresetSnapshot (*snapshot);
    f.editor->getXYLoader().selectBlock (0);
    f.editor->getBlockCommands().showSelectedBlock ("Fifths", {}, written);
    EXPECT_EQ (rowsOf (f.focused().intervalInput), edited);
}

TEST (EditorGlue, ARowBuiltOnTheMatrixPageChangesWhatTheHostHearsAndTheHostsStateKeepsIt)
{
    TemporaryHome home;
    EditorOnHost f;
    const auto before = f.play();
    ASSERT_FALSE (before.empty());

    // The mod wheel sets every pattern's velocity inside 20..20.
    auto& loader = f.editor->getXYLoader();
    loader.toggleMatrixPage();
    auto& row = *loader.getGlobalMatrixPage().getMatrixRowControls (0);
    row.sourceBox.setSelectedId (MatrixSource::modWheel, juce::sendNotificationSync);
    row.destinationBox.setSelectedId (MatrixDestination::velocity, juce::sendNotificationSync);
    row.amountKnob.setSliderValue (100, juce::sendNotificationSync);
    row.rangeMaxKnob.setSliderValue (20, juce::sendNotificationSync);
    row.rangeMinKnob.setSliderValue (20, juce::sendNotificationSync);
    settleMessageLoop (30);

    const auto after = f.play();
    ASSERT_FALSE (after.empty());

    for (const auto note : after)
        EXPECT_EQ (note % 1000, 20) << "note " << note / 1000;

    PresetSnapshot restored;
    EXPECT_EQ (f.playFreshCopy (restored), after);
    const auto& kept = restored.globalMatrixRows[0];
    EXPECT_EQ (kept.sourceId, MatrixSource::modWheel);
    EXPECT_EQ (kept.destinationId, MatrixDestination::velocity);
    EXPECT_EQ (kept.rangeMin, 20);
    EXPECT_EQ (kept.rangeMax, 20);

    EditorOnHost copy (f.processor);
    expectSavedAsThePageShows (f, copy, 1);
}

// The processor keeps its last block when the window deletes it, until the next block drawn
// replaces it: the window shows no pattern, and a row that chose the hidden block as its
// source held a pattern it could not show.
TEST (EditorGlue, AfterTheLastBlockIsDeletedTheMatrixRowsOfferNoPattern)
{
    TemporaryHome home;
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();
    auto& row = *loader.getGlobalMatrixPage().getMatrixRowControls (0);

    const auto offered = [&row] {
        juce::StringArray patterns;

        for (int i = 0; i < row.sourceBox.getNumItems(); ++i)
            if (MatrixSource::isPatternNote (row.sourceBox.getItemId (i)))
                patterns.add ("source " + row.sourceBox.getItemText (i));

        for (int i = 0; i < row.destinationBox.getNumItems(); ++i)
            if (MatrixDestination::isBlockMidiIn (row.destinationBox.getItemId (i)))
                patterns.add ("destination " + row.destinationBox.getItemText (i));

        return patterns.joinIntoString (", ");
    };

    loader.toggleMatrixPage();
    ASSERT_TRUE (offered().contains ("source ")) << "the shown pattern is offered";
    loader.toggleMatrixPage();

    while (! loader.getBlocks().empty())
        loader.deleteBlock (0, true);

    ASSERT_EQ (f.processor.getNumBlocks(), 1);
    loader.toggleMatrixPage();
    EXPECT_EQ (offered(), "");
}

// The same for the routing pages: a row of the MIDI I/O page, or a pool's member list, would
// edit the hidden block, and a pattern routed from it would name a pattern the window does not show.
TEST (EditorGlue, AfterTheLastBlockIsDeletedTheRoutingPagesListNoPattern)
{
    TemporaryHome home;
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();

    loader.toggleMidiIoPage();
    ASSERT_EQ (loader.getShownRoutes().size(), 1u) << "the shown pattern is listed";
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (0)->pattern, 0);
    loader.toggleMidiIoPage();

    while (! loader.getBlocks().empty())
        loader.deleteBlock (0, true);

    ASSERT_EQ (f.processor.getNumBlocks(), 1);
    loader.toggleMidiIoPage();
    EXPECT_TRUE (loader.getShownRoutes().empty());
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (0)->pattern, -1);
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (0)->label.getText(), "");
}

TEST (EditorGlue, ARowBuiltOnTheMatrixPageSwitchesAToggledPoolsSourceAndIsSavedAsShown)
{
    TemporaryHome home;
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();

    // The first pool takes external channels 1 and 2 by Toggle, on its first source, out on channel 5.
    loader.togglePoolsPage();
    loader.getMidiPoolsPage().applyPoolSourcesChoice (0, 1001);
    loader.getMidiPoolsPage().applyPoolSourcesChoice (0, 1002);
    auto& pool = *loader.getMidiPoolsPage().getPoolRowControls (0);
    pool.ruleBox.setSelectedId (4, juce::sendNotificationSync);   // "Toggle"
    pool.outputBox.setSelectedId (5, juce::sendNotificationSync);
    ASSERT_EQ (poolNotes (f.processor, f.head), "60");

    // The mod wheel, at rest, turns the toggle to the second source.
    loader.toggleMatrixPage();
    auto& row = *loader.getGlobalMatrixPage().getMatrixRowControls (0);
    row.sourceBox.setSelectedId (MatrixSource::modWheel, juce::sendNotificationSync);
    row.destinationBox.setSelectedId (MatrixDestination::firstPoolToggle, juce::sendNotificationSync);
    ASSERT_EQ (row.destinationBox.getSelectedId(), MatrixDestination::firstPoolToggle) << "\"Pool 1 Toggle\" is offered";
    row.amountKnob.setSliderValue (100, juce::sendNotificationSync);
    row.rangeMinKnob.setSliderValue (2, juce::sendNotificationSync);
    settleMessageLoop (30);
    EXPECT_EQ (poolNotes (f.processor, f.head), "62");

    EditorOnHost copy (f.processor);
    EXPECT_EQ (poolNotes (copy.processor, copy.head), "62");
    expectSavedAsThePageShows (f, copy, 1);
}

TEST (EditorGlue, ARowBuiltOnTheMatrixPageFeedsAnotherBlocksMidiInAndIsSavedAsShown)
{
    TemporaryHome home;
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();

    // Two blocks side by side: the lower one sends its notes into the global matrix (a
    // preset's output, which no widget offers), the upper one takes its notes from there only.
    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    const auto first = snapshot->blocks.front();
    snapshot->blocks.clear();

    for (const auto& [low, high] : { std::pair { 21, 80 }, std::pair { 81, 108 } })
    {
        auto block = first;
        block.blockId = takeNextBlockId();
        block.noteMin = low;
        block.noteMax = high;
        snapshot->blocks.push_back (block);
    }

    snapshot->blocks[0].stepFx.midiOutChannel = MidiChannelCode::globalMatrix;

    f.editor->applyPresetSnapshot (*snapshot);
    loader.setEditMode (XYLoader::selectMode);
    loader.getMidiIoPage().getBlockRouteSelectors (1)->inputBox.setSelectedId (RoutingPageLists::inputMatrixItem, juce::sendNotificationSync);
    ASSERT_EQ (f.processor.getBlock (1)->stepFx.midiInChannel, MidiChannelCode::globalMatrix);
    ASSERT_TRUE (f.play().empty());

    // The first block's notes go to the second's MIDI In.
    loader.toggleMatrixPage();
    auto& row = *loader.getGlobalMatrixPage().getMatrixRowControls (0);
    row.sourceBox.setSelectedId (MatrixSource::firstPatternNote, juce::sendNotificationSync);
    row.destinationBox.setSelectedId (MatrixDestination::firstBlockMidiIn + 1, juce::sendNotificationSync);
    ASSERT_EQ (row.destinationBox.getSelectedId(), MatrixDestination::firstBlockMidiIn + 1) << "its \"MIDI In\" is offered";
    settleMessageLoop (30);

    // The upper block plays what the lower one sends it.
    const auto fed = f.play();
    EXPECT_FALSE (fed.empty());

    // A fed block keeps its place in its pattern from one key to the next: once each
    // instance has played once, the copy plays as this one does.
    EditorOnHost copy (f.processor);
    EXPECT_FALSE (copy.play().empty());
    EXPECT_EQ (copy.play(), f.play());
    expectSavedAsThePageShows (f, copy, 1);
}

TEST (EditorGlue, AMadrigalBuiltOnItsPagePlaysItsMembersByItsModeAndTheHostsStateKeepsIt)
{
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();
    loader.warnDeleteMadrigals = false;
    loader.addMadrigal();
    ASSERT_TRUE (loader.isMadrigalPageOpen());

    const auto members = loader.getMadrigals()[0].members;
    ASSERT_EQ (members.size(), 4u);

    // Only the second member plays.
    loader.setBlockActive (loader.getLookup().findBlockIndexById (members[1]), true);

    // Every key reaches the madrigal; the blocks of the map stay out of it.
    for (int b = 0; b < (int) loader.getBlocks().size(); ++b)
        if (! loader.getLookup().isBlockInMadrigal (b))
            f.processor.setBlockMidiInput (b, MidiChannelCode::noInput, -1);

    auto& page = *loader.getMadrigalPage().getMadrigalPageControls();
    page.inputBox.setSelectedId (2, juce::sendNotificationSync);    // "All MIDI"
    page.outputBox.setSelectedId (3, juce::sendNotificationSync);   // "MIDI Ch 3"
    settleMessageLoop (30);
    const auto combined = f.play();
    ASSERT_FALSE (combined.empty());

    // Toggle on the first member: silent; on the second: it plays.
    page.modeBox.setSelectedId (2, juce::sendNotificationSync);   // "Toggle"
    ASSERT_TRUE (page.toggleKnob.isVisible());
    settleMessageLoop (30);
    EXPECT_TRUE (f.play().empty());
    page.toggleKnob.setSliderValue (2, juce::sendNotificationSync);
    settleMessageLoop (30);
    const auto toggled = f.play();
    EXPECT_EQ (toggled, combined);

    // Off: the madrigal hears nothing.
    page.inputBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (f.play().empty());
    page.inputBox.setSelectedId (2, juce::sendNotificationSync);

    PresetSnapshot restored;
    EXPECT_EQ (f.playFreshCopy (restored), toggled);
    ASSERT_EQ (restored.madrigals.size(), 1u);
    EXPECT_EQ (restored.madrigals[0].behaviourId, 1);
    EXPECT_EQ (restored.madrigals[0].toggleMemberIndex, 1);
    EXPECT_EQ (restored.madrigals[0].midiOutChannel, 3);
    EXPECT_EQ (restored.madrigals[0].members, members);
}

TEST (EditorGlue, APoolSetUpOnThePoolsPageSendsWhatItsRuleLetsThrough)
{
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();
    loader.togglePoolsPage();

    // External channels 1 and 2, Toggle rule passing the second, out on channel 5.
    loader.getMidiPoolsPage().applyPoolSourcesChoice (0, 1001);
    loader.getMidiPoolsPage().applyPoolSourcesChoice (0, 1002);
    auto& row = *loader.getMidiPoolsPage().getPoolRowControls (0);
    row.ruleBox.setSelectedId (4, juce::sendNotificationSync);
    ASSERT_TRUE (row.toggleKnob.isVisible());
    row.toggleKnob.setSliderValue (2, juce::sendNotificationSync);
    row.outputBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (row.sourcesButton.getButtonText(), "Pool 1  [2]");

    EXPECT_EQ (poolNotes (f.processor, f.head), "62");

    juce::MemoryBlock state;
    f.processor.getStateInformation (state);
    FakePlayHead freshHead;
    VeltoAudioProcessor fresh;
    fresh.setPlayHead (&freshHead);
    fresh.prepareToPlay (48000.0, 512);
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    fresh.handleUpdateNowIfNeeded();
    EXPECT_EQ (fresh.midiPools[0].inputRule, 3);
    EXPECT_EQ (fresh.midiPools[0].midiOutChannel, 5);
    EXPECT_EQ (poolNotes (fresh, freshHead), "62");
    fresh.releaseResources();
}

TEST (EditorGlue, ARouteChosenOnTheMidiIoPageOrABlocksSelectorTakesEffectAndIsKept)
{
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();
    const auto before = f.play (60);
    ASSERT_FALSE (before.empty());
    const auto player = loader.getBlocksAtNote (60).front();

    // Channel 2 only: a key on channel 1 plays nothing of that pattern.
    loader.toggleMidiIoPage();
    MidiIoRowControls* row = nullptr;

    for (int r = 0; r < 8; ++r)
        if (loader.getMidiIoPage().getMidiIoRowControls (r)->pattern == player)
            row = loader.getMidiIoPage().getMidiIoRowControls (r);

    ASSERT_NE (row, nullptr);
    row->inputBox.setSelectedId (102, juce::sendNotificationSync);
    EXPECT_EQ (f.processor.getBlock (player)->stepFx.midiInChannel, 2);
    EXPECT_EQ (row->inputBox.getSelectedId(), 102);
    EXPECT_NE (f.play (60), before);

    // "Off" (-1) on the block's own selector, then back to "All".
    loader.setEditMode (XYLoader::selectMode);
    auto* selectors = loader.getMidiIoPage().getBlockRouteSelectors (player);
    ASSERT_TRUE (selectors->inputBox.isVisible());
    selectors->inputBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (f.processor.getBlock (player)->stepFx.midiInChannel, MidiChannelCode::noInput);
    EXPECT_EQ (loader.getMidiIoPage().getBlockRouteSelectors (player)->inputBox.getSelectedId(), 1);
    selectors->inputBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (f.play (60), before);

    selectors->outputBox.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (f.processor.getBlock (player)->stepFx.midiOutChannel, 7);
    selectors->inputBox.setSelectedId (102, juce::sendNotificationSync);

    PresetSnapshot restored;
    f.playFreshCopy (restored);
    EXPECT_EQ (restored.blocks[(size_t) player].stepFx.midiInChannel, 2);
    EXPECT_EQ (restored.blocks[(size_t) player].stepFx.midiOutChannel, 7);
}

TEST (EditorGlue, ThePagesFollowAPatternSourceWhenTheBlocksBeforeItAreDeleted)
{
    EditorOnHost f;
    auto& loader = f.editor->getXYLoader();

    // Three blocks side by side; the third takes the second's notes.
    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    const auto first = snapshot->blocks.front();
    snapshot->blocks.clear();

    for (int i = 0; i < 3; ++i)
    {
        auto block = first;
        block.blockId = takeNextBlockId();
        block.noteMin = 21 + i * 30;
        block.noteMax = 21 + i * 30 + 29;
        block.blockName = juce::String::charToString ((juce::juce_wchar) ('A' + i));
        snapshot->blocks.push_back (block);
    }

    f.editor->applyPresetSnapshot (*snapshot);
    loader.setEditMode (XYLoader::selectMode);
    loader.getMidiIoPage().getBlockRouteSelectors (2)->inputBox.setSelectedId (1001, juce::sendNotificationSync);
    ASSERT_EQ (f.processor.getBlock (2)->stepFx.internalMidiSourceBlock, 1);

    // The first block goes: the source is now block 0, and every page says so.
    loader.deleteBlock (0, false);
    ASSERT_EQ (f.processor.getNumBlocks(), 2);
    EXPECT_EQ (f.processor.getBlock (1)->stepFx.internalMidiSourceBlock, 0);
    EXPECT_EQ (loader.getMidiIoPage().getBlockRouteSelectors (1)->inputBox.getSelectedId(), 1000);
    EXPECT_EQ (loader.getMidiIoPage().getBlockRouteSelectors (1)->inputBox.getText(), "B");

    loader.toggleMidiIoPage();
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (1)->pattern, 1);
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (1)->inputBox.getText(), "B");
}
