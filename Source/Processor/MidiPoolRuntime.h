#pragma once

#include "Model/NoteSource.h"

#include <juce_core/juce_core.h>

#include <array>
#include <set>

/*  The running state of one MIDI pool. Members are indices 0..79: 0..63 the
    block at that index in the block list, 64..79 the external MIDI channels
    1..16. Lives on the message thread only, beside the pool's saved settings.
*/
struct MidiPoolRuntime
{
    static constexpr int numMembers = 80;
    static constexpr int firstExternalMember = 64;

    MidiPoolRuntime() noexcept
    {
        lastNote.fill (-1);
        lastSource.fill (-1);

        for (auto& notes : outputNotes)
            notes.fill (-1);
    }

    std::array<bool, numMembers> held {};
    std::array<int, numMembers> heldCount {};
    std::array<bool, numMembers> hit {};
    std::array<int, numMembers> lastNote {};
    std::array<int, numMembers> lastVelocity {};
    std::array<int, numMembers> lastSource {};

    /** Per member and input note: the source id under which the pool sent that note on, -1 none. */
    std::array<std::array<int, 128>, numMembers> outputNotes {};

    /** Per member: the source ids the pool has sent notes under. */
    std::array<std::set<int>, numMembers> outputSources;

    int roundRobinCurrent = -1;    // member chosen for the output by Round Robin or Random
    int lastOutputMember = -1;     // member whose note last went out when one member passes at a time
    int roundRobinLast = -1;       // member last chosen by Round Robin
    int matrixToggleChoice = -1;   // member position the global selector rows chose, -1 none
};

/** Pool settings' codes. */
namespace MidiPoolCode
{
    constexpr int ruleOr = 0, ruleAnd = 1, ruleXor = 2, ruleToggle = 3;
    constexpr int combine = 0, ignore = 1, roundRobin = 2, random = 3;
    constexpr int held = 0, event = 1;

    /** The pool member of a note from the MIDI input on `channel` (clamped to 1..16). */
    constexpr int externalMember (int channel) noexcept
    {
        return 63 + (channel < 1 ? 1 : (channel > 16 ? 16 : channel));
    }

    /** The source id of a note from the MIDI input on `channel` (clamped to 1..16). */
    constexpr int externalSourceId (int channel) noexcept
    {
        return NoteSource::inputChannelId (channel < 1 ? 1 : (channel > 16 ? 16 : channel));
    }
}
