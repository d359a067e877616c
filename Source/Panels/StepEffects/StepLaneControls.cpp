/*
 * Keeps a row of lane knobs in step with the controller lanes of the pattern's cue bank, where one
 * knob serves two values: the controller number, or the slew once a click has flipped its
 * colourStyle to 1. User turns and clicks go through storeLane(), which reads the knob according
 * to that style, and then tell onLaneEdited. In the other direction showLanes() and loadLanes()
 * set the knobs from a bank without notification, so a refresh does not store back what it has
 * just read. Placement and visibility are separate steps, layout() and showFor().
 */
#include "Panels/StepEffects/StepLaneControls.h"

#include "Panels/StepEffects/StepEffects.h"
#include "Panels/StepEffects/StepValueTexts.h"

namespace
{
    const juce::Rectangle<int> none;
}

StepLaneControls::StepLaneControls (StepEffects& panelToServe)
    : panel (panelToServe)
{
    // recordLock is read when a callback runs, not here, so a lock handed over after construction
    // is still the one used.
    addLaneButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        // A negative count is raised to 0 before the step, so the first click gives one lane; the
        // result is held at nine.
        panel.setCcLaneCount (juce::jmin (9, juce::jmax (0, panel.getCcLaneCount()) + 1));
    };
    removeLaneButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        panel.setCcLaneCount (panel.getCcLaneCount() - 1);
    };

    // A lane's header knob shows its controller, or (style 1, after a click) its slew.
    for (int k = 0; k < maxCcLanes; ++k)
    {
        auto knob = std::make_unique<CircleKnob> ("MIDI CC Lane", [] (int v) { return ccLaneNumberText (v); });
        knob->setTooltip ("MIDI CC Lane");
        knob->setRange (0.0, 128.0, 1.0);
        knob->setSliderValue (1.0, juce::dontSendNotification);

        // The reference stays valid after the move into laneKnobs, because moving a unique_ptr
        // leaves the knob itself where it is. The text has to read the knob's current style on
        // each call, as a click changes it.
        auto& shown = *knob;
        shown.valueToText = [&shown] (int v) { return ccLaneNumberText (v, shown.colourStyle == 1); };
        shown.onValueChange = [this, k] (int) {
            const StateLock::ScopedLockIfAny records (recordLock);
            // While loading, the test stops before storeLane(), so neither the bank nor the
            // listener sees the turn.
            if (! (isLoading && isLoading()) && storeLane (k))
                tell (onLaneEdited);
        };
        shown.onClick = [this, k] {
            const StateLock::ScopedLockIfAny records (recordLock);
            laneClicked (k);
        };
        laneKnobs[(size_t) k] = std::move (knob);
    }
}

StepFxBank* StepLaneControls::cueBank() const
{
    auto* model = panel.getModel();
    return model != nullptr ? &model->banks[(size_t) juce::jlimit (0, 3, model->cueBank)] : nullptr;
}

// Returns false when there is no model to store into; callers then tell nobody.
bool StepLaneControls::storeLane (int k)
{
    auto* bank = cueBank();

    if (bank == nullptr)
        return false;

    auto& knob = *laneKnobs[(size_t) k];
    auto& lane = bank->bankCcLanes[(size_t) k];
    const auto v = (int) knob.getValue();

    // The style decides which field the position means. As a controller, position 0 is the matrix
    // and the rest sit one above their number: 75 stores CC 74, and 128 stores CC 127.
    if (knob.colourStyle == 1)
        lane.ccSlew = juce::jlimit (0, 100, v);
    else
        lane.ccNumber = v <= 0 ? MidiCcLane::matrixValue : juce::jmin (127, v - 1);

    return true;
}

void StepLaneControls::laneClicked (int k)
{
    // The value is stored under the old style before the style flips; afterwards the same position
    // would be read as the other field. Success also means that cueBank() is not null below.
    if (! storeLane (k))
        return;

    auto& knob = *laneKnobs[(size_t) k];
    const auto& lane = cueBank()->bankCcLanes[(size_t) k];
    knob.colourStyle = knob.colourStyle == 1 ? 0 : 1;

    if (knob.colourStyle == 1)
    {
        knob.setRange (0.0, 100.0, 1.0);
        knob.setSliderValue (juce::jlimit (0, 100, lane.ccSlew), juce::dontSendNotification);
    }
    else
    {
        // The range changes before the value, since controller 127 needs position 128, which lies
        // outside the slew range of 0 to 100.
        knob.setRange (0.0, 128.0, 1.0);
        knob.setSliderValue (lane.ccNumber == MidiCcLane::matrixValue ? 0 : juce::jmax (0, lane.ccNumber) + 1,
                             juce::dontSendNotification);
    }

    knob.repaint();
    tell (onLaneEdited);
}

void StepLaneControls::showLanes (const StepFxBank& bank)
{
    for (int k = 0; k < maxCcLanes; ++k)
    {
        auto& knob = *laneKnobs[(size_t) k];
        const auto& lane = bank.bankCcLanes[(size_t) k];

        if (knob.colourStyle == 1)
        {
            knob.setRange (0.0, 100.0, 1.0);
            knob.setSliderValue (lane.ccSlew, juce::dontSendNotification);
        }
        else
        {
            knob.setRange (0.0, 128.0, 1.0);
            knob.setSliderValue (lane.ccNumber == MidiCcLane::matrixValue ? 0 : lane.ccNumber + 1, juce::dontSendNotification);
        }

        knob.repaint();
    }
}

// Unlike showLanes(), this also takes each knob out of slew mode.
void StepLaneControls::loadLanes (const StepFxBank& bank)
{
    for (int k = 0; k < maxCcLanes; ++k)
    {
        auto& knob = *laneKnobs[(size_t) k];
        const auto number = bank.bankCcLanes[(size_t) k].ccNumber;
        const auto value = number == MidiCcLane::matrixValue ? 0 : juce::jlimit (0, 127, number) + 1;
        knob.colourStyle = 0;
        knob.setRange (0.0, 128.0, 1.0);

        if ((int) knob.getValue() != value)
        {
            knob.setSliderValue (value, juce::dontSendNotification);
            knob.repaint();
        }
    }
}

void StepLaneControls::layout (bool midiTab, juce::Rectangle<int> column, int lanes)
{
    if (! midiTab)
    {
        removeLaneButton.setBounds (none);
        addLaneButton.setBounds (none);

        for (auto& knob : laneKnobs)
            knob->setBounds (none);

        return;
    }

    const auto colX = column.getX();
    const auto side = juce::jmin (column.getWidth() - 8, 18);
    const auto sideH = juce::jmin (column.getHeight() - 8, 18);
    removeLaneButton.setBounds (colX, column.getY() + 4, juce::jmax (0, side), juce::jmax (0, sideH));
    addLaneButton.setBounds (colX + juce::jmax (0, side) + 3, column.getY() + 4, juce::jmax (0, side), juce::jmax (0, sideH));
    // Four knobs share a row with gaps of 4. A column 160 wide gives (160 - 20) / 4 = 35, so lane
    // index 5 sits 39 right of and 39 below the first knob.
    const auto g = juce::jlimit (30, 38, (column.getWidth() - 20) / 4);
    const auto gridY = column.getHeight() < 32 ? column.getY() + column.getHeight() - 4 : column.getY() + 28;

    for (int k = 0; k < maxCcLanes; ++k)
        laneKnobs[(size_t) k]->setBounds (k < lanes ? juce::Rectangle<int> (colX + (k % 4) * (g + 4), gridY + (k / 4) * (g + 4), g, g)
                                                    : none);
}

void StepLaneControls::showFor (bool midiTab, int lanes)
{
    addLaneButton.setVisible (midiTab);
    removeLaneButton.setVisible (midiTab);

    for (int k = 0; k < maxCcLanes; ++k)
        laneKnobs[(size_t) k]->setVisible (midiTab && k < lanes);
}

CircleKnob& StepLaneControls::getLaneKnob (int lane)
{
    return *laneKnobs[(size_t) juce::jlimit (0, maxCcLanes - 1, lane)];
}
