/*
 * Creates, fills, shows and deletes madrigals, and turns down a pool input that would loop back.
 * Edits run inside routingEdit and change blocks, madrigals and the selection together before
 * listeners are told. Deleting goes from the optional question to deleteMadrigal, which removes
 * the member blocks first, then the madrigal, then its matrix rows. Adding and deleting both end
 * by showing a madrigal, unless none is left.
 */
#include "Panels/Loader/XYLoader.h"

#include "Panels/Loader/GlobalMatrixPage.h"

#include "Panels/Loader/RoutingPageLists.h"
#include "Panels/Loader/ZoneStrip.h"
#include "Model/StepFxRecords.h"

/*  Adding, filling, showing and deleting madrigals; their page is MadrigalPage. */

namespace
{
    namespace Lists = RoutingPageLists;
}

//==============================================================================
void XYLoader::showMadrigal (int madrigal)
{
    if (! juce::isPositiveAndBelow (madrigal, (int) madrigals.size()))
        return;

    // Index first, then closing, then the flag: the rebuild and the zone buttons that follow see
    // the finished state.
    currentMadrigal = madrigal;
    closeAllPages();
    madrigalPageOpen = true;
    rebuildRoutingPages();
    zoneStrip->positionZoneButtons();
    repaint();
}

void XYLoader::addMadrigal()
{
    // At the limit the request is dropped without a message.
    if ((int) madrigals.size() >= maxMadrigals)
        return;

    routingEdit ([this] {
        MadrigalState madrigal;
        madrigal.madrigalId = takeNextMadrigalId();
        madrigal.name = "Madrigal " + juce::String ((int) madrigals.size() + 1);
        madrigal.midiInChannel = MidiChannelCode::noInput;
        madrigal.midiOutChannel = 1;
        madrigals.push_back (madrigal);

        currentMadrigal = (int) madrigals.size() - 1;
        madrigalPageOpen = true;

        // Fills the new madrigal to the limit. The index was set above because each call finds the
        // madrigal by it, and each runs its own routingEdit within this one.
        for (int slot = 0; slot < maxMadrigalMembers; ++slot)
            addMadrigalPattern (currentMadrigal);

        showMadrigal (currentMadrigal);
    });
}

void XYLoader::addMadrigalPattern (int madrigal)
{
    if (! juce::isPositiveAndBelow (madrigal, (int) madrigals.size())
        || (int) madrigals[(size_t) madrigal].members.size() >= maxMadrigalMembers)
        return;

    routingEdit ([this, madrigal] {
        XYLoaderBlock block;
        block.lowNote = lowestNote;
        block.highNote = highestNote;
        block.lane = 0;
        block.selected = true;
        block.active = false;   // members start silent
        block.kind = patternTypeOrdinary;
        block.name = "Init";
        block.id = takeNewBlockId();

        blocks.push_back (block);
        // The link is the block's id, taken before the block was copied into the list, so both
        // places hold the same value.
        madrigals[(size_t) madrigal].members.push_back (block.id);
        selectedIndex = (int) blocks.size() - 1;
        markSelection();

        if (onBlockCreated)
            onBlockCreated (selectedIndex, block.id, lowestNote, highestNote);

        if (onBlocksChanged)
            onBlocksChanged();

        // Announced after the block callbacks, with the selection reported last, once
        // selectedIndex and the members agree.
        madrigalsChanged();
        notifySelection();
    });
}

void XYLoader::requestDeleteMadrigal()
{
    if (madrigals.empty())
        return;

    const auto target = juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()) ? currentMadrigal
                                                                                           : (int) madrigals.size() - 1;

    if (! warnDeleteMadrigals)
    {
        deleteMadrigal (target);
        return;
    }

    // The answer arrives after this method has returned, so target is checked again in the
    // callback and the loader may no longer exist.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Delete Madrigal?",
                                        "Warning: Deleting this Madrigal will also delete all Patterns it contains. Make sure to save your work!",
                                        "Delete Madrigal", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([weak = juce::WeakReference<XYLoader> (this), target,
                                                                              asked = madrigals[(size_t) target]] (int result) {
                                            // A state restored while the box was open replaced the madrigals:
                                            // only the one the box asked about is deleted.
                                            if (result != 0 && weak != nullptr && weak->getLookup().isSameMadrigal (target, asked))
                                                weak->deleteMadrigal (target);
                                        }));
}

void XYLoader::deleteMadrigal (int target)
{
    if (! juce::isPositiveAndBelow (target, (int) madrigals.size()))
        return;

    bool rowsChanged = false;

    routingEdit ([&] {
        // Copied before the blocks go, since the ids are still needed while the model changes.
        const auto members = madrigals[(size_t) target].members;

        for (auto id : members)
            if (const auto index = getLookup().findBlockIndexById (id); index >= 0)
                deleteBlock (index, false);

        // The blocks are removed while their madrigal is still listed; from here on the later
        // madrigals have moved down by one.
        madrigals.erase (madrigals.begin() + target);

        rowsChanged = globalMatrixPage->madrigalRemoved (target);

        // Deleting index 1 of two gives min (1, 0) = 0. With none left the index is -1 and the
        // page flag drops.
        currentMadrigal = madrigals.empty() ? -1 : juce::jmin (target, (int) madrigals.size() - 1);
        madrigalPageOpen = ! madrigals.empty();
        madrigalsChanged();

        if (rowsChanged && onGlobalMatrixChanged)
            onGlobalMatrixChanged();
    });

    if (madrigals.empty())
        setEditMode (selectMode);
    else
        showMadrigal (currentMadrigal);
}

bool XYLoader::refuseMadrigalPool (int madrigal, int pool)
{
    // The processor's pools, not a copy that may be older than its last refusal.
    const auto pools = getMidiPools ? getMidiPools() : makeDefaultMidiPools();

    // True means the pool may not be used: a member of this madrigal already feeds it, so its
    // notes would return to the madrigal's input.
    if (! Lists::poolTakesMember (pools[(size_t) pool], madrigals[(size_t) madrigal]))
        return false;

    showWarning ("Madrigal Feedback", "That Pool already receives MIDI from a Pattern in this Madrigal, so using it "
                                      "as the Madrigal input would create a feedback loop.");
    // Nothing was stored, so the pages are rebuilt from the unchanged madrigal.
    rebuildRoutingPages();
    return true;
}
