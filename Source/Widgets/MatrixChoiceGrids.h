#pragma once

#include "Widgets/HoverFadingScrollBars.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/*  The widgets from which a matrix row's pop-ups are built: a choosable value
    with a probability (ClockReadChoiceToggle), a drag field for how long a chosen
    value persists (GlobalMatrixPersistenceDrag), and the grids that lay the values
    out as the single custom item of a PopupMenu and report the chosen set.

    The widgets know nothing of matrix rows: the owner builds a grid from a row's
    choices, shows it and writes back what the grid reports. A grid lives as long
    as its menu; the owner never keeps a pointer to it.
*/

/** One choosable value: a check box with a label beside it and a probability
    0..100 that a vertical drag on the label sets (when enabled). */
class ClockReadChoiceToggle : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    static constexpr int boxSize = 12;
    static constexpr int boxX = 2;

    ClockReadChoiceToggle (const juce::String& label, int value, bool checked, int probability,
                           std::function<void()> onChange, bool probabilityDragEnabled, bool locked);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The top of the check box in the toggle's own coordinates. */
    int getBoxTop() const noexcept;
    /** Whether a point (toggle coordinates) presses the box rather than the label. */
    bool isBoxPoint (juce::Point<int> p) const noexcept;
    /** Sets the state as a grid paints it: a locked toggle stays checked. */
    void setCheckedByOwner (bool shouldBeChecked);

    juce::String label;
    int value = 0;
    bool checked = false;
    int probability = 100;
    std::function<void()> onChange;
    bool probabilityDragEnabled = false;
    bool locked = false;
    std::function<void (ClockReadChoiceToggle&, bool)> onBoxPress;
    std::function<void (juce::Point<int>)> onBoxDrag;
    std::function<void()> onBoxRelease;

private:
    bool boxPress = false, probabilityDrag = false, probabilityDragMoved = false, showPercentage = false;
    bool labelPress = false, labelMoved = false;
    juce::Point<int> downPosition;
    float dragStartY = 0.0f;
    int dragStartProbability = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClockReadChoiceToggle)
};

/** How long a chosen value persists: "Soft" (0), "Sticky" (-1) or 1..16 triggers,
    set by dragging up and down 7 px a step; reported at mouse-up. */
class GlobalMatrixPersistenceDrag : public juce::Component,
                                    public juce::SettableTooltipClient
{
public:
    GlobalMatrixPersistenceDrag (int value, std::function<void (int)> onChange);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The text shown for a value: "Sticky", "Soft" or the number. */
    static juce::String textFor (int value);

    int value = 0;
    std::function<void (int)> onChange;

private:
    int dragStartY = 0;
    int dragStartPosition = 0;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalMatrixPersistenceDrag)
};

/** The columns a value grid gives n values: n up to 8, 4 up to 32, else 8. */
int matrixChoiceGridColumns (int valueCount) noexcept;

/** What every grid shares: "All" and "None", one toggle per value, and the paint
    gesture that draws one state across several boxes with one drag. A custom item
    that is not triggered automatically, so that clicks inside it leave the menu open. */
class MatrixChoiceGridBase : public juce::PopupMenu::CustomComponent
{
public:
    ~MatrixChoiceGridBase() override;

    const std::vector<std::unique_ptr<ClockReadChoiceToggle>>& getToggles() const noexcept { return toggles; }
    juce::TextButton& getAllButton() noexcept { return allButton; }
    juce::TextButton& getNoneButton() noexcept { return noneButton; }
    int getColumns() const noexcept { return columns; }

protected:
    MatrixChoiceGridBase (int columnCount, bool lockedTogglesStayOutOfGestures);

    /** Adds a toggle as a child of `parent` and wires it to the paint gesture and the report. */
    ClockReadChoiceToggle& addToggle (juce::Component& parent, const juce::String& text, int value, bool checked,
                                      int probability, bool probabilityDrag, bool locked);
    void layoutButtonBar (juce::Rectangle<int> bar);

    /** Tells the owner the current set. */
    virtual void report() = 0;

    std::vector<std::unique_ptr<ClockReadChoiceToggle>> toggles;
    juce::TextButton allButton { "All" }, noneButton { "None" };
    int columns = 1;

private:
    void boxPressed (ClockReadChoiceToggle& toggle, bool state);
    void boxDragged (juce::Point<int> position);
    void boxReleased();

    bool skipLocked = false;
    bool gestureActive = false;
    bool paintedState = false;
    ClockReadChoiceToggle* lastPainted = nullptr;
};

/** A grid with a scrolling area of toggles and an optional persistence field. */
class MatrixScrollingChoiceGrid : public MatrixChoiceGridBase
{
public:
    using Result = std::function<void (const std::vector<int>& values, const std::vector<int>& probabilities)>;

    void getIdealSize (int& width, int& height) override;
    void resized() override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    GlobalMatrixPersistenceDrag& getPersistenceDrag() noexcept { return persistence; }

protected:
    MatrixScrollingChoiceGrid (int columnCount, int cellWidth, int persistenceValue,
                               std::function<void (int)> onPersistence, bool persistenceShown);

    /** Sends `result` the checked values with their probabilities, or 100 for each
        when `withProbabilities` is off. */
    void reportChecked (const Result& result, bool withProbabilities) const;

    juce::Component content;
    juce::Viewport viewport;
    std::unique_ptr<HoverFadingScrollBars> scrollBars;
    GlobalMatrixPersistenceDrag persistence;
    int cellWidth = 62;
};

/** Every value of a destination's range, with probabilities and persistence. */
class GlobalMatrixChoiceGrid : public MatrixScrollingChoiceGrid
{
public:
    GlobalMatrixChoiceGrid (int destinationId, int lo, int hi, const std::vector<int>& chosen,
                            const std::vector<int>& probabilities, int persistenceValue, Result onResult,
                            std::function<void (int)> onPersistence);

private:
    void report() override;
    Result result;
};

/** The alternate-step targets of a pattern, for a global row. */
class GlobalMatrixAlternateStepGrid : public MatrixScrollingChoiceGrid
{
public:
    GlobalMatrixAlternateStepGrid (const std::vector<int>& targets, const std::vector<int>& chosen,
                                   const std::vector<int>& probabilities, bool showProbabilities, int persistenceValue,
                                   Result onResult, std::function<void (int)> onPersistence);

private:
    void report() override;
    Result result;
    bool withProbabilities = false;
};

/** Toggles laid straight onto the grid in fixed cells, reporting only the values. */
class MatrixPlainChoiceGrid : public MatrixChoiceGridBase
{
public:
    using Result = std::function<void (const std::vector<int>& values)>;

    void resized() override;

protected:
    MatrixPlainChoiceGrid (int columnCount, int cellWidth, bool lockedStayOut, Result onResult);
    void report() override;

    Result result;
    int cellWidth = 52;
    static constexpr int cellHeight = 24;
    static constexpr int barHeight = 28;
};

/** The 49 transpositions -24..+24; 0 is always chosen. */
class MatrixOctShiftGridBase : public MatrixPlainChoiceGrid
{
public:
    void getIdealSize (int& width, int& height) override;

protected:
    MatrixOctShiftGridBase (const std::vector<int>& chosen, Result onResult);
};

class GlobalMatrixOctShiftGrid final : public MatrixOctShiftGridBase
{
public:
    GlobalMatrixOctShiftGrid (const std::vector<int>& chosen, Result onResult)
        : MatrixOctShiftGridBase (chosen, std::move (onResult)) {}
};

class PatternMatrixOctShiftGrid final : public MatrixOctShiftGridBase
{
public:
    PatternMatrixOctShiftGrid (const std::vector<int>& chosen, Result onResult)
        : MatrixOctShiftGridBase (chosen, std::move (onResult)) {}
};

/** A pattern's steps whose Alternate knobs a pattern row moves. */
class PatternMatrixAlternateStepGrid final : public MatrixPlainChoiceGrid
{
public:
    PatternMatrixAlternateStepGrid (const std::vector<int>& steps, const std::vector<int>& chosen, Result onResult);
    void getIdealSize (int& width, int& height) override;
};
