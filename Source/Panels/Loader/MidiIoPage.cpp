/*
 * Turns the editor's routes into combo boxes and the user's choices back into edits.
 * buildMidiIoPage fetches routes and pools, fills the rows and one selector pair per block, then
 * sets visibility and places the pairs; layoutMidiIoPage gives the rows their bounds. A choice
 * takes one of three ways out: a pattern's goes to the editor's callback followed by
 * host.rebuildPages, a madrigal's is written into host.madrigals and announced, and a member's
 * goes through host.setMemberInput or host.setMemberOutput. Callbacks return at once while
 * host.updatingPages is set, since refilling isn't a choice.
 */
#include "Panels/Loader/MidiIoPage.h"

#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Widgets/Palette.h"

/*  The "MIDI I/O" page: the madrigals' shared routing and every pattern outside the
    madrigals, eight rows a page; and the "MIDI In"/"MIDI Out" selectors of each
    block, on the block map or in its madrigal slot. The page keeps no pattern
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
    // Clicks on the name pass through to what lies beneath it.
    label.setInterceptsMouseClicks (false, false);
    styleRoutingCombo (inputBox, "MIDI In");
    styleRoutingCombo (outputBox, "MIDI Out");
}

MidiIoRowControls::~MidiIoRowControls()
{
    // Detached before the boxes are destroyed, since JUCE asserts when a LookAndFeel goes away
    // while components still refer to it.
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
MidiIoPage::MidiIoPage (Host hostToUse) : host (std::move (hostToUse))
{
    // The page lets clicks through, but its buttons and boxes still receive them.
    setInterceptsMouseClicks (false, true);
}

MidiIoPage::~MidiIoPage() = default;

// Null for a row outside the list, which includes any row before the first build; callers have to
// test for it.
MidiIoRowControls* MidiIoPage::getMidiIoRowControls (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? rows[(size_t) row].get() : nullptr;
}

// Null until the first build has created the buttons.
juce::TextButton* MidiIoPage::getMidiIoPageButton (bool next) const noexcept
{
    return next ? nextButton.get() : prevButton.get();
}

// Pairs are stored in block order, so the block's index finds its pair; null when the index is out
// of range.
BlockRouteSelectors* MidiIoPage::getBlockRouteSelectors (int block) const noexcept
{
    return juce::isPositiveAndBelow (block, (int) blockSelectors.size()) ? blockSelectors[(size_t) block].get() : nullptr;
}

int MidiIoPage::getMidiIoPageCount() const
{
    // Counts the routes of the last fetch, so the result is current only once listedRoutes has
    // been refilled.
    return Lists::midiIoPageCount ((int) listedRoutes.size(), (int) host.madrigals.size());
}

void MidiIoPage::turnPage (int delta)
{
    // Stops at both ends: with three pages, going back from page 0 stays at 0 and going on from
    // page 2 stays at 2. The rows change only through the rebuild that follows.
    shownPage = juce::jlimit (0, getMidiIoPageCount() - 1, shownPage + delta);
    host.rebuildPages();
}

void MidiIoPage::buildMidiIoPage()
{
    // Clearing and filling boxes must not count as choices; the callbacks look at this flag. The
    // former value comes back on leaving.
    const juce::ScopedValueSetter<bool> guard (host.updatingPages, true);
    ++host.buildCount;

    // The fetch comes first because the page count and the rows below are worked out from it, and
    // the pools are stored before the input lists that read them are filled.
    listedRoutes = host.fetchListedRoutes();
    // The pool getter is optional; without one the default pools are shown.
    host.pools = host.getMidiPools ? host.getMidiPools() : makeDefaultMidiPools();
    // The list may have shrunk since the last build: on page index 2 with two pages left, the page
    // becomes 1.
    shownPage = juce::jlimit (0, getMidiIoPageCount() - 1, shownPage);

    // The buttons and the page label are made together, so prevButton stands for all three in the
    // null tests of this file.
    if (prevButton == nullptr)
    {
        prevButton = std::make_unique<juce::TextButton> ("<");
        nextButton = std::make_unique<juce::TextButton> (">");
        pageLabel = std::make_unique<juce::Label>();

        for (auto* button : { prevButton.get(), nextButton.get() })
        {
            button->setColour (juce::TextButton::buttonColourId, Palette::loaderButton);
            button->setColour (juce::TextButton::buttonOnColourId, Palette::loaderButtonOn);
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.82f));
            button->setColour (juce::TextButton::textColourOnId, juce::Colours::white.withAlpha (0.82f));
            addChildComponent (button);
        }

        prevButton->onClick = [this] { turnPage (-1); };
        nextButton->onClick = [this] { turnPage (1); };
        styleRoutingLabel (*pageLabel, 0.78f);
        addChildComponent (*pageLabel);
    }

    const auto madrigalCount = (int) host.madrigals.size();

    for (int r = 0; r < Lists::rowsPerPage; ++r)
    {
        if ((int) rows.size() <= r)
        {
            auto row = std::make_unique<MidiIoRowControls>();
            addChildComponent (row->label);
            addChildComponent (row->inputBox);
            addChildComponent (row->outputBox);
            // r is captured by value and rows are only ever appended, so the callback keeps naming
            // its own row. What the row stands for is looked up when the choice is made, since it
            // changes from page to page.
            row->inputBox.onChange = [this, r] { rowInputChosen (r); };
            row->outputBox.onChange = [this, r] { rowOutputChosen (r); };
            rows.push_back (std::move (row));
        }

        fillMidiIoRow (r, madrigalCount);
    }

    const auto pages = getMidiIoPageCount();
    // Pages are counted from 0 inside and from 1 on screen.
    pageLabel->setText ("Page " + juce::String (shownPage + 1), juce::dontSendNotification);
    nextButton->setEnabled (shownPage + 1 < pages);
    prevButton->setEnabled (shownPage > 0);

    // The pairs have to match the blocks, with hasRoute up to date, before
    // positionBlockRoutingCombos decides which of them to show.
    buildBlockRoutingCombos();
    setMidiIoPageControlsVisible (host.isOpen());
    positionBlockRoutingCombos();
}

/** Row r of the page shows a madrigal's shared routing, a pattern's routing, or nothing. */
void MidiIoPage::fillMidiIoRow (int r, int madrigalCount)
{
    auto& row = *rows[(size_t) r];
    // Rows are reused from page to page, so the old content goes first. A row that gets neither a
    // madrigal nor a pattern below keeps -1 in both and stays cleared.
    row.pattern = -1;
    row.madrigal = -1;
    row.label.setText ({}, juce::dontSendNotification);
    row.label.setTooltip ({});
    row.inputBox.clear (juce::dontSendNotification);
    row.outputBox.clear (juce::dontSendNotification);

    const auto content = Lists::midiIoRow (r, shownPage, (int) listedRoutes.size(), madrigalCount);

    if (content.madrigal >= 0)
    {
        const auto& madrigal = host.madrigals[(size_t) content.madrigal];
        row.madrigal = content.madrigal;
        row.label.setText ("Madrigal " + juce::String (content.madrigal + 1), juce::dontSendNotification);
        row.label.setTooltip ("Madrigal " + juce::String (content.madrigal + 1) + " shared MIDI routing");
        Lists::madrigalInputs (madrigal, listedRoutes, host.pools, Lists::MadrigalInputStyle::row).fill (row.inputBox);
        Lists::madrigalOutputs (madrigal.midiOutChannel, Lists::MadrigalInputStyle::row).fill (row.outputBox);
    }
    else if (content.listed >= 0)
    {
        const auto& route = listedRoutes[(size_t) content.listed];
        // content.listed is only a place in listedRoutes; the route's own patternIndex is what the
        // edit callbacks need.
        row.pattern = route.patternIndex;
        row.label.setText (Lists::routeName (route), juce::dontSendNotification);
        row.label.setTooltip (Lists::routeName (route));
        Lists::patternInputs (route, listedRoutes, host.pools).fill (row.inputBox);
        Lists::patternOutputs (route.outputChannel).fill (row.outputBox);
    }
}

void MidiIoPage::layoutMidiIoPage()
{
    if (prevButton == nullptr)
        return;

    const auto strip = host.zoneStripBounds();
    const auto height = juce::jmax (strip.getHeight() - 4, 0);
    // In a strip starting at 0 with enough width, the buttons lie at 8 to 32 and 35 to 59 and the
    // page label at 65 to 137.
    const auto prevWidth = juce::jmin (juce::jmax (strip.getWidth() - 16, 0), 24);
    prevButton->setBounds (strip.getX() + 8, strip.getY() + 2, prevWidth, height);
    nextButton->setBounds (prevButton->getRight() + 3, strip.getY() + 2, 24, height);
    pageLabel->setBounds (nextButton->getRight() + 6, strip.getY() + 2, 72, height);

    const auto lanes = host.laneAreaBounds();

    for (int r = 0; r < (int) rows.size(); ++r)
    {
        auto& row = *rows[(size_t) r];
        auto area = Lists::routingCell (lanes, r, 14, 7, 12, 9);
        // Both boxes take a quarter of the row within 56 to 82 px. A row of 240 px gives 60 each:
        // output from 180 to 240, input from 116 to 176, and the name keeps the first 112. At 400
        // px the quarter of 100 is cut to 82, at 200 px the 50 is raised to 56.
        const auto boxWidth = juce::jlimit (56, 82, area.getWidth() / 4);
        row.outputBox.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), boxWidth)));
        area.removeFromRight (juce::jmin (area.getWidth(), 4));
        row.inputBox.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), boxWidth)));
        area.removeFromRight (juce::jmin (area.getWidth(), 4));
        row.label.setBounds (area);
    }

    // Rows with empty bounds stay hidden, so visibility is worked out again after the bounds
    // change.
    setMidiIoPageControlsVisible (host.isOpen());
}

void MidiIoPage::setMidiIoPageControlsVisible (bool show)
{
    if (prevButton != nullptr)
    {
        prevButton->setVisible (host.isOpen() && show);
        nextButton->setVisible (host.isOpen() && show);
        pageLabel->setVisible (host.isOpen() && show);
    }

    // A row without content or a control without bounds stays hidden even when show is true, so
    // rows don't appear before the first layout.
    for (auto& row : rows)
        for (auto* c : std::initializer_list<juce::Component*> { &row->label, &row->inputBox, &row->outputBox })
            c->setVisible (show && row->showsSomething() && ! c->getBounds().isEmpty());
}

//==============================================================================
void MidiIoPage::rowInputChosen (int r)
{
    if (host.updatingPages)
        return;

    const auto& row = *rows[(size_t) r];
    // Read before any host call, since a rebuild clears and refills the box.
    const auto id = row.inputBox.getSelectedId();

    // The row remembers the index from the last build, so it is checked against the madrigals that
    // exist now.
    if (juce::isPositiveAndBelow (row.madrigal, (int) host.madrigals.size()))
    {
        const auto m = row.madrigal;
        const auto choice = Lists::madrigalInputFor (id, host.madrigals[(size_t) m], listedRoutes);

        // refusePool is asked only when the choice is a pool, and before anything is written, so a
        // refusal leaves the madrigal's input as it was.
        if (! choice.changes || (choice.pool >= 0 && host.refusePool (m, choice.pool)))
            return;

        host.madrigals[(size_t) m].midiInChannel = choice.input;
        host.madrigals[(size_t) m].internalSourceBlockId = choice.sourceBlockId;
        host.madrigalsChanged();
    }
    else if (row.pattern >= 0)
    {
        patternInputChosen (row.pattern, id);
    }
}

void MidiIoPage::rowOutputChosen (int r)
{
    if (host.updatingPages)
        return;

    const auto& row = *rows[(size_t) r];
    const auto id = row.outputBox.getSelectedId();

    if (juce::isPositiveAndBelow (row.madrigal, (int) host.madrigals.size()))
    {
        // The item id is translated to the stored output value by outputFor, the same helper that
        // patternOutputChosen uses.
        host.madrigals[(size_t) row.madrigal].midiOutChannel = Lists::outputFor (id);
        host.madrigalsChanged();
    }
    else if (row.pattern >= 0)
    {
        patternOutputChosen (row.pattern, id);
    }
}

//==============================================================================
void MidiIoPage::buildBlockRoutingCombos()
{
    // Pairs are removed from the end, so those that remain keep the index captured in their
    // callbacks.
    while (blockSelectors.size() > host.blocks.size())
    {
        auto& last = *blockSelectors.back();
        removeChildComponent (&last.inputBox);
        removeChildComponent (&last.outputBox);
        blockSelectors.pop_back();
    }

    while (blockSelectors.size() < host.blocks.size())
    {
        // The pair's index is its place in the list at this moment, which equals the index of the
        // block it will serve.
        const auto i = (int) blockSelectors.size();
        auto pair = std::make_unique<BlockRouteSelectors>();
        addChildComponent (pair->inputBox);
        addChildComponent (pair->outputBox);
        pair->inputBox.onChange = [this, i] { selectorInputChosen (i); };
        pair->outputBox.onChange = [this, i] { selectorOutputChosen (i); };
        blockSelectors.push_back (std::move (pair));
    }

    for (int i = 0; i < (int) host.blocks.size(); ++i)
    {
        auto& pair = *blockSelectors[(size_t) i];
        const auto& block = host.blocks[(size_t) i];
        // Pairs belong to positions, not to blocks: after a re-order, pair i takes over the id,
        // route and membership of the block now at i.
        pair.blockIndex = i;
        pair.blockId = block.id;

        const Route* route = nullptr;

        // Matched by id, because the order of the routes need not be that of the blocks. An id of
        // 0 matches nothing, and with several matches the last one counts.
        for (const auto& r : host.shownRoutes)
            if (r.blockId == block.id && block.id != 0)
                route = &r;

        pair.hasRoute = route != nullptr;
        const auto m = host.madrigalOf (block.id);
        pair.member = m >= 0;

        // Without a route the boxes are emptied, and hasRoute being false makes
        // positionBlockRoutingCombos hide them.
        if (route == nullptr)
        {
            pair.inputBox.clear (juce::dontSendNotification);
            pair.outputBox.clear (juce::dontSendNotification);
            continue;
        }

        // A member's boxes get a filled background and the same text strength whether the member
        // is on or off. A block outside the madrigals has see-through boxes whose text fades from
        // 0.7 to 0.34 when the block is inactive.
        for (auto* box : { &pair.inputBox, &pair.outputBox })
        {
            box->setColour (juce::ComboBox::backgroundColourId,
                            pair.member ? Palette::loaderButton : juce::Colours::transparentBlack);
            box->setColour (juce::ComboBox::textColourId,
                            juce::Colours::white.withAlpha (pair.member ? 0.88f : (block.active ? 0.7f : 0.34f)));
            box->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        }

        if (pair.member)
        {
            const auto& madrigal = host.madrigals[(size_t) m];
            // The members this one can take its input from, as slot and block index. It is left
            // out itself, and so are ids without a block: for members in blocks 4, 6 and 2 and i =
            // 6, the list is slot 0 with block 4 and slot 2 with block 2.
            std::vector<Lists::Member> others;

            for (int slot = 0; slot < (int) madrigal.members.size(); ++slot)
                if (const auto other = host.findBlock (madrigal.members[(size_t) slot]); other >= 0 && other != i)
                    others.push_back ({ slot, other });

            const auto& excludedIn = madrigal.inputExcluded;
            const auto& excludedOut = madrigal.outputExcluded;
            // The madrigal lists its exceptions, so a member whose id is absent takes the shared
            // input, and likewise uses the shared output.
            const auto takes = std::find (excludedIn.begin(), excludedIn.end(), block.id) == excludedIn.end();
            const auto uses = std::find (excludedOut.begin(), excludedOut.end(), block.id) == excludedOut.end();
            Lists::memberInputs (others, *route, takes).fill (pair.inputBox);
            Lists::memberOutputs (uses).fill (pair.outputBox);
        }
        else
        {
            Lists::patternInputs (*route, listedRoutes, host.pools).fill (pair.inputBox);
            Lists::patternOutputs (route->outputChannel).fill (pair.outputBox);
        }
    }
}

void MidiIoPage::positionBlockRoutingCombos()
{
    // While a routing page covers the loader no block shows selectors; the empty rectangles below
    // then hide each pair.
    const auto routingPageOpen = host.isOpen() || host.isSelectorFreePageOpen();
    const auto madrigalPage = host.isMadrigalPageOpen();

    for (int i = 0; i < (int) blockSelectors.size(); ++i)
    {
        auto& pair = *blockSelectors[(size_t) i];
        juce::Rectangle<int> input, output;

        if (pair.hasRoute && juce::isPositiveAndBelow (i, (int) host.blocks.size()) && ! routingPageOpen)
        {
            const auto& block = host.blocks[(size_t) i];

            if (madrigalPage)
            {
                const auto& members = host.madrigals[(size_t) host.currentMadrigal].members;
                const auto it = std::find (members.begin(), members.end(), block.id);

                if (it != members.end())
                {
                    const auto slot = host.madrigalSlotBounds ((int) (it - members.begin()));
                    // Follows the slot layout of MadrigalPage.cpp from right to left: 62 px type,
                    // 54 px output, then the input, with 3 px gaps. A slot of 400 px leaves 226 px
                    // for input and name, so the input gets its full 124. At 380 px it gets 106
                    // and the name 100; at 320 px the input stays at its minimum of 56 and the
                    // name shrinks to 90.
                    const auto pill = juce::jmin (slot.getWidth(), 44);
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
            else if (host.madrigalOf (block.id) < 0)
            {
                // Only blocks outside the madrigals have selectors on the block map, and only when
                // their rectangle lies wholly inside the body, so a block that is partly cut off
                // gets none. The rectangle is widened to whole pixels first, as
                // getRouteSelectorBounds needs.
                const auto area = host.blockBounds (i);

                if (! area.isEmpty() && host.bodyBounds().toFloat().contains (area))
                    std::tie (input, output) = LoaderGeometry::getRouteSelectorBounds (area.getSmallestIntegerContainer());
            }
        }

        // The two boxes appear together or not at all; if either has no room, both get empty
        // bounds.
        const auto shown = ! input.isEmpty() && ! output.isEmpty();
        pair.inputBox.setBounds (shown ? input : juce::Rectangle<int>());
        pair.outputBox.setBounds (shown ? output : juce::Rectangle<int>());
        pair.inputBox.setVisible (shown);
        pair.outputBox.setVisible (shown);
    }
}

void MidiIoPage::selectorInputChosen (int block)
{
    const auto* pair = getBlockRouteSelectors (block);

    // The captured index is tested against both lists, because a block may have gone since the
    // pair was made.
    if (host.updatingPages || pair == nullptr || ! juce::isPositiveAndBelow (block, (int) host.blocks.size()))
        return;

    const auto id = pair->inputBox.getSelectedId();

    // A member's choice concerns its place in the madrigal, either the shared input or another
    // member as source, so it takes a different way from that of a free pattern.
    if (pair->member)
    {
        const auto choice = Lists::memberInputFor (id);
        host.setMemberInput (block, choice.takesMadrigalInput, choice.sourcePattern);
    }
    else
    {
        patternInputChosen (block, id);
    }
}

void MidiIoPage::selectorOutputChosen (int block)
{
    const auto* pair = getBlockRouteSelectors (block);

    if (host.updatingPages || pair == nullptr || ! juce::isPositiveAndBelow (block, (int) host.blocks.size()))
        return;

    const auto id = pair->outputBox.getSelectedId();

    if (pair->member)
        host.setMemberOutput (block, id != Lists::outputNone);
    else
        patternOutputChosen (block, id);
}

//==============================================================================
void MidiIoPage::paintRoutingPage (juce::Graphics& g, juce::Rectangle<int> body) const
{
    g.setColour (Palette::loaderLanes);
    g.fillRect (body);

    const auto lanes = host.laneAreaBounds();

    for (int i = 0; i < Lists::rowsPerPage; ++i)
    {
        juce::Colour fill = Palette::routingListFill;
        float outlineAlpha = 0.08f;

        // While this page is open, cells are drawn just for rows that show something, with a
        // stronger outline for madrigals. Otherwise the full set of plain cells is drawn, whatever
        // this page's rows hold.
        if (host.isOpen())
        {
            const auto* row = getMidiIoRowControls (i);

            if (row == nullptr || ! row->showsSomething())
                continue;

            fill = row->madrigal >= 0 ? Palette::routingMadrigalCell : Palette::routingListFill;
            outlineAlpha = row->madrigal >= 0 ? 0.13f : 0.08f;
        }

        // Built from the same lanes and row index as in layoutMidiIoPage, so the cell lies behind
        // the controls of its row.
        const auto cell = Lists::routingCell (lanes, i, 9, 5, 2, 5).toFloat();
        g.setColour (fill);
        g.fillRoundedRectangle (cell, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (outlineAlpha));
        g.drawRoundedRectangle (cell.reduced (0.5f), 3.0f, 1.0f);
    }
}

//==============================================================================
void MidiIoPage::patternInputChosen (int pattern, int itemId)
{
    // pattern is a block index: rows pass their route's patternIndex, selectors their own
    // position. The lambda captures by reference, so host.routingEdit has to run it before
    // returning.
    host.routingEdit ([&] {
        const auto [code, source] = RoutingPageLists::patternInputFor (itemId);

        if (host.onPatternIoRouteChanged)
            host.onPatternIoRouteChanged (pattern, code, source);

        // Comes after the callback so that the rebuild fetches the routes as they stand after the
        // edit. It also runs when no callback is set, which puts the box back to the routing
        // actually held.
        host.rebuildPages();
    });
}

void MidiIoPage::patternOutputChosen (int pattern, int itemId)
{
    // Takes the same path as an input choice: the edit goes out first, then the pages are filled
    // again from the fetched routes.
    host.routingEdit ([&] {
        if (host.onPatternMidiOutChanged)
            host.onPatternMidiOutChanged (pattern, RoutingPageLists::outputFor (itemId));

        host.rebuildPages();
    });
}
