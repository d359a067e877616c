/*
 * Moves patterns between files in the patterns folder and the focused block. A load passes from
 * the chooser to loadPatternFile, which checks the file and the focus before the block commands
 * take the tree. A save first brings the panels' state into the block, then freezes it as a value
 * tree together with the block's id, and only then opens the chooser. writePatternTree does the
 * writing and updates the block's identity and the displays afterwards, finding the block by id
 * because the focus may have moved.
 */
#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/BlockCommands.h"
#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "State/PatchTree.h"
#include "State/StateIds.h"
#include "State/StateFileCommands.h"

/*  The step effects panel's pattern-file commands: load a pattern through the chooser or
    the browser, save the focused one. Reading a file into a block is the block commands'. */

void VeltoAudioProcessorEditor::showLoadPatternChooser()
{
    // The chooser is a member because launchAsync returns at once: a local one would be destroyed,
    // and its dialog with it, before the user answered.
    activeFileChooser = std::make_unique<juce::FileChooser> ("Load Pattern", getPatternsFolder(), "*.vlt", false, false);
    activeFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this)] (const juce::FileChooser& chooser) {
        // The editor may be closed while the dialog is open; the SafePointer is then null and the
        // answer is dropped.
        if (safeThis != nullptr)
            safeThis->loadPatternFile (chooser.getResult());
    });
}

void VeltoAudioProcessorEditor::loadPatternFile (const juce::File& file)
{
    // A cancelled chooser answers with an empty File, so cancelling ends here without a message.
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

    if (result.succeeded && blockCommands->loadPatchIntoPattern (patch, file, processor.getFocusedBlock()))
        return;

    // A pattern chosen in the browser that cannot be loaded leaves it naming the one still shown.
    stepEffects->getPatternTitle().revertPatternChoice();
    // A file that was read but that the block refused has no error text of its own, so it gets the
    // general message, as does a failure without one.
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "Load Failed",
                    result.succeeded || result.message.isEmpty()
                        ? juce::String ("The selected file does not appear to be a valid Velto pattern (.vlt).")
                        : result.message);
}

void VeltoAudioProcessorEditor::savePatternFile()
{
    // While no pattern shows, the block the processor keeps is nobody's to save, and
    // the comments box holds nothing of it.
    if (focusedPattern->isShowingNone())
        return;

    // The panels write their state into the block before the tree is built below; without this the
    // file would miss edits still held by the panels.
    stepEffects->refreshSteps();
    sequenceControls->refreshFromSettings();
    storeCommentOfSelectedPattern();

    auto* block = getFocusedBlock();

    if (block == nullptr)
        return;

    block->intervalInput = intervalInput->buildIntervalInputState();
    // The line above replaces the whole interval record, so the velocity flag is set again from
    // the sequence settings.
    block->intervalInput.midiVelocityEnabled = block->seqSettings.midiVelocityEnabled;
    focusedPattern->storeSequenceSettingsToCurrentBank();

    // A uuid is made only when there is none, so saving the same pattern again keeps its identity.
    // It is set before writePatchTree so that the file carries it.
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

// Writes the block's records as they stand: unlike savePatternFile it neither collects the panels'
// state first nor opens a chooser.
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
        // The answer comes back through this method with the completed name, so the target is
        // checked again before anything is written. The dialog is asynchronous, hence the return
        // below.
        askToReplace ("Save Pattern", "A pattern named \"" + checked.file.getFileNameWithoutExtension() + "\" already exists. Replace it?",
                      [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), patch, blockId, target = checked.file] {
            if (safeThis != nullptr)
                safeThis->writePatternTree (patch, blockId, target);
        });
        return;
    }

    const auto target = checked.file;
    const auto name = target.getFileNameWithoutExtension();
    // The uuid comes from the tree, not from the processor, whose current pattern may be another
    // one by the time the chooser answers.
    const auto uuid = patch.getProperty (PatchIds::uuid).toString();

    // The pattern takes the name of its file: one called Lead that is saved as Bass.vlt is stored
    // as Bass.
    patch.setProperty (PatchIds::name, name, nullptr);
    const auto result = savePatternToFolder (patch, target, folder);

    if (! result.succeeded)
    {
        showMessageBox (juce::MessageBoxIconType::WarningIcon, result.title, result.message);
        return;
    }

    const auto written = result.file;
    const auto index = blockCommands->indexOfBlockId (blockId);

    // The block was removed while the dialog was open: the file stays written, and there is no
    // identity left to update.
    if (index < 0)
        return;

    processor.setBlockPatchIdentity (index, name, uuid);

    // The panels show the focused block only, so a block that lost the focus meanwhile changes its
    // identity without touching them.
    if (index != processor.getFocusedBlock())
        return;

    xyLoader->setSelectedBlockName (processor.getPatternName(), false);
    stepEffects->getPatternTitle().setPatternFolder();
    stepEffects->getPatternTitle().selectPatternFile (written);
    stepEffects->setPatternTitle (processor.getPatternName(), xyLoader->getSelectedRangeText());
    xyLoader->setSelectedPatchFile (written, false);
}
