/*
 * Settles what a step plays and sends its controller values. rollStepChances either copies a
 * step's fixed values or rolls them one by one; a roll that fails falls back to the persisted
 * values in player, which anchor steps write and a new cycle resets. On the controller side,
 * sendStepCc turns a lane into a single value, a glide or a wave. The caller's memory array holds
 * the last value of each controller, so the next glide starts where the previous one ended.
 */
#include "Engine/PlaybackEngine.h"

#include <cmath>

namespace
{
    double curveTau (int slew) noexcept
    {
        const auto s = juce::jlimit (0.0, 1.0, slew / 100.0);
        // The cube keeps low slews short: slew 50 gives about 0.75 and slew 100 gives 6.0. The
        // added 0.005 keeps the result above zero, because the curves divide by it.
        return 5.995 * s * s * s + 0.005;
    }

    int roundedController (double value) noexcept
    {
        return juce::jlimit (0, 127, (int) std::round (value));
    }
}

//==============================================================================
bool PlaybackEngine::rollChance (float p)
{
    if (p < 0.0f)
        return false;

    p = juce::jmin (p, 1.0f);

    // Certain outcomes, here and below, return without a draw, so the generator advances only for
    // real chances.
    if (p <= 0.0f)
        return false;

    if (p >= 1.0f)
        return true;

    const auto state = nextRandom (player.chanceRandom, chanceSeed);
    // The draw is scaled to 0 up to but not including 1. A chance of 0.25 passes for draws below
    // 1073741824, a quarter of the range.
    return (double) p > state * (1.0 / 4294967296.0);
}

[[gnu::hot]] int PlaybackEngine::getStepVelocity (const StepValues& values) const noexcept
{
    // The lower bound is 1 because a MIDI note-on with velocity 0 means note-off. The trigger
    // velocity is read at this call, not when the step was rolled.
    return juce::jlimit (1, 127, values.useTriggerVelocity ? transport.triggerVelocity.load() : values.velocity);
}

namespace
{
    /** The values of a step without chances: what the step holds, the engine's gate where it
        names none. */
    StepValues fixedStepValues (const CompiledStep& step, float defaultGate) noexcept
    {
        StepValues values;
        values.velocity = step.velocity;
        values.useTriggerVelocity = step.useTriggerVelocity;
        // A gate of 0 or less means the step names none. A named one is held to 0.1..1.0, so 0.05
        // becomes 0.1.
        values.gate = step.gate > 0.0f ? juce::jlimit (0.1f, 1.0f, step.gate) : defaultGate;
        values.rest = step.rest;
        values.skip = step.skip;
        values.ratchetCount = step.ratchetCount;
        values.ratchetTiming = step.ratchetTiming;
        values.ratchetDelayMs = step.ratchetDelayMs;
        values.ratchetDelaySyncValue = step.ratchetDelaySyncValue;
        values.arpMs = step.arpMs;
        values.ratchetStackNotes = step.ratchetStackNotes;
        values.ratchetModeStack = step.ratchetModeStack;
        // Notes beyond the fixed array in StepValues are dropped.
        values.stackNoteCount = juce::jmin ((int) step.stackNotes.size(), (int) values.stackNotes.size());

        for (int i = 0; i < values.stackNoteCount; ++i)
            values.stackNotes[(size_t) i] = step.stackNotes[(size_t) i];

        return values;
    }

    /** Copies the chosen stack set's notes and its arpeggio and ratchet settings. */
    void takeStackSet (const StackNoteSet& set, StepValues& values) noexcept
    {
        // A compiled stack set holds at most eight notes (one per entry of the first eight).
        jassert (set.noteCount >= 0 && set.noteCount <= 8);
        // The assert is gone in release builds; the clamp then keeps the copy inside the arrays.
        values.stackNoteCount = juce::jlimit (0, 8, (int) set.noteCount);

        for (int i = 0; i < values.stackNoteCount; ++i)
            values.stackNotes[(size_t) i] = set.notes[(size_t) i];

        values.arpMs = set.arpMs;
        values.ratchetStackNotes = set.ratchetStackNotes;
        values.ratchetModeStack = set.ratchetModeStack;
    }
}

void PlaybackEngine::resetPersistedStepValues()
{
    player.persistedVelocity = 100;
    player.persistedUseTriggerVelocity = steps.midiVelocityEnabled;
    // A negative gate means nothing is anchored, so rollGateChance uses the engine's gate. The -1
    // stack choices below likewise offer no bank.
    player.persistedGate = -1.0f;
    player.persistedRestChoice = 0;
    player.persistedRatchetCount = 1;
    player.persistedRatchetTiming = 1;
    player.persistedRatchetDelayMs = 0;
    player.persistedRatchetDelaySyncValue = 0;
    player.persistedStackChoices.fill (-1);
    player.stackRoundRobin = 0;
    // Cleared here, so one cycle start causes one reset.
    player.cycleStart = false;
}

void PlaybackEngine::rollVelocityChance (const CompiledStep& step, StepValues& values)
{
    // A follow step fails the first test and makes no draw. Any other mode uses the step's chance
    // value for this step, and anchor also stores it for later steps that follow or whose roll
    // fails.
    if (step.velocityMode != StepValueMode::follow && rollChance (step.probVelocity))
    {
        values.velocity = step.chanceVelocity;
        values.useTriggerVelocity = false;

        if (step.velocityMode == StepValueMode::anchor)
        {
            player.persistedVelocity = step.chanceVelocity;
            player.persistedUseTriggerVelocity = false;
        }
    }
    else
    {
        values.velocity = player.persistedVelocity;
        values.useTriggerVelocity = player.persistedUseTriggerVelocity;
    }
}

void PlaybackEngine::rollGateChance (const CompiledStep& step, StepValues& values)
{
    float chosenGate = player.persistedGate;

    if (step.gateMode != StepValueMode::follow && rollChance (step.probGate))
    {
        chosenGate = step.chanceGate;

        if (step.gateMode == StepValueMode::anchor)
            player.persistedGate = step.chanceGate;
    }

    // The engine's gate is read only when neither this step nor an earlier anchor chose one.
    values.gate = chosenGate > 0.0f ? juce::jlimit (0.1f, 1.0f, chosenGate) : config.gate.load();
}

void PlaybackEngine::rollRestChance (const CompiledStep& step, StepValues& values)
{
    int restChoice = player.persistedRestChoice;

    if (step.restMode != StepValueMode::follow && rollChance (step.probRest))
    {
        restChoice = juce::jlimit (0, 2, step.chanceStepRest);

        if (step.restMode == StepValueMode::anchor)
            player.persistedRestChoice = restChoice;
    }

    // Choice 0 plays, 1 rests and 2 skips. A skip also counts as a rest, and the step's own skip
    // and rest flags apply whatever the roll gave.
    values.skip = step.chanceSkip || restChoice == 2;
    values.rest = step.chanceRest || values.skip || restChoice != 0;
}

[[gnu::hot]] void PlaybackEngine::rollRatchetChance (const CompiledStep& step, StepValues& values)
{
    // One draw decides both the count and the timing.
    const bool ratchetChance = (step.ratchetCountMode != StepValueMode::follow || step.ratchetTimingMode != StepValueMode::follow) ? rollChance (step.probRatchet)
                                                                                                                                   : true;

    // Count and timing have separate modes, so one may be anchored while the other follows. With
    // both on follow the result of the draw is not used.
    if (step.ratchetCountMode != StepValueMode::follow && ratchetChance)
    {
        values.ratchetCount = juce::jlimit (1, 8, step.chanceRatchetCount);

        if (step.ratchetCountMode == StepValueMode::anchor)
            player.persistedRatchetCount = values.ratchetCount;
    }
    else
    {
        values.ratchetCount = player.persistedRatchetCount;
    }

    if (step.ratchetTimingMode != StepValueMode::follow && ratchetChance)
    {
        values.ratchetTiming = juce::jlimit (1, 5, step.chanceRatchetTiming);
        values.ratchetDelayMs = step.chanceRatchetDelayMs;
        values.ratchetDelaySyncValue = step.chanceRatchetDelaySyncValue;

        if (step.ratchetTimingMode == StepValueMode::anchor)
        {
            // The timing and its two delays are stored together, so a later step does not mix
            // delays from another timing.
            player.persistedRatchetTiming = values.ratchetTiming;
            player.persistedRatchetDelayMs = values.ratchetDelayMs;
            player.persistedRatchetDelaySyncValue = values.ratchetDelaySyncValue;
        }
    }
    else
    {
        values.ratchetTiming = player.persistedRatchetTiming;
        values.ratchetDelayMs = player.persistedRatchetDelayMs;
        values.ratchetDelaySyncValue = player.persistedRatchetDelaySyncValue;
    }
}

int PlaybackEngine::rollStackBankSlot (const CompiledStep& step, int slot)
{
    const auto k = (size_t) slot;

    // Unused slots and slots without a bank end here, before a draw is made.
    if (slot >= juce::jlimit (1, 4, step.chanceStackBankCount) || step.chanceStackBanks[k] < 0)
        return -1;

    auto mode = juce::jlimit (0, 2, step.chanceStackBankModes[k]);

    // A stack slot has no follow behaviour of its own; it is rolled as own.
    if (mode == StepValueMode::follow)
        mode = StepValueMode::own;

    // A failed roll offers the bank last anchored in this slot, or -1 if there has been none since
    // the reset.
    if (! rollChance (step.chanceProbStackBanks[k]))
        return player.persistedStackChoices[k];

    if (mode == StepValueMode::anchor)
        player.persistedStackChoices[k] = step.chanceStackBanks[k];

    return step.chanceStackBanks[k];
}

[[gnu::hot]] int PlaybackEngine::chooseStackBank (const CompiledStep& step)
{
    std::array<int, 4> candidates {};
    int numCandidates = 0;

    // Goes through all four slots even after one has offered a bank, so later slots still draw and
    // anchor.
    for (int k = 0; k < 4; ++k)
    {
        const auto bank = rollStackBankSlot (step, k);

        if (bank >= 0 && bank <= 11)
            candidates[(size_t) numCandidates++] = bank;
    }

    if (numCandidates == 0)
        return juce::jlimit (0, 11, step.defaultStackBank);

    // A lone candidate is taken without a draw and without moving the round robin.
    if (numCandidates == 1)
        return candidates[0];

    int index = 0;

    if (step.chanceStackRelation == 1)
    {
        const auto u = nextRandom (player.chanceRandom, chanceSeed) * (1.0 / 4294967296.0);
        // With three candidates, a scaled draw of 0.5 gives 1.5 and picks index 1.
        index = juce::jlimit (0, numCandidates - 1, (int) std::floor (u * numCandidates));
    }
    else
    {
        // Three candidates play in the order 0, 1, 2, 0. The remainder also covers a step that
        // offers fewer candidates than the one before.
        index = player.stackRoundRobin % numCandidates;
        player.stackRoundRobin = (index + 1) % numCandidates;
    }

    return candidates[(size_t) index];
}

[[gnu::hot]] StepValues PlaybackEngine::rollStepChances (const CompiledStep& step)
{
    // Tested before the branch below, so a step without chances also uses up the cycle start.
    if (player.cycleStart || step.resetPersistedValues)
        resetPersistedStepValues();

    if (! step.hasChanceValues)
    {
        auto values = fixedStepValues (step, config.gate.load());
        // Applied last on both paths, so the overrides work on the finished values.
        applyMatrixOverrides (values);
        return values;
    }

    // Each roll draws from the chance generator in this order: velocity, gate, rest, ratchets,
    // then the stack bank slots.
    StepValues values;
    // Changing the order of these calls would change what the same seed plays.
    rollVelocityChance (step, values);
    rollGateChance (step, values);
    rollRestChance (step, values);
    rollRatchetChance (step, values);
    takeStackSet (step.stackBankNotes[(size_t) chooseStackBank (step)], values);

    applyMatrixOverrides (values);
    return values;
}

//==============================================================================
double PlaybackEngine::easeOutCurve (double x, int slew) noexcept
{
    // With no slew the curve is at its end at once; easeInCurve gives a straight line instead.
    if (slew <= 0)
        return 1.0;

    const auto clampedX = juce::jlimit (0.0, 1.0, x);
    // Does not reach 1 at higher slews: at x = 1, slew 50 gives about 0.73 and slew 100 about
    // 0.15.
    return juce::jlimit (0.0, 1.0, 1.0 - std::exp (-clampedX / curveTau (slew)));
}

double PlaybackEngine::easeInCurve (double x, int slew) noexcept
{
    const auto clampedX = juce::jlimit (0.0, 1.0, x);

    if (slew <= 0)
        return clampedX;

    const auto tau = curveTau (slew);
    // Starts flat and steepens, the reverse of easeOutCurve. At x = 1, slew 50 gives about 0.45.
    return juce::jlimit (0.0, 1.0, clampedX - (1.0 - std::exp (-clampedX / tau)) * tau);
}

/** Where one lane's controller values go. */
struct PlaybackEngine::StepCcTarget
{
    int controller = 0;
    int channel = 1;
    // The step generation these values belong to; delayed values are dropped once the player has
    // moved on to another.
    int generation = 0;
    // The time over which a glide or wave is spread.
    double stepMs = 0.0;
};

namespace
{
    /** Whether the lane sends this step; a chance below certainty draws from the system's
        random generator. */
    bool rollCcChance (float chance)
    {
        if (chance < 0.0f)
            return false;

        chance = juce::jmin (chance, 1.0f);

        if (chance <= 0.0f)
            return false;

        // Drawing from the system generator leaves player.chanceRandom alone, so controller lanes
        // do not shift the note chances.
        return chance >= 1.0f || juce::Random::getSystemRandom().nextFloat() < chance;
    }
}

// Controller values reach MIDI only from a host-driven engine; on the timer path only the
// memory moves.
void PlaybackEngine::sendStepCcNow (const StepCcTarget& target, int value)
{
    if (config.hostDriven)
        queueCc (target.controller, value, target.channel);
}

void PlaybackEngine::sendStepCcLater (const StepCcTarget& target, int delayMs, int value)
{
    if (! config.hostDriven)
        return;

    // The fields are captured by value, since the target belongs to the caller and may be gone
    // when the delay ends.
    callAfterDelay (delayMs, [controller = target.controller, channel = target.channel, generation = target.generation, value] (PlaybackEngine& engine) {
        // Checked again when the delay ends, because a newer step or a change of mode makes the
        // waiting value stale.
        if (engine.player.stepGeneration.load() == generation && engine.config.hostDriven)
            engine.queueCc (controller, juce::jlimit (0, 127, value), channel);
    });
}

double PlaybackEngine::glideStepCc (const StepCcTarget& target, double last, int value, int slew,
                                    double (*curve) (double, int) noexcept)
{
    const auto difference = value - last;
    // A step of 200 ms puts the sixteen points 12.5 ms apart, the first at 13 ms after rounding
    // and the last at 200 ms. Very short steps are held to at least 1 ms.
    const auto tick = target.stepMs / 16.0;

    for (int i = 1; i <= 16; ++i)
        sendStepCcLater (target, juce::jmax (1, (int) std::round (i * tick)),
                         roundedController (last + difference * curve (i / 16.0, slew)));

    // Returns where the curve really ends, unrounded, which may be short of the target: from 0
    // towards 100 with easeOutCurve at slew 100 it is about 15.
    return last + difference * curve (1.0, slew);
}

void PlaybackEngine::sendStepCcWave (const StepCcTarget& target, int value)
{
    for (int i = 0; i < 8; ++i)
    {
        // One sine cycle in eight points: a value of 64 gives 64, 87, 96, 87, 64, 41, 32, 41. Near
        // the limits the wave is flattened at 0 or 127.
        const auto w = roundedController (value + 32.0 * std::sin (i * juce::MathConstants<double>::twoPi / 8.0));

        // The first point needs no delay; the others follow at eighths of the step.
        if (i == 0)
            sendStepCcNow (target, w);
        else
            sendStepCcLater (target, juce::jmax (1, (int) (i * target.stepMs / 8.0)), w);
    }
}

void PlaybackEngine::sendStepCc (const CompiledCcLane& lane, double* memory, double stepMs, int generation, int channel,
                                 int laneIndex)
{
    // A lane that does not send leaves its memory as it was, so the next glide still starts from
    // the last value sent.
    if (! rollCcChance (lane.ccProb))
        return;

    auto value = juce::jlimit (0, 127, (int) lane.ccValue);

    // 128 lies above the MIDI controllers 0..127 and selects the matrix. The value goes straight
    // to the callback, without shape, slew or memory.
    if (lane.ccNumber == 128)
    {
        if (onMatrixController)
            onMatrixController (laneIndex + config.matrixLaneOffset, value);

        return;
    }

    const StepCcTarget target { juce::jlimit (0, 127, (int) lane.ccNumber), channel, generation, stepMs };
    // A reference into the caller's array, which must hold 128 entries; writing it below updates
    // the memory. The glides start only from a value of 0 or more, so a negative entry means there
    // is no starting point yet.
    auto& remembered = memory[target.controller];
    const auto last = remembered;

    switch (lane.ccShape)
    {
        case 0:
            // Without slew or an earlier value there is nothing to glide, so the value is sent
            // directly after the switch.
            if (lane.ccSlew > 0 && last >= 0.0)
            {
                remembered = glideStepCc (target, last, value, lane.ccSlew, &PlaybackEngine::easeOutCurve);
                return;
            }
            break;

        case 1:
            if (last >= 0.0)
            {
                // When the target is already reached, one value goes out instead of sixteen equal
                // ones.
                if (std::abs (value - last) < 1.0e-9)
                    sendStepCcNow (target, roundedController (last));
                else
                    remembered = glideStepCc (target, last, value, lane.ccSlew, &PlaybackEngine::easeInCurve);

                return;
            }
            break;

        case 2:
            // Remembers the centre of the wave, not its last point, so a following glide starts
            // from the lane's own value.
            remembered = value;
            sendStepCcWave (target, value);
            return;

        case 3:
            // Replaces the lane's value with one from 0 to 127, which is then sent and remembered
            // below.
            value = juce::Random::getSystemRandom().nextInt (128);
            break;

        default:
            break;
    }

    // Also the first send of a gliding lane without an earlier value, which gives the next glide
    // its start.
    sendStepCcNow (target, value);
    remembered = value;
}
