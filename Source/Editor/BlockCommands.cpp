/*
 * Applies the loader's block operations to the processor's block list and keeps the editor panels
 * pointed at the focused block. A block is taken to have the same index in the loader and in the
 * processor, and commitToProcessor brings the two lists back in step. Pasting, resetting and
 * loading a pattern stop the block's notes first, then write the new content and re-point the
 * panels inside a ScopedRefill. The set of loaded ids decides whether selecting a block reads its
 * pattern file: loading a pattern or a preset adds ids, while deleting, resetting, pasting over or
 * newly adding a block takes its id out.
 */
#include "Editor/BlockCommands.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Editor/Bindings/CommentsBinding.h"
#include "Model/PresetSnapshot.h"
#include "Panels/Intervals/IntervalInputComponent.h"
#include "Panels/Loader/XYLoader.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/PatchTree.h"
#include "State/StateStreams.h"

using Binding::call;

BlockCommands::BlockCommands (VeltoAudioProcessor& processorToUse, XYLoader& loaderToUse, FocusedPattern& focusedPattern,
                              FocusedPattern::Panels panelsToFill)
    : processor (processorToUse), loader (loaderToUse), focused (focusedPattern), panels (panelsToFill)
{
}

void BlockCommands::commitToProcessor()
{
    // Bound by reference, so a name filled in below stays in the loader's own list as well as
    // reaching the processor.
    auto& loaderBlocks = loader.getBlocks();

    // A block named by nothing but its pattern file takes the file's name.
    for (auto& b : loaderBlocks)
        if (b.name.isEmpty() && b.patchFile != juce::File())
            b.name = b.patchFile.getFileNameWithoutExtension();

    // The result only gates the publishing and the panel check further down. The region map,
    // madrigals and global rows are handed over on every commit, because they can change while the
    // block list stays the same.
    const auto changed = processor.syncBlocksFromLoader (loaderBlocks);
    processor.setMultiPatternMap (loader.getRegionMap());
    processor.setMadrigals (loader.getMadrigals());
    processor.setGlobalMatrixRows (loader.getGlobalMatrixRows());

    if (changed && processor.getNumBlocks() > 1)
        processor.publishBlockRecords();

    // A block list that changed under the panels may have taken the block they edited with it.
    if (changed)
        focused.keepPanelsOnFocusedBlock();
}

// Searches by id because an index shifts when an earlier block is removed. With ids 7, 9 and 12,
// id 12 gives 2; once 9 is gone it gives 1.
int BlockCommands::indexOfBlockId (juce::int64 id) const
{
    for (int i = 0; i < processor.getNumBlocks(); ++i)
        if (processor.getBlock (i)->blockId == id)
            return i;

    return -1;
}

//==============================================================================
void BlockCommands::showSelectedBlock (const juce::String& name, const juce::String& secondText, const juce::File& patternFile)
{
    const auto b = loader.getSelectedIndex();

    if (b < 0)
    {
        // The comment is stored before the panels let go, while they still stand on the outgoing
        // block.
        panels.comments.storeComment();
        focused.detachPanels();
        processor.resetNoteState();
        panels.steps.setVoidPatternMode (false);
        panels.steps.setPatternTitle ("No Pattern - MIDI Through", {});
        showNoPattern();
        return;
    }

    // Read before the flag is cleared, since both the selection and the closing notification
    // depend on the earlier state.
    const auto wasHidden = focused.isShowingNone();
    focused.setShowingNone (false);

    // A block the loader brought back (undo) returns to the processor, at the loader's place,
    // before it is shown: the panels then edit that very block and not the one now at its index.
    if (const auto& entries = loader.getBlocks(); juce::isPositiveAndBelow (b, (int) entries.size()))
    {
        const auto id = entries[(size_t) b].id;
        const auto* shown = processor.getBlock (b);

        // A different block at this index is not enough to commit: the processor must also know
        // the id, either among its removed blocks or at another index. An id it has never held
        // goes on to the loop below.
        if ((shown == nullptr || shown->blockId != id) && (processor.removedBlocks().count (id) > 0 || processor.findBlockIndex (id) >= 0))
            commitToProcessor();
    }

    // Appends blocks until index b exists. With one block and b at 2, two are added, each with the
    // range 21 to 108.
    while (processor.getNumBlocks() <= b)
        processor.addBlock (21, 108);

    // Coming back from the hidden state counts even if b was already the focused index, because
    // the panels were detached when the pattern was hidden.
    focused.select (b, wasHidden || ! focused.panelsShowFocusedBlock());

    if (auto* block = processor.getBlock (b))
    {
        block->patchName = name;
        block->blockName = name;
        processor.setPatternName (name);
        processor.setPatternUuid (block->patchUuid);
        panels.steps.setPatternTitle (name, secondText);

        // A block whose pattern file has not been read yet takes it on its first selection.
        if (patternFile.getFullPathName().isNotEmpty() && loadedPatternBlockIds.count (block->blockId) == 0)
            if (! loadPatchIntoPattern (valueTreeFromXmlText (patternFile.loadFileAsString()), patternFile, b))
                focused.refresh();
    }

    // Told last, once the block is selected and its file read, so the new layout meets filled
    // panels.
    if (wasHidden)
        call (patternShownAgain);
}

// Clears the processor's pattern name and uuid but leaves its blocks alone. Both callers have
// detached the panels before they get here.
void BlockCommands::showNoPattern()
{
    processor.setPatternName ({});
    processor.setPatternUuid ({});
    call (noPatternShown);
}

void BlockCommands::addPatternFromBlock (int index, juce::int64 id, int low, int high)
{
    while (processor.getNumBlocks() <= index)
        processor.addBlock (low, high);

    // An id of 0 leaves the counter as it is.
    if (id != 0)
        raiseBlockIdCounter (id);

    // The loop above gives the range only to blocks it adds. A block that already stood at this
    // index would otherwise go into the commit with its old range.
    processor.setBlockNoteRange (index, low, high);
    commitToProcessor();

    // With no valid focus, as when this is the first block, the panels have nothing to edit, so
    // block 0 is focused and they are pointed at it.
    if (! processor.isValidBlockIndex (processor.getFocusedBlock()) && processor.getNumBlocks() > 0)
    {
        processor.setFocusedBlock (0);
        const FocusedPattern::ScopedRefill refill (focused, true);
        focused.pointPanelsAt (*processor.getBlock (0));
    }

    // The commit may have changed the number of blocks, so the index is checked again before
    // anything is written through it.
    if (! processor.isValidBlockIndex (index))
        return;

    processor.resetBlockContent (index);

    // Forgetting the id lets the block read a pattern file the next time it is selected with one.
    if (auto* block = processor.getBlock (index))
        loadedPatternBlockIds.erase (block->blockId);

    processor.setBlockUserComment (index, {});
    processor.applySequenceSettingsToEngines (index);
    processor.publishBlockRecords();
}

void BlockCommands::deletePattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    // Taken before the removal, after which the same index names the next block or none.
    const auto id = processor.getBlock (index)->blockId;
    processor.stopBlockNotes (index);

    // The panels edit the focused block only, so deleting another one leaves no panel edits to
    // write back.
    if (index == processor.getFocusedBlock())
        focused.flushPanels();

    if (processor.getNumBlocks() > 1)
    {
        // The removed block stays whole in the processor until a preset replaces it,
        // so the panels may point into it until the switch below re-points them.
        processor.removeBlock (index);
        loadedPatternBlockIds.erase (id);
        // Clearing the focus keeps the next selection from matching an old index that now names a
        // different block. Deleting index 0 of three selects max(-1, 0) = 0, which is the former
        // block 1; deleting index 2 selects min(1, 1) = 1.
        processor.setFocusedBlock (-1);
        focused.select (juce::jmin (juce::jmax (index - 1, 0), processor.getNumBlocks() - 1), false);

        // Blocks behind the removed one have moved down by one, and engine settings are applied by
        // index, so the whole list is gone through again.
        for (int i = 0; i < processor.getNumBlocks(); ++i)
            processor.applySequenceSettingsToEngines (i);

        processor.publishBlockRecords();
        return;
    }

    // The only block stays in the processor; the window shows no pattern. The loader
    // holds no block now, so the next one it draws replaces this one in the processor:
    // the panels let go of it until a block is shown again.
    processor.setFocusedBlock (0);
    focused.detachPanels();
    showNoPattern();
}

//==============================================================================
void BlockCommands::copyPattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    focused.select (index, false);

    // What follows reads the panels and the focused pattern's name. If the focus did not move to
    // this index, the copy would mix two blocks.
    if (processor.getFocusedBlock() != index)
        return;

    auto& block = *processor.getBlock (index);
    // Built from the panel and not from the stored block, so the copy holds what the user sees.
    // The MIDI velocity switch is then taken from the sequence settings, which overrule the
    // panel's value.
    block.intervalInput = panels.intervals.buildIntervalInputState();
    block.intervalInput.midiVelocityEnabled = block.seqSettings.midiVelocityEnabled;
    panels.steps.refreshSteps();
    panels.controls.refreshFromSettings();
    panels.comments.storeComment();

    // Must come before the current bank's layer is written below, since initialising afterwards
    // could overwrite that layer.
    if (! block.stepFxBankSequenceLayersInitialised)
        block.initialiseSequenceLayers();

    focused.setCurrentBank (block.stepFx.cueBank);
    // The live settings go into the current bank's layer, so the copied layers and the copied
    // settings agree.
    block.sequenceLayers[(size_t) focused.getCurrentBank()] = block.seqSettings;

    copiedPattern.intervalInput = block.intervalInput;
    copiedPattern.stepFx = block.stepFx;
    copiedPattern.sequenceSettings = block.seqSettings;
    copiedPattern.sequenceLayers = block.sequenceLayers;
    copiedPattern.bank = focused.getCurrentBank();
    // The name read here is the focused pattern's, another reason the focus was checked. An
    // unnamed block at index 2 is copied as "Pattern 3".
    copiedPattern.name = processor.getPatternName().isNotEmpty() ? processor.getPatternName() : "Pattern " + juce::String (index + 1);
    copiedPattern.comment = processor.getBlockUserComment (index);
    copiedPattern.hasCopiedPattern = true;
}

void BlockCommands::pastePattern (int index)
{
    if (! copiedPattern.hasCopiedPattern)
    {
        call (showMessage, juce::MessageBoxIconType::InfoIcon, "Paste Pattern",
              "Copy a pattern first, then right-click another pattern and choose Paste Pattern.");
        return;
    }

    if (! processor.isValidBlockIndex (index))
        return;

    processor.stopBlockNotes (index);
    focused.select (index, false);

    if (processor.getFocusedBlock() != index)
        return;

    auto& block = *processor.getBlock (index);

    {
        const FocusedPattern::ScopedRefill refill (focused, true);

        block.intervalInput = copiedPattern.intervalInput;
        block.stepFx = copiedPattern.stepFx;
        block.seqSettings = copiedPattern.sequenceSettings;
        processor.setBlockUserComment (index, copiedPattern.comment);
        block.sequenceLayers = copiedPattern.sequenceLayers;
        // The layers arrive complete from the clipboard. Left false, the flag would make a later
        // copyPattern initialise them over the pasted ones.
        block.stepFxBankSequenceLayersInitialised = true;

        focused.setCurrentBank (copiedPattern.bank);
        // Runs after both the settings and the layers are in place: the bank's layer supplies the
        // ordinary fields, while the permanent ones stay as copied into seqSettings above.
        block.seqSettings.assignKeepingPermanentFields (block.sequenceLayers[(size_t) focused.getCurrentBank()]);
        focused.pointPanelsAt (block);

        panels.comments.showComment (copiedPattern.comment);
    }

    processor.setBlockPatchIdentity (index, "Copy of " + copiedPattern.name, {});
    // The pasted pattern belongs to no file, so the loader's file link goes, the uuid is left
    // empty and the block's id is forgotten as loaded.
    loader.clearSelectedPatchFile();
    loader.setSelectedBlockName (processor.getPatternName(), false);
    panels.steps.setPatternTitle (processor.getPatternName(), loader.getSelectedRangeText());
    loadedPatternBlockIds.erase (block.blockId);

    focused.refresh();
    processor.applySequenceSettingsToEngines (index);
    focused.apply (false);
}

void BlockCommands::confirmResetPattern (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    // The answer finds the block by its id: while the box is open, blocks may be
    // deleted or others before it, and the index then names another block or none.
    const auto id = processor.getBlock (index)->blockId;

    call (askToConfirm, "Reset Pattern", "Reset this pattern to Init? This cannot be undone.", "Reset", [this, id] {
        // The answer comes later, from the event loop: it takes the records' lock itself.
        const Binding::RecordsLock records (processor);
        const auto now = indexOfBlockId (id);

        if (now < 0)
            return;

        // resetPatternToInit works on the focused block and takes no index, so the block found by
        // its id is focused first.
        focused.select (now, false);
        resetPatternToInit();
    });
}

void BlockCommands::resetPatternToInit()
{
    auto* block = focused.getBlock();

    if (block == nullptr)
        return;

    const auto i = processor.getFocusedBlock();
    processor.stopBlockNotes (i);

    {
        const FocusedPattern::ScopedRefill refill (focused, false);
        processor.resetBlockContent (i);
        // Declared after the refill guard and therefore released before it, when the block closes.
        // Both are gone by the time the pattern is applied below.
        const FocusedPattern::ScopedLoading loading (focused);

        focused.pointPanelsAt (*block);
        focused.setCurrentBank (block->stepFx.cueBank);
        processor.setBlockUserComment (i, {});

        panels.comments.showComment ({});

        // The panels first reload from the emptied block, then take their defaults, and the
        // interval panel's state is written back to the model at the end.
        panels.intervals.loadFromModel();
        panels.steps.reloadFromModel (true);
        panels.controls.resetSettingsToDefaults();
        block->initialiseSequenceLayers();
        panels.controls.notifySettingsChanged();
        panels.intervals.commitToModel();
    }

    focused.apply (false);
    loader.setSelectedPatchFile ({}, false);
    loader.setSelectedBlockName ("Init", false);
    loadedPatternBlockIds.erase (block->blockId);
    processor.setBlockPatchIdentity (i, "Init", {});
    panels.steps.setPatternTitle ("Init", loader.getSelectedRangeText());
}

//==============================================================================
bool BlockCommands::loadPatchIntoPattern (const juce::ValueTree& patch, const juce::File& file, int index)
{
    if (! processor.isValidBlockIndex (index))
        return false;

    // Everything is read into locals first, so a tree that cannot be read returns false with the
    // block, its notes and the panels untouched.
    IntervalInputState input;
    StepFxPattern stepFx;
    SequenceSettings settings;
    std::array<SequenceSettings, 4> layers {};
    bool layersRead = false;
    juce::String name, uuid, comment;

    if (! readPatchTree (patch, input, stepFx, settings, &name, &uuid, &comment, layers.data(), &layersRead))
        return false;

    const auto fileName = file.getFileNameWithoutExtension();
    // True only for trees below version 4, a missing version counting as 0. "New Pattern 12" in a
    // version 3 tree is automatic; the same name in version 4 is kept, and so is "New Pattern 2b"
    // in either.
    const auto isAutomaticName = [&patch] (const juce::String& n) {
        const auto rest = n.fromFirstOccurrenceOf ("New Pattern ", false, false);
        return n.startsWith ("New Pattern ") && rest.isNotEmpty() && rest.containsOnly ("0123456789")
            && (int) patch.getProperty ("version", 0) < 4;
    };

    if (file != juce::File() && fileName.isNotEmpty() && (name.isEmpty() || name == "Init" || isAutomaticName (name)))
        name = fileName;

    // A tree without layers holds one set of settings, which then serves all four banks.
    if (! layersRead)
        for (auto& layer : layers)
            layer = settings;

    // The cue bank is limited to the four layers, so 6 reads layer 3 and -1 reads layer 0.
    // Permanent fields keep the values read from the tree's main settings.
    settings.assignKeepingPermanentFields (layers[(size_t) juce::jlimit (0, 3, stepFx.cueBank)]);
    processor.stopBlockNotes (index);

    auto& block = *processor.getBlock (index);

    {
        const FocusedPattern::ScopedRefill refill (focused, true);

        block.intervalInput = input;
        block.stepFx = stepFx;
        block.seqSettings = settings;
        block.sequenceLayers = layers;
        block.stepFxBankSequenceLayersInitialised = true;
        block.runtimeState.reset();

        focused.setCurrentBank (stepFx.cueBank);
        processor.setBlockPatchIdentity (index, name, uuid);

        // The panels are re-pointed only if this block is the focused one; otherwise they would
        // start editing a block the user is not looking at.
        if (index == processor.getFocusedBlock())
        {
            focused.pointPanelsAt (block);
            processor.setBlockUserComment (index, comment);
            panels.comments.showComment (comment);
        }
        else
        {
            processor.setBlockUserComment (index, comment);
        }

        loader.setSelectedBlockName (name, false);
        loader.setSelectedPatchFile (file, false);
        panels.steps.getPatternTitle().setPatternFolder();
        panels.steps.getPatternTitle().selectPatternFile (file);
        panels.steps.setPatternTitle (name, loader.getSelectedRangeText());
        loadedPatternBlockIds.insert (block.blockId);
    }

    focused.refresh();
    return true;
}

// A preset's blocks already carry their patterns. Without their ids here, the first selection of
// such a block would read its file and overwrite what the preset brought.
void BlockCommands::rememberPatternFilesOf (const PresetSnapshot& preset)
{
    loadedPatternBlockIds.clear();

    for (const auto& b : preset.blocks)
        if (b.patchFile.isNotEmpty())
            loadedPatternBlockIds.insert (b.blockId);
}
