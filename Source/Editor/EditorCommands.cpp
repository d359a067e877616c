/*
 * Saves, loads and initialises presets by carrying a PresetSnapshot between the processor and a
 * file. Saving goes from an optional name prompt to a file chooser, then to savePresetToFile,
 * which checks the target, and to writePresetFile, which gathers the state and writes it. Loading
 * reads a file into a fresh snapshot and applies it only on success. The dialogs answer later, so
 * their callbacks hold SafePointers, and the chooser is kept in a member to stay alive until then.
 */
#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/BlockCommands.h"
#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "State/StateFileCommands.h"
#include "State/StateStreams.h"

/*  The preset commands of the header and of the standalone program's "File" menu. */

//==============================================================================
bool VeltoAudioProcessorEditor::savePresetToFile (const juce::File& file)
{
    // A cancelled chooser returns an empty File, which ends the save without a message.
    if (file == juce::File())
        return false;

    const auto folder = getPresetsFolder();
    // The check reports a problem through a non-empty title; otherwise its file is the one to
    // write.
    const auto target = checkSaveTarget (file, folder, "vltp", "preset");

    if (target.title.isNotEmpty())
    {
        showMessageBox (juce::MessageBoxIconType::WarningIcon, target.title, target.message);
        return false;
    }

    // The chooser asked before replacing the file it named; the name with its extension
    // added may name another one.
    if (target.file != redirectIntoFolder (file, folder) && target.file.existsAsFile())
    {
        // Choosing "Lead" can lead to Lead.vltp, a file the chooser did not ask about.
        askToReplace ("Save Preset", "A preset named \"" + target.file.getFileNameWithoutExtension() + "\" already exists. Replace it?",
                      [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), written = target.file] {
            if (safeThis != nullptr)
                safeThis->writePresetFile (written);
        });
        // False means only that nothing has been written yet. If the user agrees, the callback
        // calls writePresetFile itself.
        return false;
    }

    return writePresetFile (target.file);
}

// Writes without asking about an existing file, so callers must have settled that first.
bool VeltoAudioProcessorEditor::writePresetFile (const juce::File& target)
{
    const auto folder = getPresetsFolder();
    processor.setPresetName (target.getFileNameWithoutExtension());

    // The processor's tempo follows the knob whenever it is turned; a preset's tempo
    // that the knob cannot reach is kept as it was loaded.
    if (! focusedPattern->isShowingNone())
        focusedPattern->apply (true);

    // The snapshot is taken from the processor, so panel edits and then the loader's blocks have
    // to reach it beforehand or the file would miss them.
    blockCommands->commitToProcessor();

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    const auto result = savePresetToFolder (*snapshot, target, folder);

    if (result.succeeded)
    {
        // The folder list is renewed before the file is selected in it, since a newly saved preset
        // is not listed until then.
        presetHeader->updatePresetFolder();
        presetHeader->selectPresetFile (result.file);
        presetHeader->setCurrentPresetName (processor.getPresetName());
        xyLoader->setAllBlocksKept (true);
    }
    else if (result.title.isNotEmpty())
    {
        // A failure that comes without a title is passed to the caller through the return value
        // alone.
        showMessageBox (juce::MessageBoxIconType::WarningIcon, result.title, result.message);
    }

    return result.succeeded;
}

void VeltoAudioProcessorEditor::showSavePresetDialog()
{
    // Pending edits go in before the preset's name is read and the save begins.
    if (processor.onCommitPendingEdits)
        processor.onCommitPendingEdits();

    // The uuid is made once, on the first save, so saving again keeps the preset's identity.
    if (processor.getPresetUuid().isEmpty())
        processor.setPresetUuid (juce::Uuid().toString());

    const auto name = processor.getPresetName();

    // A preset with a name of its own goes straight to the chooser. An empty name or "Init" asks
    // for one first.
    if (name.isNotEmpty() && name != "Init")
    {
        showSavePresetChooser();
        return;
    }

    // Not deleted here: the final true passed to enterModalState makes the window delete itself
    // when it is dismissed.
    auto* prompt = new juce::AlertWindow ("Save Preset", "Enter a name for this preset:", juce::MessageBoxIconType::NoIcon);
    prompt->addTextEditor ("name", name.isEmpty() ? juce::String ("My Preset") : name, "Preset name:");
    prompt->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    prompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    prompt->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this), safePrompt = juce::Component::SafePointer<juce::AlertWindow> (prompt)] (int result) {
                                 if (safeThis == nullptr || safePrompt == nullptr || result != 1)
                                     return;

                                 const auto entered = safePrompt->getTextEditorContents ("name").trim();

                                 if (entered.isEmpty())
                                     return;

                                 if (const auto problem = fileNameProblem (entered, "vltp"); problem.isNotEmpty())
                                 {
                                     safeThis->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Save Failed", problem);
                                     return;
                                 }

                                 // Set before the chooser opens, because the suggested file name
                                 // is built from the processor's preset name.
                                 safeThis->processor.setPresetName (entered);
                                 safeThis->showSavePresetChooser();
                             }),
                             true);
}

void VeltoAudioProcessorEditor::showSavePresetChooser()
{
    const auto fileName = (processor.getPresetName().isNotEmpty() ? processor.getPresetName() : juce::String ("Untitled")) + ".vltp";
    activeFileChooser = std::make_unique<juce::FileChooser> ("Save Preset", getPresetsFolder().getChildFile (fileName),
                                                             "*.vltp", false, false);
    // The overwrite warning covers only the exact name chosen; savePresetToFile asks again if the
    // final target differs.
    activeFileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::warnAboutOverwriting,
                                    [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this)] (const juce::FileChooser& chooser) {
        if (safeThis != nullptr)
            safeThis->savePresetToFile (chooser.getResult());
    });
}

void VeltoAudioProcessorEditor::showLoadPresetChooser()
{
    activeFileChooser = std::make_unique<juce::FileChooser> ("Load Preset", getPresetsFolder(), "*.vltp", false, false);
    activeFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this)] (const juce::FileChooser& chooser) {
        if (safeThis != nullptr)
            safeThis->loadPresetFromChooser (chooser.getResult());
    });
}

void VeltoAudioProcessorEditor::loadPresetFromChooser (const juce::File& file)
{
    if (file == juce::File())
        return;

    // The file is read into a separate snapshot, so a failed load leaves the current preset as it
    // was.
    auto snapshot = makePresetSnapshot();
    applyLoadedPreset (loadPresetFromFolder (file, getPresetsFolder(), *snapshot), *snapshot);
}

bool VeltoAudioProcessorEditor::applyLoadedPreset (const FileCommandResult& result, PresetSnapshot& snapshot)
{
    if (result.succeeded)
    {
        applyPresetSnapshot (snapshot);
        xyLoader->setAllBlocksKept (true);
    }

    // Tested apart from success, so a preset that loads with something to report is applied and
    // the message still appears.
    if (result.title.isNotEmpty())
        showMessageBox (juce::MessageBoxIconType::WarningIcon, result.title, result.message);

    return result.succeeded;
}

void VeltoAudioProcessorEditor::menuInitialisePreset()
{
    // The same question as the header's button; its answer calls initialisePreset.
    presetHeader->showInitialiseDialog();
}

void VeltoAudioProcessorEditor::initialisePreset()
{
    processor.resetNoteState();

    // The rest of the function dereferences block 0, so one is made if the list is empty.
    if (processor.getNumBlocks() == 0)
        processor.addBlock (21, 108);

    processor.setFocusedBlock (0);

    {
        const FocusedPattern::ScopedRefill refill (*focusedPattern, true);
        auto& first = *processor.getBlock (0);

        // The panels leave the blocks about to go before they are taken out.
        focusedPattern->pointPanelsAt (first);

        // Removing from the end keeps block 0 at its index throughout, and the panels already
        // point at it.
        while (processor.getNumBlocks() > 1)
            processor.removeBlock (processor.getNumBlocks() - 1);

        processor.setBlockNoteRange (0, 21, 108);
        processor.resetBlockContent (0);
        sequenceControls->resetSettingsToDefaults();
        // Done once the content and settings are back at their defaults, so the layers do not
        // start from the old pattern.
        first.initialiseSequenceLayers();
    }

    const auto& first = *processor.getBlock (0);
    auto snapshot = makePresetSnapshot();
    snapshot->name = "Init";
    // With the uuid empty, the next save through the dialog gives the preset a new one.
    snapshot->uuid = {};
    snapshot->tempo = 120.0;
    snapshot->focusedBlock = 0;

    PatternBlockState state;
    // The remaining block keeps its id, so the snapshot describes that same block and not a new
    // one.
    state.blockId = first.blockId;
    state.intervalInput = first.intervalInput;
    state.stepFx = first.stepFx;
    state.seqSettings = first.seqSettings;
    state.sequenceLayers = first.sequenceLayers;
    state.stepFxBankSequenceLayersInitialised = first.stepFxBankSequenceLayersInitialised;
    state.patternType = patternTypeOrdinary;
    state.noteMin = 21;
    state.noteMax = 108;
    state.laneIndex = 0;
    state.active = true;
    state.blockName = "Init";
    state.patchName = "Init";
    state.internalMidiSourceBlock = -1;
    state.internalMidiClockMultiplier = 1;
    snapshot->blocks.push_back (std::move (state));

    // The bank and the hidden flag are reset before the snapshot is applied, so block 0 is shown
    // with its first bank even if no pattern was visible before.
    focusedPattern->setCurrentBank (0);
    focusedPattern->setShowingNone (false);
    applyPresetSnapshot (*snapshot);

    // Comes last because it resets the focused block and its panels, and applying the snapshot may
    // have changed which block that is.
    if (! focusedPattern->isShowingNone() && getFocusedBlock() != nullptr)
        blockCommands->resetPatternToInit();
}
