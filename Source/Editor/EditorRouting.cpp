#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"

#include <algorithm>

/*  What the step effects panel's permanent controls show of the sequence controls, the
    learned controllers and the tooltips. (The patterns' routes are PatternRoutes'.) */

StepEffects::PermanentSequenceControlState VeltoAudioProcessorEditor::getPermanentSequenceControlState() const
{
    StepEffects::PermanentSequenceControlState state;
    state.velocityThrough = false;
    state.controlsEnabled = true;

    if (sequenceControls == nullptr)
        return state;

    state.sustainMode = sequenceControls->getSustainDisplayIndex();
    state.clockSyncMode = sequenceControls->getClockSyncMode();

    // The sequence controls always show the focused block's main settings.
    if (const auto* block = getFocusedBlock())
    {
        const auto& settings = block->seqSettings;

        if (block->isVoidPattern())
        {
            state.velocityThrough = settings.voidVelocityEnabled;
            state.shift = settings.voidOctaveShift;
            state.wideShift = settings.voidSemitoneShift;
            state.wideShiftEnabled = settings.voidShiftSemitoneMode;
        }
        else
        {
            state.velocityThrough = settings.midiVelocityEnabled;
            state.shift = settings.midiOctaveShift;
            state.wideShift = settings.midiSemitoneShift;
            state.wideShiftEnabled = settings.midiShiftSemitoneMode;
        }
    }

    return state;
}

//==============================================================================
void VeltoAudioProcessorEditor::handleMidiLearnController (int controller)
{
    // Both are offered the controller, whichever takes it.
    const auto takenByLoader = xyLoader->applyLearnedCc (controller);
    const auto takenByStepEffects = stepEffects->getPatternMatrix().applyLearnedCc (controller);

    if (takenByLoader || takenByStepEffects)
        processor.refreshGlobalModulation();
}

void VeltoAudioProcessorEditor::setTooltipsOn (bool on)
{
    tooltipsOn = on;

    if (! on)
        tooltipLookAndFeel.reset();
    else if (tooltipLookAndFeel == nullptr)
        tooltipLookAndFeel = std::make_unique<TooltipManager::VeltoTooltipLookAndFeel> (this, hoverDelayMs);
}
