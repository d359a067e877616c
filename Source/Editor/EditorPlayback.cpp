#include "VeltoAudioProcessorEditor.h"

#include "EditorPanels.h"
#include "../Processor/VeltoAudioProcessor.h"

/*  The playback poll. The engines publish what they play in a snapshot that the
    timer reads without locks; a tick on which no snapshot moved reads one counter
    per engine and touches nothing else. */

void VeltoAudioProcessorEditor::pollPlayback()
{
    auto* block = noPatternShown ? nullptr : getFocusedBlock();
    auto* engine = block != nullptr ? block->primaryEngine.get() : nullptr;

    if (engine != polledEngine)
    {
        // Another engine shows from now on: its first poll reports where it is.
        polledEngine = engine;
        polledStepCounter = -1;
        polledStep = -2;
        polledNote = -2;
    }

    if (engine == nullptr)
        return;

    int values[7] = {};

    if (! engine->pollSnapshot (polledStepCounter, values))
        return;

    const auto state = values[0];
    const auto note = state == PlaybackSnapshot::stopped ? -1 : values[1];
    const auto step = state == PlaybackSnapshot::stopped ? -1 : values[2];
    const auto sourceEntry = state == PlaybackSnapshot::stopped ? -1 : values[3];

    if (state != PlaybackSnapshot::silentTick && (step != polledStep || note != polledNote))
        pianoDisplay->playbackStepChanged (note, step);

    if (state != PlaybackSnapshot::silentTick)
    {
        polledStep = step;
        polledNote = note;
        stepEffects->setPlayingStep (sourceEntry);
    }
}

void VeltoAudioProcessorEditor::refreshPlayingStepDisplay (int bank)
{
    juce::ignoreUnused (bank);

    if (getFocusedBlock() == nullptr || noPatternShown)
        stepEffects->setPlayingStep (-1);
}
