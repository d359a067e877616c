#pragma once

#include "Panels/StepEffects/StepFxRules.h"
#include "Engine/Realtime/StateLock.h"
#include "Widgets/CircleKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class StepEffects;

/**
    The MIDI tab's controller lane header of the step panel: the "-" and "+"
    buttons that remove and add a lane, and one knob per lane that shows the
    lane's controller ("Matrix", or "CC" and a number), or after a click its
    slew. A turn or click stores into the cue bank's lane and calls onLaneEdited.

    The panel styles the buttons, adds the controls as its children and says
    where the lane column is and which lanes show.
*/
class StepLaneControls
{
public:
    explicit StepLaneControls (StepEffects& panel);

    /** After a lane's controller or slew was stored in the cue bank. */
    std::function<void()> onLaneEdited;
    /** While it answers true, turns of the knobs are not stored. */
    std::function<bool()> isLoading;

    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }

    /** The knobs as a bank's lanes hold them, each in the mode (controller or slew) it shows. */
    void showLanes (const StepFxBank& bank);
    /** The knobs back on the controllers of a bank's lanes. */
    void loadLanes (const StepFxBank& bank);

    /** Places the buttons and the first `lanes` knobs in the right column
        (x, top, width and height of the body), or hides them off the MIDI tab. */
    void layout (bool midiTab, juce::Rectangle<int> column, int lanes);
    void showFor (bool midiTab, int lanes);

    CircleKnob& getLaneKnob (int lane);
    juce::TextButton& getAddLaneButton() noexcept { return addLaneButton; }
    juce::TextButton& getRemoveLaneButton() noexcept { return removeLaneButton; }

private:
    StepFxBank* cueBank() const;
    bool storeLane (int lane);
    void laneClicked (int lane);
    void tell (const std::function<void()>& f) const
    {
        if (f) f();
    }

    StepEffects& panel;
    const StateLock* recordLock = nullptr;
    juce::TextButton addLaneButton, removeLaneButton;
    std::array<std::unique_ptr<CircleKnob>, maxCcLanes> laneKnobs;

    JUCE_DECLARE_NON_COPYABLE (StepLaneControls)
};
