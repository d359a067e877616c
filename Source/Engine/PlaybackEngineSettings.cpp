/*
 * Brings stored settings into the engine in two halves. The prepare methods work out a plain set
 * of values, clamped where they need it, and the take methods write that set into the engine;
 * applySequenceSettings runs both at once. prepareSequence reads nothing but its arguments, so its
 * work can be done ahead of the moment of change. A pattern adds its matrix overrides and step
 * modulators to the same sequence values.
 */
#include "Engine/PlaybackEngine.h"

#include "Model/CompiledPattern.h"
#include "Model/PatternBlockState.h"

#include <tuple>

// A lane's sequence settings and a built pattern's settings, as the engine takes them.

std::pair<int, int> PlaybackEngine::triggerAndPlayModeOf (const SequenceSettings& settings) noexcept
{
    // Trigger mode first, play mode second. Both are ints, so a swapped order would still compile.
    return { settings.midiTransposeActive ? TriggerMode::restart : TriggerMode::startOnly,
             SustainState::playModeOf (settings.sustainState) };
}

void PlaybackEngine::applySequenceSettings (const SequenceSettings& settings, int multiplier,
                                            const PatternRuntimeState* runtimeState, float newGate)
{
    takeSequence (prepareSequence (settings, multiplier, runtimeState, newGate));
}

PlaybackEngine::PreparedSequence PlaybackEngine::prepareSequence (const SequenceSettings& settings, int multiplier,
                                                                  const PatternRuntimeState* runtimeState, float newGate)
{
    PreparedSequence prepared;
    std::tie (prepared.triggerMode, prepared.playMode) = triggerAndPlayModeOf (settings);
    prepared.gate = newGate;
    // Rounds down to 1, 2, 4 or 8: a multiplier of 3 gives 2, 7 gives 4, and 0 gives 1.
    prepared.clockMultiplier = multiplier >= 8 ? 8 : multiplier >= 4 ? 4
        : multiplier >= 2                                            ? 2
                                                                     : 1;
    prepared.clockSyncMode = juce::jlimit (0, 2, settings.clockSyncMode);

    const bool hasNote = runtimeState != nullptr && runtimeState->currentNote >= 0;
    // The current note picks its own clock lane; without one the global bank applies. The clamp
    // keeps the index within the four banks.
    const auto clockBank = juce::jlimit (0, 3, hasNote ? settings.laneForNote (runtimeState->currentNote) : settings.globalClkBankIdx);
    const auto& clock = settings.clkBanks[(size_t) clockBank];

    for (size_t i = 0; i < prepared.clockReadFlags.size(); ++i)
        prepared.clockReadFlags[i] = clock.clockCircles[i] ? 1 : 0;

    // Set after the copy, so the first clock position plays whatever the stored circles say and a
    // cycle is not wholly silent.
    prepared.clockReadFlags[0] = 1;
    prepared.stepCount = juce::jlimit (1, 32, clock.clockReadValue);
    // A read value of 0 or less gives one step with the duration override on.
    prepared.durationOverrideEnabled = clock.clockReadValue <= 0;
    prepared.swingType = juce::jlimit (SwingType::straight, SwingType::swung, clock.clockRhythmMode);
    prepared.swingAmount = juce::jlimit (10, 90, clock.clockSwingPercent);

    if (clock.clockModeState == ClockMode::linesPerBeat)
    {
        static constexpr double beatUnits[] = { 4.0, 2.0, 1.0 };
        prepared.timingMode = StepTimingMode::ratio;
        // Not capped at 32 as the step count is: a read value of 48 gives 32 steps but a ratio
        // count of 48.
        prepared.ratioCount = juce::jmax (1, clock.clockReadValue);
        // Units 1, 2 and 3 give spans of 4, 2 and 1 beats. The clamp comes before the subtraction,
        // so a unit of 0 reads the first entry.
        prepared.ratioSpanBeats = beatUnits[juce::jlimit (1, 3, clock.clockLpbBeatUnit) - 1];
    }
    else if (clock.clockModeState == ClockMode::fit)
    {
        static constexpr double fitSpans[] = { 32.0, 16.0, 8.0, 4.0, 2.0 };
        prepared.timingMode = StepTimingMode::fit;
        prepared.fitCount = juce::jmax (1, clock.clockTotalSteps);
        // Values 0 to 4 halve the span each time, from 32 beats down to 2.
        prepared.fitSpanBeats = fitSpans[juce::jlimit (0, 4, clock.clockFitValue)];
    }
    else
    {
        // The timing mode keeps the default of PreparedSequence here, and takeSequence tests that
        // mode before it uses the note value.
        prepared.noteValue = clock.clockResolutionValue;
    }

    return prepared;
}

void PlaybackEngine::takeSequence (const PreparedSequence& prepared)
{
    setTriggerMode (prepared.triggerMode);
    setPlayMode (prepared.playMode);
    setGate (prepared.gate);
    setClockMultiplier (prepared.clockMultiplier);
    setClockSyncMode (prepared.clockSyncMode);
    setStepCount (prepared.stepCount, prepared.clockReadFlags.data());
    config.durationOverrideEnabled = prepared.durationOverrideEnabled;
    setSwing (prepared.swingType, prepared.swingAmount);
    setTimingMode (prepared.timingMode, prepared.ratioCount, prepared.ratioSpanBeats, prepared.fitCount, prepared.fitSpanBeats);

    // In the ratio and fit modes prepareSequence fills in no note value, so there is none to pass
    // on.
    if (prepared.timingMode == StepTimingMode::noteValue)
        setNoteValue (prepared.noteValue);
}

PlaybackEngine::PreparedPattern PlaybackEngine::preparePattern (const CompiledPattern& pattern, int multiplier)
{
    PreparedPattern prepared;
    // Patterns are prepared with a full gate of 1.0, and their runtime state may pick the clock
    // lane through its current note.
    prepared.sequence = prepareSequence (pattern.settings, multiplier, &pattern.runtimeState, 1.0f);
    prepared.matrixOverrides = matrixOverrideWord (pattern.scalarSnapshot);
    prepared.anyStepModulatorSet = stepModulatorWords (pattern.cadenceSnapshot, prepared.stepModulators);
    return prepared;
}

void PlaybackEngine::takePattern (const PreparedPattern& prepared)
{
    takeSequence (prepared.sequence);
    // Stored after the sequence with release ordering, so a thread that acquires the new word also
    // sees the sequence writes made before it.
    config.matrixOverrides.store (prepared.matrixOverrides, std::memory_order_release);
    storeStepModulators (prepared.stepModulators, prepared.anyStepModulatorSet);
}
