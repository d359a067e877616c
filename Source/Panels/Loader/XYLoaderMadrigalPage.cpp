/*
 * Shows one madrigal and turns clicks and combo choices on it into edits of the madrigals vector.
 * showMadrigal puts the index in currentMadrigal, which building, layout, painting and the change
 * handlers read again. buildMadrigalPage fills the controls with updatingPages set, so the
 * handlers ignore that filling; a real choice is stored and announced through madrigalsChanged.
 * Layout has to place a control before it can be shown, since one with empty bounds stays hidden.
 * Slots are painted and hit-tested from the same rectangle, and members are stored as block ids,
 * looked up when needed.
 */
#include "Panels/Loader/XYLoader.h"

#include "Panels/Loader/GlobalMatrixPage.h"

#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Model/StepFxRecords.h"
#include "Widgets/Palette.h"

#include <algorithm>

/*  A madrigal's page: its four pattern slots on the left (each member's On/Off pill,
    name, "MIDI In"/"MIDI Out" selectors and type) and the madrigal's shared routing
    on the right (input, mode with the Toggle knob, output). Adding, filling and
    deleting madrigals live here too. */

namespace
{
    namespace Lists = RoutingPageLists;

    // Both widths are used by the painting of a slot and by its click test, so what is drawn and
    // what reacts stay in step when they change.
    constexpr int pillWidth = 44;
    constexpr int typeTextWidth = 62;
}

MadrigalPageControls::MadrigalPageControls()
    : toggleKnob ("Madrigal Toggle", [] (int value) { return juce::String (value); })
{
    styleRoutingLabel (heading, 0.78f);
    // Clicks on the heading fall through to the page behind it.
    heading.setInterceptsMouseClicks (false, false);

    styleRoutingCombo (inputBox, "MIDI In");
    styleRoutingCombo (modeBox, "Mode");
    styleRoutingCombo (outputBox, "MIDI Out");
    toggleKnob.setTooltip ("Toggle Pattern selector");
    // A single-value range until buildMadrigalPage knows how many members there are.
    toggleKnob.setRange (1, 1, 1);
}

// A JUCE component does not own its look-and-feel, so the combos let go of theirs before they are
// destroyed.
MadrigalPageControls::~MadrigalPageControls()
{
    for (auto* box : { &inputBox, &modeBox, &outputBox })
        box->setLookAndFeel (nullptr);
}

//==============================================================================
void XYLoader::showMadrigal (int madrigal)
{
    if (! juce::isPositiveAndBelow (madrigal, (int) madrigals.size()))
        return;

    // The open flag is raised after closeAllPages, so closing the other pages cannot undo it, and
    // before the rebuild, which then runs with the new index and flag in place.
    currentMadrigal = madrigal;
    closeAllPages();
    madrigalPageOpen = true;
    rebuildRoutingPages();
    positionZoneButtons();
    repaint();
}

void XYLoader::addMadrigal()
{
    if ((int) madrigals.size() >= maxMadrigals)
        return;

    // addMadrigalPattern opens a routingEdit of its own, so the calls below nest inside this one
    // and routingEdit has to allow that.
    routingEdit ([this] {
        MadrigalState madrigal;
        madrigal.madrigalId = takeNextMadrigalId();
        // The number is the current count plus one, so the first is "Madrigal 1". It is a label;
        // isSameMadrigal compares madrigalId and members instead.
        madrigal.name = "Madrigal " + juce::String ((int) madrigals.size() + 1);
        madrigal.midiInChannel = MidiChannelCode::noInput;
        madrigal.midiOutChannel = 1;
        madrigals.push_back (madrigal);

        currentMadrigal = (int) madrigals.size() - 1;
        madrigalPageOpen = true;

        for (int slot = 0; slot < maxMadrigalMembers; ++slot)
            addMadrigalPattern (currentMadrigal);

        showMadrigal (currentMadrigal);
    });
}

void XYLoader::addMadrigalPattern (int madrigal)
{
    // An unknown madrigal or a full one is left as it is, with no block created and no listener
    // called.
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

        // The block goes into the shared list and its id into the madrigal. Storing the id rather
        // than the index keeps membership right when other blocks are removed and indices shift.
        blocks.push_back (block);
        madrigals[(size_t) madrigal].members.push_back (block.id);
        // The new block was appended, so it is the last one; markSelection runs once selectedIndex
        // points at it.
        selectedIndex = (int) blocks.size() - 1;
        markSelection();

        // The listeners run after both lists hold the block, so they can look it up. Creation is
        // reported before the general change.
        if (onBlockCreated)
            onBlockCreated (selectedIndex, block.id, lowestNote, highestNote);

        if (onBlocksChanged)
            onBlocksChanged();

        madrigalsChanged();
        notifySelection();
    });
}

void XYLoader::requestDeleteMadrigal()
{
    if (madrigals.empty())
        return;

    // With no valid current madrigal the last one is taken; the list is known not to be empty
    // here.
    const auto target = juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()) ? currentMadrigal
                                                                                           : (int) madrigals.size() - 1;

    if (! warnDeleteMadrigals)
    {
        deleteMadrigal (target);
        return;
    }

    // The box returns at once and answers later. The callback therefore holds a weak reference, in
    // case the loader is gone by then, and a copy of the madrigal to compare with. Cancel gives 0
    // and changes nothing.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Delete Madrigal?",
                                        "Warning: Deleting this Madrigal will also delete all Patterns it contains. Make sure to save your work!",
                                        "Delete Madrigal", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([weak = juce::WeakReference<XYLoader> (this), target,
                                                                              asked = madrigals[(size_t) target]] (int result) {
                                            // A state restored while the box was open replaced the madrigals:
                                            // only the one the box asked about is deleted.
                                            if (result != 0 && weak != nullptr && weak->isSameMadrigal (target, asked))
                                                weak->deleteMadrigal (target);
                                        }));
}

// Compares the id and the ordered member list. A renamed or rerouted madrigal still counts as the
// same, but one that gained or lost a pattern while the question was open does not.
bool XYLoader::isSameMadrigal (int index, const MadrigalState& madrigal) const
{
    if (! juce::isPositiveAndBelow (index, (int) madrigals.size()))
        return false;

    const auto& shown = madrigals[(size_t) index];
    return shown.madrigalId == madrigal.madrigalId && shown.members == madrigal.members;
}

void XYLoader::deleteMadrigal (int target)
{
    if (! juce::isPositiveAndBelow (target, (int) madrigals.size()))
        return;

    bool rowsChanged = false;

    // The lambda captures locals by reference and the code after it reads the shortened list, so
    // routingEdit must run it before returning.
    routingEdit ([&] {
        // A copy, so the loop does not depend on a list that deleteBlock may change.
        const auto members = madrigals[(size_t) target].members;

        // The index is looked up afresh for each id, because an earlier deletion can shift the
        // blocks behind it. An id without a block is skipped.
        for (auto id : members)
            if (const auto index = findBlockIndexById (id); index >= 0)
                deleteBlock (index, false);

        madrigals.erase (madrigals.begin() + target);

        // The matrix page gets the index the madrigal had before it was erased. Its answer is
        // kept, so that listeners hear of changed rows after madrigalsChanged has run.
        rowsChanged = globalMatrixPage->madrigalRemoved (target);

        // Stays at the same position, or steps back from the end: of three madrigals, deleting
        // index 0 shows the one that moved up to 0, while deleting index 2 gives min (2, 1) = 1.
        // An empty list gives -1, which the range checks reject.
        currentMadrigal = madrigals.empty() ? -1 : juce::jmin (target, (int) madrigals.size() - 1);
        madrigalPageOpen = ! madrigals.empty();
        madrigalsChanged();

        if (rowsChanged && onGlobalMatrixChanged)
            onGlobalMatrixChanged();
    });

    // With no madrigal left there is no page to show, so the loader goes back to select mode.
    if (madrigals.empty())
        setEditMode (selectMode);
    else
        showMadrigal (currentMadrigal);
}

//==============================================================================
void XYLoader::buildMadrigalPage()
{
    // Holds back the change handlers while the controls are filled, and restores the earlier value
    // on the way out, so nested builds keep the guard up.
    const juce::ScopedValueSetter<bool> guard (updatingPages, true);

    // The controls are made on the first build and reused later, so their callbacks are connected
    // once. They are added hidden, and setMadrigalControlsVisible decides when they appear.
    if (madrigalControls == nullptr)
    {
        madrigalControls = std::make_unique<MadrigalPageControls>();

        for (auto* c : madrigalControls->all())
            addChildComponent (c);

        madrigalControls->inputBox.onChange = [this] { madrigalInputChosen(); };
        madrigalControls->modeBox.onChange = [this] { madrigalModeChosen(); };
        madrigalControls->outputBox.onChange = [this] { madrigalOutputChosen(); };
        madrigalControls->toggleKnob.onValueChange = [this] (int) { madrigalToggleChosen(); };
    }

    ++pageBuildCounts.madrigal;

    // With no valid madrigal the old contents stay in the controls, but the visibility call at the
    // end still runs and hides them.
    if (juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()))
    {
        auto& controls = *madrigalControls;
        const auto& madrigal = madrigals[(size_t) currentMadrigal];

        // The page offers every block outside the madrigals, by its label.
        std::vector<PatternIoRoute> candidates;

        // madrigalInputChosen builds this same list in the same order to interpret the chosen id,
        // so a change to the filter or the fields has to be made in both places.
        for (int j = 0; j < (int) blocks.size(); ++j)
            if (! isInMadrigal (blocks[(size_t) j]))
                candidates.push_back ({ j, blocks[(size_t) j].id, getBlockLabel (j), 0, -1, 1 });

        controls.heading.setText ("Shared Madrigal routing", juce::dontSendNotification);
        Lists::madrigalInputs (madrigal, candidates, midiPools, Lists::MadrigalInputStyle::page).fill (controls.inputBox);
        Lists::madrigalModes (madrigal.behaviourId).fill (controls.modeBox);
        Lists::madrigalOutputs (madrigal.midiOutChannel, Lists::MadrigalInputStyle::page).fill (controls.outputBox);

        const auto [top, value] = Lists::toggleKnob ((int) madrigal.members.size(), madrigal.toggleMemberIndex);
        // The range goes before the value, so the value is set against this madrigal's member
        // count and not the previous one's.
        controls.toggleKnob.setRange (1, top, 1);
        controls.toggleKnob.setSliderValue (value, juce::dontSendNotification);
    }

    setMadrigalControlsVisible (isMadrigalPageOpen());
}

// Shows the controls when the page is wanted, the current index is valid and layout has given them
// room. Does nothing before the first build.
void XYLoader::setMadrigalControlsVisible (bool show)
{
    if (madrigalControls == nullptr)
        return;

    // The index check is folded into show first, so the next line reads the madrigal only when it
    // exists.
    show = show && juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size());
    const auto toggleMode = show && madrigals[(size_t) currentMadrigal].behaviourId == 1;

    for (auto* c : madrigalControls->all())
        c->setVisible (show && ! c->getBounds().isEmpty());

    // Set after the loop so that the knob's stricter rule has the last word: it also needs
    // behaviour 1.
    madrigalControls->toggleKnob.setVisible (toggleMode && ! madrigalControls->toggleKnob.getBounds().isEmpty());
}

// Splits the width into the slot column, a gap and the routing column. A body 400 wide gives width
// 376, slots 211, gap 12 and right 153, which leaves combos 95 wide. They start 293 from the
// body's left edge and end at 388, matching the 12 pixel margin of the slots.
void XYLoader::layoutMadrigalPage()
{
    if (madrigalControls == nullptr)
        return;

    auto& controls = *madrigalControls;
    const auto body = getBodyBounds();
    const auto width = juce::jmax (body.getWidth() - 24, 0);
    const auto slots = juce::jmin (width, juce::roundToInt (width * 0.56));
    const auto gap = juce::jmin (width - slots, 12);
    const auto right = width - slots - gap;

    // Too low or too narrow for the column: bounds are emptied as well as hidden, so a later
    // visibility call does not bring the controls back.
    if (body.getHeight() <= 101 || right <= 0)
    {
        for (auto* c : controls.all())
        {
            c->setBounds ({});
            c->setVisible (false);
        }

        return;
    }

    const auto x = body.getX() + slots + gap;
    const auto y = body.getY();
    const auto boxWidth = juce::jmax (right - 58, 0);
    const auto toggleMode = juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size())
        && madrigals[(size_t) currentMadrigal].behaviourId == 1;

    // Rows stacked from y + 22; on a short body each gap and height is cut to what remains.
    auto top = y + 22;
    auto remaining = body.getBottom() - top;

    // Hands out the next strip as its start and height and moves top past it, so the order of the
    // calls below is the order of the rows on screen.
    const auto take = [&top, &remaining] (int height) {
        const auto taken = juce::jlimit (0, juce::jmax (remaining, 0), height);
        const auto start = top;
        top += taken;
        remaining -= taken;
        return std::pair<int, int> { start, taken };
    };

    // With full heights the input row starts at y + 24, the mode row at y + 45 and the output row
    // at y + 76.
    take (2);
    const auto input = take (18);
    take (3);
    const auto modeRow = take (28);
    take (3);
    const auto output = take (18);

    const auto knob = juce::jmin (boxWidth, 28);
    controls.heading.setBounds (x + 12, y + 8, right, 14);
    controls.inputBox.setBounds (x + 70, input.first, boxWidth, input.second);
    controls.outputBox.setBounds (x + 70, output.first, boxWidth, output.second);

    // The combo is centred in the taller mode row: 18 in 28 leaves 5 above it, so it sits at y +
    // 50.
    const auto modeHeight = juce::jmin (18, modeRow.second);
    const auto modeY = modeRow.first + (modeRow.second - modeHeight) / 2;

    if (toggleMode)
    {
        controls.toggleKnob.setBounds (x + 70 + boxWidth - knob, modeRow.first, knob, juce::jmin (knob, modeRow.second));
        // The knob takes the right end and the combo the rest, less a gap of up to 4: 95 wide
        // gives a knob of 28 and a combo of 63. At 28 or less the knob takes it all and the combo
        // is left empty and hidden.
        controls.modeBox.setBounds (x + 70, modeY, boxWidth - knob - juce::jmin (boxWidth - knob, 4), modeHeight);
    }
    else
    {
        controls.toggleKnob.setBounds ({});
        controls.modeBox.setBounds (x + 70, modeY, boxWidth, modeHeight);
    }

    // Comes last because visibility depends on the bounds just set.
    setMadrigalControlsVisible (isMadrigalPageOpen());
}

//==============================================================================
void XYLoader::madrigalInputChosen()
{
    // Filling the combo in buildMadrigalPage may fire this too; updatingPages tells that apart
    // from the user's choice.
    if (updatingPages || ! juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()))
        return;

    auto& madrigal = madrigals[(size_t) currentMadrigal];
    std::vector<PatternIoRoute> candidates;

    for (int j = 0; j < (int) blocks.size(); ++j)
        if (! isInMadrigal (blocks[(size_t) j]))
            candidates.push_back ({ j, blocks[(size_t) j].id, getBlockLabel (j), 0, -1, 1 });

    const auto choice = Lists::madrigalInputFor (madrigalControls->inputBox.getSelectedId(), madrigal, candidates);

    if (! choice.changes)
        return;

    // The pool is checked before anything is written, so a refused choice leaves the madrigal with
    // its previous input.
    if (choice.pool >= 0 && refuseMadrigalPool (currentMadrigal, choice.pool))
        return;

    // Channel and source block are written as a pair, so neither keeps a value from the previous
    // input.
    madrigal.midiInChannel = choice.input;
    madrigal.internalSourceBlockId = choice.sourceBlockId;
    madrigalsChanged();
}

// Returns true when the pool was refused, after warning the user. Both indices are used directly,
// so the caller passes valid ones. Without a getMidiPools callback the default pools are checked.
bool XYLoader::refuseMadrigalPool (int madrigal, int pool)
{
    // The processor's pools, not a copy that may be older than its last refusal.
    const auto pools = getMidiPools ? getMidiPools() : makeDefaultMidiPools();

    if (! Lists::poolTakesMember (pools[(size_t) pool], madrigals[(size_t) madrigal]))
        return false;

    showWarning ("Madrigal Feedback", "That Pool already receives MIDI from a Pattern in this Madrigal, so using it "
                                      "as the Madrigal input would create a feedback loop.");
    // The madrigal still holds its old input, so a rebuild takes the refused choice out of the
    // combo.
    rebuildRoutingPages();
    return true;
}

void XYLoader::madrigalModeChosen()
{
    if (updatingPages || ! juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()))
        return;

    // Combo ids start at 1 and behaviours at 0, so id 2 stores behaviour 1, the one that shows the
    // Toggle knob. With nothing selected the id is 0, and the resulting -1 is held at 0.
    madrigals[(size_t) currentMadrigal].behaviourId = juce::jlimit (0, 3, madrigalControls->modeBox.getSelectedId() - 1);
    madrigalsChanged();
}

void XYLoader::madrigalOutputChosen()
{
    if (updatingPages || ! juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()))
        return;

    madrigals[(size_t) currentMadrigal].midiOutChannel = Lists::outputFor (madrigalControls->outputBox.getSelectedId());
    madrigalsChanged();
}

void XYLoader::madrigalToggleChosen()
{
    if (updatingPages || ! juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()))
        return;

    const auto value = (int) madrigalControls->toggleKnob.getValue();
    // The knob counts members from 1 and the index from 0: 3 on the knob stores 2, while 1 or less
    // stores 0.
    madrigals[(size_t) currentMadrigal].toggleMemberIndex = value >= 2 ? value - 1 : 0;
    madrigalsChanged();
}

//==============================================================================
juce::Rectangle<int> XYLoader::getMadrigalSlotBounds (int slot) const
{
    // Gives the rectangle used for painting, clicks and the flash, or an empty one when the slot
    // does not exist or does not fit.
    const auto body = getBodyBounds();

    if (! juce::isPositiveAndBelow (slot, maxMadrigalMembers) || body.getHeight() < 17)
        return {};

    // 28 is a margin of 8 above and below plus three gaps of 4. A body 200 high gives slots of 43
    // at offsets 8, 55, 102 and 149, the last ending at 192.
    auto size = (body.getHeight() - 28) / 4;

    // Slots do not shrink below 12; those that no longer fit are dropped instead. A body 60 high
    // puts them at 8, 24, 40 and 56, and the fourth would end at 68, past the limit of 52, so
    // three remain.
    if (size < 13)
        size = 12;

    const auto y = body.getY() + slot * (size + 4) + 8;

    if (y + size > body.getBottom() - 8)
        return {};

    return { body.getX() + 12, y, juce::roundToInt (juce::jmax (body.getWidth() - 24, 0) * 0.56), size };
}

// An empty rectangle contains no point, so dropped slots cannot be hit. The gaps between slots
// give -1.
int XYLoader::getMadrigalSlotAt (juce::Point<int> point) const
{
    for (int slot = 0; slot < maxMadrigalMembers; ++slot)
        if (getMadrigalSlotBounds (slot).contains (point))
            return slot;

    return -1;
}

void XYLoader::madrigalSlotClicked (const juce::MouseEvent& e, juce::Point<int> point)
{
    const auto slot = getMadrigalSlotAt (point);

    if (slot < 0 || ! isMadrigalPageOpen())
        return;

    const auto& members = madrigals[(size_t) currentMadrigal].members;

    // A left click on a free slot adds a pattern at the end of the members, not at the slot
    // clicked: with one member, clicking the fourth slot fills the second. Other buttons do
    // nothing here.
    if (slot >= (int) members.size())
    {
        if (e.mods.isLeftButtonDown())
            addMadrigalPattern (currentMadrigal);

        return;
    }

    const auto block = findBlockIndexById (members[(size_t) slot]);

    if (block < 0)
        return;

    const auto area = getMadrigalSlotBounds (slot);
    const auto pill = juce::jmin (area.getWidth(), pillWidth);
    const auto restX = area.getX() + pill;
    const auto restWidth = area.getWidth() - pill;
    const auto typeWidth = juce::jmin (juce::jmax (restWidth - 8, 0), typeTextWidth);
    // Covers the type text as paintMadrigalSlot places it, up to 62 wide and ending 4 before the
    // slot's right edge. The two calculations have to move together.
    const juce::Rectangle<int> typeBox { restX + 4 + juce::jmax (restWidth - 8, 0) - typeWidth, area.getY() + 2,
                                         typeWidth, juce::jmax (area.getHeight() - 4, 0) };

    // Tested first, so a right click opens the block menu over the pill and the type text too.
    if (e.mods.isRightButtonDown())
    {
        selectBlock (block);
        showBlockMenu (block, e.getScreenPosition());
    }
    else if (point.x < area.getX() + pill)
    {
        // The pill switches the member without selecting it, unlike the other parts of the slot.
        setBlockActive (block, ! blocks[(size_t) block].active);
    }
    else if (typeBox.contains (point))
    {
        selectBlock (block);
        showTypeMenu (block, localAreaToGlobal (typeBox));
    }
    else
    {
        selectBlock (block);
    }
}

void XYLoader::paintMadrigalPage (juce::Graphics& g, juce::Rectangle<int> body)
{
    if (! juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()))
        return;

    g.setColour (Palette::loaderBody);
    g.fillRect (body);

    const auto& members = madrigals[(size_t) currentMadrigal].members;
    // Set once for the slots; paintMadrigalSlot draws with the font it finds.
    g.setFont (routingFont (9.5f));

    for (int slot = 0; slot < maxMadrigalMembers; ++slot)
        paintMadrigalSlot (g, slot, members);

    // A member's flash.
    if (juce::isPositiveAndBelow (flashIndex, (int) blocks.size()) && isInMadrigal (blocks[(size_t) flashIndex]))
    {
        // The strength comes from the time since the flash began. The repaint that finds it faded
        // out also ends the flash.
        const auto alpha = flashAlphaAfter ((getCurrentTime() - flashStart).inSeconds());

        if (alpha <= 0.0f)
        {
            stopFlash();
        }
        else
        {
            // The flashing block may belong to another madrigal; it is then not found here and
            // nothing is drawn. Its position in members is its slot number.
            const auto it = std::find (members.begin(), members.end(), blocks[(size_t) flashIndex].id);

            if (it != members.end())
            {
                g.setColour (juce::Colours::white.withAlpha (alpha));
                g.fillRoundedRectangle (getMadrigalSlotBounds ((int) (it - members.begin())).toFloat(), 3.0f);
            }
        }
    }

    // The labels of the routing column.
    if (madrigalControls != nullptr && madrigalControls->inputBox.isVisible())
    {
        // Repeats the column arithmetic of layoutMadrigalPage. The labels start 12 into the column
        // and are 54 wide, so they end 4 before the combos.
        const auto width = juce::jmax (body.getWidth() - 24, 0);
        const auto slots = juce::jmin (width, juce::roundToInt (width * 0.56));
        const auto x = body.getX() + slots + juce::jmin (width - slots, 12) + 12;
        const auto& controls = *madrigalControls;
        // With the knob showing, the label is centred on the row that knob and combo share, not on
        // the combo alone.
        const auto modeRow = controls.toggleKnob.isVisible() ? controls.toggleKnob.getBounds().getUnion (controls.modeBox.getBounds())
                                                             : controls.modeBox.getBounds();

        g.setFont (routingFont (8.5f));
        g.setColour (juce::Colours::white.withAlpha (0.44f));
        g.drawText ("MIDI IN", juce::Rectangle<int> (x, controls.inputBox.getY(), 54, controls.inputBox.getHeight()),
                    juce::Justification::centredRight, false);
        g.drawText ("MODE", juce::Rectangle<int> (x, modeRow.getY(), 54, modeRow.getHeight()), juce::Justification::centredRight, false);
        g.drawText ("MIDI OUT", juce::Rectangle<int> (x, controls.outputBox.getY(), 54, controls.outputBox.getHeight()),
                    juce::Justification::centredRight, false);
    }
}

// Paints one slot from the background up. A slot past the last member, or one whose id matches no
// block, gets the "+ Add Pattern" text.
void XYLoader::paintMadrigalSlot (juce::Graphics& g, int slot, const std::vector<juce::int64>& members)
{
    const auto area = getMadrigalSlotBounds (slot);

    if (area.isEmpty())
        return;

    const auto areaF = area.toFloat();
    g.setColour (Palette::madrigalSlot);
    g.fillRoundedRectangle (areaF, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRoundedRectangle (areaF.reduced (0.5f), 3.0f, 1.0f);

    const auto pill = juce::jmin (area.getWidth(), pillWidth);
    const auto block = slot < (int) members.size() ? findBlockIndexById (members[(size_t) slot]) : -1;

    if (block < 0)
    {
        g.setColour (juce::Colours::white.withAlpha (0.24f));
        g.drawText ("+ Add Pattern", area.withTrimmedLeft (pill + 4), juce::Justification::centredLeft, false);
        return;
    }

    const auto& member = blocks[(size_t) block];
    // Drawn 3 in from each side, while the click test takes the full pill width.
    const juce::Rectangle<float> pillArea { areaF.getX() + 3.0f, areaF.getY() + 2.0f,
                                            (float) juce::jmax (pill - 6, 0), (float) juce::jmax (area.getHeight() - 4, 0) };
    g.setColour (member.active ? Palette::madrigalMemberOn.withAlpha (0.78f) : Palette::madrigalMemberOff.withAlpha (0.58f));
    g.fillRoundedRectangle (pillArea, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (member.active ? 0.86f : 0.42f));
    g.drawText (member.active ? "On" : "Off", pillArea, juce::Justification::centred, false);

    // Right of the pill, from the right end inwards: type, "MIDI Out", "MIDI In", then the name.
    auto rest = juce::Rectangle<int> (area.getX() + pill + 4, area.getY(),
                                      juce::jmax (area.getRight() - 4 - (area.getX() + pill + 4), 0), area.getHeight());
    // removeFromRight shortens rest as it goes, so the type has to be taken before the selectors,
    // and the name gets what remains.
    const auto typeArea = rest.removeFromRight (juce::jmin (typeTextWidth, rest.getWidth()));
    g.setColour (juce::Colours::white.withAlpha (member.active ? 0.64f : 0.32f));
    g.drawFittedText (member.kind == patternTypeVoid ? "Void" : "Intervals", typeArea, juce::Justification::centredRight, 1);

    // Visible selectors mark where the name must stop, 3 pixels before the input box. Otherwise up
    // to 184 pixels are set aside for them, or whatever is left on a narrower slot.
    if (const auto* selectors = getBlockRouteSelectors (block); selectors != nullptr && selectors->inputBox.isVisible())
        rest.setRight (juce::jmax (rest.getX(), selectors->inputBox.getX() - 3));
    else
        rest.removeFromRight (juce::jmin (rest.getWidth(), 3 + 54 + 3 + 124));

    g.setColour (juce::Colours::white.withAlpha (member.active ? 0.82f : 0.42f));
    // The number is the slot's position in the madrigal, not the block's index.
    g.drawFittedText ("Pattern " + juce::String (slot + 1) + "   " + getBlockLabel (block), rest,
                      juce::Justification::centredLeft, 1);

    // Drawn last so the outline lies over the fill and the text. Insetting by half the line
    // thickness keeps the stroke inside the slot.
    if (block == selectedIndex)
    {
        g.setColour (Palette::blockFileSelected.withAlpha (0.85f));
        g.drawRoundedRectangle (areaF.reduced (0.75f), 3.0f, 1.5f);
    }
}
