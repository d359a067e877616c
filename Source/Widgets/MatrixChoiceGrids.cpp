/*
 * Implements the pop-up grids in which a user ticks values, sets their probabilities and picks a
 * persistence. Each toggle handles its own label clicks and probability drags, but hands presses
 * on its box to the grid, which paints one state over the boxes the drag crosses. Both routes end
 * in the grid's virtual report(), which collects the ticked values from the toggles and passes
 * them to the owner's callback. The toggles hold the current choice, so a report sends the whole
 * set, not a change. Toggles belong to the grid's vector, whichever component is their parent.
 */
#include "Widgets/MatrixChoiceGrids.h"

#include "Model/MatrixVocabulary.h"
#include "Widgets/Palette.h"

#include <cmath>

namespace
{
    constexpr float uncheckedBoxAlpha = 0.5f;
    constexpr float toggleTextAlpha = 0.9f;
    constexpr float persistenceTextAlpha = 0.9f;

    // A press counts as on the label from this x on. The box takes x 0 to 15, so 16 and 17 belong
    // to neither.
    constexpr int labelStart = 18;
    constexpr int rowPitch = 22;
    constexpr int octShiftLow = -24, octShiftHigh = 24;

    // Eight 72-px columns would not fit the widest menu item (520 px): seven do.
    constexpr int maxAlternateStepColumns = 7;

    juce::String signedLabel (int v)
    {
        return v > 0 ? "+" + juce::String (v) : juce::String (v);
    }

    bool holdsValue (const std::vector<int>& values, int v)
    {
        return std::find (values.begin(), values.end(), v) != values.end();
    }

    /** The probability stored with a chosen value, 100 when there is none. */
    int probabilityOf (const std::vector<int>& chosen, const std::vector<int>& probabilities, int v)
    {
        // Pairs the two lists by index and takes the first match. The probabilities may be the
        // shorter list: with chosen {3, 7} and probabilities {40}, 3 gives 40 and 7 gives 100.
        for (size_t i = 0; i < chosen.size(); ++i)
            if (chosen[i] == v)
                return i < probabilities.size() ? juce::jlimit (0, 100, probabilities[i]) : 100;

        return 100;
    }
}

//==============================================================================
ClockReadChoiceToggle::ClockReadChoiceToggle (const juce::String& labelText, int valueOfToggle, bool isChecked, int probabilityValue,
                                              std::function<void()> changed, bool dragEnabled, bool isLocked)
    : label (labelText), value (valueOfToggle), checked (isChecked || isLocked),
      probability (juce::jlimit (0, 100, probabilityValue)), onChange (std::move (changed)),
      probabilityDragEnabled (dragEnabled), locked (isLocked)
{
    // Clicking a toggle must not take the keyboard focus away from whatever holds it.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

// Centres the box vertically: a 22 px row gives 5, and a row lower than the box gives 0. Painting
// and hit testing both use it, so they stay aligned.
int ClockReadChoiceToggle::getBoxTop() const noexcept
{
    return juce::jmax (0, (getHeight() - boxSize) / 2);
}

// The target is 2 px larger than the drawn box on every side: x 0 to 15, and y 3 to 18 in a 22 px
// row. The grid also calls this with points that it has moved into another toggle's coordinates
// during a drag.
bool ClockReadChoiceToggle::isBoxPoint (juce::Point<int> p) const noexcept
{
    const auto top = getBoxTop();
    return p.x >= 0 && p.x < 16 && p.y >= top - 2 && p.y < top + 14;
}

// Does not call onChange, so a grid can set many toggles and then report once.
void ClockReadChoiceToggle::setCheckedByOwner (bool shouldBeChecked)
{
    checked = shouldBeChecked || locked;
    repaint();
}

void ClockReadChoiceToggle::mouseDown (const juce::MouseEvent& e)
{
    // One press starts at most one of three gestures: box, probability drag or label click.
    // Clearing all the flags first keeps a leftover one from being acted on at mouse-up.
    boxPress = probabilityDrag = probabilityDragMoved = showPercentage = labelPress = labelMoved = false;
    const auto p = e.getPosition();

    if (! locked && isBoxPoint (p))
    {
        boxPress = true;

        // With a handler set, the toggle only asks for the opposite state and leaves it to the
        // owner to apply it; without one it flips itself.
        if (onBoxPress)
            onBoxPress (*this, ! checked);
        else
        {
            checked = ! checked;
            repaint();
        }

        return;
    }

    downPosition = p;

    // This branch comes before the plain label click and also serves locked toggles, whose
    // probability can still be changed. A press that never moves is treated as a click in mouseUp.
    if (probabilityDragEnabled && p.x >= labelStart)
    {
        probabilityDrag = true;
        dragStartY = e.position.y;
        dragStartProbability = probability;
        showPercentage = true;
        repaint();
    }
    else if (! locked && p.x >= labelStart)
    {
        labelPress = true;
    }
}

void ClockReadChoiceToggle::mouseDrag (const juce::MouseEvent& e)
{
    if (boxPress)
    {
        // The toggle that was pressed keeps receiving the drag even when the pointer is over its
        // neighbours. Adding its position turns the point into parent coordinates, in which the
        // grid can compare it with the other toggles.
        if (onBoxDrag)
            onBoxDrag (e.getPosition() + getPosition());

        return;
    }

    if (probabilityDrag)
    {
        const auto dy = juce::roundToInt (e.position.y - dragStartY);

        // Movement under 2 px still counts as a click. Once the drag has begun the threshold no
        // longer applies, so the pointer can return to the starting value.
        if (! probabilityDragMoved && std::abs (dy) < 2)
            return;

        probabilityDragMoved = true;

        // Setting a probability implies choosing the value, so an unticked toggle becomes ticked.
        if (! checked)
            checked = true;

        // One pixel is one percent, and up is more: from 60, 25 px up gives 85 and 70 px down
        // stops at 0. Counting from the start of the drag rather than the last event keeps
        // rounding from adding up.
        probability = juce::jlimit (0, 100, dragStartProbability - dy);
        repaint();
        return;
    }

    if (labelPress && e.getPosition().getDistanceFrom (downPosition) > 3)
        labelMoved = true;
}

void ClockReadChoiceToggle::mouseUp (const juce::MouseEvent&)
{
    if (std::exchange (boxPress, false))
    {
        // Inside a grid the release ends the paint gesture and the grid reports; onChange is used
        // only without that handler, so one press is not reported twice.
        if (onBoxRelease)
            onBoxRelease();
        else if (onChange)
            onChange();

        return;
    }

    if (std::exchange (probabilityDrag, false))
    {
        showPercentage = false;

        // A press on the label without a drag acts as a click, unless the toggle is locked.
        if (! probabilityDragMoved && ! locked)
            checked = ! checked;

        if (onChange)
            onChange();

        repaint();
        return;
    }

    // Moving more than 3 px from the press cancels the click, even if the pointer comes back.
    if (std::exchange (labelPress, false) && ! labelMoved && ! locked)
    {
        checked = ! checked;
        repaint();

        if (onChange)
            onChange();
    }
}

void ClockReadChoiceToggle::paint (juce::Graphics& g)
{
    const auto box = juce::Rectangle<int> (boxX, getBoxTop(), boxSize, boxSize).toFloat();

    if (checked)
    {
        g.setColour (Palette::choiceChecked);
        g.fillRect (box);
    }
    else
    {
        g.setColour (Palette::choiceUnchecked.withAlpha (uncheckedBoxAlpha));
        g.drawRect (box, 1.5f);
    }

    // The clamps keep the text area from getting a negative width when the toggle is narrower than
    // its label start.
    const auto start = juce::jmin (labelStart, getWidth());
    const auto area = juce::Rectangle<int> (start + 1, 0, juce::jmax (0, getWidth() - start - 2), getHeight());
    g.setColour (juce::Colours::white.withAlpha (toggleTextAlpha));
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (showPercentage ? juce::String (probability) + "%" : label, area, juce::Justification::centredLeft, 1, 0.85f);
}

//==============================================================================
GlobalMatrixPersistenceDrag::GlobalMatrixPersistenceDrag (int initial, std::function<void (int)> changed)
    : value (initial == -1 ? -1 : juce::jlimit (0, 16, initial)), onChange (std::move (changed))
{
    setTooltip ("Drag: Soft, Sticky, or 1-16 subsequent source note triggers");
}

juce::String GlobalMatrixPersistenceDrag::textFor (int v)
{
    if (v == -1)
        return "Sticky";

    return v == 0 ? juce::String ("Soft") : juce::String (v);
}

void GlobalMatrixPersistenceDrag::mouseDown (const juce::MouseEvent& e)
{
    dragStartY = e.getPosition().y;
    // Dragging works on positions, because the values are not in display order: 0 is Soft, 1 is
    // Sticky, and 2 to 17 stand for 1 to 16 triggers. A value of 5 starts at position 6.
    dragStartPosition = value == -1 ? 1 : (value <= 0 ? 0 : value + 1);
    dragging = false;
}

void GlobalMatrixPersistenceDrag::mouseDrag (const juce::MouseEvent& e)
{
    // Up is positive. Rounding makes the first step come after 4 px and the later ones 7 px apart.
    const auto steps = juce::roundToInt ((double) (dragStartY - e.getPosition().y) / 7.0);

    if (steps == 0)
        return;

    // Set only after a full step, so a plain click reports nothing at mouse-up.
    dragging = true;
    const auto position = dragStartPosition + steps;
    // Turns the position back into a value, stopping at both ends. From Soft, 14 px up is position
    // 2, which is 1 trigger; three steps up from 16 give position 20, which stays 16.
    const auto next = position <= 0 ? 0 : (position == 1 ? -1 : juce::jmin (16, position - 1));

    if (next != value)
    {
        value = next;
        repaint();
    }
}

void GlobalMatrixPersistenceDrag::mouseUp (const juce::MouseEvent&)
{
    if (std::exchange (dragging, false) && onChange)
        onChange (value);
}

void GlobalMatrixPersistenceDrag::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (persistenceTextAlpha));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (textFor (value), getLocalBounds(), juce::Justification::centredRight, 1, 0.8f);
}

//==============================================================================
int matrixChoiceGridColumns (int valueCount) noexcept
{
    // At least one column even for no values, since the layouts divide by the column count. 8
    // values fill one row, 9 make three rows of four, and 33 make five rows of eight.
    if (valueCount <= 8)
        return juce::jmax (1, valueCount);

    return valueCount <= 32 ? 4 : 8;
}

MatrixChoiceGridBase::MatrixChoiceGridBase (int columnCount, bool lockedTogglesStayOutOfGestures)
    : juce::PopupMenu::CustomComponent (false),   // clicks inside must not pick the item and close the menu
      columns (juce::jmax (1, columnCount)),
      skipLocked (lockedTogglesStayOutOfGestures)
{
    // Sets all toggles silently, then reports once.
    allButton.onClick = [this] {
        for (auto& t : toggles)
            t->setCheckedByOwner (true);

        report();
    };
    noneButton.onClick = [this] {
        // Locked toggles ignore the false and stay checked.
        for (auto& t : toggles)
            t->setCheckedByOwner (false);

        report();
    };
    addAndMakeVisible (allButton);
    addAndMakeVisible (noneButton);
}

MatrixChoiceGridBase::~MatrixChoiceGridBase()
{
    // Points at an element of the vector, so it is dropped before the toggles are destroyed.
    lastPainted = nullptr;
    toggles.clear();
}

ClockReadChoiceToggle& MatrixChoiceGridBase::addToggle (juce::Component& parent, const juce::String& text, int value, bool checked,
                                                        int probability, bool probabilityDrag, bool locked)
{
    // This callback serves label clicks and probability drags, which the toggle settles itself;
    // the three box handlers below feed the paint gesture. They capture this, which is valid
    // because the grid owns the toggle.
    auto toggle = std::make_unique<ClockReadChoiceToggle> (
        text, value, checked, probability, [this] { report(); },
        probabilityDrag, locked);
    toggle->onBoxPress = [this] (ClockReadChoiceToggle& t, bool state) { boxPressed (t, state); };
    toggle->onBoxDrag = [this] (juce::Point<int> p) { boxDragged (p); };
    toggle->onBoxRelease = [this] { boxReleased(); };
    parent.addAndMakeVisible (*toggle);
    toggles.push_back (std::move (toggle));
    // Stays valid when the vector grows, because the toggles are held by pointer.
    return *toggles.back();
}

// Takes the bar by value, so the caller's rectangle is unchanged. In a narrow bar the buttons
// shrink, down to zero width, instead of overlapping.
void MatrixChoiceGridBase::layoutButtonBar (juce::Rectangle<int> bar)
{
    allButton.setBounds (bar.removeFromLeft (juce::jmin (52, bar.getWidth())));
    bar.removeFromLeft (juce::jmin (4, bar.getWidth()));
    noneButton.setBounds (bar.removeFromLeft (juce::jmin (52, bar.getWidth())));
}

void MatrixChoiceGridBase::boxPressed (ClockReadChoiceToggle& toggle, bool state)
{
    if (skipLocked && toggle.locked)
        return;

    // The state asked for by the first box is kept for the whole gesture: starting on an unticked
    // box ticks every box painted, starting on a ticked one clears them.
    gestureActive = true;
    paintedState = state;
    lastPainted = &toggle;
    toggle.setCheckedByOwner (state);
}

void MatrixChoiceGridBase::boxDragged (juce::Point<int> position)
{
    if (! gestureActive)
        return;

    for (auto& t : toggles)
    {
        // Skips the box painted last, so that resting on it does not repaint it at each mouse
        // move, and locked toggles if the grid leaves them out.
        if (t.get() == lastPainted || (skipLocked && t->locked))
            continue;

        // The position is in the coordinates of the toggles' parent; subtracting the toggle's own
        // position gives the point isBoxPoint expects.
        if (t->isBoxPoint (position - t->getPosition()))
        {
            lastPainted = t.get();
            t->setCheckedByOwner (paintedState);
            return;
        }
    }
}

void MatrixChoiceGridBase::boxReleased()
{
    // Reports once for the whole gesture, however many boxes it crossed, and not at all if no
    // gesture was started.
    if (! std::exchange (gestureActive, false))
        return;

    lastPainted = nullptr;
    report();
}

//==============================================================================
MatrixScrollingChoiceGrid::MatrixScrollingChoiceGrid (int columnCount, int cell, int persistenceValue,
                                                      std::function<void (int)> onPersistence, bool persistenceShown)
    : MatrixChoiceGridBase (columnCount, false),
      persistence (persistenceValue, std::move (onPersistence)),
      cellWidth (cell)
{
    // False keeps the viewport from deleting the content, which is a member of this grid.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    addChildComponent (persistence);
    persistence.setVisible (persistenceShown);
    scrollBars = makeHoverFadingScrollBars (viewport, *this);
}

void MatrixScrollingChoiceGrid::getIdealSize (int& width, int& height)
{
    // Rounds up, so a part-filled last row counts. 25 values in 4 columns of 62 px make 7 rows and
    // ask for 266 by 192 px; from 14 rows on the height stays at 330 and the rest is reached by
    // scrolling.
    const auto rows = ((int) toggles.size() + columns - 1) / columns;
    width = juce::jlimit (180, 520, columns * cellWidth + 18);
    height = juce::jlimit (70, 330, rows * rowPitch + 38);
}

void MatrixScrollingChoiceGrid::resized()
{
    auto inner = getLocalBounds().reduced (5);
    auto bar = inner.removeFromTop (juce::jmin (24, inner.getHeight()));
    layoutButtonBar (bar);
    // Needs the None button's new bounds, so it must follow layoutButtonBar. The persistence field
    // takes up to 58 px at the right end of what remains.
    const auto afterNone = bar.withLeft (noneButton.getRight());
    persistence.setBounds (afterNone.withLeft (afterNone.getRight() - juce::jmin (58, afterNone.getWidth())));

    // inner has already lost the button bar, so the viewport gets all the space below it.
    viewport.setBounds (inner);
    const auto rows = ((int) toggles.size() + columns - 1) / columns;
    // The content is as tall as all its rows, which is what makes the viewport scroll, and at
    // least one row tall when there are no toggles.
    content.setSize (juce::jmax (viewport.getWidth() - 12, columns * cellWidth), juce::jmax (rows * rowPitch, rowPitch));

    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->setBounds (((int) i % columns) * cellWidth, ((int) i / columns) * rowPitch, cellWidth, rowPitch);

    if (scrollBars != nullptr)
        scrollBars->showScrollBars (true, false);
}

void MatrixScrollingChoiceGrid::reportChecked (const Result& result, bool withProbabilities) const
{
    if (! result)
        return;

    std::vector<int> values, probabilities;

    // Both lists grow together, in toggle order, so equal indexes belong together. The result may
    // be empty.
    for (auto& t : toggles)
        if (t->checked)
        {
            values.push_back (t->value);
            probabilities.push_back (withProbabilities ? t->probability : 100);
        }

    result (values, probabilities);
}

GlobalMatrixChoiceGrid::GlobalMatrixChoiceGrid (int destinationId, int lo, int hi, const std::vector<int>& chosen,
                                                const std::vector<int>& probabilities, int persistenceValue, Result onResult,
                                                std::function<void (int)> onPersistence)
    : MatrixScrollingChoiceGrid (matrixChoiceGridColumns (hi - lo + 1), 62, persistenceValue, std::move (onPersistence), true),
      result (std::move (onResult))
{
    // Both ends are included; if hi is below lo, no toggle is made.
    for (int v = lo; v <= hi; ++v)
    {
        const auto text = destinationId == MatrixDestination::octShift ? signedLabel (v) : getMatrixTargetValueText (destinationId, v);
        const auto isChosen = holdsValue (chosen, v);
        // A value that was not chosen starts at 100, whatever the stored list holds.
        addToggle (content, text, v, isChosen, isChosen ? probabilityOf (chosen, probabilities, v) : 100, true, false);
    }
}

void GlobalMatrixChoiceGrid::report()
{
    reportChecked (result, true);
}

// showProbabilities decides three things together: whether the labels can be dragged, whether the
// persistence field is visible, and whether real probabilities or plain 100s are reported.
GlobalMatrixAlternateStepGrid::GlobalMatrixAlternateStepGrid (const std::vector<int>& targets, const std::vector<int>& chosen,
                                                              const std::vector<int>& probabilities, bool showProbabilities,
                                                              int persistenceValue, Result onResult, std::function<void (int)> onPersistence)
    : MatrixScrollingChoiceGrid (juce::jlimit (1, 8, (int) targets.size()), 68, persistenceValue, std::move (onPersistence), showProbabilities),
      result (std::move (onResult)),
      withProbabilities (showProbabilities)
{
    for (auto step : targets)
    {
        const auto isChosen = holdsValue (chosen, step);
        addToggle (content, "Step " + juce::String (step), step, isChosen,
                   isChosen ? probabilityOf (chosen, probabilities, step) : 100, showProbabilities, false);
    }
}

void GlobalMatrixAlternateStepGrid::report()
{
    reportChecked (result, withProbabilities);
}

//==============================================================================
MatrixPlainChoiceGrid::MatrixPlainChoiceGrid (int columnCount, int cell, bool lockedStayOut, Result onResult)
    : MatrixChoiceGridBase (columnCount, lockedStayOut), result (std::move (onResult)), cellWidth (cell)
{
}

void MatrixPlainChoiceGrid::resized()
{
    auto inner = getLocalBounds().reduced (5);
    // Reserves 28 px but makes the buttons at most 24 tall, which leaves a 4 px gap above the
    // toggles.
    const auto bar = juce::jmin (barHeight, inner.getHeight());
    layoutButtonBar (inner.removeFromTop (bar).withHeight (juce::jmin (24, bar)));

    // The toggles are direct children of the grid, so the 5 px margin and the bar are added here.
    // In the 7-column grid with 52 px cells, toggle 7 starts the second row at x 5, y 57.
    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->setBounds (5 + ((int) i % columns) * cellWidth, 5 + bar + ((int) i / columns) * cellHeight, cellWidth, cellHeight);
}

void MatrixPlainChoiceGrid::report()
{
    if (! result)
        return;

    std::vector<int> values;

    for (auto& t : toggles)
        if (t->checked || t->locked)
            values.push_back (t->value);

    result (values);
}

MatrixOctShiftGridBase::MatrixOctShiftGridBase (const std::vector<int>& chosen, Result onResult)
    : MatrixPlainChoiceGrid (7, 52, true, std::move (onResult))
{
    // 49 toggles fill 7 rows of 7, with 0 in the very centre. It is ticked and locked, and because
    // this grid keeps locked toggles out of gestures, a paint drag passes over it.
    for (int v = octShiftLow; v <= octShiftHigh; ++v)
        addToggle (*this, signedLabel (v), v, v == 0 || holdsValue (chosen, v), 100, false, v == 0);
}

void MatrixOctShiftGridBase::getIdealSize (int& width, int& height)
{
    width = 380;
    // Seven rows of 24 px plus 38 for margins and bar make 206; the width of 380 is likewise 7
    // cells of 52 px plus 16.
    height = ((octShiftHigh - octShiftLow + 1 + 6) / 7) * cellHeight + 38;
}

// The column count follows the number of steps, from 1 (also for an empty list) to 7.
PatternMatrixAlternateStepGrid::PatternMatrixAlternateStepGrid (const std::vector<int>& steps, const std::vector<int>& chosen,
                                                                Result onResult)
    : MatrixPlainChoiceGrid (juce::jlimit (1, maxAlternateStepColumns, (int) steps.size()), 72, false, std::move (onResult))
{
    for (auto step : steps)
        addToggle (*this, "Step " + juce::String (step), step, holdsValue (chosen, step), 100, false, false);
}

void PatternMatrixAlternateStepGrid::getIdealSize (int& width, int& height)
{
    const auto rows = ((int) toggles.size() + columns - 1) / columns;
    // Seven columns of 72 px plus 16 reach exactly 520. Ten steps make two rows and ask for 520 by
    // 86 px, while a single step is raised to the minimum of 180 by 70.
    width = juce::jlimit (180, 520, columns * cellWidth + 16);
    height = juce::jlimit (70, 300, rows * cellHeight + 38);
}
