/*
 * Edits the madrigal at host.currentMadrigal in place: Host holds references to the loader's own
 * data, so a choice is written straight into host.madrigals and then announced through
 * host.madrigalsChanged. buildMadrigalPage creates the controls on first use and refills them,
 * layoutMadrigalPage gives them bounds, and setMadrigalControlsVisible shows just those with
 * non-empty bounds, so a control needs both a build and a layout before it appears. The control
 * callbacks do nothing while host.updatingPages is set. The slots are no components: painting and
 * clicking both take their rectangles from getMadrigalSlotBounds, which keeps what is drawn and
 * what is hit together.
 */
#include "Panels/Loader/MadrigalPage.h"

#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Model/StepFxRecords.h"
#include "Widgets/Palette.h"

#include <algorithm>

/*  A madrigal's page: its four pattern slots on the left (each member's On/Off pill,
    name, "MIDI In"/"MIDI Out" selectors and type) and the madrigal's shared routing
    on the right (input, mode with the Toggle knob, output). */

namespace
{
    namespace Lists = RoutingPageLists;

    // Used by both slotClicked and paintMadrigalSlot, so the drawn parts and the clickable parts
    // move together. MidiIoPage::positionBlockRoutingCombos uses 44 and 62 for the same two widths
    // when it places a member's selectors, so a change here has to be made there too.
    constexpr int pillWidth = 44;
    constexpr int typeTextWidth = 62;
}

MadrigalPageControls::MadrigalPageControls()
    : toggleKnob ("Madrigal Toggle", [] (int value) { return juce::String (value); })
{
    styleRoutingLabel (heading, 0.78f);
    // Clicks on the heading pass through to what lies beneath it.
    heading.setInterceptsMouseClicks (false, false);

    styleRoutingCombo (inputBox, "MIDI In");
    styleRoutingCombo (modeBox, "Mode");
    styleRoutingCombo (outputBox, "MIDI Out");
    toggleKnob.setTooltip ("Toggle Pattern selector");
    // A range of one position until buildMadrigalPage knows how many members there are.
    toggleKnob.setRange (1, 1, 1);
}

MadrigalPageControls::~MadrigalPageControls()
{
    // Detaches the boxes from any look-and-feel while they are still alive; JUCE asserts when a
    // LookAndFeel is destroyed while components still refer to it.
    for (auto* box : { &inputBox, &modeBox, &outputBox })
        box->setLookAndFeel (nullptr);
}

//==============================================================================
MadrigalPage::MadrigalPage (Host hostToUse) : host (std::move (hostToUse))
{
    // The second argument keeps the child controls clickable although the page itself lets clicks
    // through.
    setInterceptsMouseClicks (false, true);
}

// Defined here because the header only forward-declares MadrigalPageControls, and the unique_ptr
// needs the complete type to delete it.
MadrigalPage::~MadrigalPage() = default;

// The test to make before indexing host.madrigals with host.currentMadrigal: with two madrigals 0
// and 1 pass, while -1 and 2 fail.
bool MadrigalPage::showsMadrigal() const noexcept
{
    return juce::isPositiveAndBelow (host.currentMadrigal, (int) host.madrigals.size());
}

/** The page offers every block outside the madrigals, by its label. */
std::vector<XYLoader::PatternIoRoute> MadrigalPage::candidates() const
{
    // The first field is the block's index in host.blocks. The closing 0, -1, 1 are the same for
    // each entry and don't reflect the block's own routing, so the result serves to list sources,
    // not to read routes.
    std::vector<XYLoader::PatternIoRoute> found;

    for (int j = 0; j < (int) host.blocks.size(); ++j)
        if (host.madrigalOf (host.blocks[(size_t) j].id) < 0)
            found.push_back ({ j, host.blocks[(size_t) j].id, host.blockLabel (j), 0, -1, 1 });

    return found;
}

int MadrigalPage::getSlotOfMember (juce::int64 id) const
{
    if (! showsMadrigal())
        return -1;

    // A member's position in the list is its slot number: with members 7, 9, 12 the id 9 gives 1
    // and the id 5 gives -1.
    const auto& members = host.madrigals[(size_t) host.currentMadrigal].members;
    const auto it = std::find (members.begin(), members.end(), id);
    return it != members.end() ? (int) (it - members.begin()) : -1;
}

//==============================================================================
void MadrigalPage::buildMadrigalPage()
{
    // Refilling boxes and changing the knob's range can set off change callbacks; the guard makes
    // them return early instead of writing half-filled values into the madrigal. It restores the
    // former value on leaving, so a build inside another guarded update doesn't lift that guard.
    const juce::ScopedValueSetter<bool> guard (host.updatingPages, true);

    if (pageControls == nullptr)
    {
        // Created and wired once; later builds only refill, which keeps pointers from
        // getMadrigalPageControls valid for the page's lifetime.
        pageControls = std::make_unique<MadrigalPageControls>();

        for (auto* c : pageControls->all())
            addChildComponent (c);

        pageControls->inputBox.onChange = [this] { inputChosen(); };
        pageControls->modeBox.onChange = [this] { modeChosen(); };
        pageControls->outputBox.onChange = [this] { outputChosen(); };
        pageControls->toggleKnob.onValueChange = [this] (int) { toggleChosen(); };
    }

    // Counts a build even when no madrigal is shown.
    ++host.buildCount;

    if (showsMadrigal())
    {
        auto& controls = *pageControls;
        const auto& madrigal = host.madrigals[(size_t) host.currentMadrigal];

        controls.heading.setText ("Shared Madrigal routing", juce::dontSendNotification);
        Lists::madrigalInputs (madrigal, candidates(), host.pools, Lists::MadrigalInputStyle::page).fill (controls.inputBox);
        Lists::madrigalModes (madrigal.behaviourId).fill (controls.modeBox);
        Lists::madrigalOutputs (madrigal.midiOutChannel, Lists::MadrigalInputStyle::page).fill (controls.outputBox);

        // The range has to be set before the value, because a slider clamps its value to the
        // current range: going from 1..1 to 1..3, a value of 3 set first would end up as 1.
        const auto [top, value] = Lists::toggleKnob ((int) madrigal.members.size(), madrigal.toggleMemberIndex);
        controls.toggleKnob.setRange (1, top, 1);
        controls.toggleKnob.setSliderValue (value, juce::dontSendNotification);
    }

    // Also hides the controls when the build found no madrigal to show.
    setMadrigalControlsVisible (host.isOpen());
}

void MadrigalPage::setMadrigalControlsVisible (bool show)
{
    if (pageControls == nullptr)
        return;

    // Narrowing show first matters for the next line: its && stops before host.madrigals is
    // indexed when no madrigal is shown. A behaviourId of 1 is the mode that uses the knob.
    show = show && showsMadrigal();
    const auto toggleMode = show && host.madrigals[(size_t) host.currentMadrigal].behaviourId == 1;

    for (auto* c : pageControls->all())
        c->setVisible (show && ! c->getBounds().isEmpty());

    // Set after the loop so that this stricter rule decides for the knob, whatever the loop has
    // just given it.
    pageControls->toggleKnob.setVisible (toggleMode && ! pageControls->toggleKnob.getBounds().isEmpty());
}

void MadrigalPage::layoutMadrigalPage()
{
    if (pageControls == nullptr)
        return;

    // Splits the width between slots and routing column. A body 424 px wide leaves width 400,
    // slots 224, gap 12 and right 164; the boxes are then 164 - 58 = 106 px wide and end 12 px
    // before the body's right edge.
    auto& controls = *pageControls;
    const auto body = host.bodyBounds();
    const auto width = juce::jmax (body.getWidth() - 24, 0);
    const auto slots = juce::jmin (width, juce::roundToInt (width * 0.56));
    const auto gap = juce::jmin (width - slots, 12);
    const auto right = width - slots - gap;

    // Without room for the column the bounds are emptied as well as the controls hidden, so a
    // later setMadrigalControlsVisible (true) can't bring them back. A body 52 px wide is already
    // too narrow: 28 - 16 - 12 leaves 0.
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
    const auto toggleMode = showsMadrigal()
        && host.madrigals[(size_t) host.currentMadrigal].behaviourId == 1;

    // Rows stacked from y + 22; on a short body each gap and height is cut to what remains.
    auto top = y + 22;
    auto remaining = body.getBottom() - top;

    // Hands out the next strip as its start and height and moves top past it, so the order of the
    // calls is the order of the rows. The calls below put the input at y + 24, the mode row at y +
    // 45 and the output at y + 76.
    const auto take = [&top, &remaining] (int height) {
        const auto taken = juce::jlimit (0, juce::jmax (remaining, 0), height);
        const auto start = top;
        top += taken;
        remaining -= taken;
        return std::pair<int, int> { start, taken };
    };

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

    // The 18 px box is centred in the 28 px mode row, which puts it at y + 50.
    const auto modeHeight = juce::jmin (18, modeRow.second);
    const auto modeY = modeRow.first + (modeRow.second - modeHeight) / 2;

    // The knob takes the right end of the mode row and the box gives way: of 106 px, 28 go to the
    // knob, 4 to the gap and 74 to the box. These bounds depend on behaviourId, so a change of
    // mode needs a new layout.
    if (toggleMode)
    {
        controls.toggleKnob.setBounds (x + 70 + boxWidth - knob, modeRow.first, knob, juce::jmin (knob, modeRow.second));
        controls.modeBox.setBounds (x + 70, modeY, boxWidth - knob - juce::jmin (boxWidth - knob, 4), modeHeight);
    }
    else
    {
        controls.toggleKnob.setBounds ({});
        controls.modeBox.setBounds (x + 70, modeY, boxWidth, modeHeight);
    }

    // Visibility depends on the bounds just set, so it is worked out again last.
    setMadrigalControlsVisible (host.isOpen());
}

//==============================================================================
void MadrigalPage::inputChosen()
{
    if (host.updatingPages || ! showsMadrigal())
        return;

    auto& madrigal = host.madrigals[(size_t) host.currentMadrigal];
    const auto choice = Lists::madrigalInputFor (pageControls->inputBox.getSelectedId(), madrigal, candidates());

    if (! choice.changes)
        return;

    // The pool is checked before anything is written, so a refused choice leaves the madrigal as
    // it was. A negative pool means that the choice is no pool and needs no check.
    if (choice.pool >= 0 && host.refusePool (host.currentMadrigal, choice.pool))
        return;

    // Channel and source block describe one choice and are written together, so no source from an
    // earlier choice stays behind.
    madrigal.midiInChannel = choice.input;
    madrigal.internalSourceBlockId = choice.sourceBlockId;
    host.madrigalsChanged();
}

void MadrigalPage::modeChosen()
{
    if (host.updatingPages || ! showsMadrigal())
        return;

    // Item ids are one above the behaviour, since a JUCE combo box uses 0 for no selection: id 2
    // gives behaviour 1, and id 0 is clamped from -1 to 0.
    host.madrigals[(size_t) host.currentMadrigal].behaviourId = juce::jlimit (0, 3, pageControls->modeBox.getSelectedId() - 1);
    host.madrigalsChanged();
}

void MadrigalPage::outputChosen()
{
    if (host.updatingPages || ! showsMadrigal())
        return;

    host.madrigals[(size_t) host.currentMadrigal].midiOutChannel = Lists::outputFor (pageControls->outputBox.getSelectedId());
    host.madrigalsChanged();
}

void MadrigalPage::toggleChosen()
{
    if (host.updatingPages || ! showsMadrigal())
        return;

    // The knob counts from 1 and the member index from 0: 1 gives 0, 2 gives 1 and 3 gives 2.
    const auto value = (int) pageControls->toggleKnob.getValue();
    host.madrigals[(size_t) host.currentMadrigal].toggleMemberIndex = value >= 2 ? value - 1 : 0;
    host.madrigalsChanged();
}

//==============================================================================
juce::Rectangle<int> MadrigalPage::getMadrigalSlotBounds (int slot) const
{
    const auto body = host.bodyBounds();

    if (! juce::isPositiveAndBelow (slot, maxMadrigalMembers) || body.getHeight() < 17)
        return {};

    // The 28 px are 8 above, 8 below and three gaps of 4. A body 124 px high gives slots of 24 px
    // at 8, 36, 64 and 92, the last ending at 116.
    auto size = (body.getHeight() - 28) / 4;

    // Slots don't shrink below 12 px; the lower ones drop out instead. In a body of 60 px three
    // fit, the third ending at 52, and the fourth would end at 68 and comes back empty.
    if (size < 13)
        size = 12;

    const auto y = body.getY() + slot * (size + 4) + 8;

    if (y + size > body.getBottom() - 8)
        return {};

    // layoutMadrigalPage and paintMadrigalPage use the same 0.56 share to find where the routing
    // column starts, so the three must agree.
    return { body.getX() + 12, y, juce::roundToInt (juce::jmax (body.getWidth() - 24, 0) * 0.56), size };
}

// A point in the gap between two slots gives -1, and a slot that didn't fit can't be hit because
// an empty rectangle contains no point.
int MadrigalPage::getMadrigalSlotAt (juce::Point<int> point) const
{
    for (int slot = 0; slot < maxMadrigalMembers; ++slot)
        if (getMadrigalSlotBounds (slot).contains (point))
            return slot;

    return -1;
}

void MadrigalPage::slotClicked (const juce::MouseEvent& e, juce::Point<int> point)
{
    const auto slot = getMadrigalSlotAt (point);

    if (slot < 0 || ! host.isOpen())
        return;

    // Indexed without a further check, so host.currentMadrigal must be a valid index whenever
    // host.isOpen returns true.
    const auto& members = host.madrigals[(size_t) host.currentMadrigal].members;

    // Slots past the last member are the free ones; buttons other than the left do nothing there.
    if (slot >= (int) members.size())
    {
        if (e.mods.isLeftButtonDown())
            host.addPattern (host.currentMadrigal);

        return;
    }

    const auto block = host.findBlock (members[(size_t) slot]);

    if (block < 0)
        return;

    // Rebuilds the parts that paintMadrigalSlot draws. A slot 224 px wide at x = 12 has its pill
    // up to 56 and its type box from 170 to 232, 4 px before the slot's end.
    const auto area = getMadrigalSlotBounds (slot);
    const auto pill = juce::jmin (area.getWidth(), pillWidth);
    const auto restX = area.getX() + pill;
    const auto restWidth = area.getWidth() - pill;
    const auto typeWidth = juce::jmin (juce::jmax (restWidth - 8, 0), typeTextWidth);
    const juce::Rectangle<int> typeBox { restX + 4 + juce::jmax (restWidth - 8, 0) - typeWidth, area.getY() + 2,
                                         typeWidth, juce::jmax (area.getHeight() - 4, 0) };

    // Tested first, so a right click on the pill or the type opens the block's menu instead of
    // acting on that part.
    if (e.mods.isRightButtonDown())
    {
        host.selectBlock (block);
        host.showBlockMenu (block, e.getScreenPosition());
    }
    else if (point.x < area.getX() + pill)
    {
        // Switching a member on or off leaves the selection alone, unlike the other branches.
        host.toggleBlockActive (block);
    }
    else if (typeBox.contains (point))
    {
        host.selectBlock (block);
        // The menu wants screen coordinates, while typeBox is in the page's own.
        host.showTypeMenu (block, localAreaToGlobal (typeBox));
    }
    else
    {
        host.selectBlock (block);
    }
}

void MadrigalPage::paintMadrigalPage (juce::Graphics& g, juce::Rectangle<int> body) const
{
    if (! showsMadrigal())
        return;

    g.setColour (Palette::loaderBody);
    g.fillRect (body);

    const auto& members = host.madrigals[(size_t) host.currentMadrigal].members;
    g.setFont (routingFont (9.5f));

    for (int slot = 0; slot < maxMadrigalMembers; ++slot)
        paintMadrigalSlot (g, slot, members);

    // The labels of the routing column.
    if (pageControls != nullptr && pageControls->inputBox.isVisible())
    {
        // Repeats the split of layoutMadrigalPage. The labels are 54 px wide and end 4 px before
        // the boxes; they are drawn only while the input box is visible, so they vanish with the
        // column.
        const auto width = juce::jmax (body.getWidth() - 24, 0);
        const auto slots = juce::jmin (width, juce::roundToInt (width * 0.56));
        const auto x = body.getX() + slots + juce::jmin (width - slots, 12) + 12;
        const auto& controls = *pageControls;
        // With the knob shown the row is knob and box together, which keeps the label level with
        // both.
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

void MadrigalPage::paintMadrigalSlot (juce::Graphics& g, int slot, const std::vector<juce::int64>& members) const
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
    // -1 stands both for a slot past the last member and for a member whose block isn't found;
    // either is drawn as a free slot.
    const auto block = slot < (int) members.size() ? host.findBlock (members[(size_t) slot]) : -1;

    if (block < 0)
    {
        g.setColour (juce::Colours::white.withAlpha (0.24f));
        g.drawText ("+ Add Pattern", area.withTrimmedLeft (pill + 4), juce::Justification::centredLeft, false);
        return;
    }

    const auto& member = host.blocks[(size_t) block];
    // The pill is drawn 3 px in from the sides, 38 px wide in a full 44, while the clickable part
    // is the whole 44.
    const juce::Rectangle<float> pillArea { areaF.getX() + 3.0f, areaF.getY() + 2.0f,
                                            (float) juce::jmax (pill - 6, 0), (float) juce::jmax (area.getHeight() - 4, 0) };
    g.setColour (member.active ? Palette::madrigalMemberOn.withAlpha (0.78f) : Palette::madrigalMemberOff.withAlpha (0.58f));
    g.fillRoundedRectangle (pillArea, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (member.active ? 0.86f : 0.42f));
    g.drawText (member.active ? "On" : "Off", pillArea, juce::Justification::centred, false);

    // Right of the pill, from the right end inwards: type, "MIDI Out", "MIDI In", then the name.
    auto rest = juce::Rectangle<int> (area.getX() + pill + 4, area.getY(),
                                      juce::jmax (area.getRight() - 4 - (area.getX() + pill + 4), 0), area.getHeight());
    const auto typeArea = rest.removeFromRight (juce::jmin (typeTextWidth, rest.getWidth()));
    g.setColour (juce::Colours::white.withAlpha (member.active ? 0.64f : 0.32f));
    g.drawFittedText (member.kind == patternTypeVoid ? "Void" : "Intervals", typeArea, juce::Justification::centredRight, 1);

    // The name ends 3 px before the "MIDI In" box where MidiIoPage has placed one. Otherwise the
    // room for both selectors and their gaps, 184 px, is kept free, so the name doesn't run into
    // that space.
    if (const auto* selectors = host.selectorsOf (block); selectors != nullptr && selectors->inputBox.isVisible())
        rest.setRight (juce::jmax (rest.getX(), selectors->inputBox.getX() - 3));
    else
        rest.removeFromRight (juce::jmin (rest.getWidth(), 3 + 54 + 3 + 124));

    g.setColour (juce::Colours::white.withAlpha (member.active ? 0.82f : 0.42f));
    g.drawFittedText ("Pattern " + juce::String (slot + 1) + "   " + host.blockLabel (block), rest,
                      juce::Justification::centredLeft, 1);

    // Drawn last so that it covers the slot's plain outline.
    if (block == host.selectedIndex)
    {
        g.setColour (Palette::blockFileSelected.withAlpha (0.85f));
        g.drawRoundedRectangle (areaF.reduced (0.75f), 3.0f, 1.5f);
    }
}
