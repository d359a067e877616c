/*
 * Turns the panel's size, the open tab and the step count into bounds, visibility and drawing.
 * computeBodyMetrics cuts the height into header, tab strip and body, and the layout and matrix
 * row code build on its numbers. resized places the controls, while updateVisibility decides
 * separately which of them show, so a change of tab, mode or step count needs both. Painting reads
 * the same geometry back through getHeaderBounds, getMatrixRowBounds, the viewport and the column
 * layout, which keeps drawn backgrounds and headings under the controls. Void pattern mode cuts
 * each of these paths short after the header.
 */
#include "Panels/StepEffects/StepEffects.h"

#include "Panels/StepEffects/StepPanelGeometry.h"
#include "Widgets/Palette.h"

// Where the panel's controls sit, which of them show, and what the panel and
// its rows draw.

namespace
{
    // The empty rectangle given to controls that have no place in the current layout.
    const juce::Rectangle<int> none;
    constexpr int matrixTitleHeight = 20;

    bool showsStepRows (int tab)
    {
        return tab == StepFxTab::steps || tab == StepFxTab::stacks || tab == StepFxTab::midi;
    }

    // The step tabs and the matrix tab give up to 170 px at the right to a side column; the
    // intervals tab keeps the full width.
    bool hasRightColumn (int tab)
    {
        return showsStepRows (tab) || tab == StepFxTab::patternMatrix;
    }

    using StepPanelGeometry::takeLeft;
    using StepPanelGeometry::takeRight;

    /** A square knob of side min(height, slot width, 22) in the middle of its
        slot, or nothing when that is under 6 px. */
    juce::Rectangle<int> knobInSlot (juce::Rectangle<int> slot)
    {
        // The strip's height limits the knob too: a 22 px slot in a strip squeezed to 12 px gives
        // a 12 px knob.
        const auto side = juce::jmin (slot.getHeight(), slot.getWidth(), 22);

        if (side < 6)
            return none;

        return juce::Rectangle<int> (side, side).withCentre (slot.getCentre());
    }
}

// True when the cue bank takes its input from another pattern block. The channel code alone is not
// enough: the source block must also be chosen, and a negative one counts as none. The answer sets
// both the header's width and whether the clock multiplier box shows.
bool StepEffects::inputIsAnotherPattern() const
{
    if (model == nullptr)
        return false;

    // Clamped because the value picks one of four banks.
    const auto cue = juce::jlimit (0, 3, model->cueBank);
    return model->getBankMidiInChannel (cue) == MidiChannelCode::internalBlock
        && model->getBankInternalMidiSourceBlock (cue) >= 0;
}

// The widths are sums of the controls and gaps that layoutHeader takes from the upper row: 68 + 2
// + 26 = 96 in void mode, 68 + 2 + 20 + 2 + 82 = 174 otherwise, and 40 more for the 38 px clock
// multiplier box and its gap. A control resized there needs its sum changed here.
int StepEffects::headerRightPartWidth() const
{
    if (voidPatternMode)
        return 96;

    return inputIsAnotherPattern() ? 214 : 174;
}

// Shares out the height from the top down, each part taking at most what is left, so a low panel
// loses its body first and no part goes negative. A 600 x 300 panel on the steps tab gives W 592,
// H 292, tabY 48, T 70, bodyTop 74, bodyH 222, C 170 and A 418. At a height of 58, H is 50, the
// strip shrinks to 6 px and bodyH is 0.
StepEffects::BodyMetrics StepEffects::computeBodyMetrics() const
{
    BodyMetrics m;
    m.W = juce::jmax (0, getWidth() - 8);
    m.H = juce::jmax (0, getHeight() - 8);
    const auto hh = juce::jmin (m.H, 40);
    const auto g1 = juce::jmin (4, m.H - hh);
    m.th = juce::jmin (22, m.H - hh - g1);
    m.tabY = 4 + hh + g1;
    const auto g2 = juce::jmin (4, m.H - hh - g1 - m.th);
    m.T = hh + g1 + m.th + g2;
    m.bodyTop = m.T + 4;
    m.bodyH = m.H - m.T;
    m.C = hasRightColumn (currentTab) ? juce::jmin (m.W, 170) : 0;
    // A is the left column: what the right column leaves, less a gap of up to 4 px.
    m.A = (m.W - m.C) - juce::jmin (m.W - m.C, 4);
    return m;
}

// The result is in the parent's coordinates, since the panel's own position is added. The midi tab
// falls to the default and gets an empty rectangle, because laneControls uses the right column
// there.
juce::Rectangle<int> StepEffects::getEmbeddedPanelBounds() const
{
    const auto m = computeBodyMetrics();
    const auto px = getX(), py = getY();

    switch (currentTab)
    {
        case StepFxTab::intervals:
            return { px + 4, py + m.T + 4, m.W, m.bodyH };
        case StepFxTab::steps:
        case StepFxTab::stacks:
        case StepFxTab::patternMatrix:
            return { px + 4 + m.W - m.C, py + m.T + 4, m.C, m.bodyH };
        default:
            return {};
    }
}

void StepEffects::setEmbeddedPanels (juce::Component* intervalEditor, juce::Component* sequenceControls)
{
    embeddedPanels.set (intervalEditor, sequenceControls);
    // Placed at once with the same arguments as in resized, so newly set panels need not wait for
    // the next resize.
    embeddedPanels.place (*this, voidPatternMode ? -1 : currentTab, getEmbeddedPanelBounds());
}

// The title's part of the header, which paint fills. It repeats the arithmetic of the left part in
// layoutHeader, and the two must change together. For a 600 px wide panel, 580 less 174 leaves
// 406, which is capped at 304.
juce::Rectangle<int> StepEffects::getHeaderBounds() const
{
    juce::Rectangle<int> r (10, 9, getWidth() - 20, juce::jmin (getHeight() - 8, 40) - 10);
    r = r.withWidth (juce::jmax (0, r.getWidth())).withHeight (juce::jmax (0, r.getHeight()));
    r.removeFromRight (juce::jmin (headerRightPartWidth(), r.getWidth()));
    return r.withWidth (juce::jmin (r.getWidth(), voidPatternMode ? 150 : 304));
}

// Splits the right part into two rows and fills each from the right edge inwards, so the order of
// the takeRight calls is the order on screen, read from right to left. A 40 px header leaves 34 px
// inside: two rows of 16 with 2 between them.
void StepEffects::layoutHeader (juce::Rectangle<int> r)
{
    auto inner = juce::Rectangle<int> (r.getX() + 6, r.getY() + 3, juce::jmax (0, r.getWidth() - 12), juce::jmax (0, r.getHeight() - 6));
    const auto rightWidth = headerRightPartWidth();
    auto right = inner.removeFromRight (juce::jmin (rightWidth, inner.getWidth()));
    auto top = right.withHeight ((right.getHeight() - 2) / 2);
    auto bottom = right.withTrimmedTop (juce::jmin (right.getHeight(), top.getHeight() + 2));
    auto& midiInBox = midiRouting.getMidiInBox();
    auto& midiOutBox = midiRouting.getMidiOutBox();
    auto& clockMultiplierBox = midiRouting.getClockMultiplierBox();
    auto& playModeBox = playControls.getPlayModeBox();
    auto& syncBox = playControls.getSyncBox();
    auto& stepResetButton = playControls.getStepResetButton();
    auto& velocityButton = playControls.getVelocityButton();
    auto& shiftKnob = playControls.getShiftKnob();

    if (voidPatternMode)
    {
        midiInBox.setBounds (takeRight (top, 68, 2));
        shiftKnob.setBounds (juce::Rectangle<int> (22, 22).withCentre (takeRight (top, 26, 0).getCentre()));
        midiOutBox.setBounds (takeRight (bottom, 68, 2));
        velocityButton.setBounds (takeRight (bottom, 26, 0));

        // These four have no place in void mode, and emptying their bounds clears what the normal
        // layout gave them.
        for (auto* c : std::initializer_list<juce::Component*> { &playModeBox, &stepResetButton, &clockMultiplierBox, &syncBox })
            c->setBounds (none);
    }
    else
    {
        midiInBox.setBounds (takeRight (top, 68, 2));
        // The 214 stands for the wide case of headerRightPartWidth; if that number changes there,
        // this test has to follow or the box loses its place.
        clockMultiplierBox.setBounds (rightWidth == 214 ? takeRight (top, 38, 2) : none);
        stepResetButton.setBounds (takeRight (top, 20, 2));
        playModeBox.setBounds (takeRight (top, 82, 2));
        midiOutBox.setBounds (takeRight (bottom, 68, 2));
        syncBox.setBounds (takeRight (bottom, 64, 2));
        velocityButton.setBounds (takeRight (bottom, 26, 0));
        shiftKnob.setBounds (none);
    }

    auto left = juce::Rectangle<int> (r.getX() + 6, r.getY() + 5, juce::jmax (0, r.getWidth() - 12), juce::jmax (0, r.getHeight() - 10));
    left.removeFromRight (juce::jmin (rightWidth, left.getWidth()));
    left = left.withWidth (juce::jmin (left.getWidth(), voidPatternMode ? 150 : 304));

    patternTitle.layout (left, voidPatternMode);
}

void StepEffects::layoutStepRow (int step, int y, const StepColumnLayout& layout)
{
    // Every knob of the row is moved away first, because the loop below places only the columns
    // this tab has. Without it, knobs from the previous tab would keep their old places.
    hideStepRow (step);

    for (int kind = 0; kind < stepRowKinds; ++kind)
    {
        const auto& column = layout[(StepRow) kind];

        if (column.width > 0)
            stepKnobs[(size_t) kind][(size_t) step]->setBounds (column.x, y + 1, column.width, 26);
    }
}

void StepEffects::hideStepRow (int step)
{
    // Parked far outside the content instead of made invisible; visibility belongs to
    // updateVisibility.
    for (auto& row : stepKnobs)
        row[(size_t) step]->setBounds (-10000, -10000, 10, 10);
}

void StepEffects::resized()
{
    // timerCallback can get here through refreshStepNames with this lock already held, so it must
    // allow the same thread to take it again.
    const StateLock::ScopedLockIfAny records (recordLock);
    patternMatrix.setBounds (getLocalBounds());
    const auto m = computeBodyMetrics();
    // Must stay equal to the header height inside computeBodyMetrics, or the header and the tab
    // strip drift apart.
    const auto hh = juce::jmin (m.H, 40);
    layoutHeader ({ 4, 4, m.W, hh });
    embeddedPanels.place (*this, voidPatternMode ? -1 : currentTab, getEmbeddedPanelBounds());

    // The remaining controls keep their old bounds in void mode; updateVisibility is what takes
    // them off the screen.
    if (voidPatternMode)
        return;

    layoutTabStrip (m);
    laneControls.layout (currentTab == StepFxTab::midi, { 8 + (m.W - m.C), m.bodyTop, m.C, m.bodyH }, getCcLaneCount());
    patternMatrix.layoutMatrixRows();
    layoutStepRows (m);
}

void StepEffects::layoutTabStrip (const BodyMetrics& m)
{
    auto strip = juce::Rectangle<int> (4, m.tabY, m.W, m.th);
    tabStrip.layout (strip);

    if (strip.getWidth() > 0)
    {
        // 211 is the sum of what is taken below: 22 + 1 + 22 + 2 + 82 + 2 for the knobs and the
        // box, then four bank buttons of 20.
        auto group = strip.removeFromRight (juce::jmin (strip.getWidth(), 211));
        cutFold.getCutKnob().setBounds (knobInSlot (takeLeft (group, 22, 1)));
        cutFold.getFoldKnob().setBounds (knobInSlot (takeLeft (group, 22, 2)));
        auto monoPoly = takeLeft (group, 82, 2);
        monoPolyBox.setBounds (monoPoly.getX(), m.tabY + 1, monoPoly.getWidth(), juce::jmax (0, m.th - 2));

        for (int k = 0; k < 4; ++k)
            bankStrip.getBankButton (k).setBounds (takeLeft (group, 20, 0));
    }
    else
    {
        for (auto* c : std::initializer_list<juce::Component*> { &cutFold.getCutKnob(), &cutFold.getFoldKnob(), &monoPolyBox, &bankStrip.getBankButton (0),
                                                                 &bankStrip.getBankButton (1), &bankStrip.getBankButton (2),
                                                                 &bankStrip.getBankButton (3) })
            c->setBounds (none);
    }
}

void StepEffects::layoutStepRows (const BodyMetrics& m)
{
    if (! showsStepRows (currentTab))
    {
        viewport.setBounds (none);

        if (scrollBars != nullptr)
            scrollBars->showScrollBars (false, false);
        else
            viewport.setScrollBarsShown (false, false);

        // Runs over all rows, not just stepCount, so that no knob stays behind from a longer
        // pattern.
        for (int i = 0; i < maxStepRows; ++i)
            hideStepRow (i);

        return;
    }

    // The 18 px left free above the viewport hold the column headings, which the panel draws
    // itself so that they stay put when the rows scroll down.
    viewport.setBounds (4, m.bodyTop + 18, m.A, juce::jmax (0, m.bodyH - 18));
    const auto layout = computeColumnLayout();
    const auto contentWidth = juce::jmax (getColumnLayoutWidth (layout), m.A);
    const auto wide = contentWidth > viewport.getWidth();
    // A horizontal bar covers part of the viewport's height. Taking it off the minimum content
    // height keeps a short list from scrolling by just the bar's thickness: a 204 px view with an
    // 8 px bar needs only 196.
    const auto barSpace = wide ? viewport.getScrollBarThickness() : 0;
    rowContent.setSize (contentWidth, juce::jmax (stepRowPitch * stepCount + stepRowTop, viewport.getHeight() - barSpace));

    if (scrollBars != nullptr)
        scrollBars->showScrollBars (true, wide);
    else
        viewport.setScrollBarsShown (true, wide);

    for (int i = 0; i < maxStepRows; ++i)
    {
        if (i < stepCount)
            layoutStepRow (i, stepRowPitch * i + stepRowTop, layout);
        else
            hideStepRow (i);
    }
}

// Sets visibility alone and moves nothing. The stack gate knobs are refreshed first, so the
// settings made below have the last word on the step knobs.
void StepEffects::updateVisibility()
{
    refreshStackGateKnobs();
    auto& midiInBox = midiRouting.getMidiInBox();
    auto& midiOutBox = midiRouting.getMidiOutBox();
    auto& velocityButton = playControls.getVelocityButton();
    auto& shiftKnob = playControls.getShiftKnob();

    if (voidPatternMode)
    {
        // Hides all direct children, then brings back the few that void mode uses, so a newly
        // added child stays hidden here by default.
        for (auto* child : getChildren())
            child->setVisible (false);

        for (auto* c : std::initializer_list<juce::Component*> { &midiInBox, &midiOutBox, &velocityButton, &shiftKnob })
            c->setVisible (true);

        patternTitle.showFor (true);
        return;
    }

    patternTitle.showFor (false);

    tabStrip.show();

    for (auto* c : std::initializer_list<juce::Component*> { &midiInBox, &midiOutBox, &monoPolyBox,
                                                             &playControls.getPlayModeBox(), &playControls.getStepResetButton(),
                                                             &playControls.getSyncBox(), &velocityButton, &cutFold.getCutKnob(),
                                                             &cutFold.getFoldKnob() })
        c->setVisible (true);

    for (int k = 0; k < 4; ++k)
        bankStrip.getBankButton (k).setVisible (true);

    // Follows the same test that widens the header, so a change of input needs resized as well, or
    // the box shows without bounds.
    midiRouting.getClockMultiplierBox().setVisible (inputIsAnotherPattern());
    viewport.setVisible (showsStepRows (currentTab));
    shiftKnob.setVisible (false);

    const auto lanes = getCcLaneCount();
    const auto steps = currentTab == StepFxTab::steps;
    const auto stacks = currentTab == StepFxTab::stacks;
    const auto midi = currentTab == StepFxTab::midi;

    for (int i = 0; i < maxStepRows; ++i)
    {
        const auto shown = i < stepCount;
        // A knob shows only when its row is within stepCount and its column belongs to the open
        // tab; the other knobs are switched off explicitly.
        const auto show = [this, i, shown] (Knob kind, bool onTab) { stepKnobs[(size_t) kind][(size_t) i]->setVisible (shown && onTab); };
        show (Knob::direction, steps && perStepDirectionActive);
        show (Knob::velocity, steps);
        show (Knob::rest, steps);
        show (Knob::gate, steps);
        show (Knob::duration, steps);
        show (Knob::ratchetCount, steps || stacks);
        show (Knob::ratchetType, steps || stacks);
        show (Knob::stackBank, stacks);
        show (Knob::stackGate, stacks);
        show (Knob::alternative, steps || stacks || midi);

        // Relies on the lane kinds following lane1 without gaps. Lanes beyond the current count
        // are visited too, so that removed ones disappear.
        for (int k = 0; k < maxCcLanes; ++k)
            show ((Knob) ((int) Knob::lane1 + k), midi && k < lanes);
    }

    laneControls.showFor (midi, lanes);

    patternMatrix.updateMatrixRowVisibility();
}

//==============================================================================
std::array<juce::Rectangle<int>, 8> StepEffects::getMatrixRowBounds() const
{
    // Rows are 25 px high with 3 px between them, and the last one that fits takes whatever is
    // left. With bodyH 222, 198 px remain under the title: seven full rows use 196 with their gaps
    // and the eighth gets 2. Later rows get height 0, which paintMatrixRows takes as its end.
    const auto m = computeBodyMetrics();
    const auto width = juce::jmax (0, juce::jmin (m.A - 4, 520));
    std::array<juce::Rectangle<int>, 8> rows;
    // The rows start below the tab's "Pattern Matrix" title.
    auto rowY = m.bodyTop + 2 + matrixTitleHeight;
    auto remaining = juce::jmax (0, m.bodyH - 4 - matrixTitleHeight);

    for (auto& row : rows)
    {
        const auto h = juce::jmin (remaining, 25);
        row = { 6, rowY, width, h };
        rowY += h + 3;
        remaining = juce::jmax (0, remaining - h - 3);
    }

    return rows;
}

void StepEffects::paint (juce::Graphics& g)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    g.setColour (Palette::panelWash.withAlpha (0.08f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto header = getHeaderBounds().toFloat();
    g.setColour (Palette::stepFxHeader);
    g.fillRoundedRectangle (header, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.drawRoundedRectangle (header, 4.0f, 1.0f);

    if (voidPatternMode)
        return;

    if (currentTab == StepFxTab::patternMatrix)
    {
        paintMatrixRows (g);
        return;
    }

    const auto view = viewport.getBounds();

    // Nothing is drawn without a laid-out viewport, or when there are fewer than 16 px above it
    // for the headings.
    if (! showsStepRows (currentTab) || view.isEmpty() || view.getY() < 16)
        return;

    const auto band = juce::Rectangle<int> (view.getX() - 2, view.getY() - 20, view.getWidth() + 4, view.getHeight() + 22).toFloat();
    g.setColour (Palette::stepRowsBand);
    g.fillRoundedRectangle (band, 5.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (band, 5.0f, 1.0f);

    paintStepColumnHeads (g, view);
}

void StepEffects::paintMatrixRows (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::black.withAlpha (0.42f));
    // The fixed 76 and the title's 79 assume a full-height header and strip. The title then ends
    // at 95, just above the first row at 96.
    g.fillRoundedRectangle (juce::Rectangle<int> (4, 76, w - 8, h - 80).toFloat(), 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("Pattern Matrix", juce::Rectangle<int> (8, 79, w - 16, juce::jmin (h - 87, 16)), juce::Justification::centredLeft);

    g.setFont (juce::Font (8.5f, juce::Font::bold));
    int number = 1;

    for (const auto& row : getMatrixRowBounds())
    {
        // Heights never grow again down the list, so the first empty row means the rest are empty
        // too.
        if (row.getHeight() <= 0)
            break;

        g.setColour (Palette::matrixRowFace.withAlpha (0.88f));
        g.fillRoundedRectangle (row.toFloat(), 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.drawRoundedRectangle (row.toFloat(), 3.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.58f));
        g.drawText (juce::String (number++), juce::Rectangle<int> (10, row.getY(), juce::jmin (row.getWidth() - 8, 17), row.getHeight()),
                    juce::Justification::centred);
    }
}

void StepEffects::paintStepColumnHeads (juce::Graphics& g, juce::Rectangle<int> view)
{
    juce::Graphics::ScopedSaveState clip (g);
    const juce::Rectangle<int> headerRow (view.getX(), view.getY() - 16, view.getWidth(), 18);
    // Clipped to the heading strip, since a column scrolled sideways would otherwise draw its
    // heading outside the rows' area.
    g.reduceClipRegion (headerRow);
    g.setFont (9.5f);
    g.setColour (juce::Colours::white.withAlpha (0.7f));

    const auto layout = computeColumnLayout();
    const auto scroll = viewport.getViewPositionX();
    // Shifts a heading by the horizontal scroll to keep it over its knobs, and makes it 6 px wider
    // on both sides for the text. With the view at 4, a column at 100 and a scroll of 30, it
    // starts at 68. Columns of width 0 are skipped, so the calls below can name every kind
    // whatever the tab.
    const auto over = [&] (StepRow kind, const juce::String& text) {
        const auto& column = layout[kind];

        if (column.width > 0)
            g.drawText (text, juce::Rectangle<int> (view.getX() + column.x - scroll - 6, headerRow.getY(), column.width + 12, headerRow.getHeight()),
                        juce::Justification::centred);
    };

    const auto& label = layout.label;
    g.drawText ("Target", juce::Rectangle<int> (view.getX() + label.x - scroll + 2, headerRow.getY(), label.width - 2, headerRow.getHeight()),
                juce::Justification::centredLeft);

    over (StepRow::direction, "Dir");
    over (StepRow::velocity, "Vel");
    over (StepRow::rest, "Rest");
    over (StepRow::gate, "Gate");
    over (StepRow::duration, "Dur");
    over (StepRow::ratchetCount, "Rat#");
    over (StepRow::ratchetType, "RatT");
    over (StepRow::stackBank, "Stk");
    over (StepRow::stackGate, "SnG");

    if (const auto* bank = cueBankOf())
        for (int k = 0; k < getCcLaneCount(); ++k)
        {
            const auto number = bank->bankCcLanes[(size_t) k].ccNumber;
            // A lane set to the matrix value has no controller number to show; a lane on 74 reads
            // "CC74".
            over (laneRow (k), number == MidiCcLane::matrixValue ? juce::String ("Matrix") : "CC" + juce::String (number));
        }

    over (StepRow::alternative, "Alt");
}

void StepEffects::RowContent::paint (juce::Graphics& g)
{
    const StateLock::ScopedLockIfAny records (panel != nullptr ? panel->recordLock : nullptr);
    if (panel == nullptr || ! showsStepRows (panel->currentTab))
        return;

    const auto width = getWidth();
    const auto playing = panel->playingStep.load();
    const auto count = panel->stepCount;
    // The playing step can run past the shown rows and wraps round: step 18 with 16 rows lights
    // row 2, counted from 0. A negative step lights none, and the count test avoids a division by
    // zero.
    const auto playingRow = playing >= 0 && count > 0 ? playing % count : -1;
    const auto* bank = panel->cueBankOf();
    const auto labelColour = bank != nullptr && (bank->mode == BankStepMode::rowPerStep || bank->mode == BankStepMode::rowWalk) ? Palette::stepLabelMuted
                                                                                                                                : juce::Colours::white.withAlpha (0.88f);
    g.setFont (11.0f);

    for (int i = 0; i < count; ++i)
    {
        // The same formula as in layoutStepRows; the stripes and labels line up with the knobs
        // only while both agree.
        const auto y = stepRowPitch * i + stepRowTop;

        if (i % 2 == 0)
        {
            g.setColour (juce::Colours::white.withAlpha (0.04f));
            g.fillRect (0, y, width, stepRowHeight);
        }

        if (i == playingRow)
        {
            const auto highlight = juce::Rectangle<int> (1, y + 1, width - 2, 26).toFloat();
            g.setColour (Palette::playingStepRow.withAlpha (0.105f));
            g.fillRoundedRectangle (highlight, 4.0f);
            g.setColour (Palette::playingStepRow.withAlpha (0.18f));
            g.drawRoundedRectangle (highlight, 4.0f, 1.0f);
        }

        // Rows without a name fall back to their number, counted from 1.
        const auto label = i < (int) panel->stepNames.size() ? panel->stepNames[(size_t) i] : juce::String (i + 1);
        g.setColour (labelColour);
        g.drawFittedText (label, juce::Rectangle<int> (2, y, 76, stepRowHeight), juce::Justification::centredLeft, 1, 1.0f);
    }

    g.setColour (Palette::stepLabelDivider.withAlpha (0.15f));
    g.fillRect (80, 0, 1, getHeight());
}
