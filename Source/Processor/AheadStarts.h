#pragma once

#include <juce_core/juce_core.h>

#include "Engine/PlaybackEngine.h"
#include "Model/CompiledPattern.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/**
    Pattern starts built ahead for the host's note-ons, so that the audio thread can start a
    block's pattern at a note's own sample without waiting for the message thread.

    The message thread builds a table for the blocks whose build for a note depends on nothing
    but their records and that note (no modulation row can act on them, no block or bank takes
    their notes): for every note of a block's range, the pattern that a trigger by that note
    would build. A note on a channel may start ahead only where every block it reaches has such
    a table, its zone plays all of them, and no MIDI pool or madrigal takes the channel's notes;
    the table says so per note and channel.

    The table is swapped in under the audio thread's lock and belongs to the records as they
    were when it was built, told by `generation`: the processor raises its count wherever a
    build may come out otherwise, and the audio thread does not use a table of an older count.
    The audio thread uses a build once (its steps move into the engine by a swap) and marks it
    spent; the message thread builds it again. Nothing here allocates on the audio thread.
*/
struct AheadStarts
{
    /** What a trigger by one note installs in one block's primary engine: the steps and the
        engine's form of the pattern's settings (with the bank's clock multiplier), and nothing
        of what they were built from, since a block keeps one build for every note of its range. */
    struct Build
    {
        CompiledStepSequence steps;
        PlaybackEngine::PreparedPattern form;
    };

    struct Block
    {
        juce::int64 blockId = 0;
        int index = -1;
        int noteMin = 0, noteMax = 127;
        std::uint32_t channels = 0;   // bit c: the block takes notes on host channel c (1..16)
        std::array<std::unique_ptr<Build>, 128> builds;
        std::array<std::atomic<bool>, 128> ready {};   // built and not spent; written under the lock

        bool takes (int note, int channel) const noexcept
        {
            return note >= noteMin && note <= noteMax && (channels & (1u << channel)) != 0;
        }
    };

    juce::uint64 generation = 0;
    std::vector<std::unique_ptr<Block>> blocks;

    /** By note: bit c when a note-on on channel c may start every block it reaches ahead. */
    std::array<std::uint32_t, 128> startsAhead {};

    /** By note: bit c when a note-on on channel c reaches the pattern of any block. */
    std::array<std::uint32_t, 128> reachesPatterns {};
};
