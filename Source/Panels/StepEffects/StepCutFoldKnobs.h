#pragma once

#include "Panels/StepEffects/StepCutFold.h"
#include "Widgets/CircleKnob.h"

#include <functional>
#include <vector>

/**
    The "Cut" and "Fold" knobs of the step panel's tab strip. Cut keeps the
    first steps of the interval editor's cycle; Fold shows one window of the
    kept steps, its value a position among the divisors of the kept count,
    shown as the window's length.
*/
class StepCutFoldKnobs
{
public:
    StepCutFoldKnobs();

    /** The user turned Cut to a number of kept steps. */
    std::function<void (int value)> onCutTurned;
    /** The user turned Fold to a position among the divisors. */
    std::function<void (int position)> onFoldTurned;

    /** Shows the ranges and values of refreshCutFold. */
    void show (const CutFoldKnobs& knobs);
    /** While the user holds either knob, its bank's cut and fold are left as they are. */
    bool isHeld() const;

    /** After a cut to `keptSteps`: Fold stands on the whole kept cycle. */
    void showWholeCycle (int keptSteps);

    CircleKnob& getCutKnob() noexcept { return cutKnob; }
    CircleKnob& getFoldKnob() noexcept { return foldKnob; }

private:
    CircleKnob cutKnob, foldKnob;
    std::vector<int> shownFoldDivisors { 1 };

    JUCE_DECLARE_NON_COPYABLE (StepCutFoldKnobs)
};
