/*
 * Writes a preset snapshot as one Preset node and reads it back, either from a whole value tree or
 * from blocks that were read one by one beforehand. Both readers refuse a wrong or oversized tree
 * before they change the snapshot. They then read the header, which also empties the snapshot's
 * lists, take over the blocks, settle the block ids, and read the region map, pools, madrigals and
 * global matrix. Ids that are kept raise a shared counter before fresh ones are drawn from it. The
 * table of property defaults is made by running the writers on default records.
 */
#include "State/PresetTree.h"

#include "State/MatrixRowTree.h"
#include "State/PatchTree.h"
#include "State/SequenceSettingsTree.h"
#include "State/StateIds.h"
#include "State/StoredNode.h"
#include "State/StepFxTree.h"
#include "State/TreeMigration.h"
#include "State/TreeValues.h"

#include <cmath>
#include <set>

using namespace TreeValues;

namespace
{
    // A tree beyond these sizes is refused rather than read: each block and each
    // step record costs far more memory than the few bytes of its node.
    constexpr int maxBlocksRead = 512;
    // Entry nodes are counted over the whole preset, not for each block. A count equal to the
    // limit is still read.
    constexpr int maxStepRecordsRead = 65536;

    // Channels 1..16 pass unchanged; anything else, such as 0 or 17, becomes the no-output code.
    int channelOrNoOutput (int channel)
    {
        return (channel >= 1 && channel <= 16) ? channel : MidiChannelCode::noOutput;
    }

    double sanitiseTempo (double tempo)
    {
        // Tested before the clamp, because NaN fails every comparison and would pass through it.
        // An infinite tempo also becomes 120 rather than one of the limits.
        if (! std::isfinite (tempo))
            return 120.0;

        return juce::jlimit (1.0, 999.0, tempo);
    }

    juce::String noteName (int note)
    {
        // The double modulo keeps the index in 0..11 for negative notes, and floor rounds their
        // octave downwards. Note 60 gives "C4", and note -1 gives "B-2".
        static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        return juce::String (names[((note % 12) + 12) % 12]) + juce::String ((int) std::floor (note / 12.0) - 1);
    }

    juce::String blockOwnerName (int number) { return "Block " + juce::String (number); }

    /** Fits a block's key range into the keys the loader covers, its ends in order. */
    void fitBlockRange (PatternBlockState& block, int number, juce::StringArray* fitted)
    {
        // The ends are put in order before they are clamped, so a stored 72..48 becomes 48..72 if
        // both keys are in range.
        const auto low = juce::jlimit (lowestBlockNote, highestBlockNote, juce::jmin (block.noteMin, block.noteMax));
        const auto high = juce::jlimit (lowestBlockNote, highestBlockNote, juce::jmax (block.noteMin, block.noteMax));

        // A range that is already ordered and inside the limits leaves no message. Swapped ends
        // count as a change.
        if (low == block.noteMin && high == block.noteMax)
            return;

        // The message quotes the stored ends, so it has to be built before they are overwritten
        // below.
        if (fitted != nullptr)
            fitted->add ("Block " + juce::String (number) + "'s key range " + juce::String (block.noteMin) + ".."
                         + juce::String (block.noteMax) + " became " + noteName (low) + " - " + noteName (high)
                         + " (keys " + juce::String (lowestBlockNote) + ".." + juce::String (highestBlockNote)
                         + ", lowest first).");

        block.noteMin = low;
        block.noteMax = high;
    }

    int normalisePersistence (int persistence)
    {
        // -1 is a value of its own and is kept. Other negative numbers become 0, so -5 does not
        // turn into -1, and 20 becomes 16.
        return persistence == -1 ? -1 : juce::jlimit (0, 16, persistence);
    }

    bool isAcceptableStoredId (juce::int64 id)
    {
        // Zero means "no id" throughout these functions, so a usable id starts at 1.
        return id > 0 && id <= maxStoredId;
    }

    //==========================================================================
    void writeBankInputOverrides (TreeSink& sink, const StepFxPattern& stepFx)
    {
        const TreeSink::Node node (sink, PatchIds::BankMidiInputOverrides);

        for (size_t i = 0; i < stepFx.banks.size(); ++i)
        {
            const auto& bank = stepFx.banks[i];
            const TreeSink::Node child (sink, PatchIds::BankMidiInputOverride);
            // The source block is stored only with channel code 1000 and is -1 otherwise;
            // readBankInputOverrides applies the same rule, so both directions agree.
            sink.setProperties ({
                { PatchIds::index, (int) i },
                { PatchIds::separateMidiInput, bank.separateMidiInput },
                { PatchIds::midiInOverrideChannel, bank.midiInOverrideChannel },
                { PresetIds::internalMidiSourceBlock, bank.midiInOverrideChannel == 1000 ? bank.internalMidiSourceBlock : -1 },
                { PresetIds::internalMidiClockMultiplier, snapClockMultiplier (bank.internalMidiClockMultiplier) },
            });
        }
    }

    template <typename Node>
    void readBankInputOverrides (const Node& node, StepFxPattern& stepFx)
    {
        for (const auto& child : node)
        {
            if (! child.hasType (PatchIds::BankMidiInputOverride))
                continue;

            // A node without an index reads as -1 and is skipped by the range check, rather than
            // changing bank 0.
            const int index = getInt (child, PatchIds::index, -1);

            if (! juce::isPositiveAndBelow (index, (int) stepFx.banks.size()))
                continue;

            auto& bank = stepFx.banks[(size_t) index];
            // The fallbacks are the bank's present values, so the Patch must have been read before
            // this: a missing property then keeps what the bank's own node gave.
            bank.separateMidiInput = getBool (child, PatchIds::separateMidiInput, bank.separateMidiInput);
            bank.midiInOverrideChannel = getInt (child, PatchIds::midiInOverrideChannel, bank.midiInOverrideChannel);
            bank.internalMidiSourceBlock = getInt (child, PresetIds::internalMidiSourceBlock, -1);
            bank.internalMidiClockMultiplier = snapClockMultiplier (getInt (child, PresetIds::internalMidiClockMultiplier, 1));

            // Applied after both properties are read, so that a source block stored with another
            // channel does not remain.
            if (bank.midiInOverrideChannel != 1000)
                bank.internalMidiSourceBlock = -1;
        }
    }

    void writeBlockTree (TreeSink& sink, const PresetBlockView& view, int index)
    {
        // The view owns nothing. The records, names and layers it points to must stay alive until
        // the block is written.
        const auto& block = *view.records;
        const TreeSink::Node node (sink, PatchIds::Block);
        // The clock source, clock multiplier, patch name, patch uuid and sequence layers come from
        // the view, the rest from the records. A caller can therefore supply those values from
        // somewhere other than the block.
        sink.setProperties ({
            { PresetIds::index, index },
            { PresetIds::blockId, block.blockId },
            { PresetIds::patternType, juce::jlimit (0, 1, (int) block.patternType) },
            { PresetIds::noteMin, block.noteMin },
            { PresetIds::noteMax, block.noteMax },
            { PresetIds::laneIndex, block.laneIndex },
            { PresetIds::active, block.active },
            { PresetIds::patchFile, block.patchFile },
            { PresetIds::blockName, block.blockName },
            { PresetIds::internalMidiSourceBlock, view.internalMidiSourceBlock },
            { PresetIds::internalMidiClockMultiplier, snapClockMultiplier (view.internalMidiClockMultiplier) },
            { PresetIds::patternMidiInChannel, block.stepFx.midiInChannel },
        });

        // The layers are passed as null so that the Patch leaves them out; the next call writes
        // them as a node of the block itself.
        writePatchTree (sink, *view.patchName, *view.patchUuid, block.intervalInput, block.stepFx,
                        block.seqSettings, block.userComment, nullptr, false);

        writeStepFxBankSequenceLayers (sink, view.sequenceLayers, view.sequenceLayersInitialised, &block.seqSettings);
        writeBankInputOverrides (sink, block.stepFx);
    }

    /** Everything of a block but its id, into fresh records. */
    template <typename Node>
    void readBlockTree (const Node& node, PatternBlockState& block, const juce::String& owner, FitReport* fits)
    {
        // Clamped before the cast, so that the enum receives 0 or 1 whatever number was stored.
        block.patternType = (PatternType) juce::jlimit (0, 1, getInt (node, PresetIds::patternType, 0));
        // A missing range reads as 21..108. Limits and order are not applied here: the preset
        // readers do that with fitBlockRange once the block is read.
        block.noteMin = getInt (node, PresetIds::noteMin, 21);
        block.noteMax = getInt (node, PresetIds::noteMax, 108);
        block.laneIndex = getInt (node, PresetIds::laneIndex, 0);
        block.active = getBool (node, PresetIds::active, true);
        block.blockName = getString (node, PresetIds::blockName);
        block.internalMidiSourceBlock = getInt (node, PresetIds::internalMidiSourceBlock, -1);
        block.internalMidiClockMultiplier = snapClockMultiplier (getInt (node, PresetIds::internalMidiClockMultiplier, 1));
        block.patchFile = getString (node, PresetIds::patchFile);

        const auto patch = node.getChildWithName (PatchIds::Patch);

        // No layers are asked of the Patch, because a preset keeps them in the block node. They
        // are read further down, when the block's settings are known.
        if (patch.isValid())
            readMigratedPatchTree (patch, block.intervalInput, block.stepFx, block.seqSettings,
                                   &block.patchName, &block.patchUuid, &block.userComment, nullptr, nullptr, fits, owner);
        else
            clampBankStepCountsToCycle (block.intervalInput, block.stepFx);   // as a read Patch has them

        // Must follow the Patch: the channel read there is the fallback here, and a value stored
        // on the block takes precedence over it.
        block.stepFx.midiInChannel = getInt (node, PresetIds::patternMidiInChannel, block.stepFx.midiInChannel);
        readBankInputOverrides (node.getChildWithName (PatchIds::BankMidiInputOverrides), block.stepFx);

        bool initialised = false;

        // Unlike the Patch reader, this keeps and fits layers that are not marked initialised, and
        // stores the mark beside them.
        if (readStepFxBankSequenceLayers (node.getChildWithName (PatchIds::StepFxBankSequenceLayers),
                                          block.seqSettings, block.sequenceLayers.data(), initialised))
        {
            block.stepFxBankSequenceLayersInitialised = initialised;

            for (auto& layer : block.sequenceLayers)
                fitSequenceSettings (layer, owner, fits);

            // Bank 0 is left out here as in the Patch reader, so its own flag is not changed.
            if (initialised)
                for (size_t bank = 1; bank < block.stepFx.banks.size(); ++bank)
                    block.stepFx.banks[bank].patternBankInitialised = true;
        }
        else
        {
            block.stepFxBankSequenceLayersInitialised = false;
        }
    }

    /** The ids of the blocks from what each stored (`stored`, 0 when none) and the ids
        that migration gives them (`derived`: missing ones made from the block's position).
        A stored id is kept when it is in range and no earlier block has it; an id made from
        the position is kept only when no block stores it. Every other block gets 0 here and
        a fresh id afterwards. */
    std::vector<juce::int64> chooseBlockIds (std::vector<juce::int64> stored, const std::vector<juce::int64>& derived)
    {
        // Both lists must have the same length, as the loop below uses one index for both. A block
        // without a stored entry gets 0, which counts as nothing stored.
        stored.resize (derived.size(), 0);

        // Collected over the whole list first, so that an id made from a position can give way to
        // a later block that really stores it.
        std::set<juce::int64> storedIds;

        for (auto id : stored)
            if (isAcceptableStoredId (id))
                storedIds.insert (id);

        std::vector<juce::int64> ids (derived.size(), 0);
        std::set<juce::int64> taken;

        // With stored ids 0, 1, 7, 7 and derived ids 1, 1, 7, 7 the result is 0, 1, 7, 0. The
        // first block gives up the derived 1 because the second stores it, and the last finds 7
        // already taken.
        for (size_t i = 0; i < ids.size(); ++i)
        {
            // A zero or negative stored id counts as none and falls back to the derived id. One
            // above the limit does count as stored, so it is refused below without trying the
            // derived id.
            const bool wasStored = stored[i] > 0;
            const auto id = wasStored ? stored[i] : derived[i];

            if (! isAcceptableStoredId (id) || taken.count (id) > 0)
                continue;

            if (! wasStored && storedIds.count (id) > 0)
                continue;

            ids[i] = id;
            taken.insert (id);
        }

        return ids;
    }

    /** The id migration leaves a block with: the stored one, or one made from its index
        (its position among the blocks when it stores none). */
    template <typename Node>
    juce::int64 derivedBlockId (const Node& block, int position)
    {
        // An index of 3 gives id 4, and a negative index gives 1. Adding 1 keeps 0 free as "no
        // id", and the index is widened to 64 bits first, so the largest int does not overflow.
        const auto stored = getInt64 (block, PresetIds::blockId, 0);
        return stored > 0 ? stored : juce::jmax<juce::int64> (getInt (block, PresetIds::index, position), 0) + 1;
    }

    /** chooseBlockIds for the blocks in `original` (the tree as stored) and `migrated`
        (the same tree after migration). */
    std::vector<juce::int64> chooseBlockIds (const juce::ValueTree& original, const juce::ValueTree& migrated)
    {
        std::vector<juce::int64> stored, derived;

        // Read from the tree as stored, because after migration an id made from a position can no
        // longer be told from one that was saved.
        for (const auto& child : original)
            if (child.hasType (PatchIds::Block))
                stored.push_back (getInt64 (child, PresetIds::blockId, 0));

        // Counts Block nodes, not all children, so other nodes between the blocks do not shift the
        // derived ids.
        int position = 0;

        for (const auto& child : migrated)
        {
            if (! child.hasType (PatchIds::Block))
                continue;

            derived.push_back (derivedBlockId (child, position));
            ++position;
        }

        return chooseBlockIds (std::move (stored), derived);
    }

    //==========================================================================
    void writeMidiPools (TreeSink& sink, const std::array<MidiPoolState, numMidiPools>& pools)
    {
        const TreeSink::Node node (sink, PresetIds::MidiPools);

        for (size_t i = 0; i < pools.size(); ++i)
        {
            const auto& pool = pools[i];
            const TreeSink::Node child (sink, PresetIds::MidiPool);
            sink.setProperties ({
                { PresetIds::index, (int) i },
                { PresetIds::name, pool.name },
                { PresetIds::inputRule, juce::jlimit (0, 3, pool.inputRule) },
                { PresetIds::outputBehaviour, juce::jlimit (0, 3, pool.outputBehaviour) },
                { PresetIds::evaluation, juce::jlimit (0, 1, pool.evaluation) },
                { PresetIds::sourceExternalChannelMask, (int) pool.sourceExternalChannelMask },
                { PresetIds::toggleSourceIndex, juce::jmax (0, pool.toggleSourceIndex) },
                { PresetIds::midiOutChannel, channelOrNoOutput (pool.midiOutChannel) },
            });

            // A 0 names no block and is left out, as it is on reading. The source nodes open while
            // the pool's node is still open, so they become its children.
            for (auto id : pool.sources)
            {
                if (id == 0)
                    continue;

                const TreeSink::Node source (sink, PresetIds::PoolPatternSource);
                sink.setProperty (PresetIds::blockId, id);
            }
        }
    }

    bool contains (const std::vector<juce::int64>& ids, juce::int64 id)
    {
        // A linear search is enough here, as the readers cap the lists they build: maxBlocksRead
        // sources in a pool and maxMadrigalMembers members in a madrigal.
        return std::find (ids.begin(), ids.end(), id) != ids.end();
    }

    void readMidiPools (const juce::ValueTree& node, std::array<MidiPoolState, numMidiPools>& pools)
    {
        // Starting from the defaults means that a pool without a node keeps its default state
        // instead of what the snapshot held.
        pools = makeDefaultMidiPools();

        for (const auto& child : node)
        {
            if (! child.hasType (PresetIds::MidiPool))
                continue;

            const int index = getInt (child, PresetIds::index, -1);

            // Pools are placed by their index, so nodes may come in a different order; a missing
            // or out-of-range index is skipped.
            if (! juce::isPositiveAndBelow (index, numMidiPools))
                continue;

            auto& pool = pools[(size_t) index];

            // A missing name keeps the pool's present name, while a stored empty name is taken
            // over as empty.
            if (child.hasProperty (PresetIds::name))
                pool.name = getString (child, PresetIds::name);

            pool.inputRule = juce::jlimit (0, 3, getInt (child, PresetIds::inputRule, 0));
            pool.outputBehaviour = juce::jlimit (0, 3, getInt (child, PresetIds::outputBehaviour, 0));
            pool.evaluation = juce::jlimit (0, 1, getInt (child, PresetIds::evaluation, 0));
            // Clamped before it is narrowed to 16 bits. Without that, 65536 would wrap to 0,
            // whereas it now becomes 65535 with every bit set.
            pool.sourceExternalChannelMask = (std::uint16_t) juce::jlimit (0, 65535, getInt (child, PresetIds::sourceExternalChannelMask, 0));
            pool.toggleSourceIndex = juce::jmax (0, getInt (child, PresetIds::toggleSourceIndex, 0));
            pool.midiOutChannel = channelOrNoOutput (getInt (child, PresetIds::midiOutChannel, MidiChannelCode::noOutput));
            // Emptied so that stored sources replace the ones already there, including those of an
            // earlier node with the same index.
            pool.sources.clear();

            for (const auto& source : child)
            {
                // A source names a block, so a pool has no more of them than a preset has blocks.
                if (pool.sources.size() >= (size_t) maxBlocksRead)
                    break;

                if (! source.hasType (PresetIds::PoolPatternSource))
                    continue;

                const auto id = getInt64 (source, PresetIds::blockId, 0);

                // A block is a pool's source once.
                if (id != 0 && ! contains (pool.sources, id))
                    pool.sources.push_back (id);
            }
        }
    }

    //==========================================================================

    void writeMadrigals (TreeSink& sink, const std::vector<MadrigalState>& madrigals)
    {
        const TreeSink::Node node (sink, PresetIds::Madrigals);

        // Writes no more madrigals than the reader accepts. The reader goes by the order of the
        // nodes and does not use the index.
        for (size_t i = 0; i < madrigals.size() && i < (size_t) maxMadrigals; ++i)
        {
            const auto& m = madrigals[i];
            const TreeSink::Node child (sink, PresetIds::Madrigal);
            sink.setProperties ({
                { PresetIds::index, (int) i },
                { PresetIds::madrigalId, m.madrigalId },
                { PresetIds::name, m.name },
                { PresetIds::midiInChannel, m.midiInChannel },
                { PresetIds::internalSourceBlockId, m.internalSourceBlockId },
                { PresetIds::behaviourId, juce::jlimit (0, 3, m.behaviourId) },
                { PresetIds::toggleMemberIndex, juce::jlimit (0, 3, m.toggleMemberIndex) },
                { PresetIds::midiOutChannel, channelOrNoOutput (m.midiOutChannel) },
            });

            // Counts the members written, not the places looked at, so that zero ids do not use up
            // the limit.
            int written = 0;

            for (auto id : m.members)
            {
                if (id == 0)
                    continue;

                if (written >= maxMadrigalMembers)
                    break;

                const TreeSink::Node member (sink, PresetIds::MadrigalMember);
                // The two exclusion lists are stored as a flag on each member. An excluded id that
                // is not a member is therefore not saved.
                sink.setProperties ({
                    { PresetIds::blockId, id },
                    { PresetIds::receivesMadrigalInput, ! contains (m.inputExcluded, id) },
                    { PresetIds::usesMadrigalOutput, ! contains (m.outputExcluded, id) },
                });
                ++written;
            }
        }
    }

    void readMadrigals (const juce::ValueTree& node, std::vector<MadrigalState>& madrigals)
    {
        madrigals.clear();
        // Positions of the madrigals still without an id. They have to wait until every stored id
        // is known, or a fresh id could equal one that a later madrigal stores.
        std::vector<size_t> needFreshId;

        for (const auto& child : node)
        {
            if (madrigals.size() >= (size_t) maxMadrigals)
                break;

            if (! child.hasType (PresetIds::Madrigal))
                continue;

            MadrigalState m;
            const auto id = getInt64 (child, PresetIds::madrigalId, 0);
            bool takenAlready = false;

            for (const auto& other : madrigals)
                takenAlready = takenAlready || (other.madrigalId == id);

            // The madrigal is appended further down, so the present size is the position it will
            // have. When an id occurs twice, the first madrigal keeps it.
            if (isAcceptableStoredId (id) && ! takenAlready)
                m.madrigalId = id;
            else
                needFreshId.push_back (madrigals.size());

            // The name made up for a madrigal without one counts from 1, so the first is "Madrigal
            // 1". A stored empty name stays empty.
            m.name = child.hasProperty (PresetIds::name)
                ? getString (child, PresetIds::name)
                : "Madrigal " + juce::String ((int) madrigals.size() + 1);
            m.midiInChannel = getInt (child, PresetIds::midiInChannel, -1);
            m.internalSourceBlockId = getInt64 (child, PresetIds::internalSourceBlockId, 0);
            m.behaviourId = juce::jlimit (0, 3, getInt (child, PresetIds::behaviourId, 0));
            m.toggleMemberIndex = juce::jlimit (0, 3, getInt (child, PresetIds::toggleMemberIndex, 0));
            m.midiOutChannel = channelOrNoOutput (getInt (child, PresetIds::midiOutChannel, 1));

            for (const auto& member : child)
            {
                if (m.members.size() >= (size_t) maxMadrigalMembers)
                    break;

                if (! member.hasType (PresetIds::MadrigalMember))
                    continue;

                const auto blockId = getInt64 (member, PresetIds::blockId, 0);

                // A block is a member once.
                if (blockId == 0 || contains (m.members, blockId))
                    continue;

                m.members.push_back (blockId);

                // A missing flag reads as true, so a member without flags takes part in both the
                // input and the output.
                if (! getBool (member, PresetIds::receivesMadrigalInput, true) && ! contains (m.inputExcluded, blockId))
                    m.inputExcluded.push_back (blockId);

                if (! getBool (member, PresetIds::usesMadrigalOutput, true) && ! contains (m.outputExcluded, blockId))
                    m.outputExcluded.push_back (blockId);
            }

            madrigals.push_back (std::move (m));
        }

        // Raising the counter for the kept ids has to finish before the loop below draws fresh
        // ones.
        for (const auto& m : madrigals)
            if (m.madrigalId != 0)
                raiseMadrigalIdCounter (m.madrigalId);

        for (auto index : needFreshId)
            madrigals[index].madrigalId = takeNextMadrigalId();
    }

    //==========================================================================
    bool isDefaultGlobalRow (const MatrixRow& row)
    {
        // Decides which global rows writePresetTree leaves out. The fields compared are those that
        // writeGlobalRow stores, so a field added there must be added here too, or a row that
        // differs only in it would be lost on saving.
        static const MatrixRow defaults;

        return row.sourceId == defaults.sourceId
            && row.sourceDetailId == defaults.sourceDetailId
            && row.sourceDetail2Id == defaults.sourceDetail2Id
            && row.amount == defaults.amount
            && row.destinationId == defaults.destinationId
            && row.rangeMin == defaults.rangeMin
            && row.rangeMax == defaults.rangeMax
            && row.eventBehaviorId == defaults.eventBehaviorId
            && row.eventSelectionMethodId == defaults.eventSelectionMethodId
            && row.eventChoiceCount == defaults.eventChoiceCount
            && row.eventChoices == defaults.eventChoices
            && row.eventChoiceProbabilities == defaults.eventChoiceProbabilities
            && row.eventPersistence == defaults.eventPersistence
            && row.sourceBlockId == defaults.sourceBlockId
            && row.destinationBlockId == defaults.destinationBlockId
            && row.targetTypeId == defaults.targetTypeId
            && row.targetBlockId == defaults.targetBlockId
            && row.targetMadrigalId == defaults.targetMadrigalId
            && row.targetZoneBlockCount == defaults.targetZoneBlockCount
            && row.targetZoneBlocks == defaults.targetZoneBlocks
            && row.scopeId == defaults.scopeId;
    }

    // The position in this list is the position in `targetZoneBlocks`, so there must be a key for
    // each of its elements. Holding addresses avoids copying the identifiers during static
    // initialisation, when they might not be constructed yet.
    const juce::Identifier* const zoneBlockKeys[] = { &PresetIds::targetZoneBlock0, &PresetIds::targetZoneBlock1,
                                                      &PresetIds::targetZoneBlock2, &PresetIds::targetZoneBlock3 };

    void writeGlobalRow (TreeSink& sink, const MatrixRow& row, int index)
    {
        const TreeSink::Node node (sink, PresetIds::MatrixRow);
        // The clamps here are the ones readGlobalRow applies, so a value outside its range is
        // stored as it would be read back.
        sink.setProperties ({
            { PresetIds::index, index },
            { PresetIds::sourceId, row.sourceId },
            { PresetIds::sourceDetailId, row.sourceDetailId },
            { PresetIds::sourceDetail2Id, row.sourceDetail2Id },
            { PresetIds::amount, row.amount },
            { PresetIds::destinationId, row.destinationId },
            { PresetIds::rangeMin, row.rangeMin },
            { PresetIds::rangeMax, row.rangeMax },
            { PresetIds::eventBehaviorId, juce::jlimit (0, 3, row.eventBehaviorId) },
            { PresetIds::eventSelectionMethodId, juce::jlimit (0, 1, row.eventSelectionMethodId) },
            { PresetIds::eventChoices, makeEventChoicesText (row) },
            { PresetIds::eventChoiceProbabilities, makeEventProbabilitiesText (row) },
            { PresetIds::eventPersistence, normalisePersistence (row.eventPersistence) },
            { PresetIds::sourceBlockId, row.sourceBlockId },
            { PresetIds::destinationBlockId, row.destinationBlockId },
            { PresetIds::targetTypeId, juce::jlimit (0, 3, row.targetTypeId) },
            { PresetIds::targetBlockId, row.targetBlockId },
            { PresetIds::targetMadrigalId, row.targetMadrigalId },
            { PresetIds::targetZoneBlockCount, juce::jlimit (0, 4, row.targetZoneBlockCount) },
        });

        // Every slot is written, also those beyond `targetZoneBlockCount`, so their block ids are
        // there again after loading.
        for (size_t i = 0; i < row.targetZoneBlocks.size(); ++i)
            sink.setProperty (*zoneBlockKeys[i], row.targetZoneBlocks[i]);

        sink.setProperty (PresetIds::scopeId, row.scopeId);
    }

    void readGlobalRow (const juce::ValueTree& node, MatrixRow& row)
    {
        // Fields that a global row does not store get their defaults, and nothing remains of an
        // earlier node with the same index.
        row = MatrixRow();
        row.sourceId = getInt (node, PresetIds::sourceId, 1);
        row.sourceDetailId = getInt (node, PresetIds::sourceDetailId, 1);
        row.sourceDetail2Id = getInt (node, PresetIds::sourceDetail2Id, 1);
        row.amount = getInt (node, PresetIds::amount, 0);
        row.destinationId = getInt (node, PresetIds::destinationId, 1);
        row.rangeMin = getInt (node, PresetIds::rangeMin, 0);
        row.rangeMax = getInt (node, PresetIds::rangeMax, 127);
        row.eventBehaviorId = juce::jlimit (0, 3, getInt (node, PresetIds::eventBehaviorId, 0));
        row.eventSelectionMethodId = juce::jlimit (0, 1, getInt (node, PresetIds::eventSelectionMethodId, 0));
        readEventChoicesText (getString (node, PresetIds::eventChoices), row);
        readEventProbabilitiesText (getString (node, PresetIds::eventChoiceProbabilities), row);

        row.eventPersistence = normalisePersistence (getInt (node, PresetIds::eventPersistence, 0));
        row.sourceBlockId = getInt64 (node, PresetIds::sourceBlockId, 0);
        row.destinationBlockId = getInt64 (node, PresetIds::destinationBlockId, 0);
        row.targetTypeId = juce::jlimit (0, 3, getInt (node, PresetIds::targetTypeId, 0));
        row.targetBlockId = getInt64 (node, PresetIds::targetBlockId, 0);
        row.targetMadrigalId = getInt64 (node, PresetIds::targetMadrigalId, 0);
        row.targetZoneBlockCount = juce::jlimit (0, 4, getInt (node, PresetIds::targetZoneBlockCount, 0));

        for (size_t i = 0; i < row.targetZoneBlocks.size(); ++i)
            row.targetZoneBlocks[i] = getInt64 (node, *zoneBlockKeys[i], 0);

        row.scopeId = getInt (node, PresetIds::scopeId, 1);
        // Comes after every field is read, because it may replace the whole row.
        resetRetiredMatrixRow (row);
    }
}

//==============================================================================
int snapClockMultiplier (int multiplier)
{
    // Rounds down to 1, 2, 4 or 8: 3 gives 2, 7 gives 4, 100 gives 8, and 0 or a negative number
    // gives 1.
    if (multiplier >= 8) return 8;
    if (multiplier >= 4) return 4;
    if (multiplier >= 2) return 2;
    return 1;
}

PresetBlockView viewOfBlock (const PatternBlockState& records)
{
    // Fills the view with pointers into `records`, which must therefore neither move nor go away
    // while the view is in use.
    PresetBlockView view;
    view.records = &records;
    view.internalMidiSourceBlock = records.internalMidiSourceBlock;
    view.internalMidiClockMultiplier = records.internalMidiClockMultiplier;
    view.sequenceLayers = records.sequenceLayers.data();
    view.sequenceLayersInitialised = records.stepFxBankSequenceLayersInitialised;
    view.patchName = &records.patchName;
    view.patchUuid = &records.patchUuid;
    return view;
}

void writePresetTree (TreeSink& sink, const PresetSnapshot& snapshot)
{
    std::vector<PresetBlockView> blocks;
    // The views point into the snapshot's own blocks, so no block is copied for writing.
    blocks.reserve (snapshot.blocks.size());

    for (const auto& records : snapshot.blocks)
        blocks.push_back (viewOfBlock (records));

    writePresetTree (sink, snapshot, blocks);
}

void writePresetTree (TreeSink& sink, const PresetSnapshot& snapshot, const std::vector<PresetBlockView>& blocks)
{
    // The blocks come from `blocks` alone; `snapshot.blocks` is not looked at. The rest of the
    // preset comes from the snapshot.
    const TreeSink::Node tree (sink, PresetIds::Preset);
    sink.setProperties ({
        { PresetIds::version, currentPresetVersion },
        { PresetIds::name, snapshot.name },
        { PresetIds::uuid, snapshot.uuid },
        { PresetIds::tempo, snapshot.tempo },
        { PresetIds::focusedBlock, snapshot.focusedBlock },
    });

    for (size_t i = 0; i < blocks.size(); ++i)
        writeBlockTree (sink, blocks[i], (int) i);

    // Entries with an empty key are not stored, so a map that holds nothing else is treated as
    // empty and gets no node.
    const bool anyRegion = std::any_of (snapshot.regionMap.begin(), snapshot.regionMap.end(),
                                        [] (const auto& entry) { return entry.first.isNotEmpty(); });

    if (anyRegion)
    {
        const TreeSink::Node map (sink, PresetIds::MultiPatternMap);

        for (const auto& [key, behaviour] : snapshot.regionMap)
        {
            if (key.isEmpty())
                continue;

            const TreeSink::Node region (sink, PresetIds::Region);
            sink.setProperties ({ { PresetIds::regionKey, key }, { PresetIds::behaviourId, behaviour } });
        }
    }

    writeMidiPools (sink, snapshot.midiPools);

    // Without the node the reader keeps the empty list that readPresetHeader leaves, so an empty
    // list needs no node.
    if (! snapshot.madrigals.empty())
        writeMadrigals (sink, snapshot.madrigals);

    // Opened even when no row follows. Rows left out leave gaps, which is why each row stores its
    // index: if only row 5 differs from the defaults, the node holds one row with index 5.
    const TreeSink::Node matrix (sink, PatchIds::GlobalModMatrix);

    for (size_t i = 0; i < snapshot.globalMatrixRows.size(); ++i)
        if (snapshot.globalMatrixRows[i].destinationId != 10 && ! isDefaultGlobalRow (snapshot.globalMatrixRows[i]))
            writeGlobalRow (sink, snapshot.globalMatrixRows[i], (int) i);
}

juce::ValueTree writePresetTree (const PresetSnapshot& snapshot)
{
    return buildTree ([&] (TreeSink& sink) { writePresetTree (sink, snapshot); });
}

//==============================================================================
namespace
{
    PropertyDefaults makeHostStatePropertyDefaults()
    {
        // Each list is what the writer writes of the record that the node's reader makes of
        // an empty node, with its keys marked: an "index" places a node, and a value that its
        // reader derives from another when it is missing is always written.
        PropertyDefaults table;
        addStepPropertyDefaults (table);
        // Each step below writes one default record into this sink and then takes out the property
        // list of its node type for the table.
        NodePropertySink sink;

        // Interval rows are read in their order: a row is never left out, only its defaults.
        writeIntervalRowTree (sink, readIntervalRowTree (juce::ValueTree (PatchIds::Row)), PatchIds::Row);
        const auto row = sink.takeWithKeys ({});
        // One list serves both types, because the same functions write and read Row and
        // Fundamental nodes.
        table.add (PatchIds::Row, row, false);
        table.add (PatchIds::Fundamental, row, false);

        // A row without the second detail is one stored before it, read apart. The global
        // matrix's rows share the type and, for the names they share, the defaults.
        writeMatrixRowTree (sink, readMatrixRowTree (juce::ValueTree (PatchIds::MatrixRow)), 0);
        // Leaving out the second detail would change the meaning of a row: with source 3 and
        // detail 2, the reader would take the 2 for the packed form and return details 1 and 4.
        table.add (PatchIds::MatrixRow, sink.takeWithKeys ({ &PatchIds::index, &PatchIds::sourceDetail2Id }), false);

        // The void shifts and velocity default to the MIDI ones, the stack bank's pin
        // decides how the global stack bank reads, and settings without the MIDI velocity
        // switch or the clock's sync mode are ones saved before them, migrated.
        writeSeqSettingsTree (sink, readSeqSettingsTree (juce::ValueTree (PatchIds::SeqSettings)));
        table.add (PatchIds::SeqSettings,
                   sink.takeWithKeys ({ &PatchIds::voidOctaveShift, &PatchIds::voidSemitoneShift, &PatchIds::voidShiftSemitoneMode,
                                       &PatchIds::voidVelocityEnabled, &PatchIds::stackGlobalPinned,
                                       &PatchIds::midiVelocityEnabled, &PatchIds::clockSyncMode }),
                   false);

        // The 0 passed as the index does not count as a default, because the index is marked as a
        // key. The same holds for the other bank nodes below.
        writeDirBankTree (sink, readDirBankTree (juce::ValueTree (PatchIds::DirBank)), 0);
        table.add (PatchIds::DirBank, sink.takeWithKeys ({ &PatchIds::index }), false);

        writeClkBankTree (sink, readClkBankTree (juce::ValueTree (PatchIds::ClkBank)), 0);
        table.add (PatchIds::ClkBank, sink.takeWithKeys ({ &PatchIds::index }), false);

        // A stack bank's entries are read in their order, as rows are.
        juce::ValueTree stackBank (PatchIds::StkBank);
        // One empty entry is added so that the record read back holds an entry made purely of
        // defaults, which the writer can then write.
        stackBank.appendChild (juce::ValueTree (PatchIds::StkEntry), nullptr);
        const auto stack = readStkBankTree (stackBank);
        writeStkBankTree (sink, stack, 0);
        table.add (PatchIds::StkBank, sink.takeWithKeys ({ &PatchIds::index }), false);
        sink.take (PatchIds::StkEntry);
        // The same record is written a second time because the entries sit inside the bank's node,
        // and each of the two types needs its own list.
        writeStkBankTree (sink, stack, 0);
        table.add (PatchIds::StkEntry, sink.takeWithKeys ({}), false);

        // A bank's separate input defaults to what the bank's own node holds.
        sink.take (PatchIds::BankMidiInputOverride);
        // Written from a default pattern instead of a read node, since the reader needs existing
        // banks to fall back on.
        writeBankInputOverrides (sink, StepFxPattern());
        table.add (PatchIds::BankMidiInputOverride,
                   sink.takeWithKeys ({ &PatchIds::index, &PatchIds::separateMidiInput, &PatchIds::midiInOverrideChannel }), false);

        return table;
    }
}

const PropertyDefaults& hostStatePropertyDefaults()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The language makes this initialisation happen once even if threads call it
    // together.
    static const PropertyDefaults table = makeHostStatePropertyDefaults();
    return table;
}

int storedTreeVersion (const juce::ValueTree& tree)
{
    // A missing or negative version counts as 0.
    return juce::jmax (0, (int) tree.getProperty (PresetIds::version, 0));
}

namespace
{
    /** The preset's own values, with the lists the blocks and the rest fill emptied. */
    void readPresetHeader (const juce::ValueTree& preset, PresetSnapshot& snapshot, juce::StringArray* fitted)
    {
        snapshot.name = getString (preset, PresetIds::name);
        snapshot.uuid = getString (preset, PresetIds::uuid);
        const auto storedTempo = getDouble (preset, PresetIds::tempo, 120.0);
        snapshot.tempo = sanitiseTempo (storedTempo);

        // Tests the stored number, because the cleaned one is in range by now. The message quotes
        // the property's own text, so that it shows what the preset really held.
        if (fitted != nullptr && (! std::isfinite (storedTempo) || storedTempo < 1.0 || storedTempo > 999.0))
            fitted->add ("The tempo " + preset.getProperty (PresetIds::tempo).toString() + " became "
                         + juce::String (snapshot.tempo) + " (1..999 beats a minute).");

        snapshot.focusedBlock = getInt (preset, PresetIds::focusedBlock, 0);
        // Clearing here lets a snapshot be reused: a node that is missing from the new preset
        // leaves defaults, not what was loaded before.
        snapshot.blocks.clear();
        snapshot.globalMatrixRows.fill (MatrixRow());
        snapshot.regionMap.clear();
        snapshot.midiPools = makeDefaultMidiPools();
        snapshot.madrigals.clear();
    }

    /** Raises the block-id counter above the ids kept, then gives the others fresh ones. */
    void settleBlockIds (PresetSnapshot& snapshot)
    {
        // Two passes are needed. With ids 0 and 5, the counter has to pass 5 before the first
        // block draws a fresh id, or it might get the 5 that the second block keeps.
        for (const auto& block : snapshot.blocks)
            if (block.blockId != 0)
                raiseBlockIdCounter (block.blockId);

        for (auto& block : snapshot.blocks)
            if (block.blockId == 0)
                block.blockId = takeNextBlockId();
    }

    /** The region map, the pools, the madrigals and the global matrix. */
    void readPresetRest (const juce::ValueTree& preset, PresetSnapshot& snapshot)
    {
        // A missing map gives an invalid tree, which has no children to loop over, so it needs no
        // check of its own.
        for (const auto& region : preset.getChildWithName (PresetIds::MultiPatternMap))
        {
            if (! region.hasType (PresetIds::Region))
                continue;

            const auto key = getString (region, PresetIds::regionKey);

            // If a key occurs twice, the later region wins. A region without a behaviour gets 1.
            if (key.isNotEmpty())
                snapshot.regionMap[key] = getInt (region, PresetIds::behaviourId, 1);
        }

        const auto pools = preset.getChildWithName (PresetIds::MidiPools);

        // Without a MidiPools node the pools stay at the defaults that readPresetHeader set.
        if (pools.isValid())
            readMidiPools (pools, snapshot.midiPools);

        const auto madrigals = preset.getChildWithName (PresetIds::Madrigals);

        if (madrigals.isValid())
            readMadrigals (madrigals, snapshot.madrigals);

        for (const auto& rowNode : preset.getChildWithName (PatchIds::GlobalModMatrix))
        {
            if (! rowNode.hasType (PresetIds::MatrixRow))
                continue;

            const int index = getInt (rowNode, PresetIds::index, 0);

            // A row without an index goes to row 0, and one with an index out of range is dropped.
            // For a repeated index the last node counts, as readGlobalRow resets the row first.
            if (juce::isPositiveAndBelow (index, PresetSnapshot::numGlobalRows))
                readGlobalRow (rowNode, snapshot.globalMatrixRows[(size_t) index]);
        }
    }

    template <typename Node>
    int countNodes (const Node& tree, const juce::Identifier& type)
    {
        // The node passed in counts as well, so a Block with no Block below it gives 1.
        int count = tree.hasType (type) ? 1 : 0;

        for (const auto& child : tree)
            count += countNodes (child, type);

        return count;
    }
}

bool readPresetTree (const juce::ValueTree& tree, PresetSnapshot& snapshot, juce::StringArray* fitted)
{
    // The result goes into a separate variable, because chooseBlockIds still needs the tree as it
    // was stored.
    const auto preset = presetNeedsMigration (tree, currentPresetVersion) ? migratePreset (tree, currentPresetVersion) : tree;

    if (! preset.hasType (PresetIds::Preset))
        return false;

    // Comes before the first change to the snapshot, so a refused preset leaves the caller's
    // snapshot as it was.
    if (hasMoreNodesThan (preset, PatchIds::Block, maxBlocksRead)
        || hasMoreNodesThan (preset, PatchIds::Entry, maxStepRecordsRead))
        return false;

    readPresetHeader (preset, snapshot, fitted);

    // Holds one id for each Block child in order. The loop below must skip the same nodes as
    // chooseBlockIds does, or blocks would get each other's ids.
    const auto ids = chooseBlockIds (tree, preset);
    snapshot.blocks.reserve (ids.size());
    FitReport fits;

    for (const auto& child : preset)
    {
        if (! child.hasType (PatchIds::Block))
            continue;

        // Messages count blocks from 1, while the ids and the block list count from 0.
        const auto number = (int) snapshot.blocks.size() + 1;
        PatternBlockState block;
        readBlockTree (child, block, blockOwnerName (number), fitted != nullptr ? &fits : nullptr);
        fitBlockRange (block, number, fitted);
        // The block is not in the list yet, so the list's size is this block's own position.
        block.blockId = ids[snapshot.blocks.size()];
        snapshot.blocks.push_back (std::move (block));
    }

    // The record fits are collected over all the blocks and added here, after the messages on the
    // tempo and key ranges.
    if (fitted != nullptr)
        fits.appendTo (*fitted);

    settleBlockIds (snapshot);
    readPresetRest (preset, snapshot);
    return true;
}

template <typename Node>
void readStoredPresetBlock (const Node& node, int position, PatternBlockState& records, StoredPresetBlock& stored)
{
    // One block is read before the rest of the preset is known, so this only notes what the later
    // decision needs: its migration state, its ids and its node counts.
    stored.needsMigration = presetBlockNeedsMigration (node);
    stored.storedId = getInt64 (node, PresetIds::blockId, 0);
    stored.derivedId = derivedBlockId (node, position);
    stored.numBlockNodes = countNodes (node, PatchIds::Block);
    stored.numEntryNodes = countNodes (node, PatchIds::Entry);

    // A block over a limit is not read and its records stay as they came in. Its counts are still
    // passed on, and they make readPresetTree refuse the whole preset.
    if (stored.numBlockNodes <= maxBlocksRead && stored.numEntryNodes <= maxStepRecordsRead)
        readBlockTree (node, records, blockOwnerName (position + 1), nullptr);
}

bool readPresetTree (const juce::ValueTree& preset, std::vector<PatternBlockState>&& records,
                     const std::vector<StoredPresetBlock>& stored, PresetSnapshot& snapshot)
{
    // This way has no migration step, so an older preset is refused. `records` and `stored` must
    // describe the same blocks in the same order, since they are matched by position.
    if (! preset.hasType (PresetIds::Preset) || storedTreeVersion (preset) < currentPresetVersion
        || records.size() != stored.size())
        return false;

    // The blocks' migration marks are consulted only when the preset has exactly the current
    // version; for a newer one they are ignored.
    const bool current = storedTreeVersion (preset) == currentPresetVersion;
    // Block nodes still inside `preset` count towards the limit but are not read as blocks. The
    // sums are 64 bits wide, so adding up many int counts cannot overflow.
    auto numBlockNodes = (juce::int64) countNodes (preset, PatchIds::Block);
    auto numEntryNodes = (juce::int64) countNodes (preset, PatchIds::Entry);
    std::vector<juce::int64> storedIds, derivedIds;

    for (const auto& block : stored)
    {
        if (current && block.needsMigration)
            return false;

        numBlockNodes += block.numBlockNodes;
        numEntryNodes += block.numEntryNodes;
        storedIds.push_back (block.storedId);
        derivedIds.push_back (block.derivedId);
    }

    // Nothing has been moved out of `records` up to here, so after a refusal the caller still has
    // them and can take another way.
    if (numBlockNodes > maxBlocksRead || numEntryNodes > maxStepRecordsRead)
        return false;

    readPresetHeader (preset, snapshot, nullptr);

    const auto ids = chooseBlockIds (std::move (storedIds), derivedIds);
    // Must come after readPresetHeader, which clears the snapshot's blocks.
    snapshot.blocks = std::move (records);

    for (size_t i = 0; i < snapshot.blocks.size(); ++i)
    {
        // readStoredPresetBlock leaves the key range as stored, so it is fitted here, without a
        // message.
        fitBlockRange (snapshot.blocks[i], (int) i + 1, nullptr);
        snapshot.blocks[i].blockId = ids[i];
    }

    settleBlockIds (snapshot);
    readPresetRest (preset, snapshot);
    return true;
}

//==============================================================================
template void readStoredPresetBlock (const juce::ValueTree& node, int position, PatternBlockState& records, StoredPresetBlock& stored);
// These two kinds of node are the ones callers elsewhere can link against; a further kind needs
// another line.
template void readStoredPresetBlock (const StoredNode& node, int position, PatternBlockState& records, StoredPresetBlock& stored);
