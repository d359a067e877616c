/*
 * Builds the drop-down lists of one matrix row: source, source detail, cadence, destination and
 * target. Each builder adds what the scene offers now, then selects the entry for what the row
 * stores; when that entry is gone, it adds a placeholder for some kinds of row, or else selects a
 * default. The row and scene are only read, so a default shown here leaves the stored id as it
 * was. Entry ids for ports, pools, blocks and zones are a base plus an index, while targets are
 * matched by the ids kept in the row.
 */
#include "Panels/Loader/GlobalMatrixLists.h"

#include "Model/MatrixVocabulary.h"

#include <algorithm>

namespace
{
    namespace Source = MatrixSource;
    namespace Destination = MatrixDestination;

    constexpr int plainDetail = 1;
    constexpr int poolToggleRule = 3;
    constexpr int madrigalToggleBehaviour = 1;

    bool isPatternCcSource (int sourceId) noexcept { return sourceId >= 20000 && sourceId <= 29999; }

    // A pattern-note source narrowed by its detail to notes; hasUsableSource() holds such rows to
    // stricter conditions than other sources.
    bool isPatternNoteEventRow (const MatrixRow& row) noexcept
    {
        return Source::isPatternNote (row.sourceId) && Source::isNoteDetail (row.sourceDetailId);
    }

    bool isRoutingDestination (int destinationId) noexcept
    {
        return Destination::isBlockMidiIn (destinationId)
            || Destination::isPoolToggle (destinationId)
            || Destination::isMadrigalToggle (destinationId);
    }

    bool isActiveToggleMadrigal (const MadrigalState& madrigal) noexcept
    {
        // Without members a madrigal has nothing to toggle, so it counts as inactive whatever its
        // behaviour.
        return madrigal.behaviourId == madrigalToggleBehaviour && ! madrigal.members.empty();
    }

    /** The zone's block ids as a target stores them: ascending, at most four. */
    std::vector<juce::int64> zoneTargetIds (const XYLoaderZone& zone)
    {
        auto ids = zone.blockIds;
        std::sort (ids.begin(), ids.end());

        // Cutting after the sort keeps the four lowest ids, whatever order the zone lists them in:
        // 9, 4, 7, 2, 5 becomes 2, 4, 5, 7.
        if (ids.size() > 4)
            ids.resize (4);

        return ids;
    }

    bool zoneMatchesTarget (const XYLoaderZone& zone, const MatrixRow& row)
    {
        const auto ids = zoneTargetIds (zone);

        // The counts must agree first, or a zone holding just the first ids of the target would
        // pass the loop below.
        if ((int) ids.size() != row.targetZoneBlockCount)
            return false;

        for (size_t k = 0; k < ids.size(); ++k)
            if (ids[k] != row.targetZoneBlocks[k])
                return false;

        return true;
    }

    const juce::StringArray& pitchClassNames()
    {
        static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        return names;
    }

    void addControllerDetails (ChoiceList& list, const MatrixRow& row)
    {
        list.add (Source::ccDetailNone, "-");
        list.add (Source::ccDetailLearn, "Learn");

        // Ids run one above the controller number, so CC0 is 1 and CC127 is 128; the range test
        // below follows from that.
        for (int controller = 0; controller < 128; ++controller)
            list.add (controller + 1, "CC" + juce::String (controller));

        list.selectedId = row.sourceDetailId >= 1 && row.sourceDetailId <= 128 ? row.sourceDetailId
                                                                               : Source::ccDetailNone;
    }

    void addNoteDetails (ChoiceList& list, const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        const auto [low, high] = GlobalMatrixLists::noteRangeOfPort (row.sourceId - Source::firstPatternNote, scene);

        list.add (Source::noteDetailAny, "All");
        list.addSeparator();

        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        {
            // The first note at or above low with this pitch class. With low 21 and C: (0 - 21) %
            // 12 is -9, plus 12 is 3, so 24, which is C1. Adding 12 is needed because % keeps the
            // sign of a negative left side. A class whose first note lies above high is left out.
            const auto firstNote = low + ((pitchClass - low) % 12 + 12) % 12;

            if (firstNote <= high)
                list.add (Source::firstPitchClassDetail + pitchClass, pitchClassNames()[pitchClass]);
        }

        list.addSeparator();

        for (int note = low; note <= high; ++note)
            list.add (Source::firstNoteDetail + note, GlobalMatrixLists::noteName (note));

        if (! list.selectIfPresent (row.sourceDetailId))
            list.selectedId = Source::noteDetailAny;
    }

    void addQuantities (ChoiceList& list, const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        // The list reaches to the longest cycle of the ports, at least 1 even without ports, and
        // no further than maxQuantity.
        int longest = 1;

        for (const auto& port : scene.ports)
            longest = std::max (longest, std::max (1, port.cycleLength));

        longest = std::min (longest, GlobalMatrixLists::maxQuantity);

        for (int quantity = 1; quantity <= longest; ++quantity)
            list.add (quantity, juce::String (quantity));

        const auto stored = juce::jlimit (1, GlobalMatrixLists::maxQuantity, row.sourceDetail2Id);

        // A stored quantity above the longest cycle keeps an entry of its own: with a longest
        // cycle of 5 and 7 stored, the list reads 1 to 5, then 7, provided maxQuantity allows 7.
        if (stored > longest)
            list.add (stored, juce::String (stored));

        list.selectedId = stored;
    }

    void addLaneSourceAmounts (ChoiceList& list, int rowIndex, const GlobalMatrixScene& scene)
    {
        list.addSeparator();

        // A lane is not offered its own amount. Both the id and the label carry the position in
        // scene.rows, so skipped rows leave gaps: if only rows 0 and 2 qualify, the entries are
        // "Lane 1" and "Lane 3".
        for (int other = 0; other < (int) scene.rows.size(); ++other)
            if (other != rowIndex && GlobalMatrixLists::hasUsableSource (scene.rows[(size_t) other]))
                list.add (Destination::firstGlobalRowAmount + other,
                          "Lane " + juce::String (other + 1) + " Source Amount");
    }

    void addPoolToggles (ChoiceList& list, const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        list.addSeparator();

        for (int pool = 0; pool < numMidiPools; ++pool)
        {
            const auto& state = scene.pools[(size_t) pool];
            const auto id = Destination::firstPoolToggle + pool;
            const auto isToggle = state.inputRule == poolToggleRule;

            // A pool that is not on the toggle rule appears just for the row that already leads to
            // it, marked inactive, so that the row's choice stays visible.
            if (! isToggle && row.destinationId != id)
                continue;

            const auto name = state.name.isNotEmpty() ? state.name : "Pool " + juce::String (pool + 1);
            list.add (id, name + " Toggle" + (isToggle ? "" : " (inactive)"), isToggle);
        }
    }

    void addMadrigalToggles (ChoiceList& list, const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        list.addSeparator();

        for (int index = 0; index < (int) scene.madrigals.size(); ++index)
        {
            // Madrigals from position maxMadrigals - 1 on share the last id; the contains() test
            // then keeps only the first of them that qualifies.
            const auto id = Destination::firstMadrigalToggle + std::min (index, maxMadrigals - 1);
            const auto active = isActiveToggleMadrigal (scene.madrigals[(size_t) index]);

            if ((active || row.destinationId == id) && ! list.contains (id))
                list.add (id, "Madrigal " + juce::String (index + 1) + " Toggle" + (active ? "" : " (inactive)"), active);
        }

        // The stored madrigal lies past the end of the list, so the loop above could not add it.
        // Its number comes from the id: 51002 - 50999 gives "Madrigal 3".
        if (Destination::isMadrigalToggle (row.destinationId)
            && row.destinationId - Destination::firstMadrigalToggle >= (int) scene.madrigals.size())
        {
            list.add (row.destinationId,
                      "Madrigal " + juce::String (row.destinationId - 50999) + " Toggle (missing)", false);
        }
    }

    void addPatternInputs (ChoiceList& list, const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        list.addSeparator();

        // The pattern the notes come from, so that its own input can be told apart below. The
        // block id kept in the row stands in when the port is gone; 0 means no pattern is known,
        // and then every input listed gets true.
        juce::int64 ownBlock = 0;

        if (Source::isPatternNote (row.sourceId))
        {
            const auto* port = scene.findPort (row.sourceId - Source::firstPatternNote);
            ownBlock = port != nullptr ? port->blockId : row.sourceBlockId;
        }

        for (const auto& port : scene.ports)
            if (port.takesMatrixInput)
                list.add (Destination::firstBlockMidiIn + port.index, port.label + " MIDI In",
                          ownBlock == 0 || port.blockId != ownBlock);
    }

    juce::String blockTargetName (const GlobalMatrixScene& scene, int index)
    {
        const auto name = scene.blocks[(size_t) index].getDisplayName();
        return "Pattern: " + (name.isNotEmpty() ? name : "Pattern " + juce::String (index + 1));
    }

    juce::String zoneTargetName (const GlobalMatrixScene& scene, const XYLoaderZone& zone)
    {
        juce::StringArray names;

        for (const auto index : zone.blockIndices)
        {
            const auto name = juce::isPositiveAndBelow (index, (int) scene.blocks.size())
                ? scene.blocks[(size_t) index].getDisplayName()
                : juce::String();
            names.add (name.isNotEmpty() ? name : "New Pattern " + juce::String (index + 1));
        }

        return "Zone: " + names.joinIntoString (" + ");
    }
}

//==============================================================================
const MatrixPort* GlobalMatrixScene::findPort (int index) const noexcept
{
    // Compares port.index instead of using it as a position, so the ports may stand in any order.
    // The pointer leads into the scene's own list and is good only while that list is unchanged.
    for (const auto& port : ports)
        if (port.index == index)
            return &port;

    return nullptr;
}

const MatrixPort* GlobalMatrixScene::findPortOfBlock (juce::int64 blockId) const noexcept
{
    for (const auto& port : ports)
        if (port.blockId == blockId)
            return &port;

    return nullptr;
}

const XYLoaderBlock* GlobalMatrixScene::findBlock (juce::int64 blockId) const noexcept
{
    for (const auto& block : blocks)
        if (block.id == blockId)
            return &block;

    return nullptr;
}

//==============================================================================
namespace GlobalMatrixLists
{
    juce::String noteName (int note)
    {
        // 60 gives 60 / 12 - 1 = 4, so "C4"; note 0 is "C-1".
        return pitchClassNames()[((note % 12) + 12) % 12] + juce::String (note / 12 - 1);
    }

    std::pair<int, int> noteRangeOfPort (int portIndex, const GlobalMatrixScene& scene) noexcept
    {
        // The port index is taken as a position in the block list. Without such a block the range
        // is 21 to 108, which noteName() writes as A0 and C8.
        if (! juce::isPositiveAndBelow (portIndex, (int) scene.blocks.size()))
            return { 21, 108 };

        const auto& block = scene.blocks[(size_t) portIndex];
        const auto a = juce::jlimit (0, 127, block.lowNote);
        const auto b = juce::jlimit (0, 127, block.highNote);
        // A low note stored above the high one is swapped: 72 and 48 give 48 to 72, so callers can
        // loop upwards.
        return { std::min (a, b), std::max (a, b) };
    }

    bool hasUsableSource (const MatrixRow& row) noexcept
    {
        if (row.sourceId == Source::none || row.sourceId == Source::random)
            return false;

        if (row.sourceId == Source::midiCc)
            return row.sourceDetailId >= 1 && row.sourceDetailId <= 128;

        if (isPatternNoteEventRow (row))
            return ! isRoutingDestination (row.destinationId)
                && row.eventBehaviorId == 3
                && row.eventChoiceCount > 0;

        return true;
    }

    bool targetsVoidPattern (const MatrixRow& row, const GlobalMatrixScene& scene) noexcept
    {
        if (row.targetTypeId != MatrixTargetType::pattern || row.targetBlockId == 0)
            return false;

        // A target block that is no longer in the scene is not found and counts as not void, so
        // destinations() gives such a row the full list.
        const auto* block = scene.findBlock (row.targetBlockId);
        return block != nullptr && block->kind == patternTypeVoid;
    }

    ChoiceList sources (const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        ChoiceList list;

        for (const auto id : { Source::none, Source::midiCc, Source::random, Source::roundRobin, Source::pendulum,
                               Source::aftertouch, Source::velocity, Source::sustain, Source::expression,
                               Source::modWheel, Source::pitchBend })
            list.add (id, getMatrixSourceName (id));

        list.addSeparator();

        for (const auto& port : scene.ports)
        {
            list.add (Source::firstPatternNote + port.index, port.label);

            // Lane ids step by 100 per port: port 2, lane 3 is firstPatternCc + 203 and reads
            // "CC4".
            for (int lane = 0; lane < MatrixPort::numLanes; ++lane)
                if (port.matrixLanes[(size_t) lane])
                    list.add (Source::firstPatternCc + 100 * port.index + lane,
                              port.label + " CC" + juce::String (lane + 1));
        }

        const auto patternSource = Source::isPatternNote (row.sourceId) || isPatternCcSource (row.sourceId);

        // A pattern source whose port or lane is gone gets a placeholder, provided the row still
        // holds the id of its block; otherwise the list falls back to none. 20203 reads "Missing
        // Pattern CC4".
        if (patternSource && ! list.contains (row.sourceId) && row.sourceBlockId != 0)
        {
            list.addSeparator();
            list.add (row.sourceId, Source::isPatternNote (row.sourceId) ? juce::String ("Missing Pattern Note") : "Missing Pattern CC" + juce::String ((row.sourceId - 20000) % 100 + 1));
        }

        if (! list.selectIfPresent (row.sourceId))
            list.selectedId = Source::none;

        return list;
    }

    ChoiceList sourceDetails (const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        ChoiceList list;

        if (row.sourceId == Source::midiCc)
            addControllerDetails (list, row);
        else if (Source::isPatternNote (row.sourceId))
            addNoteDetails (list, row, scene);
        else if (Source::isCadence (row.sourceId))
            addQuantities (list, row, scene);
        else
            list.add (plainDetail, "-");

        // 0 stands for nothing selected yet, as after the plain "-" entry, which is added without
        // a selection.
        if (list.selectedId == 0)
            list.selectedId = row.sourceId == Source::midiCc ? Source::ccDetailNone : plainDetail;

        return list;
    }

    ChoiceList cadences (const MatrixRow& row, int shownDestinationId)
    {
        ChoiceList list;
        list.add (Source::cadenceStepQty, "Step Qty");

        // Judged by the destination passed in rather than by row.destinationId, which can differ
        // when destinations() has fallen back to none.
        const auto pulsed = shownDestinationId == Destination::none || shownDestinationId == Destination::velocity
            || shownDestinationId == Destination::gateLength
            || shownDestinationId == Destination::gateLengthAlt;

        if (pulsed)
        {
            list.add (Source::cadenceTrig, "Trig");
            list.add (Source::cadenceRatchet, "Ratchet");
        }

        list.add (Source::cadenceSpecific, "Specific");
        list.add (Source::cadenceRotation, "Rotation");

        // A stored Trig or Ratchet falls back to Step Qty once the destination no longer offers
        // it.
        if (! list.selectIfPresent (row.sourceDetailId))
            list.selectedId = Source::cadenceStepQty;

        return list;
    }

    ChoiceList destinations (int rowIndex, const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        ChoiceList list;

        // A row aimed at a void pattern gets three destinations and none of the groups below; a
        // stored destination outside them shows as none.
        if (targetsVoidPattern (row, scene))
        {
            for (const auto id : { Destination::none, Destination::velocity, Destination::octShift })
                list.add (id, getMatrixDestinationName (id));
        }
        else
        {
            for (const auto id : { Destination::none, Destination::velocity, Destination::gateLength,
                                   Destination::ratchetCount, Destination::ratchetType, Destination::duration,
                                   Destination::stackBank, Destination::directionBank, Destination::range,
                                   Destination::offset, Destination::offsetOptimized, Destination::octShift,
                                   Destination::stackArp, Destination::stackNoteGate, Destination::alternateKnob })
            {
                // Here the two bank choices are written in capitals.
                if (id == Destination::stackBank)
                    list.add (id, "Stack Bank Choice");
                else if (id == Destination::directionBank)
                    list.add (id, "Direction Bank Choice");
                else
                    list.add (id, getMatrixDestinationName (id));
            }

            addLaneSourceAmounts (list, rowIndex, scene);
            addPoolToggles (list, row, scene);
            addMadrigalToggles (list, row, scene);
            addPatternInputs (list, row, scene);

            // Must follow addPatternInputs(), since contains() tells whether the port's entry was
            // added.
            if (Destination::isBlockMidiIn (row.destinationId) && ! list.contains (row.destinationId)
                && row.destinationBlockId != 0)
            {
                list.addSeparator();
                list.add (row.destinationId, "Missing Pattern MIDI In");
            }
        }

        if (! list.selectIfPresent (row.destinationId))
            list.selectedId = Destination::none;

        return list;
    }

    ChoiceList targets (const MatrixRow& row, const GlobalMatrixScene& scene)
    {
        ChoiceList list;
        list.add (targetAll, "All Patterns");
        list.addSeparator();

        for (int index = 0; index < (int) scene.blocks.size(); ++index)
        {
            const auto id = firstTargetBlock + index;
            list.add (id, blockTargetName (scene, index));

            // Matched by block id, so the selection follows a pattern that has moved; the entry's
            // own id is just its position.
            if (row.targetTypeId == MatrixTargetType::pattern && row.targetBlockId != 0 && scene.blocks[(size_t) index].id == row.targetBlockId)
                list.selectedId = id;
        }

        list.addSeparator();

        for (int index = 0; index < (int) scene.madrigals.size(); ++index)
        {
            const auto& madrigal = scene.madrigals[(size_t) index];
            const auto id = firstTargetMadrigal + index;
            list.add (id, "Madrigal: " + (madrigal.name.isNotEmpty() ? madrigal.name : "Madrigal " + juce::String (index + 1)));

            if (row.targetTypeId == MatrixTargetType::madrigal && madrigal.madrigalId == row.targetMadrigalId)
                list.selectedId = id;
        }

        list.addSeparator();

        for (int index = 0; index < (int) scene.zones.size(); ++index)
        {
            const auto id = firstTargetZone + index;
            list.add (id, zoneTargetName (scene, scene.zones[(size_t) index]));

            if (row.targetTypeId == MatrixTargetType::zone && zoneMatchesTarget (scene.zones[(size_t) index], row))
                list.selectedId = id;
        }

        if (row.targetTypeId == MatrixTargetType::allPatterns)
        {
            list.selectedId = targetAll;
        }
        else if (list.selectedId == 0)
        {
            // Nothing matched, so a placeholder says what kind is gone: type 2 picks entry 1,
            // "Missing Madrigal". The limits keep the index inside the array for any other type
            // value.
            static const char* const missing[] = { "Missing Pattern", "Missing Madrigal", "Missing Zone" };
            list.addSeparator();
            list.add (missingTarget, missing[juce::jlimit (1, 3, row.targetTypeId) - 1], false);
            list.selectedId = missingTarget;
        }

        return list;
    }
}
