#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/Bindings/CommentsBinding.h"
#include "Editor/Bindings/LoaderBinding.h"
#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"

/*  The loader's commands on the focused pattern: showing the block it selects, adding
    and deleting blocks. Selecting and applying are the focused pattern's own. */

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
        focusedPattern->detachPanels();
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

    const auto wasHidden = focusedPattern->isShowingNone();
    focusedPattern->setShowingNone (false);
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

    focusedPattern->select (b, wasHidden || ! focusedPattern->panelsShowFocusedBlock());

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
                focusedPattern->refresh();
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
        const FocusedPattern::ScopedRefill refill (*focusedPattern, true);
        focusedPattern->pointPanelsAt (*processor.getBlock (0));
    }

    if (! processor.isValidBlockIndex (index))
        return;

    processor.resetBlockContent (index);

    if (auto* block = processor.getBlock (index))
        loadedPatternBlockIds.erase (block->blockId);

    processor.setBlockUserComment (index, {});
    processor.applySequenceSettingsToEngines (index);
    processor.rewireEngineCallbacks();
}





void VeltoAudioProcessorEditor::deletePattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    const auto id = processor.getBlock (index)->blockId;
    processor.stopBlockNotes (index);

    if (index == processor.getFocusedBlock())
        focusedPattern->flushPanels();

    if (processor.getNumBlocks() > 1)
    {
        // The removed block stays whole in the processor until a preset replaces it,
        // so the panels may point into it until the switch below re-points them.
        processor.removeBlock (index);
        loadedPatternBlockIds.erase (id);
        processor.setFocusedBlock (-1);
        focusedPattern->select (juce::jmin (juce::jmax (index - 1, 0), processor.getNumBlocks() - 1), false);

        for (int i = 0; i < processor.getNumBlocks(); ++i)
            processor.applySequenceSettingsToEngines (i);

        processor.rewireEngineCallbacks();
        return;
    }

    // The only block stays in the processor; the window shows no pattern. The loader
    // holds no block now, so the next one it draws replaces this one in the processor:
    // the panels let go of it until a block is shown again.
    processor.setFocusedBlock (0);
    focusedPattern->detachPanels();
    presetHeader->updateQuoteButton (false);
    pianoDisplay->clearLiveHighlights();
    heldInputNotes.clear();
    rebuildPianoRows();
    processor.setPatternName ({});
    processor.setPatternUuid ({});
    setShowingNoPattern (true);
}
