#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"

/*  The focused pattern. The interval editor, the sequence controls and the step
    effects panel edit the focused block's records in place on the message thread;
    the audio thread never reads those records, it plays what the processor built
    from them. Every edit therefore ends in applySelectedPatternToProcessor, whose
    rebuild installs the new pattern under the processor's lock. */

namespace
{
    int clampBank (int bank) noexcept    { return juce::jlimit (0, 3, bank); }

    void ensureLayers (PatternBlock& block)
    {
        if (! block.stepFxBankSequenceLayersInitialised)
            block.initialiseSequenceLayers();
    }
}

//==============================================================================
void VeltoAudioProcessorEditor::syncPrimeBankLayers (PatternBlock& block)
{
    const auto prime = block.stepFx.primeBank;

    if (prime < 0 || prime > 3)
        return;

    ensureLayers (block);
    const auto primeLayer = block.sequenceLayers[(size_t) prime];

    for (auto& layer : block.sequenceLayers)
        layer = primeLayer;
}

void VeltoAudioProcessorEditor::storeFocusedBankLayer()
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();
    ensureLayers (*block);
    const auto k = clampBank (block->stepFx.cueBank);
    currentBank = k;
    block->sequenceLayers[(size_t) k] = block->seqSettings;
}

void VeltoAudioProcessorEditor::storeSequenceSettingsToCurrentBank()
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    sequenceControls->refreshFromSettings();
    ensureLayers (*block);
    const auto k = clampBank (block->stepFx.cueBank);
    block->sequenceLayers[(size_t) k] = block->seqSettings;

    if (k == block->stepFx.primeBank)
        syncPrimeBankLayers (*block);

    currentBank = k;
}

void VeltoAudioProcessorEditor::reloadSequenceControlsFromBlock()
{
    const juce::ScopedValueSetter<bool> loading (loadingPattern, true);
    sequenceControls->refreshTransposeModeAndSustain();
    sequenceControls->notifySettingsChanged();
}

void VeltoAudioProcessorEditor::switchStepEffectsBank (int previousBank, int newBank, bool copyFromFirst)
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    const auto oldBank = clampBank (previousBank);
    const auto nextBank = clampBank (newBank);

    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();
    ensureLayers (*block);
    block->sequenceLayers[(size_t) oldBank] = block->seqSettings;

    if (oldBank == block->stepFx.primeBank)
        syncPrimeBankLayers (*block);

    if (copyFromFirst && nextBank != 0)
        block->sequenceLayers[(size_t) nextBank] = block->sequenceLayers[0];

    const auto prime = block->stepFx.primeBank;
    block->loadSequenceLayer (prime >= 0 && prime <= 3 ? prime : nextBank);
    currentBank = nextBank;

    reloadSequenceControlsFromBlock();
    refreshPlayingStepDisplay (nextBank);
}

void VeltoAudioProcessorEditor::switchSequenceBank (int previousPrime, int newPrime, bool copyFromFirst)
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    sequenceControls->refreshFromSettings();
    ensureLayers (*block);
    const auto k = clampBank (block->stepFx.cueBank);
    block->sequenceLayers[(size_t) k] = block->seqSettings;

    const auto p = newPrime >= 0 ? newPrime : previousPrime;

    if (p < 0 || p > 3)
        return;

    if (copyFromFirst && p != 0)
        block->sequenceLayers[(size_t) p] = block->sequenceLayers[0];

    const auto primeLayer = block->sequenceLayers[(size_t) p];

    for (auto& layer : block->sequenceLayers)
        layer = primeLayer;

    block->loadSequenceLayer (p);
    currentBank = k;
    reloadSequenceControlsFromBlock();
}

//==============================================================================
void VeltoAudioProcessorEditor::pointPanelsAtBlock (PatternBlock& block)
{
    intervalInput->inputState = &block.intervalInput;
    sequenceControls->setSequenceSettings (&block.seqSettings, &block.runtimeState);
    sequenceControls->setVelocityThrough (block.seqSettings.midiVelocityEnabled, false);
    stepEffects->setModel (&block.stepFx);
    stepEffects->setVoidPatternMode (block.isVoidPattern());
}

void VeltoAudioProcessorEditor::refillPanelsFromFocusedBlock()
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    const RefillScope refill (*this, true);

    intervalInput->loadFromModel();
    intervalInput->commitToModel();   // announces the block's intervals as stored, to the displays too
    stepEffects->reloadFromModel (true);
    sequenceControls->refreshTransposeModeAndSustain();
    sequenceControls->setVelocityThrough (block->seqSettings.midiVelocityEnabled, false);
    sequenceControls->notifySettingsChanged();
    userComments->setText (block->userComment);
}

void VeltoAudioProcessorEditor::refreshFromCurrentPattern()
{
    if (getFocusedBlock() == nullptr || noPatternShown)
        return;

    refillPanelsFromFocusedBlock();
    updateInitState();
    applySelectedPatternToProcessor (true);
}

void VeltoAudioProcessorEditor::switchToPattern (int index, bool force)
{
    // The window's commands read and write the blocks' records: under the state lock, which
    // keeps a restore on the host's thread and an offline block's queued work out meanwhile.
    const StateLock::ScopedLockType state (processor.getStateLock());

    if (! processor.isValidBlockIndex (index))
        return;

    const auto old = processor.getFocusedBlock();
    auto* incoming = processor.getBlock (index);
    const auto isVoid = incoming->isVoidPattern();

    if (index == old && ! force)
    {
        stepEffects->setVoidPatternMode (isVoid);
        intervalInput->setVisible (! isVoid);
        sequenceControls->setVisible (! isVoid && sequenceControls->isVisible());
        applySequenceSettings (index);
        refreshPianoDisplay();
        refreshPlayingStepDisplay (-1);
        return;
    }

    // The note displays start again from the incoming block's own trigger notes.
    polyphonicInputNotes.clear();
    lastPolyphonicNote = -1;
    heldInputNotes.clear();

    // The outgoing block takes the panels' current state first, when they show it.
    if (old != index && processor.isValidBlockIndex (old)
        && intervalInput->inputState == &processor.getBlock (old)->intervalInput)
    {
        auto* outgoing = processor.getBlock (old);
        outgoing->intervalInput = intervalInput->buildIntervalInputState();
        outgoing->intervalInput.midiVelocityEnabled = outgoing->seqSettings.midiVelocityEnabled;
        stepEffects->refreshSteps();
        sequenceControls->refreshFromSettings();
        ensureLayers (*outgoing);
        outgoing->sequenceLayers[(size_t) clampBank (outgoing->stepFx.cueBank)] = outgoing->seqSettings;
        storeCommentOfSelectedPattern();
    }

    const RefillScope refill (*this, false);

    if (incoming->stepFxBankSequenceLayersInitialised)
        incoming->loadSequenceLayer (incoming->stepFx.cueBank);
    else
        incoming->initialiseSequenceLayers();

    currentBank = clampBank (incoming->stepFx.cueBank);

    {
        const juce::ScopedValueSetter<bool> loading (loadingPattern, true);
        const juce::ScopedValueSetter<bool> intervalsLoading (intervalInput->loadingFromModel, true);
        pointPanelsAtBlock (*incoming);
    }

    intervalInput->setVisible (! isVoid);

    {
        auto commentChanged = std::move (userComments->onTextChanged);
        userComments->setText (incoming->userComment);
        userComments->onTextChanged = std::move (commentChanged);
    }

    processor.setFocusedBlock (index);
    processor.setPatternName (incoming->patchName.isNotEmpty() ? incoming->patchName : incoming->blockName);
    processor.setPatternUuid (incoming->patchUuid);

    if (old != index && processor.isValidBlockIndex (old))
    {
        processor.rewireEngineCallbacks();
        applySequenceSettings (old);
    }

    processor.rewireEngineCallbacks();
    applySequenceSettings (index);

    refreshFromCurrentPattern();
    refreshPlayingStepDisplay (-1);
    resized();
}

bool VeltoAudioProcessorEditor::isFocusedPatternVoid() const
{
    auto* block = getFocusedBlock();
    return block != nullptr && block->isVoidPattern();
}

PatternBuildRequest VeltoAudioProcessorEditor::makeFocusedBuildRequest() const
{
    PatternBuildRequest request;
    const auto view = stepEffects->getCurrentBankView();
    request.stepCount = view.stepCount;
    return request;
}

void VeltoAudioProcessorEditor::applySelectedPatternToProcessor (bool keepPosition)
{
    const StateLock::ScopedLockType state (processor.getStateLock());

    auto* block = getFocusedBlock();

    if (loadingPattern || noPatternShown || block == nullptr || block->primaryEngine == nullptr)
        return;

    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();

    // A member of a madrigal has the processor rebuild the madrigal's routes from its own list.
    if (processor.findMadrigalOfBlock (processor.getFocusedBlock()) >= 0)
    {
        const auto madrigals = processor.madrigals;
        processor.setMadrigals (madrigals);
    }

    storeFocusedBankLayer();
    updateInitState();
    processor.recompileBlockPattern (processor.getFocusedBlock(), keepPosition, makeFocusedBuildRequest(), nullptr, true);
}

void VeltoAudioProcessorEditor::applyPatternToProcessor (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    auto request = PatternBuildRequest();

    if (index == processor.getFocusedBlock() && ! loadingPattern)
    {
        storeFocusedBankLayer();
        request = makeFocusedBuildRequest();
    }

    processor.recompileBlockPattern (index, true, request, nullptr, false);
}

void VeltoAudioProcessorEditor::applySequenceSettings (int index)
{
    processor.applySequenceSettingsToEngines (index);
}

void VeltoAudioProcessorEditor::commitXYLoaderToProcessor()
{
    auto& loaderBlocks = xyLoader->getBlocks();

    // A block named by nothing but its pattern file takes the file's name.
    for (auto& b : loaderBlocks)
        if (b.name.isEmpty() && b.patchFile != juce::File())
            b.name = b.patchFile.getFileNameWithoutExtension();

    const auto changed = processor.syncBlocksFromLoader (loaderBlocks);
    processor.setMultiPatternMap (xyLoader->getRegionBehaviours());
    processor.setMadrigals (xyLoader->getMadrigals());
    processor.setGlobalMatrixRows (xyLoader->getGlobalMatrixRows());

    if (changed && processor.getNumBlocks() > 1)
        processor.rewireEngineCallbacks();
}

//==============================================================================
void VeltoAudioProcessorEditor::showSelectedBlock (const juce::String& name, const juce::String& secondText,
                                                   const juce::File& patternFile)
{
    const auto b = xyLoader->getSelectedIndex();

    if (b < 0)
    {
        storeCommentOfSelectedPattern();
        detachPanels();
        processor.resetNoteState();
        presetHeader->updateQuoteButton (false);
        pianoDisplay->clearLiveHighlights();
        heldInputNotes.clear();
        rebuildPianoRows();
        intervalInput->setVisible (false);
        stepEffects->setVisible (false);
        sequenceControls->setVisible (false);
        stepEffects->setVoidPatternMode (false);
        stepEffects->setPatternTitle ("No Pattern - MIDI Through", {});
        processor.setPatternName ({});
        processor.setPatternUuid ({});
        setShowingNoPattern (true);
        return;
    }

    const auto wasHidden = noPatternShown;
    noPatternShown = false;
    intervalInput->setVisible (true);
    stepEffects->setVisible (true);

    while (processor.getNumBlocks() <= b)
        processor.addBlock (21, 108);

    switchToPattern (b, wasHidden);

    if (auto* block = processor.getBlock (b))
    {
        block->patchName = name;
        block->blockName = name;
        processor.setPatternName (name);
        processor.setPatternUuid (block->patchUuid);
        stepEffects->setPatternTitle (name, secondText);

        // A block whose pattern file has not been read yet takes it on its first selection.
        if (patternFile.getFullPathName().isNotEmpty() && loadedPatternBlockIds.count (block->blockId) == 0)
            if (! loadPatchIntoPattern (valueTreeFromXmlText (patternFile.loadFileAsString()), patternFile, b))
                refreshFromCurrentPattern();
    }

    if (wasHidden)
        resized();
}

void VeltoAudioProcessorEditor::addPatternFromBlock (int index, juce::int64 id, int low, int high)
{
    while (processor.getNumBlocks() <= index)
        processor.addBlock (low, high);

    if (id != 0)
        raiseBlockIdCounter (id);

    processor.setBlockNoteRange (index, low, high);
    commitXYLoaderToProcessor();

    if (! processor.isValidBlockIndex (processor.getFocusedBlock()) && processor.getNumBlocks() > 0)
    {
        processor.setFocusedBlock (0);
        const RefillScope refill (*this, true);
        pointPanelsAtBlock (*processor.getBlock (0));
    }

    if (! processor.isValidBlockIndex (index))
        return;

    processor.resetBlockContent (index);

    if (auto* block = processor.getBlock (index))
        loadedPatternBlockIds.erase (block->blockId);

    processor.setBlockUserComment (index, {});
    applySequenceSettings (index);
    processor.rewireEngineCallbacks();
}

void VeltoAudioProcessorEditor::flushPanelsIntoFocusedBlock()
{
    auto* block = getFocusedBlock();

    // Only what the panels show of this very block goes back into it.
    if (block == nullptr || intervalInput->inputState != &block->intervalInput)
        return;

    block->intervalInput = intervalInput->buildIntervalInputState();
    block->intervalInput.midiVelocityEnabled = block->seqSettings.midiVelocityEnabled;
    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();
}

void VeltoAudioProcessorEditor::detachPanels()
{
    const RefillScope refill (*this, true);
    intervalInput->inputState = nullptr;
    sequenceControls->setSequenceSettings (nullptr, nullptr);
    stepEffects->setModel (nullptr);
}

void VeltoAudioProcessorEditor::deletePattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    const auto id = processor.getBlock (index)->blockId;
    processor.stopBlockNotes (index);

    if (index == processor.getFocusedBlock())
        flushPanelsIntoFocusedBlock();

    if (processor.getNumBlocks() > 1)
    {
        // The removed block stays whole in the processor until a preset replaces it,
        // so the panels may point into it until the switch below re-points them.
        processor.removeBlock (index);
        loadedPatternBlockIds.erase (id);
        processor.setFocusedBlock (-1);
        switchToPattern (juce::jmin (juce::jmax (index - 1, 0), processor.getNumBlocks() - 1), false);

        for (int i = 0; i < processor.getNumBlocks(); ++i)
            applySequenceSettings (i);

        processor.rewireEngineCallbacks();
        return;
    }

    // The only block stays in the processor; the window shows no pattern. The loader
    // holds no block now, so the next one it draws replaces this one in the processor:
    // the panels let go of it until a block is shown again.
    processor.setFocusedBlock (0);
    detachPanels();
    presetHeader->updateQuoteButton (false);
    pianoDisplay->clearLiveHighlights();
    heldInputNotes.clear();
    rebuildPianoRows();
    processor.setPatternName ({});
    processor.setPatternUuid ({});
    setShowingNoPattern (true);
}

//==============================================================================
void VeltoAudioProcessorEditor::installPanelCallbacks()
{
    // The interval editor.
    auto* sequence = &processor.getIntervalSequence();
    intervalInput->setIntervalSequence (sequence);
    pianoDisplay->setIntervalSequence (sequence);
    dynamicDisplay->setIntervalSequence (sequence);
    textDisplayPattern->setIntervalSequence (sequence);
    textDisplayStats->setIntervalSequence (sequence);
    identityKeyboard->setIntervalSequence (sequence);
    mandala->setIntervalSequence (sequence);
    intervalInput->setSequenceSettingsGetter ([this]() -> const SequenceSettings&
    {
        static const SequenceSettings none;
        auto* block = getFocusedBlock();
        return block != nullptr ? block->seqSettings : none;
    });
    intervalInput->setRuntimeStateGetter ([this]() -> const PatternRuntimeState&
    {
        static const PatternRuntimeState none;
        auto* block = getFocusedBlock();
        return block != nullptr ? block->runtimeState : none;
    });
    intervalInput->onSequenceChanged = [this] { applySelectedPatternToProcessor (true); };
    intervalInput->onIntervalCountChanged = [this] { stepEffects->refreshStepNames(); };
    intervalInput->onLayoutChanged = [this] { resized(); };
    intervalInput->onEntriesChanged = [this] (const std::vector<IntervalEntry>& entries, int fundamental)
    {
        pianoDisplay->setCompiledPatterns (isFocusedPatternVoid() ? std::vector<IntervalEntry>() : entries, fundamental);
    };

    intervalInput->onIntervalsChanged = [this] (const std::vector<int>& intervals, int fundamental)
    {
        const auto& shown = isFocusedPatternVoid() ? std::vector<int>() : intervals;
        dynamicDisplay->setIntervals (shown, fundamental);
        mandala->setIntervals (shown, fundamental);
        refreshNoteDisplays();
    };
    intervalInput->onIntervalListChanged = [this] (const std::vector<int>& intervals)
    {
        textDisplayStats->setIntervalList (isFocusedPatternVoid() ? std::vector<int>() : intervals);
        refreshNoteDisplays();
    };

    // The sequence controls.
    const auto settingsChanged = [this]
    {
        if (loadingPattern)
            return;

        storeSequenceSettingsToCurrentBank();
        applySelectedPatternToProcessor (true);
    };

    sequenceControls->onPitchSettingsChanged = settingsChanged;
    sequenceControls->onDirectionBankChanged = settingsChanged;
    sequenceControls->onOffsetSettingsChanged = settingsChanged;
    sequenceControls->onStackSettingsChanged = settingsChanged;
    sequenceControls->onClockModeChanged = [settingsChanged] (int) { settingsChanged(); };
    sequenceControls->onCommitRequested = [this]
    {
        if (getFocusedBlock() == nullptr)
            return;

        sequenceControls->refreshFromSettings();
        processor.applySequenceSettingsToEngines (processor.getFocusedBlock());
    };
    sequenceControls->onControlsChanged = [this]
    {
        sequenceControls->notifySettingsChanged();

        if (! loadingPattern && getFocusedBlock() != nullptr)
        {
            storeSequenceSettingsToCurrentBank();
            applySelectedPatternToProcessor (true);
        }

        sequenceControls->repaint();
    };
    sequenceControls->onApplyRequested = [this] { processor.applySequenceSettingsToEngines (processor.getFocusedBlock()); };

    const auto storeAndApplyToEngines = [this]
    {
        if (getFocusedBlock() == nullptr)
            return;

        storeSequenceSettingsToCurrentBank();
        processor.applySequenceSettingsToEngines (processor.getFocusedBlock());
    };

    sequenceControls->onSustainModeChanged = storeAndApplyToEngines;
    sequenceControls->onTransposeModeChanged = [this, storeAndApplyToEngines]
    {
        auto* block = getFocusedBlock();

        if (block == nullptr)
            return;

        storeAndApplyToEngines();

        if (block->seqSettings.midiTransposeActive)
        {
            processor.stopBlockNotes (processor.getFocusedBlock());
        }
        else
        {
            sequenceControls->setLiveNote (-1, true);
            applySelectedPatternToProcessor (false);
        }
    };
    sequenceControls->onVelocityThroughChanged = [this] (bool on)
    {
        if (loadingPattern)
            return;

        if (auto* block = getFocusedBlock())
            block->intervalInput.midiVelocityEnabled = on;

        applySelectedPatternToProcessor (true);
    };
    sequenceControls->onLoopStateChanged = [this] (int state)
    {
        pianoDisplay->setLoopStateMarker (state == 1 ? 1 : (state == 2 ? 2 : 0));
        applySelectedPatternToProcessor (true);
    };
    sequenceControls->onSequenceInputChanged = [this]
    {
        if (! loadingPattern)
            intervalInput->commitToModel();
    };
    sequenceControls->onDurationLockChanged = [this] (bool on) { stepEffects->setDurationLocked (on); };
    sequenceControls->onDirectionReadStateChanged = [this] (bool on)
    {
        stepEffects->setPerStepDirectionActive (on);
        applySelectedPatternToProcessor (true);
    };
    sequenceControls->onStopPatternRequested = [this]
    {
        if (getFocusedBlock() != nullptr)
            processor.stopBlock (processor.getFocusedBlock());
    };

    // The step effects panel.
    stepEffects->onChanged = [this]
    {
        if (loadingPattern)
            return;

        if (auto* block = getFocusedBlock())
            block->applyClockMultipliers();

        refreshPianoDisplay();
        processor.applyStepResetRows();
        xyLoader->rebuildRoutingPages();
        intervalInput->commitToModel();
        applySelectedPatternToProcessor (true);
    };
    stepEffects->onLayoutChanged = [this] { resized(); };
    stepEffects->onLoadPatternClicked = [this] { showLoadPatternChooser(); };
    stepEffects->onSavePatternClicked = [this] { savePatternFile(); };
    stepEffects->onPatternFileChosen = [this] (const juce::File& file) { loadPatternFile (file); };
    stepEffects->onCurrentBankChanged = [this] (int previous, int next, bool copyFromFirst)
    {
        switchStepEffectsBank (previous, next, copyFromFirst);
    };
    stepEffects->onPrimeBankChanged = [this] (int previous, int next, bool copyFromFirst)
    {
        switchSequenceBank (previous, next, copyFromFirst);
    };
    stepEffects->onBankActiveChanged = [this] (int bank, bool active)
    {
        if (getFocusedBlock() != nullptr)
            processor.setBankActive (processor.getFocusedBlock(), bank, active);

        refreshPianoDisplay();
    };
    stepEffects->onSustainModeChanged = [this] (int index) { sequenceControls->setSustainMode (index); };
    stepEffects->onStopPatternRequested = [this]
    {
        if (sequenceControls->onStopPatternRequested)
            sequenceControls->onStopPatternRequested();
    };
    stepEffects->onVelocityThroughChanged = [this] (bool on)
    {
        if (auto* block = getFocusedBlock(); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidVelocityEnabled = on;
        else
            sequenceControls->setVelocityThrough (on, true);
    };
    stepEffects->onPatternSyncChanged = [this] (int mode) { sequenceControls->setClockSyncMode (mode); };
    stepEffects->onShiftChanged = [this] (int value)
    {
        if (auto* block = getFocusedBlock(); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidOctaveShift = juce::jlimit (-2, 2, value);
    };
    stepEffects->onWideShiftChanged = [this] (int value)
    {
        if (auto* block = getFocusedBlock(); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidSemitoneShift = juce::jlimit (-7, 7, value);
    };
    stepEffects->onWideShiftToggled = [this] (bool on)
    {
        if (auto* block = getFocusedBlock(); block != nullptr && block->isVoidPattern())
            block->seqSettings.voidShiftSemitoneMode = on;
    };
    stepEffects->setIntervalStepsGetter ([this] { return intervalInput->getIntervalSteps(); });
    stepEffects->setStepNamesGetter ([this] { return intervalInput->getStepNames(); });
    stepEffects->setStackNoteCountGetter ([this] (int row) { return (int) sequenceControls->getStackNotes (row).size(); });
    stepEffects->setPermanentSequenceControlStateGetter ([this] { return getPermanentSequenceControlState(); });
    stepEffects->onBankPasted = [this] (int source, int target) { pasteSequenceBank (source, target); };
    stepEffects->onBanksSwapped = [this] (int a, int b) { swapSequenceBanks (a, b); };
    stepEffects->onBankReset = [this] (int bank) { resetSequenceBank (bank); };
    stepEffects->onMadrigalInputChosen = [this] (bool takes, int source)
    {
        if (xyLoader->setMadrigalMemberInput (processor.getFocusedBlock(), takes, source))
            stepEffects->reloadFromModel (false);
    };
    stepEffects->onMadrigalOutputChosen = [this] (bool feeds)
    {
        if (xyLoader->setMadrigalMemberOutput (processor.getFocusedBlock(), feeds))
            stepEffects->reloadFromModel (false);
    };
    stepEffects->canUsePoolInput = [this] (int pool) { return processor.canAddBlockToPool (processor.getFocusedBlock(), pool); };
    stepEffects->getPatternChoices = [this] { return getPatternChoices(); };
    stepEffects->getMadrigalRoutingContext = [this] (const StepFxPattern& stepFx) { return getMadrigalRoutingContext (stepFx); };
    wireStepEffectsRouting();

    // The XY loader.
    xyLoader->onPatternSelected = [this] (const juce::String& name, const juce::String& second, const juce::File& file)
    {
        showSelectedBlock (name, second, file);
    };
    xyLoader->onBlockCreated = [this] (int index, juce::int64 id, int low, int high) { addPatternFromBlock (index, id, low, high); };
    xyLoader->onPatternDeleted = [this] (int index) { deletePattern (index); };
    xyLoader->onBlockRangeChanged = [this] (int index, int low, int high)
    {
        processor.setBlockNoteRange (index, low, high);
        commitXYLoaderToProcessor();
        rebuildPianoRows();
    };
    xyLoader->onBlocksChanged = [this] { commitXYLoaderToProcessor(); };
    xyLoader->onZonesChanged = [this]
    {
        processor.setMultiPatternMap (xyLoader->getRegionBehaviours());
        rebuildPianoRows();
    };
    xyLoader->onMadrigalsChanged = [this] (const std::vector<MadrigalState>& madrigals)
    {
        processor.setMadrigals (madrigals);
        rebuildPianoRows();
        xyLoader->rebuildRoutingPages();

        if (! noPatternShown && getFocusedBlock() != nullptr)
            stepEffects->reloadFromModel (false);
    };
    xyLoader->onMidiPoolChanged = [this] (int pool, const MidiPoolState& state)
    {
        processor.setMidiPool (pool, state);
        xyLoader->rebuildRoutingPages();
    };
    xyLoader->onGlobalMatrixChanged = [this]
    {
        processor.setGlobalMatrixRows (xyLoader->getGlobalMatrixRows());
        processor.refreshGlobalModulation();
    };
    xyLoader->onPatternActiveChanged = [this] (int index, bool active)
    {
        selectPattern (index, active);
        commitXYLoaderToProcessor();
        rebuildPianoRows();
    };
    xyLoader->onPatternTypeChanged = [this] (int index, int type)
    {
        if (! processor.isValidBlockIndex (index))
            return;

        processor.stopBlockNotes (index);

        // The commit hands the kind to the processor, which changes it under its lock.
        if (auto& loaderBlocks = xyLoader->getBlocks(); juce::isPositiveAndBelow (index, (int) loaderBlocks.size()))
            loaderBlocks[(size_t) index].kind = type == 1 ? patternTypeVoid : patternTypeOrdinary;

        commitXYLoaderToProcessor();

        if (index == processor.getFocusedBlock())
        {
            stepEffects->setVoidPatternMode (type == 1);
            intervalInput->setVisible (type != 1);
            sequenceControls->setVisible (type != 1);
            resized();
        }

        rebuildPianoRows();
    };
    xyLoader->onCopyPattern = [this] (int index) { copyPattern (index); };
    xyLoader->onPastePattern = [this] (int index) { pastePattern (index); };
    xyLoader->onResetPatternRequested = [this] (int index) { confirmResetPattern (index); };
    xyLoader->getMatrixPorts = [this] { return processor.getMatrixPorts(); };
    xyLoader->getMidiPools = [this]
    {
        // A restore on the host's thread replaces the pools under the state lock.
        const StateLock::ScopedLockType state (processor.getStateLock());
        return processor.midiPools;
    };
    xyLoader->getAlternateStepTargets = [this] (juce::int64 id) { return getAlternateStepTargets (id); };
    xyLoader->getPatternIoRoutes = [this] { return getPatternIoRoutes(); };
    xyLoader->onPatternIoRouteChanged = [this] (int pattern, int code, int source) { setPatternInputRoute (pattern, code, source); };
    xyLoader->onPatternMidiOutChanged = [this] (int pattern, int channel) { setPatternOutputChannel (pattern, channel); };

    // The settings pane.
    patternSettings->onManualToggled = [this] (bool on) { manualOn = on; applyManualSetting(); };
    patternSettings->onTooltipsToggled = [this] (bool on) { setTooltipsOn (on); };
    patternSettings->onWarnDeleteMadrigalsToggled = [this] (bool on) { xyLoader->warnDeleteMadrigals = on; };
    patternSettings->onPolyphonicOverlapToggled = [this] (bool on) { pianoDisplay->setOverlapHighlighting (on); };
    patternSettings->onPatternFolderChanged = [this] { stepEffects->setPatternFolder(); };
    patternSettings->onPresetFolderChanged = [this] { presetHeader->updatePresetFolder(); };
}
