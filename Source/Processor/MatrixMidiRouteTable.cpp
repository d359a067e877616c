/*
 * Turns the effective matrix rows that lead from one block's pattern notes to another block's MIDI
 * input into a table grouped by source block and note. The builder resolves both ends of a row to
 * block indices, expands the row to one route per admitted note and hands the list to
 * assignRoutes, which sorts the entries and sets the target bits of each source. It stores the
 * block ids last, and targetsDroppedSince uses them to match blocks between two tables whose order
 * may differ.
 */
#include "Processor/MatrixMidiRouteTable.h"

#include "Model/MatrixVocabulary.h"

#include <algorithm>

void MatrixMidiRouteTable::assignRoutes (const std::vector<SourcedRoute>& routes)
{
    constexpr auto numKeys = (size_t) (numSourceBlocks * numNotes);

    targetMasks.fill (0);
    routeStarts.fill (0);

    const auto isValid = [] (const SourcedRoute& route) {
        const auto valid = juce::isPositiveAndBelow (route.sourceBlock, numSourceBlocks)
            && juce::isPositiveAndBelow (route.note, numNotes)
            && juce::isPositiveAndBelow (route.entry.targetBlock, numSourceBlocks);
        jassert (valid);
        return valid;
    };

    const auto keyOf = [] (const SourcedRoute& route) {
        return (size_t) (route.sourceBlock * numNotes + route.note);
    };

    // A counting sort that keeps the given order within each source note:
    // count per key, turn the counts into starts, then place.
    for (const auto& route : routes)
        if (isValid (route))
            ++routeStarts[keyOf (route) + 1];

    // Counts sit one place above their key, so the sums become starts: counts of 2, 0 and 3 for
    // the first three keys give 0, 2, 2, 5. A key's entries end where the next key's begin, and
    // the last sum is the total.
    for (size_t key = 1; key <= numKeys; ++key)
        routeStarts[key] += routeStarts[key - 1];

    entries.assign ((size_t) routeStarts[numKeys], {});
    // Placing advances this copy, so routeStarts still holds the starts afterwards.
    std::vector<std::uint32_t> next (routeStarts.begin(), routeStarts.end() - 1);

    for (const auto& route : routes)
    {
        // Has to reject the same routes as the counting pass, or an entry would land in another
        // key's places.
        if (! isValid (route))
            continue;

        entries[(size_t) next[keyOf (route)]++] = route.entry;
        targetMasks[(size_t) route.sourceBlock] |= juce::uint64 { 1 } << route.entry.targetBlock;
    }
}

// The result uses this table's indices. A block counts as dropped when any one source no longer
// reaches it, even if others do; a source that is gone drops all its former targets that still
// exist.
juce::uint64 MatrixMidiRouteTable::targetsDroppedSince (const MatrixMidiRouteTable& before) const noexcept
{
    // Each place in `before`, as a place here (-1 when its block is gone).
    std::array<int, numSourceBlocks> placeHere;
    placeHere.fill (-1);

    for (int old = 0; old < numSourceBlocks; ++old)
    {
        // Id 0 marks an empty place and would otherwise match the first empty place here.
        if (before.blockIds[(size_t) old] == 0)
            continue;

        const auto found = std::find (blockIds.begin(), blockIds.end(), before.blockIds[(size_t) old]);

        if (found != blockIds.end())
            placeHere[(size_t) old] = (int) std::distance (blockIds.begin(), found);
    }

    juce::uint64 dropped = 0;

    for (int source = 0; source < numSourceBlocks; ++source)
    {
        const auto targetsBefore = before.targetMasks[(size_t) source];
        const auto sourceHere = placeHere[(size_t) source];
        const auto targetsHere = sourceHere >= 0 ? targetMasks[(size_t) sourceHere] : juce::uint64 { 0 };

        for (int target = 0; target < numSourceBlocks; ++target)
        {
            const auto targetHere = placeHere[(size_t) target];

            if ((targetsBefore & (juce::uint64 { 1 } << target)) != 0 && targetHere >= 0
                && (targetsHere & (juce::uint64 { 1 } << targetHere)) == 0)
                dropped |= juce::uint64 { 1 } << targetHere;
        }
    }

    return dropped;
}

//==============================================================================
namespace
{
    /** The block index a row end refers to: the position of its block id when it
        holds one, else the index encoded in the id; -1 when there is no such block. */
    int resolveRowEnd (juce::int64 blockId, int encodedIndex, const std::vector<juce::int64>& blockIds)
    {
        // A block id decides alone: when it is not found, the encoded index is not tried, so the
        // row cannot end at a different block.
        if (blockId != 0)
        {
            const auto found = std::find (blockIds.begin(), blockIds.end(), blockId);
            return found != blockIds.end() ? (int) std::distance (blockIds.begin(), found) : -1;
        }

        return juce::isPositiveAndBelow (encodedIndex, (int) blockIds.size()) ? encodedIndex : -1;
    }

    /** Whether a row's source detail lets `note` through. */
    bool detailAdmitsNote (int detailId, int note)
    {
        using namespace MatrixSource;

        if (detailId >= firstNoteDetail && detailId < firstNoteDetail + 128)
            return note == detailId - firstNoteDetail;

        // With an offset of 1 this admits notes 1, 13, 25 and so on, since each leaves 1 when
        // divided by 12.
        if (detailId >= firstPitchClassDetail && detailId < firstPitchClassDetail + 12)
            return note % 12 == detailId - firstPitchClassDetail;

        return true;
    }
}

void buildMatrixMidiRouteTable (MatrixMidiRouteTable& table,
                                const std::array<MatrixRow, 64>& globalRows,
                                const std::vector<juce::int64>& blockIds)
{
    std::vector<MatrixMidiRouteTable::SourcedRoute> routes;

    for (const auto& row : globalRows)
    {
        if (! row.isEffective() || ! MatrixSource::isPatternNote (row.sourceId)
            || ! MatrixDestination::isBlockMidiIn (row.destinationId))
            continue;

        const auto source = resolveRowEnd (row.sourceBlockId, row.sourceId - MatrixSource::firstPatternNote, blockIds);
        const auto target = resolveRowEnd (row.destinationBlockId,
                                           row.destinationId - MatrixDestination::firstBlockMidiIn, blockIds);

        // The block list may be longer than the table, so a resolved index can still be out of
        // range. A row from a block to itself makes no route.
        if (! juce::isPositiveAndBelow (source, MatrixMidiRouteTable::numSourceBlocks)
            || ! juce::isPositiveAndBelow (target, MatrixMidiRouteTable::numSourceBlocks)
            || source == target)
            continue;

        MatrixRouteEntry entry;
        entry.targetBlock = target;
        // A note detail picks the notes that route; they then route at full depth.
        entry.amount = MatrixSource::isNoteDetail (row.sourceDetailId) ? 100 : row.amount;
        // The ends may come in either order: 72 to 48 is stored as 48 to 72 when both lie within
        // the limits.
        const auto low = juce::jlimit (PianoKeys::lowest, PianoKeys::highest, row.rangeMin);
        const auto high = juce::jlimit (PianoKeys::lowest, PianoKeys::highest, row.rangeMax);
        entry.rangeLow = juce::jmin (low, high);
        entry.rangeHigh = juce::jmax (low, high);

        // The range is only carried in the entry, not tested here, so a row without a note or
        // pitch class detail makes a route for every note.
        for (int note = 0; note < MatrixMidiRouteTable::numNotes; ++note)
            if (detailAdmitsNote (row.sourceDetailId, note))
                routes.push_back ({ source, note, entry });
    }

    table.assignRoutes (routes);
    table.blockIds.fill (0);
    std::copy_n (blockIds.begin(), juce::jmin ((int) blockIds.size(), MatrixMidiRouteTable::numSourceBlocks),
                 table.blockIds.begin());
}
