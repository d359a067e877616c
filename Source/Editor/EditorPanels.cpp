/*
 * Builds the editor's panels and displays on the heap and hands each over as a unique_ptr, so the
 * caller alone owns it and decides when it is destroyed. Nothing is kept here between calls:
 * calling a function twice gives two separate objects.
 */
#include "Editor/EditorPanels.h"

std::unique_ptr<IntervalInputComponent> makeIntervalInputComponent() { return std::make_unique<IntervalInputComponent>(); }
std::unique_ptr<StepEffects> makeStepEffects (StepFxPattern* model) { return std::make_unique<StepEffects> (model); }
// Both pointers go straight to the constructor; FocusedPattern later replaces them through
// setSequenceSettings when the focus moves.
std::unique_ptr<SequenceControls> makeSequenceControls (SequenceSettings* settings, PatternRuntimeState* runtime)
{
    return std::make_unique<SequenceControls> (settings, runtime);
}

std::unique_ptr<TextDisplayPattern> makeTextDisplayPattern() { return std::make_unique<TextDisplayPattern>(); }
std::unique_ptr<TextDisplayStats> makeTextDisplayStats() { return std::make_unique<TextDisplayStats>(); }
std::unique_ptr<KbDisplayIdentity> makeKbDisplayIdentity() { return std::make_unique<KbDisplayIdentity>(); }
std::unique_ptr<KbDisplayPiano> makeKbDisplayPiano() { return std::make_unique<KbDisplayPiano>(); }
std::unique_ptr<XYLoader> makeXYLoader() { return std::make_unique<XYLoader>(); }
std::unique_ptr<PatternSettings> makePatternSettings() { return std::make_unique<PatternSettings>(); }
std::unique_ptr<KbDisplayDynamic> makeKbDisplayDynamic() { return std::make_unique<KbDisplayDynamic>(); }
std::unique_ptr<MandalaDisplay> makeMandalaDisplay() { return std::make_unique<MandalaDisplay>(); }
