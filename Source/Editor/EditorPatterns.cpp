#include "VeltoAudioProcessorEditor.h"

#include "EditorPanels.h"
#include "../Processor/VeltoAudioProcessor.h"

/*  The pattern commands of the XY loader's block menu: copy a block to the
    editor's clipboard, paste it over another, reset one to "Init". */

void VeltoAudioProcessorEditor::copyPattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    switchToPattern (index, false);

    if (processor.focusedBlock != index)
        return;

    auto& block = *processor.getBlock (index);
    block.intervalInput = intervalInput->buildIntervalInputState();
    block.intervalInput.midiVelocityEnabled = block.seqSettings.midiVelocityEnabled;
    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();
    storeCommentOfSelectedPattern();

    if (! block.stepFxBankSequenceLayersInitialised)
        block.initialiseSequenceLayers();

    currentBank = juce::jlimit (0, 3, block.stepFx.cueBank);
    block.sequenceLayers[(size_t) currentBank] = block.seqSettings;

    copiedPattern.intervalInput = block.intervalInput;
    copiedPattern.stepFx = block.stepFx;
    copiedPattern.sequenceSettings = block.seqSettings;
    copiedPattern.sequenceLayers = block.sequenceLayers;
    copiedPattern.bank = currentBank;
    copiedPattern.name = processor.patternName.isNotEmpty() ? processor.patternName : "Pattern " + juce::String (index + 1);
    copiedPattern.comment = processor.getBlockUserComment (index);
    copiedPattern.hasCopiedPattern = true;
}

void VeltoAudioProcessorEditor::pastePattern (int index)
{
    if (! copiedPattern.hasCopiedPattern)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Paste Pattern",
                                                "Copy a pattern first, then right-click another pattern and choose Paste Pattern.");
        return;
    }

    if (! processor.isValidBlockIndex (index))
        return;

    processor.stopBlockNotes (index);
    switchToPattern (index, false);

    if (processor.focusedBlock != index)
        return;

    auto& block = *processor.getBlock (index);

    {
        const juce::ScopedValueSetter<bool> loading (loadingPattern, true);
        const juce::ScopedValueSetter<bool> intervalsLoading (intervalInput->loadingFromModel, true);

        block.intervalInput = copiedPattern.intervalInput;
        block.stepFx = copiedPattern.stepFx;
        block.seqSettings = copiedPattern.sequenceSettings;
        processor.setBlockUserComment (index, copiedPattern.comment);
        block.sequenceLayers = copiedPattern.sequenceLayers;
        block.stepFxBankSequenceLayersInitialised = true;

        currentBank = juce::jlimit (0, 3, copiedPattern.bank);
        block.seqSettings.assignKeepingPermanentFields (block.sequenceLayers[(size_t) currentBank]);
        pointPanelsAtBlock (block);

        auto commentChanged = std::move (userComments->onTextChanged);
        userComments->setText (copiedPattern.comment);
        userComments->onTextChanged = std::move (commentChanged);
    }

    processor.setBlockPatchIdentity (index, "Copy of " + copiedPattern.name, {});
    xyLoader->clearSelectedPatchFile();
    xyLoader->setSelectedBlockName (processor.patternName, false);
    loadedPatternBlockIds.erase (block.blockId);

    refreshFromCurrentPattern();
    applySequenceSettings (index);
    applySelectedPatternToProcessor (false);
}

void VeltoAudioProcessorEditor::confirmResetPattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Reset Pattern",
                                        "Reset this pattern to Init? This cannot be undone.", "Reset", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create (
                                            [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), index] (int result)
                                            {
                                                // The block may have gone while the box was open.
                                                if (result == 0 || safeThis == nullptr || ! safeThis->processor.isValidBlockIndex (index))
                                                    return;

                                                safeThis->switchToPattern (index, false);
                                                safeThis->resetPatternToInit();
                                            }));
}

void VeltoAudioProcessorEditor::resetPatternToInit()
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    const auto i = processor.focusedBlock;
    processor.stopBlockNotes (i);

    {
        const juce::ScopedValueSetter<bool> intervalsLoading (intervalInput->loadingFromModel, true);
        processor.resetBlockContent (i);
        const juce::ScopedValueSetter<bool> loading (loadingPattern, true);

        pointPanelsAtBlock (*block);
        currentBank = juce::jlimit (0, 3, block->stepFx.cueBank);
        processor.setBlockUserComment (i, {});

        auto commentChanged = std::move (userComments->onTextChanged);
        userComments->setText ({});
        userComments->onTextChanged = std::move (commentChanged);

        intervalInput->loadFromModel();
        stepEffects->reloadFromModel (true);
        sequenceControls->resetSettingsToDefaults();
        block->initialiseSequenceLayers();
        sequenceControls->notifySettingsChanged();
        intervalInput->commitToModel();
    }

    applySelectedPatternToProcessor (false);
    xyLoader->setSelectedPatchFile ({}, false);
    xyLoader->setSelectedBlockName ("Init", false);
    loadedPatternBlockIds.erase (block->blockId);
    processor.setBlockPatchIdentity (i, "Init", {});
    stepEffects->setPatternTitle ("Init", {});
}
