/*
 * Creates the editor's binding objects and fills their callbacks with lambdas that redraw
 * displays, lay out the window or open dialogs. An edit reaches a binding first, and the binding
 * calls back here for whatever concerns the window. Creation comes before connection, because the
 * connect functions dereference the objects made in installBindings. Most lambdas capture the
 * editor directly and rely on it outliving the objects that hold them; the confirmation box can
 * outlast the window and so goes through a SafePointer.
 */
#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/Bindings/CommentsBinding.h"
#include "Editor/Bindings/HeaderBinding.h"
#include "Editor/Bindings/IntervalEditorBinding.h"
#include "Editor/Bindings/LoaderBinding.h"
#include "Editor/Bindings/SequenceControlsBinding.h"
#include "Editor/Bindings/StepEffectsBinding.h"
#include "Editor/BlockCommands.h"
#include "Editor/EditorPanels.h"
#include "Editor/PatternRoutes.h"
#include "Processor/VeltoAudioProcessor.h"

/*  The panels' bindings, the focused pattern, the pattern routes and the loader's block
    commands. Each binding owns the traffic between its panel and the processor and calls
    the focused pattern, the routes and the block commands directly; the editor makes them
    and connects what an edit means for its own displays, layout and dialogs. */

void VeltoAudioProcessorEditor::installBindings()
{
    // The panels, the focused pattern and the comments binding must exist by now, since they are
    // dereferenced here. Routes come before the step effects binding, and block commands before
    // the loader binding, because the later objects receive references to the earlier ones.
    headerBinding = std::make_unique<HeaderBinding> (processor, *presetHeader);
    intervalEditorBinding = std::make_unique<IntervalEditorBinding> (processor, *intervalInput, *focusedPattern);
    sequenceControlsBinding = std::make_unique<SequenceControlsBinding> (processor, *sequenceControls, *focusedPattern);
    patternRoutes = std::make_unique<PatternRoutes> (processor, *xyLoader, *stepEffects, *focusedPattern);
    patternRoutes->inputChanged = [this] { rebuildPianoRows(); };
    stepEffectsBinding = std::make_unique<StepEffectsBinding> (processor, *stepEffects, *focusedPattern, *patternRoutes);
    // These are references to panels owned elsewhere. BlockCommands keeps its own copy of the
    // bundle, so the local may go out of scope but the panels must outlive the commands.
    const FocusedPattern::Panels panels { *intervalInput, *sequenceControls, *stepEffects, *commentsBinding };
    blockCommands = std::make_unique<BlockCommands> (processor, *xyLoader, *focusedPattern, panels);
    loaderBinding = std::make_unique<LoaderBinding> (processor, *xyLoader, *focusedPattern, *patternRoutes, *blockCommands);

    connectHeader();
    commentsBinding->isShowingNoPattern = [this] { return focusedPattern->isShowingNone(); };
    connectIntervalEditor();
    connectSequenceControls();
    connectStepEffects();
    connectStepEffectsToWindow();
    connectLoader();
    connectSettings();
}

// Kept apart from installBindings, which does not call it; focusedPattern has to exist before this
// runs.
void VeltoAudioProcessorEditor::connectFocusedPattern()
{
    auto& focused = *focusedPattern;
    focused.bankShown = [this] (int bank) { refreshPlayingStepDisplay (bank); };
    // The flag passed along is ignored: the init state is worked out again after any change.
    focused.changed = [this] (bool) { updateInitState(); };
    focused.leaving = [this] {
        // The note displays start again from the incoming block's own trigger notes.
        polyphonicInputNotes.clear();
        lastPolyphonicNote = -1;
        heldInputNotes.clear();
    };
    // Showing the same block again redraws the piano. A switch to another block ends in a new
    // layout instead, after the playing step has been refreshed.
    focused.shown = [this] (bool switched) {
        if (! switched)
            refreshPianoDisplay();

        refreshPlayingStepDisplay (-1);

        if (switched)
            resized();
    };
}

void VeltoAudioProcessorEditor::connectHeader()
{
    auto& binding = *headerBinding;
    binding.showSavePresetDialog = [this] { showSavePresetDialog(); };
    binding.showLoadPresetChooser = [this] { showLoadPresetChooser(); };
    binding.initialisePreset = [this] { initialisePreset(); };
    binding.loadPresetFromBrowser = [this] (const juce::File& file) { loadPresetFromBrowser (file); };
    // Highlights and held notes are cleared before the piano and its rows are rebuilt, so the
    // rebuild cannot pick up notes the panic has just ended.
    binding.panicked = [this] {
        pianoDisplay->clearLiveHighlights();
        heldInputNotes.clear();
        refreshPianoDisplay();
        rebuildPianoRows();
    };
    binding.computerKeyboardToggled = [this] (bool on) {
        // Computer keys play notes in the standalone program only. In a plug-in, switching this on
        // still gives false, and the branch below then releases whatever keys were held.
        keyboardInputEnabled = on && juce::JUCEApplicationBase::isStandaloneApp();

        if (! keyboardInputEnabled)
            releaseAllKeyboardNotes();
    };
}

void VeltoAudioProcessorEditor::connectIntervalEditor()
{
    // The displays read the processor's interval sequence too.
    auto* sequence = &processor.getIntervalSequence();
    // The six displays share one pointer to an object the processor owns, so they read the same
    // sequence and must not be used after the processor has gone.
    pianoDisplay->setIntervalSequence (sequence);
    dynamicDisplay->setIntervalSequence (sequence);
    textDisplayPattern->setIntervalSequence (sequence);
    textDisplayStats->setIntervalSequence (sequence);
    identityKeyboard->setIntervalSequence (sequence);
    mandala->setIntervalSequence (sequence);

    auto& binding = *intervalEditorBinding;
    // The step effects panel fetches its names from the interval panel through the getter set in
    // connectStepEffectsToWindow, so it has to be told when they change.
    binding.refreshStepNames = [this] { stepEffects->refreshStepNames(); };
    binding.layoutChanged = [this] { resized(); };
    binding.showEntries = [this] (const std::vector<IntervalEntry>& entries, int fundamental) {
        pianoDisplay->setCompiledPatterns (entries, fundamental);
    };
    // The new intervals are handed over before the note displays are refreshed, so that refresh
    // already works with them.
    binding.showIntervals = [this] (const std::vector<int>& intervals, int fundamental) {
        dynamicDisplay->setIntervals (intervals, fundamental);
        mandala->setIntervals (intervals, fundamental);
        refreshNoteDisplays();
    };
    binding.showIntervalList = [this] (const std::vector<int>& intervals) {
        textDisplayStats->setIntervalList (intervals);
        refreshNoteDisplays();
    };
}

void VeltoAudioProcessorEditor::connectSequenceControls()
{
    auto& binding = *sequenceControlsBinding;
    binding.setLoopStateMarker = [this] (int marker) { pianoDisplay->setLoopStateMarker (marker); };
}

void VeltoAudioProcessorEditor::connectStepEffects()
{
    auto& binding = *stepEffectsBinding;
    // File choosing and saving belong to the editor, which owns the dialogs; the binding only
    // passes on the request.
    binding.showLoadPatternChooser = [this] { showLoadPatternChooser(); };
    binding.savePatternFile = [this] { savePatternFile(); };
    binding.loadPatternFile = [this] (const juce::File& file) { loadPatternFile (file); };
}

void VeltoAudioProcessorEditor::connectStepEffectsToWindow()
{
    auto& binding = *stepEffectsBinding;
    binding.refreshPianoDisplay = [this] { refreshPianoDisplay(); };
    binding.layoutChanged = [this] { resized(); };

    // The refusal arises in the step effects panel but is shown by the loader, and neither knows
    // the other.
    stepEffects->onPoolInputRefused = [this] { xyLoader->refusePoolInput(); };

    // What the panel reads of the other panels; it refreshes as each getter is set.
    stepEffects->setIntervalStepsGetter ([this] { return intervalInput->getIntervalSteps(); });
    stepEffects->setStepNamesGetter ([this] { return intervalInput->getStepNames(); });
    // Counted on each call from the sequence controls, so the panel holds no number that could go
    // stale.
    stepEffects->setStackNoteCountGetter ([this] (int row) { return (int) sequenceControls->getStackNotes (row).size(); });
    stepEffects->setPermanentSequenceControlStateGetter ([this] { return getPermanentSequenceControlState(); });
}

void VeltoAudioProcessorEditor::connectLoader()
{
    auto& binding = *loaderBinding;
    binding.rebuildPianoRows = [this] { rebuildPianoRows(); };
    // The mode is set before the permanent controls refresh, since they depend on it. The layout
    // runs last because it has to see which panels are still visible.
    binding.focusedPatternTypeChanged = [this] (bool isVoid) {
        stepEffects->setVoidPatternMode (isVoid);
        stepEffects->refreshPermanentControls();   // a Void pattern keeps its velocity and shifts apart
        intervalInput->setVisible (! isVoid);
        sequenceControls->setVisible (! isVoid);
        resized();
    };

    auto& commands = *blockCommands;
    commands.noPatternShown = [this] {
        // The rows are built while the outgoing pattern still counts as shown.
        presetHeader->updateQuoteButton (false);
        pianoDisplay->clearLiveHighlights();
        heldInputNotes.clear();
        rebuildPianoRows();
        setShowingNoPattern (true);
    };
    commands.patternShownAgain = [this] { resized(); };
    commands.askToConfirm = [this] (const juce::String& title, const juce::String& question, const juce::String& confirm,
                                    std::function<void()> confirmed) {
        // The box answers after this function has returned, so the callback keeps its own copy of
        // confirmed. That function reaches into the block commands, which the editor owns, so it
        // runs only if the editor still exists. A result of 0 is Cancel.
        const auto answered = [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), confirmed] (int result) {
            if (result != 0 && safeThis != nullptr)
                confirmed();
        };
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, question, confirm, "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create (answered));
    };
    commands.showMessage = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        showMessageBox (icon, title, message);
    };
}

void VeltoAudioProcessorEditor::connectSettings()
{
    // The value is stored first, because applyManualSetting takes no argument and works from the
    // member.
    patternSettings->onManualToggled = [this] (bool on) { manualOn = on; applyManualSetting(); };
    patternSettings->onTooltipsToggled = [this] (bool on) { setTooltipsOn (on); };
    patternSettings->onWarnDeleteMadrigalsToggled = [this] (bool on) { xyLoader->warnDeleteMadrigals = on; };
    patternSettings->onPolyphonicOverlapToggled = [this] (bool on) { pianoDisplay->setOverlapHighlighting (on); };
    // No path is passed with a folder change: the pattern title, like the preset header below,
    // looks up the current folder for itself.
    patternSettings->onPatternFolderChanged = [this] { stepEffects->getPatternTitle().setPatternFolder(); };
    patternSettings->onPresetFolderChanged = [this] { presetHeader->updatePresetFolder(); };
}
