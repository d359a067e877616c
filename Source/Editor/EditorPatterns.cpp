#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/Bindings/CommentsBinding.h"
#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "State/PatchTree.h"
#include "State/StateIds.h"
#include "State/StateFileCommands.h"

/*  The pattern commands of the XY loader's block menu: copy a block to the
    editor's clipboard, paste it over another, reset one to "Init". */

void VeltoAudioProcessorEditor::copyPattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    focusedPattern->select (index, false);

    if (processor.getFocusedBlock() != index)
        return;

    auto& block = *processor.getBlock (index);
    block.intervalInput = intervalInput->buildIntervalInputState();
    block.intervalInput.midiVelocityEnabled = block.seqSettings.midiVelocityEnabled;
    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();
    storeCommentOfSelectedPattern();

    if (! block.stepFxBankSequenceLayersInitialised)
        block.initialiseSequenceLayers();

    focusedPattern->setCurrentBank (block.stepFx.cueBank);
    block.sequenceLayers[(size_t) focusedPattern->getCurrentBank()] = block.seqSettings;

    copiedPattern.intervalInput = block.intervalInput;
    copiedPattern.stepFx = block.stepFx;
    copiedPattern.sequenceSettings = block.seqSettings;
    copiedPattern.sequenceLayers = block.sequenceLayers;
    copiedPattern.bank = focusedPattern->getCurrentBank();
    copiedPattern.name = processor.getPatternName().isNotEmpty() ? processor.getPatternName() : "Pattern " + juce::String (index + 1);
    copiedPattern.comment = processor.getBlockUserComment (index);
    copiedPattern.hasCopiedPattern = true;
}

void VeltoAudioProcessorEditor::pastePattern (int index)
{
    if (! copiedPattern.hasCopiedPattern)
    {
        showMessageBox (juce::MessageBoxIconType::InfoIcon, "Paste Pattern",
                        "Copy a pattern first, then right-click another pattern and choose Paste Pattern.");
        return;
    }

    if (! processor.isValidBlockIndex (index))
        return;

    processor.stopBlockNotes (index);
    focusedPattern->select (index, false);

    if (processor.getFocusedBlock() != index)
        return;

    auto& block = *processor.getBlock (index);

    {
        const FocusedPattern::ScopedRefill refill (*focusedPattern, true);

        block.intervalInput = copiedPattern.intervalInput;
        block.stepFx = copiedPattern.stepFx;
        block.seqSettings = copiedPattern.sequenceSettings;
        processor.setBlockUserComment (index, copiedPattern.comment);
        block.sequenceLayers = copiedPattern.sequenceLayers;
        block.stepFxBankSequenceLayersInitialised = true;

        focusedPattern->setCurrentBank (copiedPattern.bank);
        block.seqSettings.assignKeepingPermanentFields (block.sequenceLayers[(size_t) focusedPattern->getCurrentBank()]);
        focusedPattern->pointPanelsAt (block);

        commentsBinding->showComment (copiedPattern.comment);
    }

    processor.setBlockPatchIdentity (index, "Copy of " + copiedPattern.name, {});
    xyLoader->clearSelectedPatchFile();
    xyLoader->setSelectedBlockName (processor.getPatternName(), false);
    stepEffects->setPatternTitle (processor.getPatternName(), xyLoader->getSelectedRangeText());
    loadedPatternBlockIds.erase (block.blockId);

    focusedPattern->refresh();
    processor.applySequenceSettingsToEngines (index);
    focusedPattern->apply (false);
}

void VeltoAudioProcessorEditor::confirmResetPattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    // The answer finds the block by its id: while the box is open, blocks may be
    // deleted or others before it, and the index then names another block or none.
    const auto id = processor.getBlock (index)->blockId;

    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Reset Pattern",
                                        "Reset this pattern to Init? This cannot be undone.", "Reset", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create (
                                            [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), id] (int result) {
        if (result == 0 || safeThis == nullptr)
            return;

        const auto now = safeThis->indexOfBlockId (id);

        if (now < 0)
            return;

        safeThis->focusedPattern->select (now, false);
        safeThis->resetPatternToInit();
                                        }));
}

int VeltoAudioProcessorEditor::indexOfBlockId (juce::int64 id) const
{
    for (int i = 0; i < processor.getNumBlocks(); ++i)
        if (processor.getBlock (i)->blockId == id)
            return i;

    return -1;
}

void VeltoAudioProcessorEditor::resetPatternToInit()
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    const auto i = processor.getFocusedBlock();
    processor.stopBlockNotes (i);

    {
        const FocusedPattern::ScopedRefill refill (*focusedPattern, false);
        processor.resetBlockContent (i);
        const FocusedPattern::ScopedLoading loading (*focusedPattern);

        focusedPattern->pointPanelsAt (*block);
        focusedPattern->setCurrentBank (block->stepFx.cueBank);
        processor.setBlockUserComment (i, {});

        commentsBinding->showComment ({});

        intervalInput->loadFromModel();
        stepEffects->reloadFromModel (true);
        sequenceControls->resetSettingsToDefaults();
        block->initialiseSequenceLayers();
        sequenceControls->notifySettingsChanged();
        intervalInput->commitToModel();
    }

    focusedPattern->apply (false);
    xyLoader->setSelectedPatchFile ({}, false);
    xyLoader->setSelectedBlockName ("Init", false);
    loadedPatternBlockIds.erase (block->blockId);
    processor.setBlockPatchIdentity (i, "Init", {});
    stepEffects->setPatternTitle ("Init", xyLoader->getSelectedRangeText());
}

//==============================================================================
// Pattern files.

void VeltoAudioProcessorEditor::showLoadPatternChooser()
{
    activeFileChooser = std::make_unique<juce::FileChooser> ("Load Pattern", getPatternsFolder(), "*.vlt", false, false);
    activeFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this)] (const juce::FileChooser& chooser) {
        if (safeThis != nullptr)
            safeThis->loadPatternFile (chooser.getResult());
    });
}

void VeltoAudioProcessorEditor::loadPatternFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return;

    juce::ValueTree patch;
    const auto result = loadPatternFromFolder (file, getPatternsFolder(), patch);

    if (! isInsideFolder (file, getPatternsFolder()))
    {
        showMessageBox (juce::MessageBoxIconType::WarningIcon, "Load Failed",
                        "Pattern files must be loaded from the configured Patterns folder.");
        return;
    }

    if (! processor.isValidBlockIndex (processor.getFocusedBlock()))
    {
        stepEffects->getPatternTitle().revertPatternChoice();
        return;
    }

    if (result.succeeded && loadPatchIntoPattern (patch, file, processor.getFocusedBlock()))
        return;

    // A pattern chosen in the browser that cannot be loaded leaves it naming the one still shown.
    stepEffects->getPatternTitle().revertPatternChoice();
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "Load Failed",
                    result.succeeded || result.message.isEmpty()
                        ? juce::String ("The selected file does not appear to be a valid Velto pattern (.vlt).")
                        : result.message);
}

bool VeltoAudioProcessorEditor::loadPatchIntoPattern (const juce::ValueTree& patch, const juce::File& file, int index)
{
    if (! processor.isValidBlockIndex (index))
        return false;

    IntervalInputState input;
    StepFxPattern stepFx;
    SequenceSettings settings;
    std::array<SequenceSettings, 4> layers {};
    bool layersRead = false;
    juce::String name, uuid, comment;

    if (! readPatchTree (patch, input, stepFx, settings, &name, &uuid, &comment, layers.data(), &layersRead))
        return false;

    const auto fileName = file.getFileNameWithoutExtension();
    const auto isAutomaticName = [&patch] (const juce::String& n) {
        const auto rest = n.fromFirstOccurrenceOf ("New Pattern ", false, false);
        return n.startsWith ("New Pattern ") && rest.isNotEmpty() && rest.containsOnly ("0123456789")
            && (int) patch.getProperty ("version", 0) < 4;
    };

    if (file != juce::File() && fileName.isNotEmpty() && (name.isEmpty() || name == "Init" || isAutomaticName (name)))
        name = fileName;

    if (! layersRead)
        for (auto& layer : layers)
            layer = settings;

    settings.assignKeepingPermanentFields (layers[(size_t) juce::jlimit (0, 3, stepFx.cueBank)]);
    processor.stopBlockNotes (index);

    auto& block = *processor.getBlock (index);

    {
        const FocusedPattern::ScopedRefill refill (*focusedPattern, true);

        block.intervalInput = input;
        block.stepFx = stepFx;
        block.seqSettings = settings;
        block.sequenceLayers = layers;
        block.stepFxBankSequenceLayersInitialised = true;
        block.runtimeState.reset();

        focusedPattern->setCurrentBank (stepFx.cueBank);
        processor.setBlockPatchIdentity (index, name, uuid);

        if (index == processor.getFocusedBlock())
        {
            focusedPattern->pointPanelsAt (block);
            processor.setBlockUserComment (index, comment);
            commentsBinding->showComment (comment);
        }
        else
        {
            processor.setBlockUserComment (index, comment);
        }

        xyLoader->setSelectedBlockName (name, false);
        xyLoader->setSelectedPatchFile (file, false);
        stepEffects->getPatternTitle().setPatternFolder();
        stepEffects->getPatternTitle().selectPatternFile (file);
        stepEffects->setPatternTitle (name, xyLoader->getSelectedRangeText());
        loadedPatternBlockIds.insert (block.blockId);
    }

    focusedPattern->refresh();
    return true;
}

void VeltoAudioProcessorEditor::savePatternFile()
{
    // While no pattern shows, the block the processor keeps is nobody's to save, and
    // the comments box holds nothing of it.
    if (focusedPattern->isShowingNone())
        return;

    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();
    storeCommentOfSelectedPattern();

    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    block->intervalInput = intervalInput->buildIntervalInputState();
    block->intervalInput.midiVelocityEnabled = block->seqSettings.midiVelocityEnabled;
    focusedPattern->storeSequenceSettingsToCurrentBank();

    if (processor.getPatternUuid().isEmpty())
    {
        processor.setPatternUuid (juce::Uuid().toString());
        processor.setBlockPatchIdentity (processor.getFocusedBlock(), processor.getPatternName(), processor.getPatternUuid());
    }

    // The chooser's answer writes the pattern as it was when it opened, into the block it came from.
    const auto patch = writePatchTree (processor.getPatternName(), processor.getPatternUuid(), block->intervalInput, block->stepFx,
                                       block->seqSettings, block->userComment, block->sequenceLayers.data(),
                                       block->stepFxBankSequenceLayersInitialised);
    const auto id = block->blockId;

    const auto fileName = (processor.getPatternName().isNotEmpty() ? processor.getPatternName() : juce::String ("Untitled")) + ".vlt";
    activeFileChooser = std::make_unique<juce::FileChooser> ("Save Pattern", getPatternsFolder().getChildFile (fileName), "*.vlt", false, false);
    activeFileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::warnAboutOverwriting,
                                    [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), patch, id] (const juce::FileChooser& chooser) {
        const auto file = chooser.getResult();

        if (safeThis != nullptr && file != juce::File())
            safeThis->writePatternTree (patch, id, file);
    });
}

void VeltoAudioProcessorEditor::writePatternToFile (const juce::File& file)
{
    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    writePatternTree (writePatchTree (processor.getPatternName(), processor.getPatternUuid(), block->intervalInput, block->stepFx,
                                      block->seqSettings, block->userComment, block->sequenceLayers.data(),
                                      block->stepFxBankSequenceLayersInitialised),
                      block->blockId, file);
}

void VeltoAudioProcessorEditor::writePatternTree (juce::ValueTree patch, juce::int64 blockId, const juce::File& file)
{
    const auto folder = getPatternsFolder();
    const auto checked = checkSaveTarget (file, folder, "vlt", "pattern");

    if (checked.title.isNotEmpty())
    {
        showMessageBox (juce::MessageBoxIconType::WarningIcon, checked.title, checked.message);
        return;
    }

    // The chooser asked before replacing the file it named; the name with its extension
    // added may name another one.
    if (checked.file != redirectIntoFolder (file, folder) && checked.file.existsAsFile())
    {
        askToReplace ("Save Pattern", "A pattern named \"" + checked.file.getFileNameWithoutExtension() + "\" already exists. Replace it?",
                      [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), patch, blockId, target = checked.file] {
            if (safeThis != nullptr)
                safeThis->writePatternTree (patch, blockId, target);
        });
        return;
    }

    const auto target = checked.file;
    const auto name = target.getFileNameWithoutExtension();
    const auto uuid = patch.getProperty (PatchIds::uuid).toString();

    patch.setProperty (PatchIds::name, name, nullptr);
    const auto result = savePatternToFolder (patch, target, folder);

    if (! result.succeeded)
    {
        showMessageBox (juce::MessageBoxIconType::WarningIcon, result.title, result.message);
        return;
    }

    const auto written = result.file;
    const auto index = indexOfBlockId (blockId);

    if (index < 0)
        return;

    processor.setBlockPatchIdentity (index, name, uuid);

    if (index != processor.getFocusedBlock())
        return;

    xyLoader->setSelectedBlockName (processor.getPatternName(), false);
    stepEffects->getPatternTitle().setPatternFolder();
    stepEffects->getPatternTitle().selectPatternFile (written);
    stepEffects->setPatternTitle (processor.getPatternName(), xyLoader->getSelectedRangeText());
    xyLoader->setSelectedPatchFile (written, false);
}
