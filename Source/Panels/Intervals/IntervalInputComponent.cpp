/*
 * Lets the user edit a stack of musical intervals as rows of small widgets, laid out in up to four
 * columns inside a scrolling view. Slot 0 stands for the fundamental and stays hidden; slots 1 to
 * intervalCount are the visible rows. Loading copies the model into the slots without
 * notifications, while an edit changes a slot first and then rebuilds the whole model from the
 * slots and announces it to the listeners. Mouse and widget handlers hold the record lock for the
 * whole edit, so slot change and model write belong together. Layout, painting and hit testing
 * share the same cell geometry and have to change together.
 */
#include "Panels/Intervals/IntervalInputComponent.h"

#include "Widgets/HoverFadingScrollBars.h"
#include "Engine/IntervalSequence.h"
#include "Engine/MatrixTargets.h"
#include "Widgets/ManuscriptPaper.h"
#include "Widgets/Palette.h"

#include <cmath>

namespace
{
    const juce::Colour ink { Palette::ink };
    const juce::Colour dotColour { Palette::intervalActiveDot };

    constexpr int cellHeight = 28;
    // A 28-pixel cell at this pitch leaves 3 pixels between lines. The minimum height below comes
    // to 7 * 31 + 34 = 251, where 34 is the 3-pixel top offset, one cell and 3 pixels at the
    // bottom.
    constexpr int shortLinePitch = 31;
    // The row area never gets shorter than eight lines at the short pitch, so
    // cells never overlap; a shorter viewport scrolls instead.
    constexpr int minimumRowAreaHeight = 7 * shortLinePitch + 34;

    const juce::String& upArrow()
    {
        static const juce::String s (juce::CharPointer_UTF8 ("\xe2\x86\x91"));
        return s;
    }

    const juce::String& downArrow()
    {
        static const juce::String s (juce::CharPointer_UTF8 ("\xe2\x86\x93"));
        return s;
    }

    // The value comes first here, whereas juce::jlimit takes it last.
    int clampCarried (int value, int lo, int hi) { return juce::jlimit (lo, hi, value); }
}

//==============================================================================
const std::array<IntervalInputComponent::IntervalItem, 13>& IntervalInputComponent::intervalItems()
{
    // Ids 1 to 12 equal the semitone distance, which semitonesOf and getStepNames rely on. Unison
    // has an id of its own because a JUCE combo box uses 0 for "nothing selected".
    static const std::array<IntervalItem, 13> items { { { 13, "Uni  (+0)" }, { 1, "m2  (+1)" }, { 2, "M2  (+2)" }, { 3, "m3  (+3)" }, { 4, "M3  (+4)" }, { 5, "P4  (+5)" }, { 6, "TT  (+6)" }, { 7, "P5  (+7)" }, { 8, "m6  (+8)" }, { 9, "M6  (+9)" }, { 10, "m7 (+10)" }, { 11, "M7 (+11)" }, { 12, "Oct(+12)" } } };
    return items;
}

// Combines interval, ottava and direction into signed semitones: id 7 with ottava 1 pointing down
// gives -(7 + 12) = -19. The result lies within -36 to 36.
int IntervalInputComponent::semitonesOf (const RowShape& shape)
{
    // Unison ignores both ottava and direction, so those two settings do not survive a trip
    // through the model.
    if (shape.intervalId == uniId)
        return 0;

    // An id of 0, which the combo gives when nothing is selected, counts as 1 here.
    const auto d = juce::jlimit (1, 12, shape.intervalId);
    const auto magnitude = shape.ottava == 1 ? d + 12 : shape.ottava == 2 ? d + 24
                                                                          : d;
    return shape.up ? magnitude : -magnitude;
}

// The reverse of semitonesOf: -19 becomes id 7, ottava 1, down, and 25 becomes id 1, ottava 2, up.
IntervalInputComponent::RowShape IntervalInputComponent::shapeOf (int semitones)
{
    auto m = std::abs (semitones);
    RowShape shape;

    // The comparisons are strict so that whole octaves stay an "Oct" row: 12 is Oct without
    // ottava, and 24 is Oct with ottava 1. With >= the remainder would be 0 and turn into a
    // unison, which reads back as 0 semitones.
    if (m > 24)
    {
        m -= 24;
        shape.ottava = 2;
    }
    else if (m > 12)
    {
        m -= 12;
        shape.ottava = 1;
    }
    else { shape.ottava = 0; }

    // Distances beyond 36 are cut to the largest shape: 40 leaves 16 after the two octaves, is
    // limited to 12 and so reads back as 36.
    m = juce::jlimit (0, 12, m);
    shape.intervalId = m == 0 ? uniId : m;
    shape.up = semitones >= 0;
    return shape;
}

//==============================================================================
IntervalInputComponent::IntervalInputComponent()
{
    for (int i = 0; i < slotCount; ++i)
        setUpSlot (i);

    removeButton.setTooltip ("Remove Interval");
    addButton.setTooltip ("Add Interval");

    for (auto* b : { &removeButton, &addButton })
    {
        b->setLookAndFeel (&buttonLookAndFeel.get());
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::textColourOffId, ink.withAlpha (0.94f));
        b->setColour (juce::TextButton::textColourOnId, ink.withAlpha (0.94f));
        addAndMakeVisible (*b);
    }

    removeButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        removeInterval();
    };
    addButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        addInterval();
    };

    // The false keeps ownership of rowContent here; the viewport must not delete it.
    viewport.setViewedComponent (&rowContent, false);
    addAndMakeVisible (viewport);
    scrollBars = makeHoverFadingScrollBars (viewport, *this);

    updateVisibility();
}

// The scroll bars were built on the viewport and this component, so they go first, while both
// still exist. The widgets then let go of their look-and-feel objects, because JUCE requires that
// no component still uses one when it is destroyed.
IntervalInputComponent::~IntervalInputComponent()
{
    scrollBars.reset();
    viewport.setViewedComponent (nullptr, false);

    for (auto& slot : slots)
    {
        slot.interval.setLookAndFeel (nullptr);
        slot.ottavaBox.setLookAndFeel (nullptr);
        slot.direction.setLookAndFeel (nullptr);
    }

    removeButton.setLookAndFeel (nullptr);
    addButton.setLookAndFeel (nullptr);
}

// Fills and wires the widgets of one slot. Slot 0 gets a single disabled entry and no change
// handler, and its direction and ottava are disabled, so the fundamental cannot be edited here.
void IntervalInputComponent::setUpSlot (int index)
{
    auto& slot = slots[(size_t) index];
    auto& combo = slot.interval;

    // The widgets start as a fresh row shows, set without notification: a
    // notification delivered later would commit whatever block is focused then.
    if (index == 0)
    {
        combo.addItem ("Fundamental", 1);
        combo.setItemEnabled (1, false);
        combo.setTooltip ("Fundamental");
        combo.setSelectedId (1, juce::dontSendNotification);
    }
    else
    {
        for (const auto& item : intervalItems())
            combo.addItem (item.text, item.id);

        combo.setTooltip ("Interval");
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.onChange = [this, index] {
            const StateLock::ScopedLockIfAny records (recordLock);
            intervalChanged (index);
        };
    }

    combo.setLookAndFeel (&intervalLookAndFeel.get());
    combo.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    combo.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    combo.setColour (juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    combo.setColour (juce::ComboBox::textColourId, ink.withAlpha (0.96f));

    auto& dir = slot.direction;
    // JUCE flips the toggle before it calls onClick, so directionClicked already reads the new
    // direction.
    dir.setClickingTogglesState (true);
    dir.setToggleState (true, juce::dontSendNotification);
    dir.setButtonText (upArrow());
    dir.setTooltip ("Direction");
    dir.setLookAndFeel (&buttonLookAndFeel.get());
    dir.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    dir.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    dir.setColour (juce::TextButton::textColourOffId, ink.withAlpha (0.94f));
    dir.setColour (juce::TextButton::textColourOnId, ink.withAlpha (0.94f));
    dir.setEnabled (index != 0);
    dir.onClick = [this, index] {
        const StateLock::ScopedLockIfAny records (recordLock);
        directionClicked (index);
    };

    auto& ott = slot.ottavaBox;
    // Item ids are the ottava plus one, since 0 is not a valid item id; refreshOttavaCombo and
    // ottavaChanged convert between the two.
    ott.addItem ("No Ottava", 1);
    ott.addItem ("8va (+1 octave)", 2);
    ott.addItem ("15ma (+2 octaves)", 3);
    ott.setSelectedId (1, juce::dontSendNotification);
    ott.getProperties().set ("ottavaDirUp", true);
    ott.setTooltip ("Ottava");
    ott.setLookAndFeel (&ottavaLookAndFeel.get());
    ott.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    ott.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    ott.setColour (juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    ott.setColour (juce::ComboBox::textColourId, ink.withAlpha (0.94f));
    ott.setEnabled (index != 0);
    ott.onChange = [this, index] {
        const StateLock::ScopedLockIfAny records (recordLock);
        ottavaChanged (index);
    };

    // Added without being made visible; updateVisibility decides which slots show.
    rowContent.addChildComponent (combo);
    rowContent.addChildComponent (dir);
    rowContent.addChildComponent (ott);
}

//==============================================================================
IntervalInputComponent::RowShape IntervalInputComponent::getRowShape (int slotIndex) const
{
    // Interval and direction are read straight from the widgets, but the ottava comes from the
    // slot's own field, so that field must be up to date before this is called.
    const auto& slot = slots[(size_t) slotIndex];
    return { slot.interval.getSelectedId(), slot.ottava, slot.direction.getToggleState() };
}

// Brings the ottava box in line with the slot's ottava and direction. Both must be set beforehand,
// and nothing is notified, so no commit follows.
void IntervalInputComponent::refreshOttavaCombo (int index)
{
    auto& slot = slots[(size_t) index];
    const auto up = slot.direction.getToggleState();
    slot.ottavaBox.changeItemText (2, up ? "8va (+1 octave)" : "8vb (-1 octave)");
    slot.ottavaBox.changeItemText (3, up ? "15ma (+2 octaves)" : "15mb (-2 octaves)");
    slot.ottavaBox.getProperties().set ("ottavaDirUp", up);
    // Selecting the id again after the item texts have changed also renews the text shown in the
    // closed box, even when the id is the same.
    slot.ottavaBox.setSelectedId (slot.ottava + 1, juce::dontSendNotification);
    slot.ottavaBox.repaint();
}

void IntervalInputComponent::showShape (int index, const RowShape& shape)
{
    auto& slot = slots[(size_t) index];
    slot.interval.setSelectedId (shape.intervalId, juce::dontSendNotification);
    slot.direction.setToggleState (shape.up, juce::dontSendNotification);
    slot.direction.setButtonText (shape.up ? upArrow() : downArrow());
    // Must come after the direction toggle and before the refresh, which reads both.
    slot.ottava = shape.ottava;
    refreshOttavaCombo (index);
}

// Takes over the row values that have no widget here. The slot keeps them so that rebuilding the
// model after an edit to another part of the row does not lose them.
void IntervalInputComponent::setCarriedValues (Slot& slot, const IntervalInputRow& row)
{
    slot.velocity = clampCarried (row.velocity, 0, 127);
    slot.gateTenths = clampCarried (row.gateTenths, 1, 10);
    slot.durationValue = clampCarried (row.durationValue, 1, 7);
    // Out-of-range values fall back to -1 instead of the nearest limit: 9 becomes -1, not 8.
    slot.stackBankA = row.stackBankA < -1 || row.stackBankA > 8 ? -1 : row.stackBankA;
    slot.ratchetCount = clampCarried (row.ratchetCount, 1, 8);
    slot.ratchetTiming = clampCarried (row.ratchetTiming, 1, 4);
}

IntervalInputComponent::SlotValues IntervalInputComponent::valuesOf (int index) const
{
    const auto& s = slots[(size_t) index];
    // The order must match the field order of SlotValues, as this is a positional initialisation.
    return { s.active, getRowShape (index), s.velocity, s.gateTenths, s.durationValue,
             s.stackBankA, s.ratchetCount, s.ratchetTiming };
}

// Writes a snapshot from valuesOf into a slot, which lets dragRows swap two rows completely,
// active flag and widgetless values included. It does not commit.
void IntervalInputComponent::showValues (int index, const SlotValues& v)
{
    auto& s = slots[(size_t) index];
    s.active = v.active;
    s.velocity = v.velocity;
    s.gateTenths = v.gateTenths;
    s.durationValue = v.durationValue;
    s.stackBankA = v.stackBankA;
    s.ratchetCount = v.ratchetCount;
    s.ratchetTiming = v.ratchetTiming;
    showShape (index, v.shape);
}

//==============================================================================
void IntervalInputComponent::loadFromModel()
{
    // Reads the model into the slots and lays them out again; it neither writes the model nor
    // tells any listener.
    if (inputState == nullptr)
        return;

    const auto& model = *inputState;
    slots[0].active = true;
    setCarriedValues (slots[0], model.fundamental);

    const auto rowCount = (int) model.rows.size();
    // At least one row is shown even for an empty model, and rows beyond maxIntervals are not
    // loaded.
    intervalCount = juce::jmin (maxIntervals, juce::jmax (rowCount, 1));

    for (int i = 1; i <= intervalCount; ++i)
    {
        // Only reached with an empty model: row 1 is shown but keeps whatever its slot held
        // before.
        if (i - 1 >= rowCount)
            continue;

        const auto& row = model.rows[(size_t) i - 1];
        auto& slot = slots[(size_t) i];
        slot.active = row.active;
        showShape (i, shapeOf (row.semitones));
        setCarriedValues (slot, row);
    }

    updateVisibility();
    resized();
    repaint();
}

// Builds a complete model from the slots, with slot i going to rows[i - 1]. Removed rows are left
// out because the loop stops at intervalCount; inactive rows stay in, flagged as such.
IntervalInputState IntervalInputComponent::buildIntervalInputState() const
{
    IntervalInputState state;
    // This flag has no widget here, so it is taken from the current model; without one it is true.
    state.midiVelocityEnabled = inputState != nullptr ? inputState->midiVelocityEnabled : true;

    const auto rowOf = [this] (int index, bool active, int semitones) {
        const auto& s = slots[(size_t) index];
        IntervalInputRow row;
        row.active = active;
        row.semitones = semitones;
        row.portamento = 0;
        row.velocity = s.velocity;
        row.gateTenths = s.gateTenths;
        row.durationValue = s.durationValue;
        row.stackBankA = s.stackBankA;
        row.ratchetCount = s.ratchetCount;
        row.ratchetTiming = s.ratchetTiming;
        return row;
    };

    // The fundamental is written as active with 0 semitones, whatever its hidden widgets say.
    state.fundamental = rowOf (0, true, 0);
    state.rows.reserve ((size_t) intervalCount);

    for (int i = 1; i <= intervalCount; ++i)
        state.rows.push_back (rowOf (i, slots[(size_t) i].active, semitonesOf (getRowShape (i))));

    return state;
}

// Fetches the pitch classes that the intervals are reported against. The root needs both
// callbacks; with the settings alone it stays 0 and only the fundamental is filled in, and with
// neither both are 0.
void IntervalInputComponent::rootAndFundamental (int& root, int& fundamental) const
{
    root = 0;
    fundamental = 0;

    if (getSequenceSettings && getRuntimeState)
    {
        const auto& settings = getSequenceSettings();
        root = effectiveRootPitchClass (settings, getRuntimeState());
        fundamental = settings.fundamentalPC;
    }
    else if (getSequenceSettings)
    {
        fundamental = getSequenceSettings().fundamentalPC;
    }
}

// Derives the step and interval lists from the given model and hands them out. Only a commit also
// updates intervalSequence and fires onSequenceChanged.
void IntervalInputComponent::announce (const IntervalInputState& model, bool fromCommit)
{
    const auto steps = intervalEntriesFromInput (model);
    const auto intervals = collectEntryIntervals (steps);
    int root = 0, fundamental = 0;
    rootAndFundamental (root, fundamental);

    // Done before the callbacks, so a listener that looks at the sequence finds the new pitch
    // classes.
    if (fromCommit && intervalSequence != nullptr)
        intervalSequence->setPitchClasses (pitchClassesFromIntervals (intervals, root));

    if (onIntervalsChanged) onIntervalsChanged (intervals, fundamental);
    if (onEntriesChanged) onEntriesChanged (steps, root);
    if (onIntervalListChanged) onIntervalListChanged (intervals);
    if (fromCommit && onSequenceChanged) onSequenceChanged();
}

void IntervalInputComponent::commitToModel()
{
    if (inputState == nullptr)
        return;

    // While loadingFromModel is set the slots must not overwrite the model; it is announced as it
    // stands.
    if (! loadingFromModel)
        *inputState = buildIntervalInputState();

    announce (*inputState, true);
}

// Announces the current model without rebuilding it from the slots and without touching the
// sequence.
void IntervalInputComponent::publishModel()
{
    if (inputState == nullptr)
        return;

    announce (*inputState, false);
}

std::vector<int> IntervalInputComponent::getIntervalSteps() const
{
    // Uses the stored model when there is one and otherwise what the widgets show. The root stays
    // 0 unless both callbacks are set.
    const auto intervals = activeRowIntervals (inputState != nullptr ? *inputState : buildIntervalInputState());
    int root = 0, fundamental = 0;

    if (getSequenceSettings && getRuntimeState)
        rootAndFundamental (root, fundamental);

    return pitchClassesFromIntervals (intervals, root);
}

// Names come from the widgets, not the model, and include inactive rows, so there are
// intervalCount + 1 of them with "F" first. Id 7 pointing up with ottava 1 gives "P5", the up
// arrow and "8va"; a unison has neither arrow nor ottava.
std::vector<juce::String> IntervalInputComponent::getStepNames() const
{
    static const char* const shortNames[] = { "m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "Oct" };

    std::vector<juce::String> names;
    names.reserve ((size_t) intervalCount + 1);
    names.push_back ("F");

    for (int i = 1; i <= intervalCount; ++i)
    {
        const auto shape = getRowShape (i);

        if (shape.intervalId == uniId)
        {
            names.push_back ("Uni");
            continue;
        }

        auto name = shape.intervalId >= 1 && shape.intervalId <= 12 ? juce::String (shortNames[shape.intervalId - 1])
                                                                    : juce::String (shape.intervalId);
        name << " " << (shape.up ? upArrow() : downArrow());

        if (shape.ottava == 1)
            name << " 8va";
        else if (shape.ottava == 2)
            name << " 15ma";

        names.push_back (name);
    }

    return names;
}

//==============================================================================
void IntervalInputComponent::addInterval()
{
    if (intervalCount >= maxIntervals)
        return;

    ++intervalCount;
    auto& slot = slots[(size_t) intervalCount];
    // The slot may still hold the values of a row removed earlier, so every field is set afresh
    // before the commit reads it.
    slot.active = true;
    slot.velocity = 100;
    slot.gateTenths = 10;
    slot.durationValue = 3;
    slot.stackBankA = -1;
    slot.ratchetCount = 1;
    slot.ratchetTiming = 1;
    showShape (intervalCount, RowShape {});

    updateVisibility();
    commitToModel();
    resized();
    repaint();

    if (onIntervalCountChanged)
        onIntervalCountChanged();
}

// Takes away the last row and keeps at least one. Its slot is not cleared; it simply falls outside
// intervalCount.
void IntervalInputComponent::removeInterval()
{
    if (intervalCount <= 1)
        return;

    --intervalCount;

    // Ends a drag whose row has just gone; otherwise the next mouse move would swap a visible row
    // with a hidden one.
    if (dragRow > intervalCount)
    {
        dragRow = -1;
        dragging = false;
    }

    updateVisibility();
    commitToModel();
    resized();
    repaint();

    if (onIntervalCountChanged)
        onIntervalCountChanged();
}

// The combo already holds the new id, which getRowShape reads directly, so committing is enough.
void IntervalInputComponent::intervalChanged (int)
{
    commitToModel();
}

void IntervalInputComponent::directionClicked (int index)
{
    auto& slot = slots[(size_t) index];
    slot.direction.setButtonText (slot.direction.getToggleState() ? upArrow() : downArrow());
    refreshOttavaCombo (index);
    commitToModel();
}

void IntervalInputComponent::ottavaChanged (int index)
{
    auto& slot = slots[(size_t) index];
    const auto id = slot.ottavaBox.getSelectedId();

    // Ids 1 to 3 map to ottava 0 to 2. With nothing selected the previous ottava is kept.
    if (id >= 1)
    {
        slot.ottava = juce::jmin (id - 1, 2);
        slot.ottavaBox.getProperties().set ("ottavaDirUp", slot.direction.getToggleState());
        slot.ottavaBox.repaint();
    }

    commitToModel();
}

// Must run after each change of intervalCount. The buttons disappear at the limits that
// addInterval and removeInterval check themselves.
void IntervalInputComponent::updateVisibility()
{
    for (int i = 0; i < slotCount; ++i)
    {
        const auto shown = i >= 1 && i <= intervalCount;
        auto& slot = slots[(size_t) i];
        slot.interval.setVisible (shown);
        slot.direction.setVisible (shown);
        slot.ottavaBox.setVisible (shown);
    }

    removeButton.setVisible (intervalCount > 1);
    addButton.setVisible (intervalCount < maxIntervals);
    addButton.setEnabled (intervalCount < maxIntervals);
    viewport.setVisible (true);
}

//==============================================================================
void IntervalInputComponent::resized()
{
    // addInterval and removeInterval get here with the lock already held by their button handler,
    // so it has to be one that the same thread can take twice.
    const StateLock::ScopedLockIfAny records (recordLock);
    const auto bounds = getLocalBounds();
    const auto x = bounds.getX(), y = bounds.getY();
    const auto w = juce::jmax (bounds.getWidth() - 8, 0);
    const auto h = juce::jmax (bounds.getHeight() - 8, 0);

    // Each part takes at most what is left, so a tiny window shrinks the parts to zero instead of
    // giving negative sizes. At 400 by 200, w is 392 and h is 192, and the viewport becomes x 34,
    // y 22, 362 wide and 174 high.
    const auto l = juce::jmin (w, 26);
    const auto top = juce::jmin (h, 28);
    const auto gap = juce::jmin (h - top, 3);
    removeButton.setBounds (x + 5, y + 5, juce::jmax (l - 2, 0), juce::jmax (top - 2, 0));
    addButton.setBounds (x + 5, y + 5 + top + gap, juce::jmax (l - 2, 0), juce::jmax (juce::jmin (h - top - gap, 28) - 2, 0));

    const auto g = juce::jmin (w - l, 4);
    const auto t = juce::jmin (h, 18);
    viewport.setBounds (x + 4 + l + g, y + 4 + t, w - l - g, h - t);

    const auto vw = viewport.getWidth();
    const auto vh = viewport.getHeight();
    const auto thickness = viewport.getScrollBarThickness();

    // The rows never get shorter than their readable minimum: a shorter viewport
    // scrolls, and its vertical bar takes its width from the rows.
    auto contentWidth = juce::jmax (minimumContentWidth, vw);
    // Each bar takes room from the other direction, so the horizontal one is estimated first, then
    // the vertical one is decided, and the horizontal one is checked again with the width that
    // remains.
    const auto horizontalBar = contentWidth > vw ? thickness : 0;
    const auto needsVertical = vh - horizontalBar < minimumRowAreaHeight;

    if (needsVertical)
        contentWidth = juce::jmax (minimumContentWidth, vw - thickness);

    const auto horizontal = contentWidth > vw - (needsVertical ? thickness : 0);
    // A height of 300 without a horizontal bar is used in full, which gives a line pitch of (300 -
    // 34) / 7 = 38; a height of 200 gives content of 251 that scrolls.
    const auto contentHeight = juce::jmax (vh - (horizontal ? thickness : 0), minimumRowAreaHeight);

    rowContent.setSize (contentWidth, contentHeight);

    if (scrollBars != nullptr)
        scrollBars->showScrollBars (true, vw < minimumContentWidth);

    layoutRows();
    repaint();
}

float IntervalInputComponent::getLinePitch() const
{
    const auto height = rowContent.getHeight();
    // Before the first layout the height is 0, and the formula would give a negative pitch, or
    // zero at exactly 34, which rowAtPoint could not divide by.
    return height < 35 ? (float) shortLinePitch : (float) (height - 34) / 7.0f;
}

juce::Rectangle<int> IntervalInputComponent::getCellBounds (int position) const
{
    const auto columnWidth = juce::jmax ((rowContent.getWidth() - 12) / 4, 1);
    const auto column = juce::jmin (position / 8, 3);
    const auto line = position % 8;
    const auto cellY = juce::roundToInt ((float) line * getLinePitch()) + 3;
    return { column * (columnWidth + 4), cellY, columnWidth, cellHeight };
}

int IntervalInputComponent::rowAtPoint (juce::Point<int> p) const
{
    // The whole pitch below a line's top (as its cells are placed, rounded to
    // whole pixels) belongs to that line.
    const auto pitch = getLinePitch();
    const auto lineTop = [pitch] (int l) { return juce::roundToInt ((float) l * pitch) + 3; };
    auto line = (int) std::floor ((float) (p.y - 3) / pitch);

    if (line >= -1 && line < 7 && p.y >= lineTop (line + 1))
        ++line;
    else if (line >= 0 && p.y < lineTop (line))
        --line;

    // The test for negative x is needed because integer division rounds towards zero and would put
    // a point just left of the rows into column 0.
    if (line < 0 || line > 7 || p.x < 0)
        return -1;

    const auto columnWidth = juce::jmax ((rowContent.getWidth() - 12) / 4, 1);
    const auto column = p.x / (columnWidth + 4);

    // Points in the gap between two columns belong to no row.
    if (column > 3 || p.x - column * (columnWidth + 4) >= columnWidth)
        return -1;

    const auto position = line + 8 * column;
    // Returns a slot index, counted from 1, or -1 for a free cell after the last row.
    return position < intervalCount ? position + 1 : -1;
}

int IntervalInputComponent::dotAtPoint (juce::Point<float> p) const
{
    for (int position = 0; position < intervalCount; ++position)
    {
        const auto cell = getCellBounds (position).toFloat();
        // The same centre as the dot drawn in paintRows; move both together.
        const juce::Point<float> centre (cell.getX() + 19.0f, cell.getY() + 14.0f);

        if (p.getDistanceFrom (centre) <= dotHitRadius)
            return position + 1;
    }

    return -1;
}

void IntervalInputComponent::layoutRows()
{
    const auto contentWidth = rowContent.getWidth();
    // The 64 covers everything beside the combo: 26 before it and 38 for direction, ottava and
    // their 1-pixel gaps. With content 612 wide a column is 150 and the combo 86, so it spans 26
    // to 112, direction 113 to 129 and ottava 130 to 150, exactly the column's width.
    const auto comboWidth = juce::jmax ((contentWidth - 12) / 4 - 64, 46);

    for (int i = 1; i < slotCount; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (i > intervalCount)
        {
            // Unused slots are parked far outside the content, as is slot 0 below.
            slot.interval.setBounds (-10000, -10000, 10, 10);
            slot.direction.setBounds (-10000, -10000, 10, 10);
            slot.ottavaBox.setBounds (-10000, -10000, 10, 10);
            continue;
        }

        const auto cell = getCellBounds (i - 1);
        slot.interval.setBounds (cell.getX() + 26, cell.getY(), comboWidth, cellHeight);
        slot.direction.setBounds (cell.getX() + comboWidth + 27, cell.getY(), 16, cellHeight);
        slot.ottavaBox.setBounds (cell.getX() + comboWidth + 44, cell.getY(), 20, cellHeight);
    }

    slots[0].interval.setBounds (-10000, -10000, 10, 10);
    slots[0].direction.setBounds (-10000, -10000, 10, 10);
    slots[0].ottavaBox.setBounds (-10000, -10000, 10, 10);
    rowContent.repaint();
}

//==============================================================================
void IntervalInputComponent::paint (juce::Graphics& g)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    drawManuscriptBackground (g, getLocalBounds().toFloat(), true, 1907);

    const auto vp = viewport.getBounds();

    // Without 16 pixels above the viewport there is no room for the headings.
    if (vp.getY() - getLocalBounds().getY() < 16 || vp.getWidth() <= 0)
        return;

    juce::Graphics::ScopedSaveState save (g);
    const juce::Rectangle<int> strip (vp.getX(), vp.getY() - 16, vp.getWidth(), 18);
    // The headings move with the horizontal scroll position, so they are clipped to the viewport's
    // width to keep them off the button column.
    g.reduceClipRegion (strip);
    g.setFont (juce::Font (9.5f, juce::Font::bold));
    g.setColour (ink.withAlpha (0.88f));

    const auto contentWidth = juce::jmax (rowContent.getWidth(), vp.getWidth());
    const auto columnWidth = (contentWidth - 12) / 4;
    // Equals the column step in getCellBounds, whose columns are at least 1 wide, so that the
    // headings stay above their cells.
    const auto pitch = columnWidth < 2 ? 5 : columnWidth + 4;
    const auto comboWidth = juce::jmax (columnWidth - 64, 46);
    const auto scroll = viewport.getViewPositionX();

    struct Heading
    {
        const char* text;
        int offset;
        int width;
        juce::Justification justification;
    };
    const Heading headings[] = {
        { "#", 0, 12, juce::Justification::centred },
        { "On", 13, 12, juce::Justification::centred },
        { "Interval", 26, comboWidth, juce::Justification::centredLeft },
        { "Dir", comboWidth + 27, 16, juce::Justification::centred },
        { "8va", comboWidth + 44, 20, juce::Justification::centred }
    };

    for (int k = 0; k < 4; ++k)
        for (const auto& h : headings)
        {
            // The 34 is the viewport's left edge as set in resized: 4 margin, 26 for the buttons
            // and 4 gap. Offsets within a column follow layoutRows.
            const auto hx = h.offset + k * pitch - scroll + 34;
            g.drawText (h.text, hx, strip.getY(), h.width, strip.getHeight(), h.justification, false);
        }
}

// Draws what lies behind the row widgets: shading, numbers, dots and the mark on the dragged row.
// The widgets are children of rowContent and are painted on top.
void IntervalInputComponent::paintRows (juce::Graphics& g)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    const auto columnWidth = juce::jmax ((rowContent.getWidth() - 12) / 4, 1);
    g.setFont (juce::Font (9.0f, juce::Font::bold));

    for (int position = 0; position < intervalCount; ++position)
    {
        const auto slotIndex = position + 1;
        const auto cell = getCellBounds (position);
        const auto& slot = slots[(size_t) slotIndex];

        if (position % 2 == 0)
        {
            g.setColour (Palette::intervalEvenRow.withAlpha (0.045f));
            g.fillRect (cell);
        }

        g.setColour (ink.withAlpha (0.72f));
        g.drawText (juce::String (slotIndex), cell.getX(), cell.getY(), 12, cellHeight, juce::Justification::centredRight, false);

        const juce::Point<float> centre ((float) cell.getX() + 19.0f, (float) cell.getY() + 14.0f);
        const auto dot = juce::Rectangle<float> (8.64f, 8.64f).withCentre (centre);

        if (slot.active)
        {
            g.setColour (dotColour);
            g.fillEllipse (dot);
        }
        else
        {
            g.setColour (Palette::intervalIdleDot.withAlpha (0.42f));
            g.drawEllipse (dot, 1.0f);
        }

        if (slotIndex == dragRow)
        {
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillRect (cell);
            g.setColour (dotColour.withAlpha (0.6f));
            g.drawRect (cell, 1);
        }
    }

    g.setColour (ink.withAlpha (0.075f));

    for (int k = 0; k < 4; ++k)
    {
        // One pixel left of the combo, which starts at 26 in its column.
        const auto lineX = (float) (25 + k * (columnWidth + 4));
        g.drawLine (lineX, 0.0f, lineX, (float) rowContent.getHeight(), 1.0f);
    }
}

// Only a press on a dot counts. With Shift it switches the row on or off and commits at once;
// without Shift it starts a drag, which changes nothing until the pointer reaches another row.
void IntervalInputComponent::pressRows (const juce::MouseEvent& e)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    const auto hit = dotAtPoint (e.position);

    if (hit >= 1)
    {
        if (e.mods.isShiftDown())
        {
            slots[(size_t) hit].active = ! slots[(size_t) hit].active;
            commitToModel();
        }
        else
        {
            dragRow = hit;
            dragging = true;
        }
    }

    rowContent.repaint();
}

// Swaps the dragged row with the one under the pointer as soon as it gets there. Dragging A down
// through A B C gives B A C and then B C A; if the pointer jumps straight to the third row, the
// result is C B A.
void IntervalInputComponent::dragRows (const juce::MouseEvent& e)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    if (! dragging)
        return;

    const auto target = rowAtPoint (e.getPosition());

    if (target < 1 || target == dragRow || dragRow < 1)
        return;

    // Both snapshots are taken before either slot is written, or the second would read values
    // already replaced.
    const auto moving = valuesOf (dragRow);
    const auto other = valuesOf (target);
    showValues (dragRow, other);
    showValues (target, moving);
    // The dragged row now lives in the target slot; following it keeps the next move from swapping
    // the same pair back.
    dragRow = target;
    rowContent.repaint();
    commitToModel();
}

// No commit is needed, because each swap has already committed.
void IntervalInputComponent::releaseRows()
{
    const StateLock::ScopedLockIfAny records (recordLock);
    dragging = false;
    dragRow = -1;
    rowContent.repaint();
}

// The events arrive in rowContent's own coordinates, the ones getCellBounds works in, so scrolling
// needs no correction.
void IntervalInputComponent::RowContent::paint (juce::Graphics& g) { owner.paintRows (g); }
void IntervalInputComponent::RowContent::mouseDown (const juce::MouseEvent& e) { owner.pressRows (e); }
void IntervalInputComponent::RowContent::mouseDrag (const juce::MouseEvent& e) { owner.dragRows (e); }
void IntervalInputComponent::RowContent::mouseUp (const juce::MouseEvent&) { owner.releaseRows(); }
