/*
 * Drives the matrix choice grids, their toggles and the persistence field by calling mouse
 * handlers and button callbacks directly, then compares their state with what the callbacks
 * received. Synthetic events go through one helper, and another reads the checked values back in
 * toggle order. The grid that is painted across needs its size set first, because the gesture's
 * points are worked out from toggle positions.
 */
#include <gtest/gtest.h>

#include "Widgets/MatrixChoiceGrids.h"
#include "Model/MatrixVocabulary.h"

// The matrix pop-up widgets without a window: grid sizes, the toggle's and the
// persistence field's gestures (events built as JUCE builds them), and what the
// grids report.

namespace
{
    /** Sends a press at `from`, drags through `path` and releases at the last point. */
    void gesture (juce::Component& c, juce::Point<float> from, std::vector<juce::Point<float>> path)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        // `from` and the time of the press go into each event, so a handler can measure the
        // distance from where the drag began.
        const auto event = [&] (juce::Point<float> p, bool dragged) {
            return juce::MouseEvent (source, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &c, &c, now, from, now, 1, dragged);
        };

        c.mouseDown (event (from, false));

        for (auto p : path)
            c.mouseDrag (event (p, true));

        // An empty path makes a plain click: the release lands on the press point with the dragged
        // flag off. Otherwise it lands on the last path point, flagged as dragged.
        c.mouseUp (event (path.empty() ? from : path.back(), ! path.empty()));
    }

    std::vector<int> checkedValues (const MatrixChoiceGridBase& grid)
    {
        std::vector<int> values;

        for (auto& t : grid.getToggles())
            if (t->checked)
                values.push_back (t->value);

        return values;
    }
}

TEST (MatrixChoiceGrids, ColumnsAndIdealSizesFollowTheValueCount)
{
    struct Case
    {
        int lo, hi, columns, width, height;
    };

    // The widths fit 62 px a column plus 18, with a floor of 180: 4 columns give 266, while 2
    // would give 142 and get 180. The heights fit 22 px a row plus 38, held between 70 and 330: 33
    // values in 8 columns need 5 rows, 148 px, and 1001 values would need 126 rows, so the upper
    // limit applies.
    for (const auto& c : { Case { 0, 7, 8, 514, 60 + 10 }, Case { 0, 8, 4, 266, 3 * 22 + 38 }, Case { 0, 32, 8, 514, 5 * 22 + 38 },
                           Case { 1, 2, 2, 180, 70 }, Case { -500, 500, 8, 514, 330 } })
    {
        GlobalMatrixChoiceGrid grid (MatrixDestination::velocity, c.lo, c.hi, {}, {}, 0, {}, {});
        int w = 0, h = 0;
        grid.getIdealSize (w, h);
        EXPECT_EQ (grid.getColumns(), c.columns) << c.lo << ".." << c.hi;
        EXPECT_EQ (w, c.width) << c.lo << ".." << c.hi;
        EXPECT_EQ (h, c.height) << c.lo << ".." << c.hi;
    }

    PatternMatrixOctShiftGrid octave ({}, {});
    int w = 0, h = 0;
    octave.getIdealSize (w, h);
    EXPECT_EQ (std::pair (w, h), std::pair (380, 206));
    EXPECT_EQ (octave.getToggles().size(), 49u);

    struct StepCase
    {
        int steps, columns, width, height;
    };

    // Here 72 px a column plus 16 fits: 5 columns give 376 and 7 give 520. Columns stop at 7, so 9
    // steps wrap to 2 rows and 20 steps to 3.
    for (const auto& c : { StepCase { 1, 1, 180, 70 }, StepCase { 5, 5, 376, 70 }, StepCase { 20, 7, 520, 3 * 24 + 38 }, StepCase { 9, 7, 520, 2 * 24 + 38 } })
    {
        std::vector<int> steps;

        for (int s = 1; s <= c.steps; ++s)
            steps.push_back (s);

        PatternMatrixAlternateStepGrid grid (steps, {}, {});
        grid.getIdealSize (w, h);
        EXPECT_EQ (grid.getColumns(), c.columns) << c.steps;
        EXPECT_EQ (std::pair (w, h), std::pair (c.width, c.height)) << c.steps;
    }
}

TEST (MatrixChoiceGrids, ToggleGesturesSetStateAndProbability)
{
    struct Case
    {
        const char* what;
        bool checked, dragEnabled, locked;
        int probability;
        juce::Point<float> from;
        std::vector<juce::Point<float>> path;
        bool checkedAfter;
        int probabilityAfter, changes;
    };

    // A label drag moves the probability by one per pixel, upwards raising it: y from 11 to 51 is
    // 40 px down, so 70 becomes 30, and 150 px up stops at 100. x = 6 hits the box and x = 30 the
    // label. A label press that moves while dragging is off counts as neither a click nor a drag.
    const std::vector<Case> cases {
        { "label drag under 2 px toggles", false, true, false, 40, { 30, 11 }, { { 30, 12 } }, true, 40, 1 },
        { "150 px up from 0 gives 100 and checks", false, true, false, 0, { 30, 11 }, { { 30, -60 }, { 30, -139 } }, true, 100, 1 },
        { "40 px down from 70 gives 30", true, true, false, 70, { 30, 11 }, { { 30, 51 } }, true, 30, 1 },
        { "label click without drag toggles", true, false, false, 100, { 30, 11 }, {}, false, 100, 1 },
        { "moved label press does nothing", true, false, false, 100, { 30, 11 }, { { 40, 11 } }, true, 100, 0 },
        { "box press inverts", false, false, false, 100, { 6, 11 }, {}, true, 100, 1 },
        { "locked box stays checked", true, false, true, 100, { 6, 11 }, {}, true, 100, 0 },
        { "locked label stays checked", true, false, true, 100, { 30, 11 }, {}, true, 100, 0 },
    };

    for (const auto& c : cases)
    {
        int changes = 0;
        ClockReadChoiceToggle toggle (
            "x", 3, c.checked, c.probability, [&changes] { ++changes; }, c.dragEnabled, c.locked);
        toggle.setSize (62, 22);
        gesture (toggle, c.from, c.path);
        EXPECT_EQ (toggle.checked, c.checkedAfter) << c.what;
        EXPECT_EQ (toggle.probability, c.probabilityAfter) << c.what;
        EXPECT_EQ (changes, c.changes) << c.what;
    }
}

TEST (MatrixChoiceGrids, PersistenceDragStepsSevenPixelsAndReportsAtRelease)
{
    struct Case
    {
        int start;
        float dy;
        int shown;
    };

    // The steps run Soft (0), Sticky (-1), 1, 2 and on to 16, so one 7 px step up from 0 gives -1
    // and two give 1. Both ends clamp, 3 px rounds to no step, and a start of 99 is brought down
    // to 16.
    for (const auto& c : { Case { 0, -7, -1 }, Case { 0, -14, 1 }, Case { 0, -200, 16 }, Case { -1, 7, 0 }, Case { -1, 200, 0 },
                           Case { 5, 3, 5 }, Case { 99, 0, 16 } })
    {
        std::vector<int> reported;
        GlobalMatrixPersistenceDrag drag (c.start, [&reported] (int v) { reported.push_back (v); });
        drag.setSize (58, 24);
        gesture (drag, { 20, 100 }, { { 20, 100 + c.dy } });
        EXPECT_EQ (drag.value, c.shown) << c.start << " " << c.dy;
        // A drag and its release together give a single report, and none when the distance rounds
        // to zero steps, even if the start value was clamped.
        EXPECT_EQ (reported, std::abs (juce::roundToInt (c.dy / 7)) > 0 ? std::vector<int> { c.shown } : std::vector<int> {})
            << c.start << " " << c.dy;
    }

    EXPECT_EQ (GlobalMatrixPersistenceDrag::textFor (-1), "Sticky");
    EXPECT_EQ (GlobalMatrixPersistenceDrag::textFor (0), "Soft");
    EXPECT_EQ (GlobalMatrixPersistenceDrag::textFor (12), "12");
}

TEST (MatrixChoiceGrids, OctaveGridKeepsZeroThroughNoneAndPaintGestures)
{
    std::vector<std::vector<int>> reports;
    // 0 is not in the list passed in, yet it is checked from the start.
    PatternMatrixOctShiftGrid grid ({ -12, 7 }, [&reports] (const std::vector<int>& v) { reports.push_back (v); });
    grid.setSize (380, 206);
    EXPECT_EQ (checkedValues (grid), (std::vector<int> { -12, 0, 7 }));

    grid.getNoneButton().onClick();
    EXPECT_EQ (checkedValues (grid), (std::vector<int> { 0 }));
    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.back(), (std::vector<int> { 0 }));

    // A paint gesture from -1 to +1 across the locked 0: unchecking skips it.
    grid.getAllButton().onClick();
    // The 49 toggles run in value order, which puts 0 at index 24 with -1 and +1 on either side.
    auto& toggles = grid.getToggles();
    auto& minusOne = *toggles[23];
    auto& plusOne = *toggles[25];
    const auto boxIn = [] (ClockReadChoiceToggle& t) { return t.getPosition().toFloat() + juce::Point<float> (6.0f, (float) t.getBoxTop() + 6.0f); };
    // The -1 toggle receives the whole gesture, so points taken in grid coordinates are shifted
    // into that toggle's own.
    const auto start = boxIn (minusOne) - minusOne.getPosition().toFloat();
    gesture (minusOne, start, { boxIn (*toggles[24]) - minusOne.getPosition().toFloat(), boxIn (plusOne) - minusOne.getPosition().toFloat() });
    EXPECT_FALSE (minusOne.checked);
    EXPECT_TRUE (toggles[24]->checked);
    EXPECT_FALSE (plusOne.checked);
    // All 49 were checked, and the gesture took away -1 and +1.
    EXPECT_EQ (reports.back().size(), 47u);
}

TEST (MatrixChoiceGrids, ValueGridsReportCheckedValuesWithProbabilities)
{
    std::vector<int> values, probabilities;
    // Probabilities pair with values by position in the lists: 1 has 30 and -2 has 60. The toggles
    // run upwards from -2, so +1 is at index 3.
    GlobalMatrixChoiceGrid grid (MatrixDestination::octShift, -2, 2, { 1, -2 }, { 30, 60 }, -1,
                                 [&] (const std::vector<int>& v, const std::vector<int>& p) { values = v; probabilities = p; }, {});
    EXPECT_EQ (grid.getToggles()[0]->label, "-2");
    EXPECT_EQ (grid.getToggles()[3]->label, "+1");
    EXPECT_EQ (grid.getToggles()[3]->probability, 30);
    grid.getAllButton().onClick();
    EXPECT_EQ (values, (std::vector<int> { -2, -1, 0, 1, 2 }));
    // Reported in toggle order, with 100 for values that were given no probability.
    EXPECT_EQ (probabilities, (std::vector<int> { 60, 100, 100, 30, 100 }));

    // With false passed here the persistence field is hidden, and the 40 given for step 5 is
    // reported as 100.
    GlobalMatrixAlternateStepGrid steps ({ 2, 5 }, { 5 }, { 40 }, false, 0,
                                         [&] (const std::vector<int>& v, const std::vector<int>& p) { values = v; probabilities = p; }, {});
    EXPECT_FALSE (steps.getPersistenceDrag().isVisible());
    steps.getAllButton().onClick();
    EXPECT_EQ (values, (std::vector<int> { 2, 5 }));
    EXPECT_EQ (probabilities, (std::vector<int> { 100, 100 }));
}
