#pragma once

/*  The modes a pattern plays in, by name. Each is stored as the int it always was (in the
    saved trees, the step records and the engines); these name the values.
*/

/** What a pattern does while its key is held (an engine's `playMode`). The sequence settings'
    saved `sustainState` 1, 2, 3, 4 give loopOff, trigRefresh, trigFree, trigCycle. */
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

/** What a trigger note does in the looping play modes (an engine's `triggerMode`, from the
    sequence settings' `midiTransposeActive`). */
namespace TriggerMode
{
    constexpr int startOnly = 0;   // a trigger only starts a stopped pattern
    constexpr int restart = 1;     // every new trigger restarts it from its first step; its release stops it
}

/** How a step value relates to the values around it (a step's `velocityMode`, `gateMode`,
    `restMode`, `ratchetCountMode`, `ratchetTimingMode`, `ratchetMode`, ...). The step knobs
    show them as their states. */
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
