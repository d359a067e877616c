#include "VeltoAudioProcessorEditor.h"

#include "EditorPanels.h"
#include "../Processor/VeltoAudioProcessor.h"
#include "../Processor/Model/CompiledPattern.h"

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

    // Bank engines play a pattern's banks A..D side by side when it takes up to four notes.
    for (size_t k = 0; k < 4; ++k)
    {
        auto* bankEngine = block != nullptr ? block->bankEngines[k].get() : nullptr;

        if (bankEngine != polledBankEngines[k])
        {
            polledBankEngines[k] = bankEngine;
            polledBankCounters[k] = -1;
        }

        int bankValues[7] = {};

        if (bankEngine == nullptr || ! bankEngine->pollSnapshot (polledBankCounters[k], bankValues))
            continue;

        const auto bankState = bankValues[0];

        if (bankState == PlaybackSnapshot::silentTick)
            continue;

        const auto stopped = bankState == PlaybackSnapshot::stopped;
        pianoDisplay->setPlayingStep ((int) k, stopped ? -1 : bankValues[1], stopped ? -1 : bankValues[2]);

        if (block->stepFx.midiInputHandling == 1 && (int) k == juce::jlimit (0, 3, block->stepFx.cueBank))
            stepEffects->setPlayingStep (stopped ? -1 : bankValues[3]);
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

void VeltoAudioProcessorEditor::showCompiledPattern (int index, const CompiledPattern& compiled)
{
    auto* block = getFocusedBlock();

    if (loadingPattern || block == nullptr || index != processor.focusedBlock || block->isVoidPattern())
        return;

    // The piano shows the pattern as the processor built it: its steps and their notes.
    const auto& bank = block->stepFx.banks[(size_t) juce::jlimit (0, 3, compiled.bankIndex)];
    pianoDisplay->setPatternData (compiled.bankMode, compiled.patternEntries, compiled.stepCount,
                                  compiled.userDefinedUsesDirection, compiled.patternFoldStepCount,
                                  compiled.perStepDirection, compiled.patternCutStepCount,
                                  &bank.PatternEntries, &bank.PatternAlt2Entries, &bank.PatternAlt3Entries);
    pianoDisplay->setCompiledPatterns (compiled.intervalEntries, compiled.fundamentalPC);
    pianoDisplay->repaint();
}
