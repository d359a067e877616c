/*
 * Builds compiled steps for the engine tests. Each helper takes a step by value and returns the
 * changed copy, so calls can be nested around makeStep, and makeStepSequence puts the results in
 * playing order. Unlike makeSequence, these helpers leave sourceIndex at its default.
 */
#pragma once

#include "Engine/PlaybackEngine.h"

#include <initializer_list>
#include <vector>

namespace velto::test
{
    /** A plain compiled step: a note with a gate, on channel 1. */
    inline CompiledStep makeStep (int note, float gate = 0.5f)
    {
        CompiledStep step;
        step.note = note;
        step.gate = gate;
        step.outputChannel = 1;
        return step;
    }

    inline CompiledStep withStack (CompiledStep step, std::initializer_list<int> stack, int arpMs = 0)
    {
        step.stackNotes = stack;
        step.arpMs = arpMs;
        return step;
    }

    inline CompiledStep withRatchets (CompiledStep step, int count, int timing)
    {
        step.ratchetCount = count;
        step.ratchetTiming = timing;
        return step;
    }

    /* Appends a lane, so nested calls add up: the first fills lane 0, the next lane 1. ccLanes
       must have an element at the current count. */
    inline CompiledStep withController (CompiledStep step, int ccNumber, int shape, int value, int slew = 0)
    {
        auto& lane = step.ccLanes[(size_t) step.ccLaneCount++];
        lane.ccNumber = ccNumber;
        lane.ccShape = shape;
        lane.ccValue = value;
        lane.ccSlew = slew;
        return step;
    }

    inline CompiledStepSequence makeStepSequence (const std::vector<CompiledStep>& steps)
    {
        CompiledStepSequence sequence;
        sequence.compiledSteps = steps;
        return sequence;
    }
}
