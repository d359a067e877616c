/*
 * Walks the clock and the step order. readClock says whether the current clock position plays,
 * findPlayableStep looks for a step that is not skipped, and moveOnFrom sets the index for the
 * next search from the step just played. The three share the position and player counters and
 * advance them as they run, so a repeated or omitted call shifts what follows.
 */
#include "Engine/PlaybackEngine.h"

// Which step plays next, for both step producers: the timer player (message thread) and the
// block scheduler (audio thread) read the clock, find the step to play and move on from it here.

[[gnu::hot]] PlaybackEngine::ClockRead PlaybackEngine::readClock() noexcept
{
    ClockRead read;
    // With 4 steps, a counter of 5 reads position 1. The lower bound of 1 keeps the remainder from
    // dividing by zero.
    read.position = player.clockReadCounter % juce::jmax (1, config.stepCount.load());
    ++player.clockReadCounter;
    read.tick = player.stepCounter++;

    // setStepCount keeps the count in 1..maxClockSteps, and the read counter starts at 0.
    jassert (read.position >= 0 && read.position < maxClockSteps);
    // Both counters have already moved on, so a position whose flag is off still uses up its tick.
    read.reads = read.position >= 0 && read.position < (int) config.clockReadFlags.size()
        && config.clockReadFlags[(size_t) read.position];
    return read;
}

[[gnu::hot]] PlaybackEngine::StepSearch PlaybackEngine::findPlayableStep (StepValues& values, bool passEndsAtLastStep)
{
    const auto numSteps = getNumSteps();

    // One attempt per step bounds the search, so a sequence whose steps all skip ends as
    // allSkipped, and so does an empty one.
    for (int attempt = 0; attempt < numSteps; ++attempt)
    {
        if (position.stepIndex >= numSteps)
        {
            if (passEndsAtLastStep)
                return StepSearch::passOver;

            position.stepIndex = 0;
        }

        // Skipped steps are rolled too, so they draw random numbers and can change the persisted
        // values.
        values = rollStepChances (steps.compiledSteps[(size_t) position.stepIndex]);

        if (! values.skip)
            return StepSearch::found;

        ++position.stepIndex;
    }

    return StepSearch::allSkipped;
}

[[gnu::hot]] bool PlaybackEngine::moveOnFrom (int playedStep)
{
    // Called before the play mode is tested, because the position has to move in every mode.
    const auto passEnded = nextStepIndex (playedStep);
    return config.playMode == PlayMode::loopOff && passEnded;
}

int PlaybackEngine::randomBelow (int n)
{
    if (n <= 1)
        return 0;

    const auto state = nextRandom (player.directionRandom, directionSeed);
    // Scales a 32-bit draw to 0..n-1 by its upper bits: with n = 4, a draw of 2147483648 gives 2.
    return (int) (((std::uint64_t) (std::uint32_t) n * state) >> 32);
}

bool PlaybackEngine::nextStepIndex (int playedStep)
{
    const auto numSteps = getNumSteps();

    if (numSteps == 0)
        return false;

    const auto group = juce::jlimit (1, numSteps, steps.groupSize <= 0 ? numSteps : steps.groupSize);
    // The step players pass the index of the step they have just played.
    jassert (playedStep >= 0 && playedStep < numSteps);
    const auto played = juce::jlimit (0, numSteps - 1, playedStep);
    position.soundingStep = played;
    // With groups of 4, step 6 has offset 2 and base 4.
    const auto offsetInGroup = played % group;
    auto base = played - offsetInGroup;

    const auto moveWithinGroup = [&] (int target) {
        bool completed = false;

        // Counts steps played, not places reached. After a full group's worth, cycleStart makes
        // the next rollStepChances reset the persisted values, and the base moves to the next
        // group or back to 0.
        if (++position.groupCounter >= group)
        {
            position.groupCounter = 0;
            player.cycleStart = true;
            completed = true;

            if (numSteps > group)
            {
                base += group;

                if (base >= numSteps)
                    base = 0;
            }
        }

        // The double remainder wraps negative targets: in a group of 4, target -1 becomes 3. The
        // outer clamp covers a short last group: with 6 steps, base 4 and target 3 give 5, not 7.
        position.stepIndex = juce::jlimit (0, numSteps - 1, base + ((group + (target % group)) % group));
        return completed;
    };

    if (steps.jumpEnabled)
    {
        auto jump = juce::jlimit (-12, 12, steps.compiledSteps[(size_t) played].jump);

        // A jump of 0 stands for a random place in the group, which may be the same step again.
        if (jump == 0)
            jump = randomBelow (group);

        return moveWithinGroup (offsetInGroup + jump);
    }

    const auto directionCount = juce::jmin (steps.directionCount, 8);

    if (steps.directionEnabled && directionCount > 0)
    {
        const auto k = (std::uint64_t) directionCount;
        const auto counter = position.directionCounter;
        // The compiler keeps a sequence's mode in range; past the last it plays the last.
        const auto order = directionOrderOf (juce::jmin (steps.directionMode, (int) DirectionOrder::random));
        std::uint64_t index = 0;

        if (order == DirectionOrder::forward)
        {
            index = counter % k;
        }
        else if (order == DirectionOrder::backward)
        {
            index = k - 1 - (counter % k);
        }
        else if (order == DirectionOrder::pendulum)
        {
            if (k > 1)
            {
                // Four entries run 0, 1, 2, 3, 2, 1 and repeat, so the ends are not doubled. A
                // single entry is kept out because the divisor would be 0.
                const auto l = counter % (2 * k - 2);
                index = l < k ? l : 2 * k - 2 - l;
            }
        }
        else
        {
            index = (std::uint64_t) randomBelow (directionCount);
        }

        const auto jump = juce::jlimit (-12, 12, (int) steps.directionOffsets[(size_t) index]);
        ++position.directionCounter;
        return moveWithinGroup (offsetInGroup + jump);
    }

    // May equal the step count; findPlayableStep then wraps to 0 or ends the pass.
    position.stepIndex = played + 1;

    if (++position.groupCounter >= group)
    {
        position.groupCounter = 0;
        player.cycleStart = true;
        return true;
    }

    return false;
}
