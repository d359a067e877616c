#pragma once

#include <juce_core/juce_core.h>

/** The whole preset state as plain data, captured and applied under the processor's lock. */
struct PresetSnapshot
{
    juce::String presetName;
    juce::String presetUuid;
    double tempo = 120.0;
    int focusedBlock = 0;
};
