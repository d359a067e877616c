#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One madrigal: up to four blocks behind one MIDI input and one MIDI output. */
struct MadrigalState
{
    juce::int64 madrigalId = 0;                // 0 = not yet assigned
    juce::String name;                         // "Madrigal " + position + 1 once listed
    std::vector<juce::int64> members;          // block ids, at most 4
    std::vector<juce::int64> inputExcluded;    // members that do not take the madrigal's input
    std::vector<juce::int64> outputExcluded;   // members that do not use the madrigal's output
    int midiInChannel = -1;                    // -1 off, 0 any, 1..16, 1000 a block, 1100 + k pool k
    juce::int64 internalSourceBlockId = 0;     // the block of input 1000
    int behaviourId = 0;                       // 0 Combine, 1 Toggle, 2 Round Robin, 3 Random
    int toggleMemberIndex = 0;
    int midiOutChannel = 1;   // 1..16, 18 = none

    /** For a non-zero id: `receives` true takes the id off inputExcluded, false
        adds it there when it is not listed yet. */
    void setReceivesMadrigalInput (juce::int64 blockId, bool receives);

    /** For a non-zero id: `uses` true takes the id off outputExcluded, false
        adds it there when it is not listed yet. */
    void setUsesMadrigalOutput (juce::int64 blockId, bool uses);
};

constexpr int maxMadrigals = 4;
constexpr int maxMadrigalMembers = 4;

//==============================================================================
/*  The process-wide madrigal-id counter, shared by all processor instances; it
    starts at 1 so that 0 can mean "no id".
*/

/** A fresh madrigal id: the counter's value before an atomic increment. */
juce::int64 takeNextMadrigalId() noexcept;

/** Raises the counter to installedId + 1 unless it is already above it. */
void raiseMadrigalIdCounter (juce::int64 installedId) noexcept;
