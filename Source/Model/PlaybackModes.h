#pragma once

/*  The modes a pattern plays in, by name. Each is stored as the int it always was (in the
    saved trees, the step records and the engines); these name the values.
*/

/** What a pattern does while its key is held (an engine's `playMode`, and the order in which
    the "Sustain" button lists the modes). The sequence settings save it under codes of their
    own (SustainState). */
namespace PlayMode
{
    constexpr int loopOn = 0;        // runs round and round from a start or trigger
    constexpr int loopOff = 1;       // runs once through the steps and stops
    constexpr int trigRefresh = 2;   // each trigger plays one step; another note restarts from the first
    constexpr int trigCycle = 3;     // each trigger plays the next step; a stop rewinds it
    constexpr int trigFree = 4;      // each trigger plays the next step

    /** The modes in which steps come only from triggers: the timer never runs. */
    constexpr bool isTriggered (int mode) noexcept { return mode >= trigRefresh && mode <= trigFree; }
}

/** The sequence settings' saved `sustainState`: the code each PlayMode is saved under. The
    codes were fixed before trigCycle and trigFree took their places, so those two swap. */
namespace SustainState
{
    /** The code a play mode is saved under. */
    constexpr int codeOf (int playMode) noexcept
    {
        return playMode == PlayMode::trigCycle ? 4 : playMode == PlayMode::trigFree ? 3 : playMode;
    }

    /** The play mode of a saved code; a code outside 0..4 plays loopOn. */
    constexpr int playModeOf (int code) noexcept
    {
        return code >= 0 && code <= 4 ? codeOf (code) : PlayMode::loopOn;
    }

    /** The codes whose modes take their steps only from triggers (every code above loopOff's). */
    constexpr bool isTriggered (int code) noexcept { return code > codeOf (PlayMode::loopOff); }

    static_assert (playModeOf (codeOf (PlayMode::trigFree)) == PlayMode::trigFree
                   && playModeOf (codeOf (PlayMode::trigCycle)) == PlayMode::trigCycle);
}

/** What a trigger note does in the looping play modes (an engine's `triggerMode`, from the
    sequence settings' `midiTransposeActive`). */
namespace TriggerMode
{
    constexpr int startOnly = 0;   // a trigger only starts a stopped pattern
    constexpr int restart = 1;     // every new trigger restarts it from its first step; its release stops it
}

/** How a step value relates to the values around it (a step's `velocityMode`, `gateMode`,
    `restMode`, `ratchetCountMode`, `ratchetTimingMode`, `ratchetMode`, its stack and clock bank
    slots' modes, `alternateIndexMode`, ...). The step knobs show them as their states. */
namespace StepValueMode
{
    constexpr int follow = 0;   // the value carried on from the last anchor
    constexpr int own = 1;      // the step's own value, for this step alone
    constexpr int anchor = 2;   // the step's own value, carried on to the steps that follow
}

/** How a step's ratchet hits treat the stacked notes (a stack bank's `ratchetModeStack`). */
namespace RatchetStackMode
{
    constexpr int off = 0;          // "Rtch: Off": only the step's note is ratcheted
    constexpr int inclusive = 1;    // "Rtch: Inc": the stacked notes are ratcheted too
    constexpr int cycleNotes = 2;   // "Rtch: Ent": the hits cycle through the step's notes
}

/** How a ratcheted step lays out its hits (a step's `ratchetTiming`, 1..5). */
namespace RatchetTiming
{
    constexpr int even = 1;          // n equal hits filling the step
    constexpr int longFirst = 2;     // a first hit of two thirds, the rest shared by the others
    constexpr int alternating = 3;   // long and short hits in turn
    constexpr int jitter = 4;        // equal starts, lengths varied at random
    constexpr int repeats = 5;       // the first hit, then repeats on a fixed delay that outlive the step
}

/** How a pattern bank's rows become steps (a bank's `mode`, a compiled pattern's `bankMode`;
    a stored 0 plays as rowPerStep). */
namespace BankStepMode
{
    constexpr int rowPerStep = 1;   // step n plays row n, round the (folded) rows
    constexpr int rowWalk = 2;      // the rows are walked in an order of their own

    /** The mode a stored `mode` plays in. */
    constexpr int played (int stored) noexcept { return stored == 0 ? rowPerStep : stored; }

    /** Whether a bank in this mode walks its rows rather than playing one row per step (its
        steps then have no cut or fold of their own). */
    constexpr bool walksRows (int mode) noexcept { return mode >= rowWalk; }
}

/** The order a direction bank reads its direction steps in (a direction bank's `directionState`,
    a compiled sequence's `directionMode`): the order the compiler walks the range in and the
    order the engine plays a random bank's direction steps in. */
enum class DirectionOrder
{
    forward = 0,
    backward = 1,
    pendulum = 2,   // there and back, each end read once
    random = 3
};

/** A stored order by name; any other value reads forward. */
constexpr DirectionOrder directionOrderOf (int stored) noexcept
{
    return stored >= (int) DirectionOrder::backward && stored <= (int) DirectionOrder::random ? (DirectionOrder) stored
                                                                                              : DirectionOrder::forward;
}

/** How a row picks among its active alternatives (a row's `alternatePlaybackMode`). */
namespace AlternateMode
{
    constexpr int fixed = 0;        // the alternative the index names
    constexpr int random = 1;       // a hashed choice at every crossing of the row
    constexpr int roundRobin = 2;   // the next active alternative at every crossing
}

/** How a clock bank sets the step length (a clock bank's `clockModeState`). */
namespace ClockMode
{
    constexpr int noteValue = 0;      // steps of a note value, with swing
    constexpr int linesPerBeat = 1;   // a beat unit divided into lines
    constexpr int fit = 2;            // the steps fitted into a span
}

/** How an engine's step length is reckoned (an engine's `timingMode`, set from the clock
    bank's mode). */
namespace StepTimingMode
{
    constexpr int noteValue = 0;   // the engine's note value, with swing
    constexpr int fit = 1;         // a span shared by the active steps
    constexpr int ratio = 2;       // a span divided by a count (lines per beat)
}

/** Where a host-driven engine's step grid starts (an engine's `clockSyncMode`). */
namespace ClockSyncMode
{
    constexpr int free = 0;   // at the trigger
    constexpr int beat = 1;   // on the host's beats
    constexpr int bar = 2;    // on the host's bars
}

/** The swing of a clock bank's steps (a clock bank's `clockRhythmMode`, an engine's and a
    step's `swingType`). */
namespace SwingType
{
    constexpr int straight = 0;
    constexpr int triplet = 1;   // every step two thirds long
    constexpr int swung = 2;     // odd and even steps shared by the swing amount
}
