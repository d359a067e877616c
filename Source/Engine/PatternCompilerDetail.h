#pragma once

#include "Engine/PatternCompiler.h"
#include "Model/PatternBlockState.h"
#include "Model/PlaybackModes.h"
#include "Model/SequenceSettings.h"
#include "Model/StepRecords.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/*  Working values shared by the two halves of the pattern compiler: the pitch
    walk (PatternCompiler.cpp) and the step emission (PatternStepEmission.cpp).
*/
namespace PatternCompilerDetail
{
    constexpr int lowestNote = 21;
    constexpr int highestNote = 108;
    constexpr int maxWalkSteps = 10000;
    constexpr int maxRepeatedSteps = 4096;
    constexpr int maxStackNotes = 8;

    /** Positive remainder. */
    inline int64_t wrapIndex (int64_t value, int64_t size) noexcept
    {
        return ((value % size) + size) % size;
    }

    /** How a direction bank walks the range; the values are its stored `loopState`. */
    enum class WalkMethod
    {
        once = 0,
        finish = 1,
        fill = 2
    };

    /** A stored `loopState` by name; any other value walks once. */
    inline WalkMethod walkMethodOf (int loopState) noexcept
    {
        return loopState == (int) WalkMethod::finish || loopState == (int) WalkMethod::fill ? (WalkMethod) loopState : WalkMethod::once;
    }

    /** The compiler's arguments, gathered so that the phases can share them. */
    using CompileArguments = PatternCompileArguments;

    /** The direction steps of the direction bank in use, read in a given order. */
    struct DirectionReader
    {
        std::array<int, 8> values {};
        int count = 1;
        DirectionOrder order = DirectionOrder::forward;

        /** Reads per turn of the mirrored pendulum, else the step count. */
        int period() const noexcept;

        /** The value index read at turn t (not used for the random order). */
        int indexAt (int64_t turn) const noexcept;
    };

    /** What the walk hands on to the step emission. */
    struct WalkResult
    {
        std::vector<IntervalEntry> steps;   // the interval steps after the start-offset rotation
        std::vector<int> sources;           // their indices among the interval steps, -1 for bare intervals
        std::vector<int64_t> prefixSums;    // prefixSums[k] = semitones of steps 0 .. k - 1
        int64_t cycleSum = 0;               // semitones of one pass through the steps
        IntervalEntry templateStep;
        int note = -1;      // the trigger note, -1 = none
        int rotation = 0;   // the start offset minus 1
        int directionBank = 0;
        DirectionReader direction;
        bool dropDoubledEnd = false;
        int stepCount = 0;   // clamped to the bank's rows
        bool singleNote = false;

        /** A count of steps split into whole passes through the step list and
            the steps left over (0 .. size - 1), so that negative counts walk
            backwards. */
        struct Position
        {
            int64_t turns = 0;
            int64_t remainder = 0;
        };

        Position positionOf (int64_t x) const noexcept
        {
            const auto size = (int64_t) steps.size();
            const auto remainder = wrapIndex (x, size);
            return { (x - remainder) / size, remainder };
        }

        /** The position `a` moved on by `b`. */
        Position advance (Position a, Position b) const noexcept
        {
            Position p { a.turns + b.turns, a.remainder + b.remainder };

            if (p.remainder >= (int64_t) steps.size())
            {
                p.remainder -= (int64_t) steps.size();
                ++p.turns;
            }

            return p;
        }

        /** The start note moved by the steps of a position of the rotated step list. */
        int64_t walkPitch (int64_t startNote, Position p) const noexcept
        {
            // positionOf and advance keep the remainder inside the step list.
            jassert (p.remainder >= 0 && p.remainder < (int64_t) steps.size());
            return startNote + p.turns * cycleSum + prefixSums[(size_t) p.remainder];
        }
    };

    /** Positions 0..count - 1 visited by adding the direction steps, starting at
        0. With `random` the steps are drawn at random and exactly `count`
        positions are produced; otherwise the walk stops when a position comes
        back at the same point of the read order. */
    std::vector<int> directionOrder (const DirectionReader& reader, int count, juce::Random* random);

    /** Phases 1 to 9: fills the sequence's walk fields. Returns false when
        nothing is left to emit. */
    bool walkPattern (const CompileArguments& args, CompiledStepSequence& sequence, WalkResult& walk);

    /** Phases 10 to 12: fills the sequence's compiled steps. */
    void emitSteps (const CompileArguments& args, CompiledStepSequence& sequence, const WalkResult& walk);

    /** Brings a note into 21..108 by whole octaves. */
    int foldIntoRange (int64_t note) noexcept;

}
