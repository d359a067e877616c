/*
 * Declares the functions through which the editor obtains its panels and displays, each returned
 * as a unique_ptr that the caller owns. The panels' full headers are included because a unique_ptr
 * needs the complete type where it destroys its object.
 */
#pragma once

// The panels and displays the editor owns. Each is made in one place
// (EditorPanels.cpp), so that a panel's own header replaces its stand-in here.
#include "Panels/Displays/KbDisplayDynamic.h"
#include "Panels/Displays/KbDisplayIdentity.h"
#include "Panels/Displays/KbDisplayPiano.h"
#include "Panels/Displays/MandalaDisplay.h"
#include "Panels/Displays/TextDisplayPattern.h"
#include "Panels/Displays/TextDisplayStats.h"
#include "Panels/Intervals/IntervalInputComponent.h"
#include "Panels/Loader/XYLoader.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Panels/Settings/PatternSettings.h"
#include "Panels/StepEffects/StepEffects.h"

#include <memory>

std::unique_ptr<IntervalInputComponent> makeIntervalInputComponent();
// The model given here is only the first one: FocusedPattern points the panel at another block's
// stepFx, or at null, as the focus changes.
std::unique_ptr<StepEffects> makeStepEffects (StepFxPattern* model);
std::unique_ptr<SequenceControls> makeSequenceControls (SequenceSettings* settings, PatternRuntimeState* runtime);
std::unique_ptr<TextDisplayPattern> makeTextDisplayPattern();
std::unique_ptr<TextDisplayStats> makeTextDisplayStats();
std::unique_ptr<KbDisplayIdentity> makeKbDisplayIdentity();
std::unique_ptr<KbDisplayPiano> makeKbDisplayPiano();
std::unique_ptr<XYLoader> makeXYLoader();
std::unique_ptr<PatternSettings> makePatternSettings();
std::unique_ptr<KbDisplayDynamic> makeKbDisplayDynamic();
std::unique_ptr<MandalaDisplay> makeMandalaDisplay();
