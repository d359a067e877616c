#include "Engine/PlaybackEngine.h"

// Step production on the engine's own timer (standalone program). This is the
// smallest player that keeps the transport working: it walks the clock and the
// steps and reports them, but sounds nothing yet.

void PlaybackEngine::timerCallback()
{
    if (playMode >= 2 && playMode <= 4)
    {
        stopTimer();
        return;
    }

    advanceStep();
}

void PlaybackEngine::advanceStep()
{
    const auto numSteps = getNumSteps();

    if (numSteps == 0)
    {
        resetPlayback();
        return;
    }

    const bool looping = playMode == 0 || playMode == 1;
    int tick = 0;
    int clockPos = -1;

    const auto rearm = [this] (double ms)
    {
        if (! hostDriven && position.playing && playMode >= 0 && playMode <= 1)
            restartTimerMs (ms);
    };

    if (looping)
    {
        tick = stepCounter++;
        clockPos = clockReadCounter % juce::jmax (1, stepCount);
        ++clockReadCounter;

        if (! clockReadFlags[(size_t) clockPos])
        {
            reportSilentStep (clockPos);
            rearm (getStepLengthMs (tick));
            return;
        }
    }

    for (int attempt = 0; attempt < numSteps; ++attempt)
    {
        if (position.stepIndex >= numSteps)
        {
            if (playMode == 1)
            {
                resetPlayback();
                return;
            }

            position.stepIndex = 0;
        }

        const auto index = position.stepIndex;
        const auto& step = steps.compiledSteps[(size_t) index];
        const auto values = rollStepChances (step);

        if (values.skip)
        {
            ++position.stepIndex;
            continue;
        }

        if (clockPos < 0)
            clockPos = index % juce::jmax (1, stepCount);

        const auto stepMs = getStepLengthMsAt (index, tick);
        outputChannel = step.outputChannel;
        ++stepGeneration;
        reportStep (values.rest ? -1 : step.note, index, clockPos);

        if (nextStepIndex (index) && playMode == 1)
        {
            const auto generation = stepGeneration.load();
            stopTimer();
            callAfterDelay ((int) (values.gate * stepMs), [generation] (PlaybackEngine& engine)
            {
                if (engine.stepGeneration.load() == generation)
                    engine.resetPlayback();
            });
            return;
        }

        rearm (stepMs);
        return;
    }

    rearm (getStepLengthMs (tick));
}

void PlaybackEngine::playPlainStep (const CompiledStep& step, const StepValues&, int stepIndex, double, float, int,
                                    int clockPosition)
{
    reportStep (step.note, stepIndex, clockPosition);
}

void PlaybackEngine::playRatchetedStep (const CompiledStep& step, const StepValues&, int stepIndex, double, float, int,
                                        int clockPosition)
{
    reportStep (step.note, stepIndex, clockPosition);
}
