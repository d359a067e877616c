#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/Bindings/CommentsBinding.h"
#include "Editor/Bindings/LoaderBinding.h"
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
    int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }

    void ensureLayers (PatternBlock& block)
    {
        if (! block.stepFxBankSequenceLayersInitialised)
            block.initialiseSequenceLayers();
    }
}

//==============================================================================
void VeltoAudioProcessorEditor::storeSequenceSettingsToCurrentBank() { focusedPattern->storeSequenceSettingsToCurrentBank(); }

void VeltoAudioProcessorEditor::switchStepEffectsBank (int previousBank, int newBank, bool copyFromFirst)
{
    focusedPattern->switchStepEffectsBank (previousBank, newBank, copyFromFirst);
}

void VeltoAudioProcessorEditor::switchSequenceBank (int previousPrime, int newPrime, bool copyFromFirst)
{
    focusedPattern->switchSequenceBank (previousPrime, newPrime, copyFromFirst);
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

    focusedPattern->setCurrentBank (incoming->stepFx.cueBank);

    {
        const FocusedPattern::ScopedLoading loading (*focusedPattern);
        const juce::ScopedValueSetter<bool> intervalsLoading (intervalInput->loadingFromModel, true);
        pointPanelsAtBlock (*incoming);
    }

    intervalInput->setVisible (! isVoid);

    commentsBinding->showComment (incoming->userComment);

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

    if (focusedPattern->isLoading() || noPatternShown || block == nullptr || block->primaryEngine == nullptr)
        return;

    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();

    // A member of a madrigal has the processor rebuild the madrigal's routes from its own list.
    if (processor.findMadrigalOfBlock (processor.getFocusedBlock()) >= 0)
    {
        const auto madrigals = processor.madrigals;
        processor.setMadrigals (madrigals);
    }

    focusedPattern->storeFocusedBankLayer();
    updateInitState();
    processor.recompileBlockPattern (processor.getFocusedBlock(), keepPosition, makeFocusedBuildRequest(), nullptr, true);
}

void VeltoAudioProcessorEditor::applyPatternToProcessor (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    auto request = PatternBuildRequest();

    if (index == processor.getFocusedBlock() && ! focusedPattern->isLoading())
    {
        focusedPattern->storeFocusedBankLayer();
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
    loaderBinding->commitToProcessor();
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

    // A block the loader brought back (undo) returns to the processor, at the loader's place,
    // before it is shown: the panels then edit that very block and not the one now at its index.
    if (const auto& entries = xyLoader->getBlocks(); juce::isPositiveAndBelow (b, (int) entries.size()))
    {
        const auto id = entries[(size_t) b].id;
        const auto* shown = processor.getBlock (b);

        if ((shown == nullptr || shown->blockId != id) && (processor.removedBlocks().count (id) > 0 || processor.findBlockIndex (id) >= 0))
            commitXYLoaderToProcessor();
    }

    while (processor.getNumBlocks() <= b)
        processor.addBlock (21, 108);

    switchToPattern (b, wasHidden || ! panelsShowFocusedBlock());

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

bool VeltoAudioProcessorEditor::panelsShowFocusedBlock() const
{
    auto* block = getFocusedBlock();
    auto* model = stepEffects->getModel();
    return model == nullptr || (block != nullptr && model == &block->stepFx);
}

void VeltoAudioProcessorEditor::keepPanelsOnFocusedBlock()
{
    // A block list that changed under the panels (a block brought back, a list reordered)
    // may have taken the block they edited with it.
    if (noPatternShown || focusedPattern->isLoading() || panelsShowFocusedBlock() || getFocusedBlock() == nullptr)
        return;

    detachPanels();
    switchToPattern (processor.getFocusedBlock(), true);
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
