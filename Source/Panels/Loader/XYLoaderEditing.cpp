/*
 * Turns mouse and key input into edits of the loader's block list and announces the results
 * through the callbacks. A press picks a drag mode and remembers where it began, drag events apply
 * that mode to the selected block, and the release ends it. Drawing, dragging, re-ordering and
 * restoring work on a copy of the list, which replaces the real one only when assignLanes
 * succeeds, so a refused step leaves the blocks as they were. Finished drawings and recorded
 * deletions share one undo list, taken back newest first.
 */
#include "Panels/Loader/XYLoader.h"

#include "Panels/Loader/BlockMenus.h"
#include "Panels/Loader/MadrigalPage.h"
#include "Panels/Loader/ZoneStrip.h"

#include <cmath>

//==============================================================================
// The mouse, the keys, the block and type menus, renaming, deleting and undo.

void XYLoader::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    mouseDownPosition = e.getPosition();
    // The old drag is dropped before the early returns below, so a press that starts nothing
    // leaves mouseDrag with nothing to do.
    dragIndex = -1;
    dragMode = noDrag;

    const auto point = mouseDownPosition;
    const auto left = e.mods.isLeftButtonDown();
    const auto right = e.mods.isRightButtonDown();

    if (! left && ! right)
        return;

    // Tested ahead of the open pages, so the header still switches pages while one is showing.
    if (headerButtonClicked (point))
        return;

    if (isMadrigalPageOpen())
        madrigalPage->slotClicked (e, point);

    // With a page open the press ends here and cannot select, draw or drag blocks of the map.
    if (isAnyPageOpen())
    {
        repaint();
        return;
    }

    const auto hit = hitBlockAt (point);

    if (right)
    {
        if (hit >= 0)
        {
            selectBlock (hit);
            blockMenus->showBlockMenu (hit, e.getScreenPosition());
        }

        repaint();
        return;
    }

    // Tested before the drag is set up, or a click on the type box would also start moving the
    // block.
    if (hit >= 0 && getTypeBoxBounds (hit).contains (point))
    {
        selectBlock (hit);
        blockMenus->showTypeMenu (hit, localAreaToGlobal (getTypeBoxBounds (hit)));
        repaint();
        return;
    }

    if (editMode == drawMode && hit < 0 && getGeometry().getLaneAreaBounds().contains (point))
    {
        drawBlockAt (point);
    }
    else if (hit >= 0)
    {
        selectBlock (hit);
        // movingBlock measures from this copy, not from the last position, so its steps do not add
        // up errors.
        dragOrigin = blocks[(size_t) hit];
        dragIndex = hit;

        const auto bounds = getBlockBounds (hit);
        const auto x = (float) point.x;

        // A block from x = 100 to 140 resizes its low edge up to 105 and its high edge from 135,
        // and moves in between. On a block of ten pixels or less the low edge is tested first and
        // wins where the two zones meet.
        dragMode = x <= bounds.getX() + (float) edgeZone ? movingLowEdge
            : x >= bounds.getRight() - (float) edgeZone  ? movingHighEdge
                                                         : movingBlock;
    }

    repaint();
}

// True tells mouseDown that the press is used up. The first button that contains the point wins.
bool XYLoader::headerButtonClicked (juce::Point<int> point)
{
    // Header buttons, in the order they are tested.
    const std::pair<HeaderButton, std::function<void()>> fixed[] {
        { HeaderButton::select, [this] { setEditMode (selectMode); } },
        { HeaderButton::draw, [this] { setEditMode (drawMode); } },
        { HeaderButton::pools, [this] { togglePoolsPage(); } },
        { HeaderButton::midiIo, [this] { toggleMidiIoPage(); } },
        { HeaderButton::matrix, [this] { toggleMatrixPage(); } },
        { HeaderButton::removeMadrigal, [this] { requestDeleteMadrigal(); } },
    };

    for (const auto& [button, action] : fixed)
    {
        if (getHeaderButtonBounds (button).contains (point))
        {
            action();
            return true;
        }
    }

    for (int m = 0; m < (int) madrigals.size(); ++m)
    {
        if (getHeaderButtonBounds (HeaderButton::madrigal, m).contains (point))
        {
            showMadrigal (m);
            return true;
        }
    }

    if (getHeaderButtonBounds (HeaderButton::addMadrigal).contains (point))
    {
        addMadrigal();
        return true;
    }

    return false;
}

// The lowest list index wins, and -1 means no block. Madrigal members are skipped because
// assignLanes lays out only the blocks outside the madrigals.
int XYLoader::hitBlockAt (juce::Point<int> point) const
{
    const auto p = point.toFloat();

    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        const auto& block = blocks[(size_t) i];

        if (! getLookup().isInMadrigal (block) && getGeometry().getBlockBounds (block).contains (p))
            return i;
    }

    return -1;
}

// Appends a block of one note and enters drawingBlock at once, so the same press goes on to
// stretch it. On refusal dragMode stays noDrag and the rest of the gesture does nothing.
void XYLoader::drawBlockAt (juce::Point<int> point)
{
    const auto note = getGeometry().getNoteAtX (point.x);

    XYLoaderBlock block;
    block.lowNote = note;
    block.highNote = note;
    block.lane = 0;
    block.selected = true;
    block.active = true;
    block.kind = patternTypeOrdinary;
    block.name = "New Pattern " + juce::String ((int) blocks.size() + 1);

    auto copy = blocks;
    copy.push_back (block);

    // Where four lanes are full nothing is drawn, and no id is spent.
    if (! assignLanes (copy, madrigals))
        return;

    copy.back().id = takeNewBlockId();
    blocks = std::move (copy);
    selectedIndex = (int) blocks.size() - 1;
    markSelection();

    // The pressed key stays one end of the block while dragTo moves the other.
    anchorNote = note;
    dragOrigin = blocks.back();
    dragIndex = selectedIndex;
    dragMode = drawingBlock;

    relayoutLanes();

    if (onBlockCreated)
        onBlockCreated (selectedIndex, blocks.back().id, note, note);

    if (onBlocksChanged)
        onBlocksChanged();

    // Comes after the callbacks, because the pages fetch the routes as the editor holds them and
    // would otherwise miss the new block.
    rebuildRoutingPages();

    notifySelection();
}

void XYLoader::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == noDrag || ! juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
        return;

    // The vertical move comes first and may change selectedIndex; dragTo then shifts the same
    // block at its new index.
    if (dragMode == movingBlock)
        moveBlockInList (e.getPosition().y);

    dragTo (e.getPosition());
}

void XYLoader::moveBlockInList (int y)
{
    if (! juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
        return;

    // Rounds to the nearest lane, counted from the press. Were a lane 20 pixels high, moving down
    // 10 would give 1 step, up 10 would give 0 and up 11 would give -1; plain integer division
    // would cut that last one to 0. dragIndex keeps the starting index for the whole drag, so
    // steps are not counted twice.
    const auto steps = (int) std::floor ((double) (y - mouseDownPosition.y + laneHeight / 2) / (double) laneHeight);
    const auto target = juce::jlimit (0, (int) blocks.size() - 1, dragIndex + steps);

    if (target == selectedIndex)
        return;

    auto copy = blocks;
    const auto moved = copy[(size_t) selectedIndex];
    copy.erase (copy.begin() + selectedIndex);
    // After the erase the list is one shorter, so target is the block's final index and at most
    // the end position.
    copy.insert (copy.begin() + target, moved);

    if (! assignLanes (copy, madrigals))
        return;

    blocks = std::move (copy);
    selectedIndex = target;
    selectBlock (target);
    zoneStrip->rebuildZones();

    // The order is the processor's block order: it follows by the blocks' ids.
    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();
}

void XYLoader::dragTo (juce::Point<int> point)
{
    auto copy = blocks;
    auto& block = copy[(size_t) selectedIndex];
    const auto note = getGeometry().getNoteAtX (point.x);

    switch (dragMode)
    {
        case drawingBlock:
            block.lowNote = juce::jlimit (lowestNote, highestNote, juce::jmin (anchorNote, note));
            block.highNote = juce::jlimit (lowestNote, highestNote, juce::jmax (anchorNote, note));
            break;

        case movingLowEdge:
            // The edge stops at the opposite one instead of crossing it: on a block 60..72,
            // dragging the low edge to 80 gives 72..72.
            block.lowNote = juce::jmin (block.highNote, note);
            break;

        case movingHighEdge:
            block.highNote = note < block.lowNote ? block.lowNote : juce::jmin (note, highestNote);
            break;

        case movingBlock:
        {
            const auto span = dragOrigin.highNote - dragOrigin.lowNote;
            // A block 60..71 pressed at key 64 and dragged to key 70 starts at 66 and ends at 77.
            // The limits act on the start alone and the span is added afterwards, so at the top it
            // stops at 97..108 without shrinking.
            const auto start = dragOrigin.lowNote + note - getGeometry().getNoteAtX (mouseDownPosition.x);
            block.lowNote = start <= lowestNote - 1 ? lowestNote : juce::jmin (start, highestNote - span);
            block.highNote = block.lowNote + span;
            break;
        }

        default:
            return;
    }

    // The last range that fitted stays, and the next drag event tries again from there.
    if (! assignLanes (copy, madrigals))
        return;

    blocks = std::move (copy);
    relayoutLanes();
    zoneStrip->rebuildZones();

    const auto& placed = blocks[(size_t) selectedIndex];

    if (onBlockRangeChanged)
        onBlockRangeChanged (selectedIndex, placed.lowNote, placed.highNote);

    rebuildRoutingPages();

    // While drawing, the selection is not announced for each step; mouseUp does it once with the
    // final range.
    if (dragMode != drawingBlock)
        notifySelection();

    repaint();
}

void XYLoader::mouseUp (const juce::MouseEvent&)
{
    const auto wasDrawing = dragMode == drawingBlock;
    dragMode = noDrag;
    dragIndex = -1;

    if (wasDrawing && juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
    {
        // Recorded on release, so one undo takes back the whole drawing rather than its steps.
        undoList.push_back ({ blocks[(size_t) selectedIndex], selectedIndex, XYLoaderUndoEntry::created });
        zoneStrip->rebuildZones();
        notifySelection();
        setEditMode (selectMode);
    }

    repaint();
}

void XYLoader::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The global matrix page scrolls its rows; the block map has no use for the wheel.
    if (! getGeometry().getBodyBounds().contains (e.getPosition()) || ! matrixPageOpen)
    {
        // The base class passes the wheel on to the parent component.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    repaint();
}

//==============================================================================
bool XYLoader::keyPressed (const juce::KeyPress& key)
{
    const auto character = key.getTextCharacter();
    const auto ctrl = key.getModifiers().isCtrlDown();

    if (character == 'q' || character == 'Q')
    {
        ctrlHeld = false;
        setEditMode (selectMode);
        return true;
    }

    if (! ctrl)
    {
        if (key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
        {
            // A deletion in the middle of a drag would leave the drag working on
            // whichever block took the selection.
            if (dragMode == noDrag)
                deleteBlock (selectedIndex, true);

            return true;
        }

        return false;
    }

    const auto code = key.getKeyCode();

    // With Ctrl down the text character may be a control code instead of the letter, so the key
    // code is checked too.
    if (character == 'z' || character == 'Z' || code == 'z' || code == 'Z')
    {
        undoLastEdit();
        return true;
    }

    // Setting the flag here lets keyStateChanged notice the release of Ctrl and return to select
    // mode.
    ctrlHeld = true;
    setEditMode (drawMode);
    return true;
}

void XYLoader::modifierKeysChanged (const juce::ModifierKeys&)
{
    // Some windowing systems report a lone Ctrl only as a change of the modifiers.
    keyStateChanged (false);
}

// Acts only when Ctrl goes down or up, so other keys do not overwrite a mode chosen in the header.
bool XYLoader::keyStateChanged (bool)
{
    const auto ctrl = juce::ModifierKeys::getCurrentModifiers().isCtrlDown();

    if (ctrl == ctrlHeld)
        return false;

    ctrlHeld = ctrl;
    setEditMode (ctrl ? drawMode : selectMode);
    return true;
}

//==============================================================================
void XYLoader::undoLastEdit()
{
    if (dragMode != noDrag || undoList.empty())
        return;

    if (undoList.back().kind == XYLoaderUndoEntry::created)
    {
        const auto entry = undoList.back();
        undoList.pop_back();

        // Looked up by id, since re-ordering may have changed the index. Passing false keeps the
        // undo from recording a deletion, which the next Ctrl+Z would bring back.
        if (const auto index = getLookup().findBlockIndexById (entry.block.id); index >= 0)
            deleteBlock (index, false);

        return;
    }

    restoreDeletedBlock();
}

void XYLoader::restoreDeletedBlock()
{
    if (undoList.empty())
        return;

    // The entry is copied and removed before the checks, so a step that cannot be restored is
    // dropped and does not block older ones.
    const auto entry = undoList.back();
    undoList.pop_back();

    // A load since the deletion may have replaced the block: the step is dropped rather than
    // bringing back a block under its old name with records that are not its own.
    if (getLookup().findBlockIndexById (entry.block.id) >= 0 || (canRestoreBlock && ! canRestoreBlock (entry.block.id)))
        return;

    auto copy = blocks;
    // The list may have shrunk since: an old index of 5 with three blocks left becomes 3, the end.
    const auto position = juce::jlimit (0, (int) copy.size(), entry.index);
    copy.insert (copy.begin() + position, entry.block);

    if (! assignLanes (copy, madrigals))
        return;

    blocks = std::move (copy);
    selectedIndex = position;
    selectBlock (position);
    relayoutLanes();
    zoneStrip->rebuildZones();

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    repaint();
}

void XYLoader::deleteBlock (int index, bool recordUndo)
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return;

    // Holds back the page rebuilds requested below until the function returns, then builds once,
    // also on the early return for the last block.
    const RoutingEditScope edit (*this);

    const auto id = blocks[(size_t) index].id;
    const auto madrigalLostMember = removeFromMadrigals (id);

    if (madrigalLostMember)
        madrigalsChanged();

    // Called while the block is still in the list, so the index still refers to it.
    if (onPatternDeleted)
        onPatternDeleted (index);

    if (recordUndo)
        undoList.push_back ({ blocks[(size_t) index], index, XYLoaderUndoEntry::deleted });

    blocks.erase (blocks.begin() + index);

    blockFlash.blockRemoved (index);

    // Needed before the empty check too, because clearAfterLastBlock only positions the zone
    // buttons.
    zoneStrip->rebuildZones();

    if (blocks.empty())
    {
        clearAfterLastBlock();
        return;
    }

    // Selects the block before the deleted one; deleting the first selects the one that moves up
    // to index 0.
    selectedIndex = juce::jmin ((int) blocks.size() - 1, juce::jmax (index - 1, 0));
    markSelection();

    if (onPatternSelected)
    {
        const auto& selected = blocks[(size_t) selectedIndex];
        onPatternSelected (getBlockLabel (selectedIndex), getRangeText (selected), selected.patchFile);
    }

    relayoutLanes();
    zoneStrip->rebuildZones();

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    repaint();
}

/** Takes a block out of every madrigal's members and exclusion lists; true when a madrigal lost a member. */
bool XYLoader::removeFromMadrigals (juce::int64 id)
{
    bool madrigalLostMember = false;

    const auto erase = [id] (std::vector<juce::int64>& list) {
        const auto before = list.size();
        list.erase (std::remove (list.begin(), list.end(), id), list.end());
        return list.size() != before;
    };

    for (auto& madrigal : madrigals)
    {
        // The erase stands on the left of the ||, or it would be skipped once one madrigal had
        // lost a member.
        madrigalLostMember = erase (madrigal.members) || madrigalLostMember;

        // Neither exclusion list keeps a block that no longer exists.
        erase (madrigal.inputExcluded);
        erase (madrigal.outputExcluded);

        // With three members and index 2, losing one gives 1; an empty madrigal gives 0.
        madrigal.toggleMemberIndex = juce::jlimit (0, juce::jmax ((int) madrigal.members.size() - 1, 0),
                                                   madrigal.toggleMemberIndex);
    }

    return madrigalLostMember;
}

/** The loader once its last block is gone: nothing selected, drawing, every page closed. */
void XYLoader::clearAfterLastBlock()
{
    selectedIndex = -1;
    dragMode = noDrag;
    dragIndex = -1;
    blockFlash.stop();

    editMode = drawMode;
    closeAllPages();
    zoneStrip->positionZoneButtons();
    repaint();

    if (onZonesChanged)
        onZonesChanged();

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    // Empty values tell the listener that no pattern is selected.
    if (onPatternSelected)
        onPatternSelected ({}, {}, {});
}

void XYLoader::renameBlock (int index, const juce::String& text)
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return;

    const auto name = text.trim();

    // Blank text keeps the old name.
    if (name.isEmpty())
        return;

    blocks[(size_t) index].name = name;
    zoneStrip->rebuildZones();

    if (index == selectedIndex)
        notifySelection();

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    repaint();
}
