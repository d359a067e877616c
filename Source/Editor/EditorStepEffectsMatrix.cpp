#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"

/*  The step-effects panel's MIDI In and Out choices for the focused pattern go
    through the same handlers as the routing pages' choices, which store them under
    the processor's lock and rebuild the routes. (The panel's learn, madrigal and
    pool answers are wired with the rest of the panel.) */

void VeltoAudioProcessorEditor::wireStepEffectsRouting()
{
    stepEffects->onMidiInputRouteChosen = [this] (int code, int source) {
        if (getFocusedBlock() != nullptr)
            setPatternInputRoute (processor.getFocusedBlock(), code, source);
    };
    stepEffects->onMidiOutputChannelChosen = [this] (int channel) {
        if (getFocusedBlock() != nullptr)
            setPatternOutputChannel (processor.getFocusedBlock(), channel);
    };
}
