#include "Editor/VeltoAudioProcessorEditor.h"

#include "Processor/VeltoAudioProcessor.h"
#include "State/StateFileCommands.h"
#include "State/StateStreams.h"
#include "Editor/Bindings/CommentsBinding.h"
#include "Editor/Bindings/HeaderBinding.h"
#include "Editor/Bindings/IntervalEditorBinding.h"
#include "Editor/Bindings/LoaderBinding.h"
#include "Editor/Bindings/SequenceControlsBinding.h"
#include "Editor/Bindings/StepEffectsBinding.h"
#include "Editor/BlockCommands.h"
#include "Editor/EditorPanels.h"
#include "Editor/PatternRoutes.h"
#include "Widgets/HoverFadingScrollBars.h"
#include "Widgets/DialogFocusReturn.h"
#include "Editor/UpdateCheck.h"
#include "Widgets/Palette.h"

#include <iterator>

namespace
{
    int positive (int v) noexcept { return juce::jmax (v, 0); }

    const juce::Colour backgroundColour (Palette::windowBackground);
    const juce::Colour brass (Palette::brass);
}

//==============================================================================
VeltoAudioProcessorEditor::MajorSplitterComponent::MajorSplitterComponent (int orientationToUse)
    : orientation (orientationToUse)
{
    setMouseCursor (orientation == horizontal ? juce::MouseCursor::UpDownResizeCursor
                                              : juce::MouseCursor::LeftRightResizeCursor);
}

void VeltoAudioProcessorEditor::MajorSplitterComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto screen = e.getScreenPosition();
    downX = screen.x;
    downY = screen.y;

    if (onDragStart != nullptr)
        onDragStart();
}

void VeltoAudioProcessorEditor::MajorSplitterComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto screen = e.getScreenPosition();

    if (onDrag != nullptr)
        onDrag (orientation == vertical ? screen.x - downX : screen.y - downY);
}

void VeltoAudioProcessorEditor::MajorSplitterComponent::mouseUp (const juce::MouseEvent&)
{
    if (onDragEnd != nullptr)
        onDragEnd();
}

void VeltoAudioProcessorEditor::MajorSplitterComponent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto cx = b.getCentreX(), cy = b.getCentreY();

    if (orientation == vertical)
    {
        g.setColour (juce::Colours::black.withAlpha (0.34f));
        g.drawLine (cx + 1.0f, b.getY(), cx + 1.0f, b.getBottom(), 1.0f);
        g.setColour (brass.withAlpha (0.62f));
        g.drawLine (cx, b.getY(), cx, b.getBottom(), 1.0f);
        const juce::Rectangle<float> grip (cx - 2.5f, cy - 9.0f, 5.0f, 18.0f);
        g.setColour (Palette::splitterGrip);
        g.fillRoundedRectangle (grip, 2.0f);
        g.setColour (brass.withAlpha (0.86f));
        g.drawRoundedRectangle (grip, 2.0f, 1.0f);
        g.drawLine (cx, cy - 4.0f, cx, cy + 4.0f, 1.0f);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.34f));
        g.drawLine (b.getX(), cy + 1.0f, b.getRight(), cy + 1.0f, 1.0f);
        g.setColour (brass.withAlpha (0.62f));
        g.drawLine (b.getX(), cy, b.getRight(), cy, 1.0f);
        const juce::Rectangle<float> grip (cx - 9.0f, cy - 2.5f, 18.0f, 5.0f);
        g.setColour (Palette::splitterGrip);
        g.fillRoundedRectangle (grip, 2.0f);
        g.setColour (brass.withAlpha (0.86f));
        g.drawRoundedRectangle (grip, 2.0f, 1.0f);
        g.drawLine (cx - 4.0f, cy, cx + 4.0f, cy, 1.0f);
    }
}

//==============================================================================
void VeltoAudioProcessorEditor::NaturalSizeSnapConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                                         const juce::Rectangle<int>& previous,
                                                                         const juce::Rectangle<int>& limits,
                                                                         bool isStretchingTop, bool isStretchingLeft,
                                                                         bool isStretchingBottom, bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    const auto near = [] (int value, int natural) { return std::abs (value - natural) <= snapDistance; };

    if ((isStretchingLeft || isStretchingRight) && near (bounds.getWidth(), naturalWidth))
    {
        if (isStretchingLeft && ! isStretchingRight)
            bounds.setX (bounds.getX() + bounds.getWidth() - naturalWidth);

        bounds.setWidth (naturalWidth);
    }

    if ((isStretchingTop || isStretchingBottom) && near (bounds.getHeight(), naturalHeight))
    {
        if (isStretchingTop && ! isStretchingBottom)
            bounds.setY (bounds.getY() + bounds.getHeight() - naturalHeight);

        bounds.setHeight (naturalHeight);
    }
}

//==============================================================================
VeltoAudioProcessorEditor::VeltoAudioProcessorEditor (VeltoAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processor (owner)
{
    // The focused pattern's panels point into its block from the start.
    auto* focusedAtStart = getFocusedBlock();
    intervalInput = makeIntervalInputComponent();
    stepEffects = makeStepEffects (focusedAtStart != nullptr ? &focusedAtStart->stepFx : nullptr);
    sequenceControls = makeSequenceControls (focusedAtStart != nullptr ? &focusedAtStart->seqSettings : nullptr,
                                             focusedAtStart != nullptr ? &focusedAtStart->runtimeState : nullptr);
    userComments = std::make_unique<UserCommentsComponent>();
    presetHeader = std::make_unique<PresetHeader>();
    textDisplayPattern = makeTextDisplayPattern();
    textDisplayStats = makeTextDisplayStats();
    identityKeyboard = makeKbDisplayIdentity();
    pianoDisplay = makeKbDisplayPiano();
    xyLoader = makeXYLoader();
    patternSettings = makePatternSettings();
    dynamicDisplay = makeKbDisplayDynamic();
    mandala = makeMandalaDisplay();
    commentsBinding = std::make_unique<CommentsBinding> (processor, *userComments);
    focusedPattern = std::make_unique<FocusedPattern> (processor, FocusedPattern::Panels { *intervalInput, *sequenceControls,
                                                                                           *stepEffects, *commentsBinding });
    connectFocusedPattern();

    setUpWindowSize();
    tooltipLookAndFeel = std::make_unique<TooltipManager::VeltoTooltipLookAndFeel> (this, hoverDelayMs);
    addKeyListener (this);
    dialogFocusReturn = std::make_unique<DialogFocusReturn> (*this);

    addSections();
    updatePaneButtons();

    if (auto* block = getFocusedBlock())
    {
        if (block->stepFxBankSequenceLayersInitialised)
            block->loadSequenceLayer (block->stepFx.cueBank);
        else
            block->initialiseSequenceLayers();
    }

    installProcessorHooks();
    installBindings();
    installDisplayFeeds();

    {
        auto snapshot = makePresetSnapshot();
        processor.capturePresetSnapshot (*snapshot);
        initialiseFromProcessor (*snapshot);
    }

    patternSettings->setPlaybackTarget (&processor.getSampler(), juce::JUCEApplicationBase::isStandaloneApp());
    manualOn = patternSettings->isManualOn();
    tooltipsOn = patternSettings->isTooltipsOn();
    xyLoader->warnDeleteMadrigals = patternSettings->isWarnDeleteMadrigalsOn();
    pianoDisplay->setOverlapHighlighting (patternSettings->isPolyphonicOverlapHighlightingOn());
    installHoverHelp();

    if (! tooltipsOn)
        tooltipLookAndFeel.reset();

    dynamicDisplayViewport.setViewedComponent (dynamicDisplay.get(), false);
    dynamicDisplayViewport.setScrollBarsShown (true, false, false, false);
    dynamicDisplayScrollBars = makeHoverFadingScrollBars (dynamicDisplayViewport, dynamicDisplayViewport);

    // The header's tempo knob reaches the engines through the processor, under the audio
    // thread's lock: it is given no engine of its own to set.
    auto* focused = getFocusedBlock();

    // The engines keep the callbacks the processor gave them: the window adds
    // none of its own.

    if (! focusedPattern->isShowingNone() && focused != nullptr)
        userComments->setText (focused->userComment);

    resized();
    updateInitState();
    addMouseListener (&pointerWaker, true);
    startTimer (fastPollMs);
    startUpdateCheck (this);
}

void VeltoAudioProcessorEditor::setUpWindowSize()
{
    setSize (naturalWidth, naturalHeight);

    // The window may be resized within these limits; the layout clamps every section.
    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
    {
        if (auto* existing = getConstrainer())
        {
            snapConstrainer.setSizeLimits (existing->getMinimumWidth(), existing->getMinimumHeight(),
                                           existing->getMaximumWidth(), existing->getMaximumHeight());
            snapConstrainer.setMinimumOnscreenAmounts (existing->getMinimumWhenOffTheTop(), existing->getMinimumWhenOffTheLeft(),
                                                       existing->getMinimumWhenOffTheBottom(), existing->getMinimumWhenOffTheRight());
            snapConstrainer.setFixedAspectRatio (existing->getFixedAspectRatio());
        }

        setConstrainer (&snapConstrainer);
    }
}

void VeltoAudioProcessorEditor::addSections()
{
    addAndMakeVisible (*intervalInput);
    addAndMakeVisible (*stepEffects);
    addAndMakeVisible (*mandala);
    addAndMakeVisible (*userComments);
    addAndMakeVisible (*presetHeader);
    addAndMakeVisible (*textDisplayPattern);
    addAndMakeVisible (dynamicDisplayViewport);
    addAndMakeVisible (*textDisplayStats);
    addChildComponent (*identityKeyboard);
    identityKeyboard->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*pianoDisplay);
    addAndMakeVisible (*xyLoader);
    addAndMakeVisible (*patternSettings);
    addAndMakeVisible (*sequenceControls);
    addAndMakeVisible (horizontalSplitter);
    addAndMakeVisible (verticalSplitter);
    horizontalSplitter.setAlwaysOnTop (true);
    verticalSplitter.setAlwaysOnTop (true);

    horizontalSplitter.onDragStart = [this] { dragStartTopStripHeight = topStripHeight; };
    horizontalSplitter.onDrag = [this] (int d) { horizontalSplitterDragged (d); };
    verticalSplitter.onDragStart = [this] { dragStartRightColumnWidth = rightColumnWidth; };
    verticalSplitter.onDrag = [this] (int d) { verticalSplitterDragged (d); };

    sequenceControls->setVisible (false);
    stepEffects->setVisible (true);
    patternSettings->setVisible (false);
    dynamicDisplayViewport.setVisible (true);
    userComments->setVisible (false);
    textDisplayPattern->setVisible (true);
    mandala->setVisible (true);
    identityKeyboard->setVisible (false);
    textDisplayStats->setVisible (true);
    xyLoader->setVisible (true);

    textDisplayStats->onPaneButtonClicked = [this] (TextDisplayStats::PaneButton button) {
        const auto index = (int) button;

        if (index >= 0 && index < 4)
            toggleSection (index);
    };
}

VeltoAudioProcessorEditor::~VeltoAudioProcessorEditor()
{
    removeMouseListener (&pointerWaker);
    stopTimer();
    processor.clearEditorHooks();

    // What the panels hold goes back into the focused block. The loader hands every change
    // to the processor as it is made: handing it all over again here would restart the
    // matrix's event choices and the zones' counters whenever the window closes. The
    // processor's tempo follows the knob whenever the user turns it; a preset's tempo
    // outside the knob's range stays as it is.
    handleCommitPendingEdits();
    removeKeyListener (this);
    dialogFocusReturn.reset();

    // No panel reaches the editor while the members go.
    xyLoader->onPatternSelected = nullptr;
    xyLoader->onBlockCreated = nullptr;
    xyLoader->onPatternDeleted = nullptr;
    xyLoader->onBlockRangeChanged = nullptr;
    xyLoader->getPatternIoRoutes = nullptr;
    xyLoader->onBlocksChanged = nullptr;
    xyLoader->onMadrigalsChanged = nullptr;
    xyLoader->onZonesChanged = nullptr;
    xyLoader->onPatternIoRouteChanged = nullptr;
    xyLoader->onCopyPattern = nullptr;
    xyLoader->onPastePattern = nullptr;
    xyLoader->onResetPatternRequested = nullptr;
    pianoDisplay->onNoteOn = nullptr;
    pianoDisplay->onVelocityChanged = nullptr;
    pianoDisplay->onNoteOff = nullptr;
    textDisplayStats->onPaneButtonClicked = nullptr;

    // The members go in reverse order of their making.
    dynamicDisplayScrollBars.reset();
    dynamicDisplayViewport.setViewedComponent (nullptr, false);
    mandala.reset();
    dynamicDisplay.reset();
    patternSettings.reset();
    xyLoader.reset();
    pianoDisplay.reset();
    identityKeyboard.reset();
    textDisplayStats.reset();
    textDisplayPattern.reset();
    presetHeader.reset();
    userComments.reset();
    sequenceControls.reset();
    stepEffects.reset();
    intervalInput.reset();
    setConstrainer (nullptr);
    tooltipLookAndFeel.reset();
}

//==============================================================================
PatternBlock* VeltoAudioProcessorEditor::getFocusedBlock() const
{
    return processor.isValidBlockIndex (processor.getFocusedBlock()) ? processor.getBlock (processor.getFocusedBlock()) : nullptr;
}

void VeltoAudioProcessorEditor::installProcessorHooks()
{
    // Each hook that may start playback wakes the playback poll, should it rest.
    processor.onStateReplaced = [this] { wakePoll(); handleStateReplaced(); };
    processor.onCommitPendingEdits = [this] { handleCommitPendingEdits(); };
    processor.onInputNoteChanged = [this] (bool isOn, int note, int channel) { wakePoll(); handleInputNoteChanged (isOn, note, channel); };
    processor.onVoidPatternNote = [this] (int block) { wakePoll(); handleVoidPatternNote (block); };
    processor.onBlockNoteReceived = [this] (int block, int note) { wakePoll(); handleBlockNoteReceived (block, note); };
    processor.onBankLatchChanged = [this] (int block) { wakePoll(); handleBankLatchChanged (block); };
    processor.onBlockTriggered = [this] (int block) { wakePoll(); handleBlockTriggered (block); };
    processor.onPatternCompiled = [this] (int block, const CompiledPattern& compiled) { wakePoll(); handlePatternCompiled (block, compiled); };
    processor.onMidiLearnController = [this] (int controller) { handleMidiLearnController (controller); };
}

void VeltoAudioProcessorEditor::handleInputNoteChanged (bool isOn, int note, int channel)
{
    if (isOn)
    {
        pianoDisplay->noteOn (note);
        heldInputNotes[note] = channel;
    }
    else
    {
        pianoDisplay->noteOff (note);
        heldInputNotes.erase (note);
    }

    refreshPianoDisplay();
    rebuildPianoRows();
}

void VeltoAudioProcessorEditor::handleStateReplaced()
{
    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    initialiseFromProcessor (*snapshot);
}

void VeltoAudioProcessorEditor::handleCommitPendingEdits()
{
    const StateLock::ScopedLockType state (processor.getStateLock());

    if (focusedPattern->isShowingNone() || getFocusedBlock() == nullptr)
        return;

    focusedPattern->flushPanels();
    focusedPattern->storeSequenceSettingsToCurrentBank();
    storeCommentOfSelectedPattern();
}

void VeltoAudioProcessorEditor::storeCommentOfSelectedPattern()
{
    commentsBinding->storeComment();
}

bool VeltoAudioProcessorEditor::isFocusedPatternInit() const
{
    static constexpr int initIntervals[] = { 0, 3, 2, 5, -3, -7, 3, 2, 5, 2, -7, 5, -3, -7, 3, 2, 5, -3, -7, 3, 2, 2, 3, 4, -2, -5, -7 };
    const auto* block = focusedPattern->isShowingNone() ? nullptr : getFocusedBlock();

    if (block == nullptr || block->patternType != patternTypeOrdinary || ! block->intervalInput.midiVelocityEnabled)
        return false;

    const auto isPlainRow = [] (const IntervalInputRow& row, int semitones) {
        return row.active && row.semitones == semitones && row.portamento == 0 && row.velocity == 100 && row.gateTenths == 10
            && row.durationValue == 3 && row.stackBankA == -1 && row.ratchetCount == 1 && row.ratchetTiming == RatchetTiming::even;
    };

    const auto& input = block->intervalInput;

    if (! isPlainRow (input.fundamental, 0) || input.rows.size() != std::size (initIntervals))
        return false;

    for (size_t i = 0; i < input.rows.size(); ++i)
        if (! isPlainRow (input.rows[i], initIntervals[i]))
            return false;

    return true;
}

void VeltoAudioProcessorEditor::updateInitState()
{
    presetHeader->updateQuoteButton (isFocusedPatternInit());
}

void VeltoAudioProcessorEditor::initialiseFromProcessor (const PresetSnapshot& snapshot)
{
    blockCommands->rememberPatternFilesOf (snapshot);

    {
        auto selected = std::move (xyLoader->onPatternSelected);
        xyLoader->onPatternSelected = nullptr;
        xyLoader->applyPresetSnapshot (snapshot);
        xyLoader->setGlobalMatrixRows (snapshot.globalMatrixRows);
        xyLoader->setRegionBehaviours (snapshot.regionMap);
        xyLoader->repaint();
        xyLoader->onPatternSelected = std::move (selected);
    }

    headerBinding->showPreset (snapshot);

    if (processor.getNumBlocks() > 0 && ! snapshot.blocks.empty())
    {
        focusedPattern->setShowingNone (false);
        const auto wanted = processor.getFocusedBlock() >= 0 ? processor.getFocusedBlock()
                                                             : juce::jmax (snapshot.focusedBlock, 0);
        processor.setFocusedBlock (juce::jlimit (0, processor.getNumBlocks() - 1, wanted));
        auto* block = getFocusedBlock();

        if (block->stepFxBankSequenceLayersInitialised)
            block->loadSequenceLayer (block->stepFx.cueBank);
        else
            block->initialiseSequenceLayers();

        focusedPattern->setCurrentBank (block->stepFx.cueBank);

        {
            const FocusedPattern::ScopedRefill refill (*focusedPattern, true);
            focusedPattern->pointPanelsAt (*block);
            intervalInput->loadFromModel();
            intervalInput->commitToModel();
            stepEffects->reloadFromModel (true);
            sequenceControls->refreshTransposeModeAndSustain();
            userComments->setText (block->userComment);
        }

        intervalInput->setVisible (! block->isVoidPattern());
        stepEffects->setVisible (true);
        stepEffects->setPatternTitle (xyLoader->getSelectedDisplayName(), xyLoader->getSelectedRangeText());
    }
    else
    {
        focusedPattern->setShowingNone (true);
        intervalInput->setVisible (false);
        stepEffects->setVisible (false);
        sequenceControls->setVisible (false);
        stepEffects->setVoidPatternMode (false);
        stepEffects->setPatternTitle ("No Pattern - MIDI Through", {});
        userComments->setText ({});
    }

    updateInitState();
}

void VeltoAudioProcessorEditor::applyPresetSnapshot (const PresetSnapshot& snapshot)
{
    const StateLock::ScopedLockType state (processor.getStateLock());

    if (snapshot.blocks.empty())
    {
        applyPresetWithInitBlock (snapshot);
        return;
    }

    const FocusedPattern::ScopedRefill refill (*focusedPattern, false);

    // The panels point into blocks that the apply may destroy: they let go first.
    focusedPattern->detachPanels();

    // The processor takes the preset without the editor's own reaction to a replaced state.
    {
        auto stateReplaced = std::move (processor.onStateReplaced);
        processor.onStateReplaced = nullptr;
        const FocusedPattern::ScopedLoading loading (*focusedPattern);
        processor.applyPresetSnapshot (snapshot);
        processor.onStateReplaced = std::move (stateReplaced);
    }

    // What the processor now holds, with the ids it gave the blocks.
    auto applied = makePresetSnapshot();
    processor.capturePresetSnapshot (*applied);

    showAppliedPresetInLoader (*applied);

    // The processor keeps a tempo of 1..999, whatever the file said.
    const auto tempo = juce::jlimit (1.0, 999.0, snapshot.tempo);
    headerBinding->showTempo (tempo);
    presetHeader->updatePresetFolder();
    presetHeader->setCurrentPresetName (snapshot.name);

    if (processor.getNumBlocks() == 0)
        return;

    focusedPattern->setShowingNone (false);
    intervalInput->setVisible (true);
    stepEffects->setVisible (true);

    const auto focused = juce::jlimit (0, processor.getNumBlocks() - 1, snapshot.focusedBlock);
    processor.setFocusedBlock (focused);

    showAppliedPatterns (focused);

    processor.setPresetName (snapshot.name);
    processor.setPresetUuid (snapshot.uuid);
    processor.setTempo (tempo);
    presetHeader->setCurrentPresetName (snapshot.name);
    stepEffects->setPatternTitle (xyLoader->getSelectedDisplayName(), xyLoader->getSelectedRangeText());
    resized();
}

/** Every pattern's settings to its engines, then the focused block's layer and panels. */
void VeltoAudioProcessorEditor::showAppliedPatterns (int focused)
{
    {
        const FocusedPattern::ScopedLoading loading (*focusedPattern);

        for (int i = 0; i < processor.getNumBlocks(); ++i)
        {
            if (processor.getBlock (i)->primaryEngine == nullptr)
                continue;

            processor.applySequenceSettingsToEngines (i);
            focusedPattern->applyBlock (i);
        }

        processor.publishBlockRecords();
    }

    auto& block = *processor.getBlock (focused);

    if (block.stepFxBankSequenceLayersInitialised)
        block.loadSequenceLayer (juce::jlimit (0, 3, block.stepFx.cueBank));
    else
        block.initialiseSequenceLayers();

    focusedPattern->setCurrentBank (block.stepFx.cueBank);

    {
        const FocusedPattern::ScopedLoading loading (*focusedPattern);
        focusedPattern->pointPanelsAt (block);
        userComments->setText (processor.getBlockUserComment (focused));
    }

    focusedPattern->select (focused, true);
}

void VeltoAudioProcessorEditor::applyPresetWithInitBlock (const PresetSnapshot& snapshot)
{
    // The processor never plays without a block: a preset without any gets one
    // "Init" block, shown and saved like any other, so that the window never
    // shows "No Pattern" over a block that still plays.
    auto withInit = std::make_unique<PresetSnapshot> (snapshot);
    PatternBlockState init;
    init.blockId = takeNextBlockId();
    init.noteMin = 21;
    init.noteMax = 108;
    init.blockName = "Init";
    init.patchName = "Init";
    withInit->blocks.push_back (std::move (init));
    withInit->focusedBlock = 0;
    applyPresetSnapshot (*withInit);

    if (! focusedPattern->isShowingNone() && getFocusedBlock() != nullptr)
        blockCommands->resetPatternToInit();
}

void VeltoAudioProcessorEditor::showAppliedPresetInLoader (const PresetSnapshot& applied)
{
    blockCommands->rememberPatternFilesOf (applied);

    auto selected = std::move (xyLoader->onPatternSelected);
    xyLoader->onPatternSelected = nullptr;
    xyLoader->applyPresetSnapshot (applied);
    xyLoader->setGlobalMatrixRows (applied.globalMatrixRows);
    xyLoader->repaint();
    xyLoader->onPatternSelected = std::move (selected);
    xyLoader->setRegionBehaviours (applied.regionMap);
}

void VeltoAudioProcessorEditor::loadPresetFromBrowser (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;

    // A preset that cannot be loaded leaves the browser naming the one still shown.
    auto snapshot = makePresetSnapshot();

    if (! applyLoadedPreset (loadPresetFileChecked (file, *snapshot), *snapshot))
        presetHeader->revertPresetChoice();
}

void VeltoAudioProcessorEditor::setShowingNoPattern (bool shouldShowNone)
{
    focusedPattern->setShowingNone (shouldShowNone);
    resized();
    repaint();
}

//==============================================================================
void VeltoAudioProcessorEditor::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The poll walks the block list and the blocks' engines and records. A state restored on
    // the host's thread replaces the list and frees what it drops, and an offline block serves
    // the queued work, both while they hold the state lock: the tick is skipped while another
    // thread holds it (the engines' snapshots keep their counts, so the next tick catches up),
    // and holds it itself while it reads. While nothing plays and nothing moved the poll
    // costs a few loads; once nothing is left to follow the timer rests (pacePoll).
    {
        const StateLock::ScopedTryLockType state (processor.getStateLock());

        if (state.isLocked())
            pollPlayback();
        else
            enginesAtRest = false;   // not looked at: the next tick asks again
    }

    updateHoverHelp();

    if (! keysLetGo.empty())
        releaseKeysLetGo();

    pacePoll();
}

//==============================================================================
juce::Component* VeltoAudioProcessorEditor::getPaneComponent (int i) const noexcept
{
    switch (i)
    {
        case dynamicDisplayPane: return const_cast<juce::Viewport*> (&dynamicDisplayViewport);
        case textDisplayPane: return textDisplayPattern.get();
        case commentsPane: return userComments.get();
        case settingsPane: return patternSettings.get();
        default: return nullptr;
    }
}

void VeltoAudioProcessorEditor::updatePaneButtons()
{
    textDisplayStats->setPaneStates (paneVisible[0], paneVisible[1], paneVisible[2], paneVisible[3]);
}

std::vector<int> VeltoAudioProcessorEditor::getVisibleSections() const
{
    std::vector<int> visible;

    for (int i = 0; i < 4; ++i)
        if (paneVisible[(size_t) i])
            visible.push_back (i);

    return visible;
}

void VeltoAudioProcessorEditor::resized()
{
    // The header band and the top strip, then the right column and the main area below them.
    const auto A = layoutHeaderAndTopStrip();
    layoutRightColumn (A);

    mandala->setVisible (false);
    mandala->setBounds ({});

    layoutMainArea (A, A.getWidth() - juce::jmin (A.getWidth(), rightColumnWidth));
}

juce::Rectangle<int> VeltoAudioProcessorEditor::layoutHeaderAndTopStrip()
{
    const auto W = getWidth(), H = getHeight();

    // The header band.
    const auto hPrime = positive (H - 20);
    const auto hh = juce::jmin (40, hPrime);
    presetHeader->setBounds (10, 4, positive (W - 20), hh + 12);
    juce::Rectangle<int> A (10, 10 + hh, positive (W - 20), hPrime - hh);

    // The top strip.
    const auto g = juce::jmin (6, A.getHeight());
    const auto avail = A.getHeight() - g;
    topStripHeight = topStripHeight < minimumTopStripHeight
        ? minimumTopStripHeight
        : juce::jmin (topStripHeight, juce::jmax (avail - 120, minimumTopStripHeight));
    const auto s = juce::jmin (topStripHeight, avail);
    topStripBounds = { A.getX(), A.getY() + g, A.getWidth(), s };
    A = { A.getX(), A.getY() + g + s, A.getWidth(), avail - s };

    const auto stripTop = topStripBounds.getY();
    const auto p = juce::jmin (positive (s - 14), 70);
    pianoDisplay->setBounds (A.getX() + 7, stripTop + 7, positive (A.getWidth() - 14), p);
    const auto loaderHeight = positive (s - 14) - p;

    if (loaderHeight > 0)
    {
        xyLoader->setVisible (true);
        xyLoader->setBounds (A.getX() + 7, stripTop + 7 + p, positive (A.getWidth() - 14), loaderHeight);
    }
    else
    {
        xyLoader->setVisible (false);
        xyLoader->setBounds ({});
    }

    horizontalSplitter.setBounds (A.getX(), topStripBounds.getBottom() - 4, A.getWidth(), 9);
    horizontalSplitter.setVisible (true);

    return A;
}

void VeltoAudioProcessorEditor::layoutRightColumn (juce::Rectangle<int> A)
{
    rightColumnWidth = rightColumnWidth < 0 ? 0 : juce::jmin (rightColumnWidth, positive (A.getWidth()));
    const auto c = juce::jmin (A.getWidth(), rightColumnWidth);
    const auto m = A.getWidth() - c;
    verticalSplitter.setBounds (A.getX() + A.getWidth() - rightColumnWidth - 4, A.getY(), 9, A.getHeight());
    verticalSplitter.setVisible (! focusedPattern->isShowingNone());

    if (rightColumnWidth <= 0 || c <= 0 || A.getHeight() <= 0)
    {
        rightColumnBounds = {};

        for (auto* pane : { static_cast<juce::Component*> (textDisplayStats.get()), static_cast<juce::Component*> (identityKeyboard.get()),
                            static_cast<juce::Component*> (&dynamicDisplayViewport), static_cast<juce::Component*> (textDisplayPattern.get()),
                            static_cast<juce::Component*> (userComments.get()), static_cast<juce::Component*> (patternSettings.get()) })
        {
            pane->setVisible (false);
            pane->setBounds ({});
        }

        dividerBounds = {};
    }
    else
    {
        const auto columnX = A.getX() + m;
        rightColumnBounds = { columnX, A.getY(), c, A.getHeight() };

        const auto bw = positive (c - 14);
        const auto r = positive (A.getHeight() - 14);
        const auto bh = juce::jmin (r, 24);
        textDisplayStats->setVisible (true);
        textDisplayStats->setBounds (columnX + 7, A.getY() + 7, bw, bh);

        const auto iw = c - 14 > 0 ? juce::jmin (bw - 216, 112) : -216;

        if (! focusedPattern->isShowingNone() && iw >= 28)
        {
            const auto barRight = columnX + 7 + bw;
            const auto lowest = columnX + 111;
            const auto highest = juce::jmax (lowest, barRight - iw - 112);
            const auto x = juce::jlimit (lowest, highest, columnX + 7 + bw / 2 - iw / 2);
            identityKeyboard->setBounds (x, A.getY() + 9, iw, juce::jmax (bh - 4, 14));
            identityKeyboard->setVisible (true);
            identityKeyboard->toFront (false);
        }
        else
        {
            identityKeyboard->setVisible (false);
            identityKeyboard->setBounds ({});
        }

        updatePaneButtons();

        const auto rest = r - bh;
        const auto gap = juce::jmin (rest, 5);
        layoutSections ({ columnX + 7, A.getY() + 7 + bh + gap, bw, rest - gap });
    }
}

void VeltoAudioProcessorEditor::layoutMainArea (juce::Rectangle<int> A, int m)
{
    const juce::Rectangle<int> main (A.getX(), A.getY(), m, A.getHeight());

    if (focusedPattern->isShowingNone())
    {
        mainAreaBounds = main;

        for (auto* panel : { static_cast<juce::Component*> (stepEffects.get()), static_cast<juce::Component*> (intervalInput.get()),
                             static_cast<juce::Component*> (sequenceControls.get()), static_cast<juce::Component*> (identityKeyboard.get()) })
        {
            panel->setVisible (false);
            panel->setBounds ({});
        }

        verticalSplitter.setVisible (false);
        horizontalSplitter.toFront (false);
        return;
    }

    if (m <= 0 || A.getHeight() <= 0)
    {
        mainAreaBounds = {};

        for (auto* panel : { static_cast<juce::Component*> (stepEffects.get()), static_cast<juce::Component*> (intervalInput.get()),
                             static_cast<juce::Component*> (sequenceControls.get()) })
        {
            panel->setVisible (false);
            panel->setBounds ({});
        }
    }
    else
    {
        mainAreaBounds = main;
        stepEffects->setBounds (A.getX() + 7, A.getY() + 7, positive (m - 14), positive (A.getHeight() - 14));
        stepEffects->setVisible (true);
        sequenceControls->setPage (7);
        sequenceControls->setVisible (false);
        sequenceControls->setBounds ({});
        intervalInput->setVisible (false);
        intervalInput->setBounds ({});

        if (! stepEffects->isVoidPatternMode())
        {
            const auto page = stepEffects->getSequenceControlsPage();
            const auto embedded = stepEffects->getEmbeddedPanelBounds();

            if (page == 1)
            {
                intervalInput->setBounds (embedded);
                intervalInput->setVisible (true);
                intervalInput->toFront (false);
            }
            else if (page >= 2 && page <= 6)
            {
                sequenceControls->setPage (page);
                sequenceControls->setBounds (embedded);
                sequenceControls->setVisible (true);
                sequenceControls->toFront (false);
            }
        }
    }

    horizontalSplitter.toFront (false);
    verticalSplitter.toFront (false);
}

void VeltoAudioProcessorEditor::layoutSections (juce::Rectangle<int> area)
{
    dividerBounds = {};
    const auto visible = getVisibleSections();
    const auto n = (int) visible.size();

    for (int i = 0; i < 4; ++i)
    {
        auto* pane = getPaneComponent (i);
        pane->setVisible (paneVisible[(size_t) i]);
        pane->setBounds ({});
    }

    if (n == 0)
        return;

    auto share = juce::jmax (area.getHeight() - 5 * (n - 1), minimumPaneHeight * n);
    int weightSum = 0;

    for (auto i : visible)
        weightSum += juce::jmax (paneHeights[(size_t) i], minimumPaneHeight);

    if (weightSum <= 0)
        weightSum = share;

    std::array<int, 4> shares {};
    int total = 0;

    for (auto i : visible)
    {
        shares[(size_t) i] = juce::jmax (share * paneHeights[(size_t) i] / weightSum, minimumPaneHeight);
        total += shares[(size_t) i];
    }

    const auto last = (size_t) visible.back();
    shares[last] = juce::jmax (shares[last] + share - total, minimumPaneHeight);

    // Raised to the panes' minimums, the height to share may exceed the area:
    // the panes then reach below it rather than shrink under 28 pixels.
    auto y = area.getY();
    auto left = share + 5 * (n - 1);

    for (int k = 0; k < n; ++k)
    {
        const auto i = visible[(size_t) k];
        const auto h = juce::jmin (shares[(size_t) i], left);
        juce::Rectangle<int> r (area.getX(), y, area.getWidth(), h);

        if (i == settingsPane)
            r = { r.getX() + 2, r.getY() + 2, positive (r.getWidth() - 4), positive (r.getHeight() - 4) };

        getPaneComponent (i)->setBounds (r);
        paneHeights[(size_t) i] = h;

        if (i == dynamicDisplayPane)
            dynamicDisplay->setDisplayWidth (area.getWidth());

        y += h;
        left -= h;

        if (k < n - 1)
        {
            const auto gap = juce::jmin (5, left);
            dividerBounds[(size_t) k] = { area.getX(), y, area.getWidth(), gap };
            y += gap;
            left -= gap;
        }
    }
}

void VeltoAudioProcessorEditor::toggleSection (int index)
{
    if (index >= 0 && index < 4)
    {
        paneVisible[(size_t) index] = ! paneVisible[(size_t) index];

        if (paneVisible[(size_t) index])
        {
            const auto visible = getVisibleSections();
            const auto n = (int) visible.size();
            int columnHeight = 0;

            if (rightColumnBounds.getWidth() > 0 && rightColumnBounds.getHeight() >= 44)
            {
                columnHeight = rightColumnBounds.getHeight() - 43;
            }
            else
            {
                int others = 0;

                for (auto j : visible)
                {
                    if (j != index)
                    {
                        columnHeight += juce::jmax (paneHeights[(size_t) j], minimumPaneHeight);
                        ++others;
                    }
                }

                columnHeight += 5 * juce::jmax (others - 1, 0);
            }

            const auto e = juce::jmax (columnHeight - 5 * (n - 1), minimumPaneHeight * n);
            const auto f = index == textDisplayPane ? (e + 2) / 4 : (e + 1) / 2;
            const auto g = f < minimumPaneHeight ? minimumPaneHeight
                                                 : juce::jmin (juce::jmax (e - minimumPaneHeight * n + minimumPaneHeight, minimumPaneHeight), f);
            paneHeights[(size_t) index] = g;

            const auto r = juce::jmax (e - g - minimumPaneHeight * (n - 1), 0);
            std::vector<int> others;

            for (auto j : visible)
                if (j != index)
                    others.push_back (j);

            int L = 0;

            for (auto j : others)
                L += juce::jmax (paneHeights[(size_t) j] - minimumPaneHeight, 0);

            int given = 0, running = 0;

            for (size_t k = 0; k < others.size(); ++k)
            {
                const auto j = (size_t) others[k];
                int part;

                if (k + 1 == others.size())
                    part = r - given;
                else if (L >= 1)
                {
                    running += juce::jmax (paneHeights[j] - minimumPaneHeight, 0);
                    part = (int) ((juce::int64) running * r / L) - given;
                }
                else
                    part = (r - given) / (int) (others.size() - k);

                given += part;
                paneHeights[j] = minimumPaneHeight + part;
            }
        }
    }

    updatePaneButtons();
    resized();
    repaint();
}

//==============================================================================
void VeltoAudioProcessorEditor::horizontalSplitterDragged (int d)
{
    const auto maxH = juce::jmax (getHeight() - 186, minimumTopStripHeight);
    auto t = juce::jlimit (minimumTopStripHeight, maxH, dragStartTopStripHeight + d);

    if (std::abs (t - defaultTopStripHeight) <= snapDistance)
        t = defaultTopStripHeight;
    else if (t <= minimumTopStripHeight + snapDistance)
        t = minimumTopStripHeight;
    else if (t >= maxH - snapDistance)
        t = maxH;

    if (t != topStripHeight)
    {
        topStripHeight = t;
        resized();
        repaint();
    }
}

void VeltoAudioProcessorEditor::verticalSplitterDragged (int d)
{
    const auto a = positive (getWidth() - 20);
    auto w = juce::jlimit (0, a, dragStartRightColumnWidth - d);
    const auto nearFull = getWidth() <= 20 ? -14 : a - snapDistance;

    if (std::abs (w - defaultRightColumnWidth) <= snapDistance)
        w = defaultRightColumnWidth;
    else if (w <= snapDistance)
        w = 0;
    else if (w >= nearFull)
        w = a;

    if (w != rightColumnWidth)
    {
        rightColumnWidth = w;
        resized();
        repaint();
    }
}

//==============================================================================
void VeltoAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    bool overDivider = false;

    for (const auto& divider : dividerBounds)
        overDivider = overDivider || (! divider.isEmpty() && divider.contains (e.getPosition()));

    setMouseCursor (overDivider ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void VeltoAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    draggedDivider = -1;

    for (int k = 0; k < 3; ++k)
    {
        if (! dividerBounds[(size_t) k].isEmpty() && dividerBounds[(size_t) k].contains (e.getPosition()))
        {
            draggedDivider = k;
            break;
        }
    }

    dragStartPosition = e.getPosition();
    dragStartPaneHeights = paneHeights;
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void VeltoAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto visible = getVisibleSections();
    const auto k = draggedDivider;

    if (k < 0 || k + 1 >= (int) visible.size())
        return;

    auto heights = dragStartPaneHeights;
    const auto dy = e.getPosition().y - dragStartPosition.y;
    const auto slack = [&heights] (int pane) { return juce::jmax (heights[(size_t) pane] - minimumPaneHeight, 0); };

    if (dy >= 1)
    {
        int available = 0;

        for (size_t pos = (size_t) k + 1; pos < visible.size(); ++pos)
            available += slack (visible[pos]);

        const auto t = juce::jmin (dy, available);
        auto owed = t;

        for (size_t pos = (size_t) k + 1; pos < visible.size() && owed > 0; ++pos)
        {
            const auto give = juce::jmin (owed, slack (visible[pos]));
            heights[(size_t) visible[pos]] -= give;
            owed -= give;
        }

        heights[(size_t) visible[(size_t) k]] += t;
    }
    else if (dy < 0)
    {
        int available = 0;

        for (int pos = k; pos >= 0; --pos)
            available += slack (visible[(size_t) pos]);

        const auto t = juce::jmin (-dy, available);
        auto owed = t;

        for (int pos = k; pos >= 0 && owed > 0; --pos)
        {
            const auto give = juce::jmin (owed, slack (visible[(size_t) pos]));
            heights[(size_t) visible[(size_t) pos]] -= give;
            owed -= give;
        }

        heights[(size_t) visible[(size_t) k + 1]] += t;
    }

    paneHeights = heights;
    resized();
}

void VeltoAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    draggedDivider = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
void VeltoAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    paintSectionPanel (g, topStripBounds);
    paintSectionPanel (g, rightColumnBounds);
    paintSectionPanel (g, mainAreaBounds);

    if (focusedPattern->isShowingNone() && ! mainAreaBounds.isEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.82f));
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        const auto& b = mainAreaBounds;
        g.drawFittedText ("Draw in a new pattern!",
                          { b.getX() + 18, b.getY() + 18, positive (b.getWidth() - 36), positive (b.getHeight() - 36) },
                          juce::Justification::centred, 1, 0.0f);
    }

    for (const auto& divider : dividerBounds)
    {
        if (divider.isEmpty())
            continue;

        const juce::Rectangle<float> r ((float) divider.getX() + 10.0f, (float) divider.getY() + 1.0f,
                                        (float) positive (divider.getWidth() - 20), (float) positive (divider.getHeight() - 2));
        g.setColour (brass.withAlpha (0.34f));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.drawRoundedRectangle (r, 2.0f, 1.0f);
    }
}

void VeltoAudioProcessorEditor::paintSectionPanel (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;

    const auto x = (float) area.getX(), y = (float) area.getY();
    const auto w = (float) area.getWidth(), h = (float) area.getHeight();
    const auto pos = [] (float v) { return juce::jmax (v, 0.0f); };

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (x, y + 2.0f, w, h, 7.0f);

    juce::ColourGradient body (Palette::sectionTop, 0.0f, y, Palette::sectionBottom, 0.0f, y + h, false);
    body.addColour (0.45, Palette::sectionMiddle);
    g.setGradientFill (body);
    g.fillRoundedRectangle (x, y, w, h, 7.0f);

    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawLine (x + 5.0f, y + 1.0f, x + w - 5.0f, y + 1.0f, 1.0f);
    g.drawLine (x + 1.0f, y + 5.0f, x + 1.0f, y + h - 5.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.38f));
    g.drawLine (x + 5.0f, y + h - 1.0f, x + w - 5.0f, y + h - 1.0f, 1.0f);
    g.drawLine (x + w - 1.0f, y + 5.0f, x + w - 1.0f, y + h - 5.0f, 1.0f);

    g.setColour (brass.withAlpha (0.78f));
    g.drawRoundedRectangle (x + 3.0f, y + 3.0f, pos (w - 6.0f), pos (h - 6.0f), 5.0f, 1.0f);
    g.setColour (Palette::sectionInnerRim.withAlpha (0.65f));
    g.drawRoundedRectangle (x + 4.5f, y + 4.5f, pos (w - 9.0f), pos (h - 9.0f), 4.0f, 1.0f);

    const auto iw = pos (w - 12.0f), ih = pos (h - 12.0f);
    g.setColour (Palette::sectionWell.withAlpha (0.62f));
    g.fillRoundedRectangle (x + 6.0f, y + 6.0f, iw, ih, 3.0f);

    g.setColour (juce::Colours::black.withAlpha (0.56f));
    g.drawLine (x + 6.0f, y + 6.0f, x + 6.0f + iw, y + 6.0f, 2.0f);
    g.drawLine (x + 6.0f, y + 6.0f, x + 6.0f, y + 6.0f + ih, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.13f));
    g.drawLine (x + 6.0f, y + 6.0f + ih, x + 6.0f + iw, y + 6.0f + ih, 1.0f);
    g.drawLine (x + 6.0f + iw, y + 6.0f, x + 6.0f + iw, y + 6.0f + ih, 1.0f);

    const auto cornerMark = [&g] (float px, float py, float dx, float dy) {
        g.setColour (brass.withAlpha (0.58f));
        g.drawLine (px, py, px + 8.0f * dx, py, 1.0f);
        g.drawLine (px, py, px, py + 8.0f * dy, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.22f));
        const auto bx = px + 2.0f * dx - (dx < 0 ? 6.0f : 0.0f);
        const auto by = py + 2.0f * dy - (dy < 0 ? 6.0f : 0.0f);
        g.drawEllipse (bx, by, 6.0f, 6.0f, 1.0f);
    };

    cornerMark (x + 8.0f, y + 8.0f, 1.0f, 1.0f);
    cornerMark (x + w - 8.0f, y + 8.0f, -1.0f, 1.0f);
    cornerMark (x + 8.0f, y + h - 8.0f, 1.0f, -1.0f);
    cornerMark (x + w - 8.0f, y + h - 8.0f, -1.0f, -1.0f);
}
