#include "VeltoAudioProcessorEditor.h"

#include "EditorPanels.h"
#include "../Processor/VeltoAudioProcessor.h"
#include "../State/FileLocations.h"
#include "../State/StateFileCommands.h"
#include "../State/StateStreams.h"

/*  The preset commands of the header and of the standalone program's "File" menu. */

namespace
{
    void showWarningBox (const juce::String& title, const juce::String& message)
    {
        if (title.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    }
}

bool VeltoAudioProcessorEditor::savePresetToFile (const juce::File& file)
{
    const auto folder = getPresetsFolder();
    const auto chosen = redirectIntoFolder (file, folder);

    processor.presetName = chosen.getFileNameWithoutExtension();

    if (! noPatternShown)
        applySelectedPatternToProcessor (true);

    commitXYLoaderToProcessor();

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    const auto result = savePresetToFolder (*snapshot, chosen, folder);

    if (result.succeeded)
    {
        presetHeader->updatePresetFolder();
        presetHeader->setCurrentPresetName (processor.presetName);
    }
    else
    {
        showWarningBox (result.title, result.message);
    }

    return result.succeeded;
}

void VeltoAudioProcessorEditor::showSavePresetDialog()
{
    if (processor.onCommitPendingEdits)
        processor.onCommitPendingEdits();

    if (processor.presetUuid.isEmpty())
        processor.presetUuid = juce::Uuid().toString();

    const auto openChooser = [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this)]
    {
        if (safeThis == nullptr)
            return;

        auto& editor = *safeThis;
        const auto folder = getPresetsFolder();
        const auto fileName = (editor.processor.presetName.isNotEmpty() ? editor.processor.presetName : juce::String ("Untitled"))
                              + ".vltp";
        editor.activeFileChooser = std::make_unique<juce::FileChooser> ("Save Preset", folder.getChildFile (fileName),
                                                                        "*.vltp", false, false);
        editor.activeFileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                                   | juce::FileBrowserComponent::warnAboutOverwriting,
                                               [safeThis] (const juce::FileChooser& chooser)
                                               {
                                                   const auto file = chooser.getResult();

                                                   if (safeThis == nullptr || file == juce::File())
                                                       return;

                                                   safeThis->savePresetToFile (file);
                                               });
    };

    const auto name = processor.presetName;

    if (name.isNotEmpty() && name != "Init")
    {
        openChooser();
        return;
    }

    auto* prompt = new juce::AlertWindow ("Save Preset", "Enter a name for this preset:", juce::MessageBoxIconType::NoIcon);
    prompt->addTextEditor ("name", name.isEmpty() ? juce::String ("My Preset") : name, "Preset name:");
    prompt->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    prompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    prompt->enterModalState (true, juce::ModalCallbackFunction::create (
        [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this),
         safePrompt = juce::Component::SafePointer<juce::AlertWindow> (prompt), openChooser] (int result)
        {
            if (safeThis == nullptr || safePrompt == nullptr || result != 1)
                return;

            const auto entered = safePrompt->getTextEditorContents ("name").trim();

            if (entered.isEmpty())
                return;

            safeThis->processor.presetName = entered;
            openChooser();
        }), true);
}

void VeltoAudioProcessorEditor::showLoadPresetChooser()
{
    activeFileChooser = std::make_unique<juce::FileChooser> ("Load Preset", getPresetsFolder(), "*.vltp", false, false);
    activeFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [safeThis = juce::Component::SafePointer<VeltoAudioProcessorEditor> (this)] (const juce::FileChooser& chooser)
                                    {
                                        const auto file = chooser.getResult();

                                        if (safeThis == nullptr || file == juce::File())
                                            return;

                                        auto snapshot = makePresetSnapshot();
                                        const auto result = loadPresetFromFolder (file, getPresetsFolder(), *snapshot);

                                        if (result.succeeded)
                                            safeThis->applyPresetSnapshot (*snapshot);
                                        else
                                            showWarningBox (result.title, result.message);
                                    });
}

void VeltoAudioProcessorEditor::menuInitialisePreset()
{
    // The same question as the header's button; its answer calls initialisePreset.
    presetHeader->showInitialiseDialog();
}

void VeltoAudioProcessorEditor::initialisePreset()
{
    processor.resetNoteState();

    if (processor.getNumBlocks() == 0)
        processor.addBlock (21, 108);

    processor.focusedBlock = 0;

    while (processor.getNumBlocks() > 1)
        processor.removeBlock (processor.getNumBlocks() - 1);

    processor.setBlockNoteRange (0, 21, 108);
    processor.resetBlockContent (0);

    auto* first = processor.getBlock (0);
    auto snapshot = makePresetSnapshot();
    snapshot->name = "Init";
    snapshot->uuid = {};
    snapshot->tempo = 120.0;
    snapshot->focusedBlock = 0;

    PatternBlockState state;
    state.blockId = first->blockId;
    state.intervalInput = first->intervalInput;
    state.stepFx = first->stepFx;
    state.seqSettings = SequenceSettings();
    state.initialiseSequenceLayers();
    state.patternType = patternTypeOrdinary;
    state.noteMin = 21;
    state.noteMax = 108;
    state.blockName = "Init";
    state.patchName = "Init";
    snapshot->blocks.push_back (std::move (state));

    loadedPatternBlockIds.clear();
    currentBank = 0;
    noPatternShown = false;
    applyPresetSnapshot (*snapshot);

    if (! noPatternShown && getFocusedBlock() != nullptr)
        resetPatternToInit();
}
