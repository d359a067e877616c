#pragma once

#include "Model/MatrixRouteEntry.h"
#include "Model/MatrixRow.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/**
    The global matrix's note routes between blocks. A table never changes once
    published: the processor publishes a new one through an atomic pointer, which
    the engines' callbacks read (see VeltoAudioProcessor::publishRouteTable).

    Per source block 0..63 and source note 0..127 it holds the routes to apply,
    in global row order, and per source block the mask of the blocks it routes
    to. It is built once on the message thread and never changed afterwards.

    The routes of all notes sit in one array, grouped by (source, note), with
    the start of each group in a fixed table: a lookup is two reads and never
    allocates, and letting go of a table frees two blocks of memory whatever it
    holds, which matters because its last reader may be the audio thread.
*/
struct MatrixMidiRouteTable
{
    static constexpr int numSourceBlocks = 64;
    static constexpr int numNotes = 128;

    /** The routes of one source note, in the order they apply: a view into the table,
        valid while the table lives. */
    class Routes
    {
    public:
        Routes() noexcept = default;
        Routes (const MatrixRouteEntry* firstEntry, int numEntries) noexcept
            : first (firstEntry), count (numEntries) {}

        const MatrixRouteEntry* begin() const noexcept { return first; }
        const MatrixRouteEntry* end() const noexcept { return first + count; }
        int size() const noexcept { return count; }
        bool empty() const noexcept { return count == 0; }
        const MatrixRouteEntry& operator[] (int index) const noexcept
        {
            jassert (juce::isPositiveAndBelow (index, count));
            return first[index];
        }

    private:
        const MatrixRouteEntry* first = nullptr;
        int count = 0;
    };

    /** A route together with the source note it belongs to, as the table is filled. */
    struct SourcedRoute
    {
        int sourceBlock = 0;   // 0..63
        int note = 0;          // 0..127
        MatrixRouteEntry entry;
    };

    /** The routes to apply when source block `sourceBlock` plays `note`; none outside
        0..63 and 0..127. Never allocates. */
    Routes getRoutes (int sourceBlock, int note) const noexcept
    {
        if (! juce::isPositiveAndBelow (sourceBlock, numSourceBlocks) || ! juce::isPositiveAndBelow (note, numNotes))
            return {};

        const auto key = (size_t) (sourceBlock * numNotes + note);
        const auto start = routeStarts[key];
        return { entries.data() + start, (int) (routeStarts[key + 1] - start) };
    }

    /** Target blocks of a source block as a bit mask (bit i = block i); 0 outside 0..63. */
    juce::uint64 getTargetMask (int sourceBlock) const noexcept
    {
        return juce::isPositiveAndBelow (sourceBlock, numSourceBlocks) ? targetMasks[(size_t) sourceBlock] : 0;
    }

    /** Replaces every route with `routes`, which are listed in the order they apply
        to each source note, and sets the masks from them. Message thread. */
    void assignRoutes (const std::vector<SourcedRoute>& routes);

    /** The number of routes over all source notes. */
    int getNumRoutes() const noexcept { return (int) entries.size(); }

    /** The blocks, by their places in this table, to which a source routed in `before` and
        routes here no more: blocks and sources are matched by id (`blockIds`), so that a
        list that moved keeps its routes. A source that left the list routes nowhere. */
    juce::uint64 targetsDroppedSince (const MatrixMidiRouteTable& before) const noexcept;

    std::array<juce::uint64, numSourceBlocks> targetMasks {};
    /** The ids of the blocks at places 0..63 when the table was built; 0 past the list. */
    std::array<juce::int64, numSourceBlocks> blockIds {};

private:
    std::vector<MatrixRouteEntry> entries;
    /** Start of the routes of (source, note) at source * 128 + note; the last slot is the end. */
    std::array<std::uint32_t, numSourceBlocks * numNotes + 1> routeStarts {};
};

/** The global rows that route a block's notes to another block, as a table:
    rows that act (MatrixRow::isEffective) from a pattern's notes (10000..19999)
    to a block's MIDI input (30000..39999). Source and target are found by their
    block ids when the row holds them, else by the index in the id; rows whose
    blocks are missing, at index 64 or above, or the same block add nothing.
    Each row adds its route to every note its detail admits (one note, one pitch
    class, or all); a row with a note detail routes at 100 %, any other at its
    amount. `table` is replaced. */
void buildMatrixMidiRouteTable (MatrixMidiRouteTable& table,
                                const std::array<MatrixRow, 64>& globalRows,
                                const std::vector<juce::int64>& blockIds);
