/*
 * Fills the routing combo boxes and turns the user's choices in them into changes. A build fetches
 * the routes, fills the page rows and one selector pair for each block, then shows and positions
 * them. Layout can only hide or show what a build has made, so it does nothing before the first
 * one. A choice travels from a box's onChange to a handler, which either writes to a madrigal or
 * passes a pattern index and item id on. The flag updatingPages makes those handlers return early
 * while a build is running.
 */
#include "Panels/Loader/XYLoader.h"

#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Widgets/Palette.h"

/*  The "MIDI I/O" page: the madrigals' shared routing and every pattern outside the
    madrigals, eight rows a page; and the "MIDI In"/"MIDI Out" selectors of each
    block, on the block map or in its madrigal slot. The loader keeps no pattern
    routing of its own: every build asks the editor for the routes, so what the
    page shows is what the processor holds (sources that moved with a re-ordered
    or deleted block included). Also the painter shared with the "Pools" page. */

namespace
{
    namespace Lists = RoutingPageLists;
}

MidiIoRowControls::MidiIoRowControls()
{
    styleRoutingLabel (label, 0.86f);
    // Mouse clicks pass through the label and its children to whatever lies beneath.
    label.setInterceptsMouseClicks (false, false);
    styleRoutingCombo (inputBox, "MIDI In");
    styleRoutingCombo (outputBox, "MIDI Out");
}

MidiIoRowControls::~MidiIoRowControls()
{
    // Clears the look-and-feel pointer while the box is still whole, so it goes into its own
    // destruction without referring to one.
    inputBox.setLookAndFeel (nullptr);
    outputBox.setLookAndFeel (nullptr);
}

BlockRouteSelectors::BlockRouteSelectors()
{
    styleRoutingCombo (inputBox, "MIDI In");
    styleRoutingCombo (outputBox, "MIDI Out");
}

BlockRouteSelectors::~BlockRouteSelectors()
{
    inputBox.setLookAndFeel (nullptr);
    outputBox.setLookAndFeel (nullptr);
}

//==============================================================================
MidiIoRowControls* XYLoader::getMidiIoRowControls (int row) const noexcept
{
    // Gives null for a negative row or one not built yet; the painter relies on this and skips
    // such rows.
    return juce::isPositiveAndBelow (row, (int) midiIoRows.size()) ? midiIoRows[(size_t) row].get() : nullptr;
}

juce::TextButton* XYLoader::getMidiIoPageButton (bool next) const noexcept
{
    return next ? midiIoNextButton.get() : midiIoPrevButton.get();
}

BlockRouteSelectors* XYLoader::getBlockRouteSelectors (int block) const noexcept
{
    // Null is a normal answer here: the two selector handlers test for it before they use the
    // pair.
    return juce::isPositiveAndBelow (block, (int) blockSelectors.size()) ? blockSelectors[(size_t) block].get() : nullptr;
}

int XYLoader::getMidiIoPageCount() const
{
    // Counts from listedRoutes as last fetched, so a caller that needs a current count must
    // refresh that list first.
    return Lists::midiIoPageCount ((int) listedRoutes.size(), (int) madrigals.size());
}

void XYLoader::turnMidiIoPage (int delta)
{
    // The new page is held within the existing ones: with 3 pages, stepping forward from index 2
    // gives 3 and is pulled back to 2. The limits only make sense while the page count is at least
    // 1.
    midiIoPage = juce::jlimit (0, getMidiIoPageCount() - 1, midiIoPage + delta);
    rebuildRoutingPages();
}

void XYLoader::buildMidiIoPage()
{
    // Holds the flag true for the whole build and restores its former value on return, so a change
    // callback fired meanwhile is not taken for a user's choice.
    const juce::ScopedValueSetter<bool> guard (updatingPages, true);
    ++pageBuildCounts.midiIo;

    // Must come before the page index is limited, because the page count is worked out from this
    // list.
    listedRoutes = fetchListedRoutes();
    // Without a getMidiPools callback the default pools are used, so the input lists can still be
    // filled.
    midiPools = getMidiPools ? getMidiPools() : makeDefaultMidiPools();
    // The list may have shrunk since the last build: if index 2 was showing and two pages are
    // left, the page becomes index 1.
    midiIoPage = juce::jlimit (0, getMidiIoPageCount() - 1, midiIoPage);

    // The buttons and the page label are made together once and then reused. The other methods
    // therefore test just this pointer before touching any of the three.
    if (midiIoPrevButton == nullptr)
    {
        midiIoPrevButton = std::make_unique<juce::TextButton> ("<");
        midiIoNextButton = std::make_unique<juce::TextButton> (">");
        midiIoPageLabel = std::make_unique<juce::Label>();

        for (auto* button : { midiIoPrevButton.get(), midiIoNextButton.get() })
        {
            button->setColour (juce::TextButton::buttonColourId, Palette::loaderButton);
            button->setColour (juce::TextButton::buttonOnColourId, Palette::loaderButtonOn);
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.82f));
            button->setColour (juce::TextButton::textColourOnId, juce::Colours::white.withAlpha (0.82f));
            // Added hidden; setMidiIoPageControlsVisible decides later whether it is shown.
            addChildComponent (button);
        }

        midiIoPrevButton->onClick = [this] { turnMidiIoPage (-1); };
        midiIoNextButton->onClick = [this] { turnMidiIoPage (1); };
        styleRoutingLabel (*midiIoPageLabel, 0.78f);
        addChildComponent (*midiIoPageLabel);
    }

    const auto madrigalCount = (int) madrigals.size();

    for (int r = 0; r < Lists::rowsPerPage; ++r)
    {
        // Rows are created on the first build and refilled afterwards.
        if ((int) midiIoRows.size() <= r)
        {
            auto row = std::make_unique<MidiIoRowControls>();
            addChildComponent (row->label);
            addChildComponent (row->inputBox);
            addChildComponent (row->outputBox);
            // The callback captures the row's position, not its content. The handler looks up what
            // the row holds at the moment of the choice, so turning the page needs no new
            // callbacks.
            row->inputBox.onChange = [this, r] { midiIoRowInputChosen (r); };
            row->outputBox.onChange = [this, r] { midiIoRowOutputChosen (r); };
            midiIoRows.push_back (std::move (row));
        }

        fillMidiIoRow (r, madrigalCount);
    }

    const auto pages = getMidiIoPageCount();
    midiIoPageLabel->setText ("Page " + juce::String (midiIoPage + 1), juce::dontSendNotification);
    // The index counts from 0: with 3 pages, index 0 enables just the next button, index 1 both,
    // and index 2 just the previous one.
    midiIoNextButton->setEnabled (midiIoPage + 1 < pages);
    midiIoPrevButton->setEnabled (midiIoPage > 0);

    // Has to run before the positioning below, which reads the hasRoute flag and the pair count
    // set here.
    buildBlockRoutingCombos();
    setMidiIoPageControlsVisible (midiIoPageOpen);
    positionBlockRoutingCombos();
}

/** Row r of the page shows a madrigal's shared routing, a pattern's routing, or nothing. */
void XYLoader::fillMidiIoRow (int r, int madrigalCount)
{
    auto& row = *midiIoRows[(size_t) r];
    // Both indices are reset first, so a row past the end of the content keeps -1 in each and its
    // handlers do nothing.
    row.pattern = -1;
    row.madrigal = -1;
    row.label.setText ({}, juce::dontSendNotification);
    row.label.setTooltip ({});
    // Cleared without a notification, so that emptying the box does not run onChange.
    row.inputBox.clear (juce::dontSendNotification);
    row.outputBox.clear (juce::dontSendNotification);

    // Translates the row and page into an index in the madrigals or in listedRoutes. A negative
    // index means "not this kind", and if both are negative the row stays blank.
    const auto content = Lists::midiIoRow (r, midiIoPage, (int) listedRoutes.size(), madrigalCount);

    if (content.madrigal >= 0)
    {
        const auto& madrigal = madrigals[(size_t) content.madrigal];
        row.madrigal = content.madrigal;
        row.label.setText ("Madrigal " + juce::String (content.madrigal + 1), juce::dontSendNotification);
        row.label.setTooltip ("Madrigal " + juce::String (content.madrigal + 1) + " shared MIDI routing");
        Lists::madrigalInputs (madrigal, listedRoutes, midiPools, Lists::MadrigalInputStyle::row).fill (row.inputBox);
        Lists::madrigalOutputs (madrigal.midiOutChannel, Lists::MadrigalInputStyle::row).fill (row.outputBox);
    }
    else if (content.listed >= 0)
    {
        const auto& route = listedRoutes[(size_t) content.listed];
        // Stores the route's own pattern index, not its place in the list: the handlers pass this
        // value on, and the two can differ.
        row.pattern = route.patternIndex;
        row.label.setText (Lists::routeName (route), juce::dontSendNotification);
        row.label.setTooltip (Lists::routeName (route));
        Lists::patternInputs (route, listedRoutes, midiPools).fill (row.inputBox);
        Lists::patternOutputs (route.outputChannel).fill (row.outputBox);
    }
}

void XYLoader::layoutMidiIoPage()
{
    if (midiIoPrevButton == nullptr)
        return;

    const auto strip = getZoneStripBounds();
    const auto height = juce::jmax (strip.getHeight() - 4, 0);
    // The button shrinks with the strip: a strip 30 px wide leaves 14 px, one of 40 px or more the
    // full 24, and one of 16 px or less nothing.
    const auto prevWidth = juce::jmin (juce::jmax (strip.getWidth() - 16, 0), 24);
    midiIoPrevButton->setBounds (strip.getX() + 8, strip.getY() + 2, prevWidth, height);
    midiIoNextButton->setBounds (midiIoPrevButton->getRight() + 3, strip.getY() + 2, 24, height);
    midiIoPageLabel->setBounds (midiIoNextButton->getRight() + 6, strip.getY() + 2, 72, height);

    const auto lanes = getLaneAreaBounds();

    for (int r = 0; r < (int) midiIoRows.size(); ++r)
    {
        auto& row = *midiIoRows[(size_t) r];
        auto area = Lists::routingCell (lanes, r, 14, 7, 12, 9);
        // A quarter of the cell, kept between 56 and 82 px: a 300 px cell gives 75, a 200 px cell
        // 56 and a 400 px cell 82.
        const auto boxWidth = juce::jlimit (56, 82, area.getWidth() / 4);
        // The cell is used up from the right: output box, gap, input box, gap, and the label takes
        // the rest. In a 300 px cell that is 75, 4, 75, 4 and 142 px. Each cut is limited to the
        // width still there, so a narrow cell leaves empty bounds rather than negative ones.
        row.outputBox.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), boxWidth)));
        area.removeFromRight (juce::jmin (area.getWidth(), 4));
        row.inputBox.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), boxWidth)));
        area.removeFromRight (juce::jmin (area.getWidth(), 4));
        row.label.setBounds (area);
    }

    // Visibility depends on the bounds just set, so it has to be worked out again after every
    // layout.
    setMidiIoPageControlsVisible (midiIoPageOpen);
}

void XYLoader::setMidiIoPageControlsVisible (bool show)
{
    if (midiIoPrevButton != nullptr)
    {
        // The page flag is tested as well, so a caller passing true cannot bring up these controls
        // while the page is closed.
        midiIoPrevButton->setVisible (midiIoPageOpen && show);
        midiIoNextButton->setVisible (midiIoPageOpen && show);
        midiIoPageLabel->setVisible (midiIoPageOpen && show);
    }

    for (auto& row : midiIoRows)
        for (auto* c : std::initializer_list<juce::Component*> { &row->label, &row->inputBox, &row->outputBox })
            c->setVisible (show && row->showsSomething() && ! c->getBounds().isEmpty());
}

//==============================================================================
void XYLoader::midiIoRowInputChosen (int r)
{
    // A build is filling the boxes, so this is no choice of the user's.
    if (updatingPages)
        return;

    const auto& row = *midiIoRows[(size_t) r];
    const auto id = row.inputBox.getSelectedId();

    // A row without a madrigal holds -1 and falls through to the pattern branch. The upper limit
    // covers an index stored at the last fill that the madrigal list no longer reaches.
    if (juce::isPositiveAndBelow (row.madrigal, (int) madrigals.size()))
    {
        const auto m = row.madrigal;
        const auto choice = Lists::madrigalInputFor (id, madrigals[(size_t) m], listedRoutes);

        // Stops when the item changes nothing or the chosen pool is refused. The refusal check
        // runs only for a real change that names a pool, which a pool index of 0 or more marks.
        if (! choice.changes || (choice.pool >= 0 && refuseMadrigalPool (m, choice.pool)))
            return;

        // Channel and source block come from the same choice and are written as a pair, before
        // madrigalsChanged is called, so neither keeps a value from the previous input.
        madrigals[(size_t) m].midiInChannel = choice.input;
        madrigals[(size_t) m].internalSourceBlockId = choice.sourceBlockId;
        madrigalsChanged();
    }
    else if (row.pattern >= 0)
    {
        patternInputChosen (row.pattern, id);
    }
}

void XYLoader::midiIoRowOutputChosen (int r)
{
    if (updatingPages)
        return;

    const auto& row = *midiIoRows[(size_t) r];
    const auto id = row.outputBox.getSelectedId();

    if (juce::isPositiveAndBelow (row.madrigal, (int) madrigals.size()))
    {
        // Outputs have no pool to refuse, so the item id is converted and stored directly.
        madrigals[(size_t) row.madrigal].midiOutChannel = Lists::outputFor (id);
        madrigalsChanged();
    }
    else if (row.pattern >= 0)
    {
        patternOutputChosen (row.pattern, id);
    }
}

//==============================================================================
void XYLoader::buildBlockRoutingCombos()
{
    // Surplus pairs go from the end because each callback has captured its index. With 5 pairs and
    // 3 blocks, pairs 4 and 3 are dropped while 0 to 2 still answer for their own positions.
    while (blockSelectors.size() > blocks.size())
    {
        auto& last = *blockSelectors.back();
        // Both boxes leave the component tree before the pair that owns them is destroyed.
        removeChildComponent (&last.inputBox);
        removeChildComponent (&last.outputBox);
        blockSelectors.pop_back();
    }

    while (blockSelectors.size() < blocks.size())
    {
        const auto i = (int) blockSelectors.size();
        auto pair = std::make_unique<BlockRouteSelectors>();
        addChildComponent (pair->inputBox);
        addChildComponent (pair->outputBox);
        pair->inputBox.onChange = [this, i] { selectorInputChosen (i); };
        pair->outputBox.onChange = [this, i] { selectorOutputChosen (i); };
        blockSelectors.push_back (std::move (pair));
    }

    // Every pair is refreshed, old ones too, since a re-ordered list can put a different block at
    // the same index.
    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        auto& pair = *blockSelectors[(size_t) i];
        const auto& block = blocks[(size_t) i];
        pair.blockIndex = i;
        pair.blockId = block.id;

        const PatternIoRoute* route = nullptr;

        for (const auto& r : shownRoutes)
            if (r.blockId == block.id && block.id != 0)
                route = &r;

        pair.hasRoute = route != nullptr;
        const auto m = findMadrigalOfBlockId (block.id);
        pair.member = m >= 0;

        // Without a route there is nothing to choose from. The boxes are emptied here, and
        // hasRoute being false keeps them hidden when they are positioned.
        if (route == nullptr)
        {
            pair.inputBox.clear (juce::dontSendNotification);
            pair.outputBox.clear (juce::dontSendNotification);
            continue;
        }

        for (auto* box : { &pair.inputBox, &pair.outputBox })
        {
            box->setColour (juce::ComboBox::backgroundColourId,
                            pair.member ? Palette::loaderButton : juce::Colours::transparentBlack);
            // Text is brightest for a madrigal member, whether it is active or not; outside a
            // madrigal an inactive block's text is dimmed to about half an active one's.
            box->setColour (juce::ComboBox::textColourId,
                            juce::Colours::white.withAlpha (pair.member ? 0.88f : (block.active ? 0.7f : 0.34f)));
            box->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        }

        if (pair.member)
        {
            const auto& madrigal = madrigals[(size_t) m];
            std::vector<Lists::Member> others;

            for (int slot = 0; slot < (int) madrigal.members.size(); ++slot)
                if (const auto other = findBlockIndexById (madrigal.members[(size_t) slot]); other >= 0 && other != i)
                    others.push_back ({ slot, other });

            const auto& excludedIn = madrigal.inputExcluded;
            const auto& excludedOut = madrigal.outputExcluded;
            // The madrigal lists exceptions: a member takes the shared input, and uses the shared
            // output, unless its id is in the matching list.
            const auto takes = std::find (excludedIn.begin(), excludedIn.end(), block.id) == excludedIn.end();
            const auto uses = std::find (excludedOut.begin(), excludedOut.end(), block.id) == excludedOut.end();
            Lists::memberInputs (others, *route, takes).fill (pair.inputBox);
            Lists::memberOutputs (uses).fill (pair.outputBox);
        }
        else
        {
            // Outside a madrigal the boxes are filled by the same helpers as a pattern row of the
            // page, so both places offer the same kind of items.
            Lists::patternInputs (*route, listedRoutes, midiPools).fill (pair.inputBox);
            Lists::patternOutputs (route->outputChannel).fill (pair.outputBox);
        }
    }
}

void XYLoader::positionBlockRoutingCombos()
{
    const auto routingPageOpen = midiIoPageOpen || poolsPageOpen || matrixPageOpen;
    const auto madrigalPage = isMadrigalPageOpen();

    for (int i = 0; i < (int) blockSelectors.size(); ++i)
    {
        auto& pair = *blockSelectors[(size_t) i];
        // Both start empty, and a pair that gets no place in the branches below ends up hidden.
        juce::Rectangle<int> input, output;

        if (pair.hasRoute && juce::isPositiveAndBelow (i, (int) blocks.size()) && ! routingPageOpen)
        {
            const auto& block = blocks[(size_t) i];

            if (madrigalPage)
            {
                const auto& members = madrigals[(size_t) currentMadrigal].members;
                // Only members of the madrigal now open are given a slot; the position in the
                // member list is the slot number.
                const auto it = std::find (members.begin(), members.end(), block.id);

                if (it != members.end())
                {
                    const auto slot = getMadrigalSlotBounds ((int) (it - members.begin()));
                    const auto pill = juce::jmin (slot.getWidth(), 44);
                    // In a slot 400 px wide the boxes start from 348 px, after the 44 px pill, its
                    // gap and the right margin. Taking 65 px off the right, 54 for the output and
                    // a 3 px gap leaves 226, of which the input gets 124 and the name 102.
                    auto rest = juce::Rectangle<int> (slot.getX() + pill + 4, slot.getY() + 2,
                                                      juce::jmax (slot.getRight() - 4 - (slot.getX() + pill + 4), 0),
                                                      juce::jmax (slot.getHeight() - 4, 0));
                    rest.removeFromRight (juce::jmin (rest.getWidth(), 62 + 3));
                    output = rest.removeFromRight (juce::jmin (rest.getWidth(), 54));
                    rest.removeFromRight (juce::jmin (rest.getWidth(), 3));
                    // Up to 124 px, leaving the member's name 100 px where the slot is narrow.
                    input = rest.removeFromRight (juce::jlimit (juce::jmin (rest.getWidth(), 56), 124, rest.getWidth() - 100));
                }
            }
            else if (! isInMadrigal (block))
            {
                const auto area = getBlockBounds (i);

                // The block must lie wholly inside the body. The boxes are child components and
                // not painted with the map, so its clipping would not cut off one that sticks out.
                if (! area.isEmpty() && getBodyBounds().toFloat().contains (area))
                    std::tie (input, output) = getRouteSelectorBounds (area.getSmallestIntegerContainer());
            }
        }

        // The pair is shown together or not at all: if either box has no room, both get empty
        // bounds and are hidden.
        const auto shown = ! input.isEmpty() && ! output.isEmpty();
        pair.inputBox.setBounds (shown ? input : juce::Rectangle<int>());
        pair.outputBox.setBounds (shown ? output : juce::Rectangle<int>());
        pair.inputBox.setVisible (shown);
        pair.outputBox.setVisible (shown);
    }
}

void XYLoader::selectorInputChosen (int block)
{
    const auto* pair = getBlockRouteSelectors (block);

    // Besides builds, this turns away an index that no longer has a pair or a block.
    if (updatingPages || pair == nullptr || ! juce::isPositiveAndBelow (block, (int) blocks.size()))
        return;

    const auto id = pair->inputBox.getSelectedId();

    // Uses the membership noted at the last build, because that also decided which items the box
    // holds and so how the id must be read.
    if (pair->member)
    {
        const auto choice = Lists::memberInputFor (id);
        setMadrigalMemberInput (block, choice.takesMadrigalInput, choice.sourcePattern);
    }
    else
    {
        // Here the block's index itself serves as the pattern index.
        patternInputChosen (block, id);
    }
}

void XYLoader::selectorOutputChosen (int block)
{
    const auto* pair = getBlockRouteSelectors (block);

    if (updatingPages || pair == nullptr || ! juce::isPositiveAndBelow (block, (int) blocks.size()))
        return;

    const auto id = pair->outputBox.getSelectedId();

    if (pair->member)
        setMadrigalMemberOutput (block, id != Lists::outputNone);
    else
        patternOutputChosen (block, id);
}

//==============================================================================
void XYLoader::paintRoutingPage (juce::Graphics& g, juce::Rectangle<int> body) const
{
    g.setColour (Palette::loaderLanes);
    g.fillRect (body);

    const auto lanes = getLaneAreaBounds();

    for (int i = 0; i < Lists::rowsPerPage; ++i)
    {
        // These defaults apply when another page uses this painter: every cell is then drawn, with
        // no test of its content.
        juce::Colour fill = Palette::routingListFill;
        float outlineAlpha = 0.08f;

        if (midiIoPageOpen)
        {
            const auto* row = getMidiIoRowControls (i);

            // Rows without content get no cell, so a half-filled page ends after its last entry.
            if (row == nullptr || ! row->showsSomething())
                continue;

            fill = row->madrigal >= 0 ? Palette::routingMadrigalCell : Palette::routingListFill;
            outlineAlpha = row->madrigal >= 0 ? 0.13f : 0.08f;
        }

        // Uses the same helper and row number as the layout, with other insets, so the cell
        // surrounds the row's controls.
        const auto cell = Lists::routingCell (lanes, i, 9, 5, 2, 5).toFloat();
        g.setColour (fill);
        g.fillRoundedRectangle (cell, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (outlineAlpha));
        // Drawn half a pixel inwards so that the 1 px line stays within the filled cell.
        g.drawRoundedRectangle (cell.reduced (0.5f), 3.0f, 1.0f);
    }
}
