/*
 * Saves a StepFxPattern as nested nodes and reads it back: a pattern holds matrix rows and banks,
 * a bank holds CC lanes and six step lists, and a step holds its own lanes and, once set up,
 * alternate snapshots. The writers put properties and nodes into a TreeSink; the readers are
 * templates, so a juce::ValueTree and a StoredNode pass through the same code. Both sides are tied
 * together by addStepPropertyDefaults, which writes what the readers make of nearly empty nodes.
 * Apart from saving, clampBankStepCountsToCycle refits the banks' cuts to the current cycle
 * length.
 */
#include "State/StepFxTree.h"

#include "State/MatrixRowTree.h"
#include "State/PatchTree.h"
#include "State/StateIds.h"
#include "State/StoredNode.h"
#include "State/TreeValues.h"

#include "Engine/IntervalSequence.h"

#include <algorithm>

using namespace TreeValues;

namespace
{
    // The six step lists of a bank, in the order they are written.
    struct EntryListSlot
    {
        // The name is kept as plain text and becomes a juce::Identifier in entryListType, so this
        // table needs nothing constructed at start-up.
        const char* typeName;
        // A pointer to member, so one loop can reach the same list in whichever bank it is given,
        // as bank.*(slot.list).
        std::vector<IntervalEntry> StepFxBank::*list;
    };

    // writeBankTree, readBankTree and derivedBankInitialised all loop over this table, so a list
    // entered here is saved, loaded and counted as content. The type names are what saved states
    // contain: renaming one makes the reader miss that list and read it as empty.
    const EntryListSlot entryListSlots[] = {
        { "IntervalEntries", &StepFxBank::IntervalEntries },
        { "PatternEntries", &StepFxBank::PatternEntries },
        { "PatternAlt2Entries", &StepFxBank::PatternAlt2Entries },
        { "PatternAlt3Entries", &StepFxBank::PatternAlt3Entries },
        { "PatternAlt4Entries", &StepFxBank::PatternAlt4Entries },
        { "UserEntries", &StepFxBank::UserEntries },
    };

    // `slot` is an index into entryListSlots and is not checked. The array below names its six
    // elements one by one, so a new row in entryListSlots needs a line here too; otherwise its
    // index would read past the end.
    const juce::Identifier& entryListType (size_t slot)
    {
        // Built on first use; static locals are initialised thread-safely.
        static const juce::Identifier types[] = {
            entryListSlots[0].typeName,
            entryListSlots[1].typeName,
            entryListSlots[2].typeName,
            entryListSlots[3].typeName,
            entryListSlots[4].typeName,
            entryListSlots[5].typeName,
        };
        return types[slot];
    }

    // Position i here belongs to ccLanes[12 + i] of a step or snapshot, for the writer and the
    // reader alike, so the order must stay as it is. The table holds addresses and does not read
    // the identifiers while it is being set up.
    const juce::Identifier* const namedLaneTypes[] = { &PatchIds::CcA, &PatchIds::CcB, &PatchIds::CcC, &PatchIds::CcD };

    // Applied when writing and when reading, so a mode outside 0..2 neither reaches a saved tree
    // nor comes in from one.
    int clampRatchetMode (int mode) { return juce::jlimit (0, 2, mode); }

    //==========================================================================
    // Step records and alternate snapshots share most keys; these templates
    // write and read the shared ones for both.

    /** The three ratchet modes as they are saved: a step that only has the single
        mode gives it as its count and timing modes. */
    struct RatchetModes
    {
        // Works on a copy of the modes and leaves the step unchanged. It is a template because
        // IntervalEntry and StepAltSnapshot are separate types that have these members in common.
        template <typename Step>
        explicit RatchetModes (const Step& step)
            : count (clampRatchetMode (step.ratchetCountMode)),
              timing (clampRatchetMode (step.ratchetTimingMode))
        {
            // The single mode counts only when both others are set to follow. With ratchetMode 2
            // and both following, all three are saved as 2; if just one follows, the two clamped
            // values are kept and ratchetMode plays no part.
            if (step.ratchetCountMode == StepValueMode::follow && step.ratchetTimingMode == StepValueMode::follow)
                count = timing = clampRatchetMode (step.ratchetMode);

            // The larger of the two, as readRatchetModes also works it out, so the saved mode
            // equals the one a reader arrives at. Count 1 and timing 2 give mode 2.
            mode = juce::jmax (count, timing);
        }

        /** The count and timing modes, which a reader takes as the ratchet mode when they
            are left out: the compact form leaves out those that are. */
        void writeSingleModes (TreeSink& sink) const
        {
            // With count 1, timing 2 and mode 2, the compact form writes the count and drops the
            // timing: the reader falls back to mode 2 for the timing and has the same three values
            // again. The full form writes both.
            if (! sink.isCompact() || count != mode)
                sink.setProperty (PatchIds::ratchetCountMode, count);

            if (! sink.isCompact() || timing != mode)
                sink.setProperty (PatchIds::ratchetTimingMode, timing);
        }

        // Each lies in 0..2, and mode is never below count or timing. The initialisers rely on
        // count being declared before timing only for their order, not for their values.
        int count, timing, mode;
    };

    // Reads what RatchetModes writes. The saved ratchetMode serves only as the default of the
    // other two and is then worked out afresh: a node with mode 2, count 1 and timing 0 gives a
    // step with ratchetMode 1.
    template <typename Node, typename Step>
    void readRatchetModes (const Node& node, Step& step)
    {
        // Has to be read first, since it is the fallback for the next two. A node with nothing but
        // ratchetMode 2 gives 2 for the count and for the timing.
        const int mode = clampRatchetMode (getInt (node, PatchIds::ratchetMode, 0));
        step.ratchetCountMode = clampRatchetMode (getInt (node, PatchIds::ratchetCountMode, mode));
        step.ratchetTimingMode = clampRatchetMode (getInt (node, PatchIds::ratchetTimingMode, mode));
        step.ratchetMode = juce::jmax (step.ratchetCountMode, step.ratchetTimingMode);
    }

    // A probability that is absent reads as 1.0. Values are taken as stored, with no limit to a
    // range here.
    template <typename Node, typename Step>
    void readProbabilities (const Node& node, Step& step)
    {
        step.probVelocity = getFloat (node, PatchIds::probVelocity, 1.0f);
        step.probGate = getFloat (node, PatchIds::probGate, 1.0f);
        step.probRest = getFloat (node, PatchIds::probRest, 1.0f);
        step.probStackA = getFloat (node, PatchIds::probStackA, 1.0f);
        step.probStackB = getFloat (node, PatchIds::probStackB, 1.0f);
        step.probClockBank = getFloat (node, PatchIds::probClockBank, 1.0f);
        step.probClockBankB = getFloat (node, PatchIds::probClockBankB, 1.0f);
        step.probRatchet = getFloat (node, PatchIds::probRatchet, 1.0f);
    }

    /** The properties that steps and snapshots read alike (the writers keep their
        own order). */
    template <typename Node, typename Step>
    void readSharedStepFields (const Node& node, Step& step)
    {
        // The defaults from here on are part of the saved format. The compact form leaves out
        // values equal to them, so changing a default changes what states already saved in that
        // form read back as.
        step.velocity = getInt (node, PatchIds::velocity, 100);
        step.noteLengthOverride = getFloat (node, PatchIds::noteLengthOverride, -1.0f);
        step.noteDurationOverride = getFloat (node, PatchIds::noteDurationOverride, 0.0f);
        step.stackBankA = getInt (node, PatchIds::stackBankA, -1);
        step.stackBankB = getInt (node, PatchIds::stackBankB, -1);
        // An absent list is read as empty text, so it goes through the same parser as a stored
        // one. The last argument differs by list: -1 for bank numbers, 0 for modes and 1.0 for
        // probabilities.
        parseIntList (getString (node, PatchIds::stackBanks), step.stackBanks, -1);
        parseIntList (getString (node, PatchIds::stackBankModes), step.stackBankModes, 0);
        parseFloatList (getString (node, PatchIds::probStackBanks), step.probStackBanks, 1.0f);
        step.stackBankCount = getInt (node, PatchIds::stackBankCount, 1);
        step.stackNoteGateOverride = getInt (node, PatchIds::stackNoteGateOverride, -1);
        step.stackRelation = getInt (node, PatchIds::stackRelation, 0);
        step.stepDirection = getInt (node, PatchIds::stepDirection, 1);
        step.stepRest = getInt (node, PatchIds::stepRest, 0);
        step.velocityMode = getInt (node, PatchIds::velocityMode, 0);
        step.gateMode = getInt (node, PatchIds::gateMode, 0);
        // The interpolation modes and the two ratchet delays have the same limits here as in the
        // writers, so a value within range survives a save and a load, and one outside is pulled
        // to the nearest end: a delay of 9000 ms becomes 5000.
        step.velocityInterp = juce::jlimit (0, 3, getInt (node, PatchIds::velocityInterp, 0));
        step.gateInterp = juce::jlimit (0, 3, getInt (node, PatchIds::gateInterp, 0));
        step.durationMode = getInt (node, PatchIds::durationMode, 0);
        step.restMode = getInt (node, PatchIds::restMode, 0);
        step.stackBankMode = getInt (node, PatchIds::stackBankMode, 0);
        step.stackBankBMode = getInt (node, PatchIds::stackBankBMode, 0);
        step.ratchetCount = getInt (node, PatchIds::ratchetCount, 1);
        step.ratchetTiming = getInt (node, PatchIds::ratchetTiming, 1);
        step.ratchetDelayMs = juce::jlimit (0, 5000, getInt (node, PatchIds::ratchetDelayMs, 0));
        step.ratchetDelaySyncValue = juce::jlimit (0, 16, getInt (node, PatchIds::ratchetDelaySyncValue, 0));
        readRatchetModes (node, step);
        step.clockBankOverride = getInt (node, PatchIds::clockBankOverride, -1);
        step.clockBankB = getInt (node, PatchIds::clockBankB, -1);
        parseIntList (getString (node, PatchIds::clockBanks), step.clockBanks, -1);
        parseIntList (getString (node, PatchIds::clockBankModes), step.clockBankModes, 0);
        parseFloatList (getString (node, PatchIds::probClockBanks), step.probClockBanks, 1.0f);
        step.clockBankCount = getInt (node, PatchIds::clockBankCount, 1);
        step.clockRelation = getInt (node, PatchIds::clockRelation, -1);
        step.clockBankMode = getInt (node, PatchIds::clockBankMode, 0);
        step.clockBankBMode = getInt (node, PatchIds::clockBankBMode, 0);
        readProbabilities (node, step);
        step.midiCcLaneCount = getInt (node, PatchIds::midiCcLaneCount, 0);
        step.midiOutChannel = normaliseOutputChannel (getInt (node, PatchIds::midiOutChannel, 1));
    }

    /** A lane node with its seven properties and, when given, "index" after them. */
    void writeLaneNode (TreeSink& sink, const StepCcLane& lane, const juce::Identifier& nodeType, const int* index)
    {
        // The node lasts as long as this object, so the properties set below belong to it and it
        // ends when the method returns.
        const TreeSink::Node node (sink, nodeType);
        sink.setProperties ({ { PatchIds::ccNumber, normaliseControllerNumber (lane.ccNumber) },
                              { PatchIds::ccShape, lane.ccShape },
                              { PatchIds::ccShapeMode, lane.ccShapeMode },
                              { PatchIds::ccValue, lane.ccValue },
                              { PatchIds::ccValueInterp, juce::jlimit (0, 3, lane.ccValueInterp) },
                              { PatchIds::ccSlew, lane.ccSlew },
                              { PatchIds::ccProb, (double) lane.ccProb } });

        // A pointer, so that null can mean no index at all. The named lanes pass null because
        // their node type already tells which lane they are; a CcLane node needs the index, as
        // readLanes skips one without it.
        if (index != nullptr)
            sink.setProperty (PatchIds::index, *index);
    }

    /** The lanes in their nodes. A step without lanes in use reads lanes 0..3 as copies
        of the named lanes, so it is written that way too: what is written reads back
        as written. */
    template <typename Step>
    void writeLanes (TreeSink& sink, const Step& step, bool firstLanesFollowNamed)
    {
        // The compact form leaves out the copies: the reader makes them again.
        for (int i = (firstLanesFollowNamed && sink.isCompact()) ? 4 : 0; i < 12; ++i)
        {
            // With no lanes in use, the node with index 2 gets the values of ccLanes[14], not of
            // ccLanes[2]. Whatever lanes 0..3 still hold at that point is not saved.
            const auto& source = (firstLanesFollowNamed && i < 4) ? step.ccLanes[(size_t) (12 + i)] : step.ccLanes[(size_t) i];
            writeLaneNode (sink, source, PatchIds::CcLane, &i);
        }

        // The named lanes are written in every case, because lanes 0..3 may have to be made again
        // from them.
        for (int i = 0; i < 4; ++i)
            writeLaneNode (sink, step.ccLanes[(size_t) (12 + i)], *namedLaneTypes[i], nullptr);
    }

    // Fills only the lanes that have a node; the others keep the values the record was constructed
    // with. Children of other types, such as the snapshots, are passed over.
    template <typename Node, typename Step>
    void readLanes (const Node& node, Step& step)
    {
        // Of several nodes with the same named type the first one counts. For CcLane nodes it is
        // the other way round: a later node with the same index replaces the earlier one.
        bool namedSeen[4] = {};

        for (const auto& child : node)
        {
            if (child.hasType (PatchIds::CcLane))
            {
                const int index = getInt (child, PatchIds::index, -1);

                // The limit is 12 and not the size of ccLanes, so a CcLane node cannot overwrite
                // the named lanes at 12..15. A missing index reads as -1 and is dropped as well.
                if (juce::isPositiveAndBelow (index, 12))
                    step.ccLanes[(size_t) index] = readCcLaneTree (child);

                continue;
            }

            for (int i = 0; i < 4; ++i)
            {
                if (! namedSeen[i] && child.hasType (*namedLaneTypes[i]))
                {
                    step.ccLanes[(size_t) (12 + i)] = readCcLaneTree (child);
                    namedSeen[i] = true;
                }
            }
        }
    }

    //==========================================================================
    void writeBankInput (TreeSink& sink, const StepFxBank& bank)
    {
        // An override that takes its input from an internal block is saved as no override at all,
        // with channel 0. This goes with the readers, which set internalMidiSourceBlock to -1, so
        // such a link is not restored from this tree.
        const bool separate = bank.separateMidiInput && bank.midiInOverrideChannel != MidiChannelCode::internalBlock;
        sink.setProperty (PatchIds::separateMidiInput, separate);
        sink.setProperty (PatchIds::midiInOverrideChannel, separate ? normaliseInputChannel (bank.midiInOverrideChannel) : 0);
    }

    // Decides whether a bank counts as set up when its node does not say so: one step in one list
    // is enough, or one setting away from its default. The numbers compared with, such as 8 user
    // steps and 1 slot, are the defaults in readBankTree and must change together with them.
    // Channels, bank lanes and the cut's source length are not looked at.
    bool derivedBankInitialised (const StepFxBank& bank)
    {
        for (const auto& slot : entryListSlots)
            if (! (bank.*(slot.list)).empty())
                return true;

        return bank.mode != BankStepMode::rowPerStep
            || bank.userDefinedStepCount != 8
            || bank.userDefinedUsesDirection
            || bank.patternFoldStepCount != 0
            || bank.patternCutStepCount != 0
            || bank.stackBankSlotCount != 1
            || bank.clockBankSlotCount != 1
            || bank.midiCcLaneCount != 0;
    }
}

//==============================================================================
int normaliseInputChannel (int channel)
{
    // The special codes have to be let through before the limit at the end, which could otherwise
    // turn them into an ordinary channel.
    if (channel == MidiChannelCode::noInput || channel == MidiChannelCode::anyChannel || channel == MidiChannelCode::globalMatrix)
        return channel;

    // These codes become 0 here; without this test the limit below would turn 1000 or 1103 into
    // channel 16.
    if (channel == 1000 || (channel >= 1100 && channel <= 1107))
        return 0;

    // Other numbers go to the nearest channel: 20 becomes 16.
    return juce::jlimit (1, 16, channel);
}

int normaliseControllerNumber (int number)
{
    // 128 lies just past the controller range and is kept as a value of its own, while 127 stays
    // the highest for the rest: 129 and 200 both become 127, and -5 becomes 0.
    return number == 128 ? 128 : juce::jlimit (0, 127, number);
}

int normaliseAlternateMask (int mask)
{
    // Bit 0 is always set, so the first alternate cannot be switched off: mask 0 becomes 1 and 6
    // becomes 7. The result lies in 1..15, the four bits for the four alternates.
    return juce::jlimit (1, 15, mask | 1);
}

// Gives the number of steps to cut from a cycle of `cycle` steps, when `cut` was chosen for a
// cycle of `source` steps. The aim is to keep the number of steps that remain, not the number cut.
// The result is 0 or more and, for a cycle of at least 1, always below the cycle, so one step or
// more is left.
int fitCutSteps (int cycle, int cut, int source)
{
    // Nothing was cut, or there is only one step, which must remain.
    if (cut <= 0 || cycle <= 1)
        return 0;

    // A cut of 2 from 8 leaves 6 steps. In a cycle of 16 the same 6 remain, so the cut becomes 16
    // - 6 = 10; in a cycle of 4 all steps fit within the 6 and the cut is 4 - 4 = 0. The inner
    // limit of source - 1 keeps the remainder at 1 or more even when the stored cut is larger than
    // its source.
    if (source > 0)
        return cycle - juce::jmin (cycle, source - juce::jmin (cut, source - 1));

    // Without a known source the cut itself is kept if at least two steps remain, and dropped
    // otherwise: in a cycle of 8 a cut of 6 stays 6 and a cut of 7 becomes 0.
    return cut < cycle - 1 ? cut : 0;
}

int bankCycleLength (const IntervalInputState& input)
{
    // At least 1, so callers always have a cycle with a step in it, whatever the active row gives.
    return juce::jmax (1, intervalCycleLength (activeRowIntervals (input)));
}

// 17 sends into the global matrix and 18 means no output; both are kept as
// they are, so a block that feeds the matrix still does after a reload.
int normaliseOutputChannel (int channel)
{
    if (MidiChannelCode::producesNoMidi (channel))
        return channel;

    return juce::jlimit (1, 16, channel);
}

//==============================================================================
juce::ValueTree writeCcLaneTree (const StepCcLane& lane, const juce::Identifier& nodeType)
{
    // Null for the index: this form gives a lane by itself, and the caller's node type is the only
    // thing that tells which lane it is.
    return buildTree ([&] (TreeSink& sink) { writeLaneNode (sink, lane, nodeType, nullptr); });
}

// Does not read the index; readLanes uses that to choose the place. An empty node gives controller
// 0, value 64 and probability 1.0, and addStepPropertyDefaults takes the lane defaults of the
// compact form from exactly that result.
template <typename Node>
StepCcLane readCcLaneTree (const Node& node)
{
    StepCcLane lane;
    lane.ccNumber = normaliseControllerNumber (getInt (node, PatchIds::ccNumber, 0));
    lane.ccShape = getInt (node, PatchIds::ccShape, 0);
    lane.ccShapeMode = getInt (node, PatchIds::ccShapeMode, 0);
    lane.ccValue = getInt (node, PatchIds::ccValue, 64);
    lane.ccValueInterp = juce::jlimit (0, 3, getInt (node, PatchIds::ccValueInterp, 0));
    lane.ccSlew = getInt (node, PatchIds::ccSlew, 0);
    lane.ccProb = getFloat (node, PatchIds::ccProb, 1.0f);
    return lane;
}

//==============================================================================
void writeAltSnapTree (TreeSink& sink, const StepAltSnapshot& s, int index)
{
    // Worked out once for the node, since its mode goes into the first property list and its count
    // and timing modes follow separately.
    const RatchetModes ratchet (s);

    const TreeSink::Node node (sink, PatchIds::AltSnap);
    sink.setProperties ({
        { PatchIds::index, index },
        { PatchIds::velocity, s.velocity },
        { PatchIds::noteLengthOverride, (double) s.noteLengthOverride },
        { PatchIds::noteDurationOverride, (double) s.noteDurationOverride },
        { PatchIds::stackBankA, s.stackBankA },
        { PatchIds::stackBankB, s.stackBankB },
        { PatchIds::stackBanks, makeIntList (s.stackBanks) },
        { PatchIds::stackBankModes, makeIntList (s.stackBankModes) },
        { PatchIds::probStackBanks, makeFloatList (s.probStackBanks) },
        { PatchIds::stackBankCount, s.stackBankCount },
        { PatchIds::stackNoteGateOverride, s.stackNoteGateOverride },
        { PatchIds::ratchetCount, s.ratchetCount },
        { PatchIds::ratchetTiming, s.ratchetTiming },
        { PatchIds::ratchetDelayMs, juce::jlimit (0, 5000, s.ratchetDelayMs) },
        { PatchIds::ratchetDelaySyncValue, juce::jlimit (0, 16, s.ratchetDelaySyncValue) },
        { PatchIds::stepDirection, s.stepDirection },
        { PatchIds::stepRest, s.stepRest },
        { PatchIds::velocityMode, s.velocityMode },
        { PatchIds::gateMode, s.gateMode },
        { PatchIds::velocityInterp, juce::jlimit (0, 3, s.velocityInterp) },
        { PatchIds::gateInterp, juce::jlimit (0, 3, s.gateInterp) },
        { PatchIds::durationMode, s.durationMode },
        { PatchIds::restMode, s.restMode },
        { PatchIds::stackBankMode, s.stackBankMode },
        { PatchIds::stackBankBMode, s.stackBankBMode },
        { PatchIds::ratchetMode, ratchet.mode },
    });
    // Set apart from the lists on either side because the compact form may leave these two out,
    // whereas the lists always name the same properties.
    ratchet.writeSingleModes (sink);
    sink.setProperties ({
        { PatchIds::stackRelation, s.stackRelation },
        { PatchIds::clockBankOverride, s.clockBankOverride },
        { PatchIds::clockBankB, s.clockBankB },
        { PatchIds::clockBanks, makeIntList (s.clockBanks) },
        { PatchIds::clockBankModes, makeIntList (s.clockBankModes) },
        { PatchIds::probClockBanks, makeFloatList (s.probClockBanks) },
        { PatchIds::clockBankCount, s.clockBankCount },
        { PatchIds::clockBankMode, s.clockBankMode },
        { PatchIds::clockBankBMode, s.clockBankBMode },
        { PatchIds::clockRelation, s.clockRelation },
        { PatchIds::probVelocity, (double) s.probVelocity },
        { PatchIds::probGate, (double) s.probGate },
        { PatchIds::probRest, (double) s.probRest },
        { PatchIds::probStackA, (double) s.probStackA },
        { PatchIds::probStackB, (double) s.probStackB },
        { PatchIds::probClockBank, (double) s.probClockBank },
        { PatchIds::probClockBankB, (double) s.probClockBankB },
        { PatchIds::probRatchet, (double) s.probRatchet },
        { PatchIds::midiCcLaneCount, s.midiCcLaneCount },
        { PatchIds::midiOutChannel, normaliseOutputChannel (s.midiOutChannel) },
    });

    // False, because readAltSnapTree does not copy the named lanes over lanes 0..3 as
    // readEntryTree does. Lanes 0..3 are therefore saved with their own values, even when the
    // snapshot's lane count is 0.
    writeLanes (sink, s, false);
}

juce::ValueTree writeAltSnapTree (const StepAltSnapshot& snapshot, int index)
{
    // Uses the sink writer, so the tree and a state written through another sink cannot differ in
    // their list of properties.
    return buildTree ([&] (TreeSink& sink) { writeAltSnapTree (sink, snapshot, index); });
}

// The index is left to readEntryTree, which needs it before it can choose the snapshot to fill.
template <typename Node>
StepAltSnapshot readAltSnapTree (const Node& node)
{
    StepAltSnapshot s;
    readSharedStepFields (node, s);
    readLanes (node, s);
    return s;
}

//==============================================================================
void writeEntryTree (TreeSink& sink, const IntervalEntry& e)
{
    const RatchetModes ratchet (e);

    // Carries no index: a step's place in its list is the order of the Entry nodes. Leaving out a
    // node, even one of defaults only, would move all later steps forward by one.
    const TreeSink::Node node (sink, PatchIds::Entry);
    sink.setProperties ({
        { PatchIds::semitones, e.semitones },
        { PatchIds::active, e.active },
        { PatchIds::skipRest, e.skipRest },
        { PatchIds::portamento, e.portamento },
        { PatchIds::velocity, e.velocity },
        { PatchIds::noteLengthOverride, (double) e.noteLengthOverride },
        { PatchIds::noteDurationOverride, (double) e.noteDurationOverride },
        { PatchIds::stackBankA, e.stackBankA },
        { PatchIds::stackBankB, e.stackBankB },
        { PatchIds::stackBanks, makeIntList (e.stackBanks) },
        { PatchIds::stackBankModes, makeIntList (e.stackBankModes) },
        { PatchIds::probStackBanks, makeFloatList (e.probStackBanks) },
        { PatchIds::stackBankCount, e.stackBankCount },
        { PatchIds::stackNoteGateOverride, e.stackNoteGateOverride },
        { PatchIds::stackRelation, e.stackRelation },
        { PatchIds::stepDirection, e.stepDirection },
        { PatchIds::stepRest, e.stepRest },
        { PatchIds::alternateIndex, juce::jlimit (1, 4, e.alternateIndex) },
        { PatchIds::alternateIndexMode, juce::jlimit (0, 2, e.alternateIndexMode) },
        { PatchIds::alternatePlaybackMode, juce::jlimit (0, 2, e.alternatePlaybackMode) },
        { PatchIds::alternateActiveMask, normaliseAlternateMask (e.alternateActiveMask) },
        { PatchIds::velocityMode, e.velocityMode },
        { PatchIds::gateMode, e.gateMode },
        { PatchIds::velocityInterp, juce::jlimit (0, 3, e.velocityInterp) },
        { PatchIds::gateInterp, juce::jlimit (0, 3, e.gateInterp) },
        { PatchIds::durationMode, e.durationMode },
        { PatchIds::restMode, e.restMode },
        { PatchIds::stackBankMode, e.stackBankMode },
        { PatchIds::stackBankBMode, e.stackBankBMode },
        { PatchIds::ratchetCount, e.ratchetCount },
        { PatchIds::ratchetTiming, e.ratchetTiming },
        { PatchIds::ratchetDelayMs, juce::jlimit (0, 5000, e.ratchetDelayMs) },
        { PatchIds::ratchetDelaySyncValue, juce::jlimit (0, 16, e.ratchetDelaySyncValue) },
        { PatchIds::ratchetMode, ratchet.mode },
    });
    ratchet.writeSingleModes (sink);
    sink.setProperties ({
        { PatchIds::clockBankOverride, e.clockBankOverride },
        { PatchIds::clockBankB, e.clockBankB },
        { PatchIds::clockBanks, makeIntList (e.clockBanks) },
        { PatchIds::clockBankModes, makeIntList (e.clockBankModes) },
        { PatchIds::probClockBanks, makeFloatList (e.probClockBanks) },
        { PatchIds::clockBankCount, e.clockBankCount },
        { PatchIds::clockRelation, e.clockRelation },
        { PatchIds::clockBankMode, e.clockBankMode },
        { PatchIds::clockBankBMode, e.clockBankBMode },
        { PatchIds::probVelocity, (double) e.probVelocity },
        { PatchIds::probGate, (double) e.probGate },
        { PatchIds::probRest, (double) e.probRest },
        { PatchIds::probStackA, (double) e.probStackA },
        { PatchIds::probStackB, (double) e.probStackB },
        { PatchIds::probClockBank, (double) e.probClockBank },
        { PatchIds::probClockBankB, (double) e.probClockBankB },
        { PatchIds::probRatchet, (double) e.probRatchet },
        { PatchIds::midiCcLaneCount, e.midiCcLaneCount },
        { PatchIds::midiOutChannel, normaliseOutputChannel (e.midiOutChannel) },
    });

    // Written only when true, as its absence reads as false. It comes before the lanes and
    // snapshots because the binary ValueTree format stores a node's properties ahead of its
    // children.
    if (e.altSnapsInited)
        sink.setProperty (PatchIds::altSnapsInited, true);

    // The same test as in readEntryTree, which copies the named lanes over lanes 0..3 when the
    // lane count is below 1. The two conditions must stay alike, or the compact form would drop
    // lanes that the reader does not make again.
    writeLanes (sink, e, e.midiCcLaneCount < 1);

    // Snapshots that have not been set up are not saved; after loading they hold the defaults of
    // the record.
    if (e.altSnapsInited)
    {
        const TreeSink::Node snapshots (sink, PatchIds::AltSnapshots);

        for (size_t i = 0; i < e.altSnapshots.size(); ++i)
            writeAltSnapTree (sink, e.altSnapshots[i], (int) i);
    }
}

juce::ValueTree writeEntryTree (const IntervalEntry& entry)
{
    return buildTree ([&] (TreeSink& sink) { writeEntryTree (sink, entry); });
}

template <typename Node>
IntervalEntry readEntryTree (const Node& node)
{
    IntervalEntry e;
    e.semitones = getInt (node, PatchIds::semitones, 0);
    e.active = getBool (node, PatchIds::active, true);
    e.skipRest = getInt (node, PatchIds::skipRest, 0);
    e.portamento = getInt (node, PatchIds::portamento, 0);
    e.alternateIndex = juce::jlimit (1, 4, getInt (node, PatchIds::alternateIndex, 1));
    e.alternateIndexMode = juce::jlimit (0, 2, getInt (node, PatchIds::alternateIndexMode, 0));
    e.alternatePlaybackMode = juce::jlimit (0, 2, getInt (node, PatchIds::alternatePlaybackMode, 0));
    e.alternateActiveMask = normaliseAlternateMask (getInt (node, PatchIds::alternateActiveMask, 1));
    readSharedStepFields (node, e);
    // Lanes first, then the copies below: the named lanes must already be read, and
    // midiCcLaneCount comes from the shared fields before them.
    readLanes (node, e);

    // Overwrites any CcLane nodes with index 0..3 that the tree did contain. With a lane count of
    // 1 or more, lanes 0..3 keep what was read for them.
    if (e.midiCcLaneCount < 1)
        for (size_t i = 0; i < 4; ++i)
            e.ccLanes[i] = e.ccLanes[12 + i];

    const auto snapshots = node.getChildWithName (PatchIds::AltSnapshots);

    if (snapshots.isValid())
    {
        // The flag is looked at only when there is an AltSnapshots node, so a tree with the flag
        // but no snapshots does not count as set up. With the node but no flag, the snapshots are
        // read and the flag is false.
        e.altSnapsInited = getBool (node, PatchIds::altSnapsInited, false);

        for (const auto& child : snapshots)
        {
            if (! child.hasType (PatchIds::AltSnap))
                continue;

            const int index = getInt (child, PatchIds::index, -1);

            // Snapshots are placed by index and not by order, so their nodes may come in any order
            // or be incomplete; one without an index in 0..3 is skipped.
            if (juce::isPositiveAndBelow (index, 4))
                e.altSnapshots[(size_t) index] = readAltSnapTree (child);
        }
    }

    return e;
}

// Keeps the steps in the order of their nodes. A missing list has no children and gives an empty
// vector.
template <typename Node>
std::vector<IntervalEntry> readEntryList (const Node& bankNode, const juce::Identifier& listType)
{
    std::vector<IntervalEntry> entries;
    const auto list = bankNode.getChildWithName (listType);
    // An upper bound, since children of other types are counted here but skipped below.
    entries.reserve ((size_t) list.getNumChildren());

    for (const auto& child : list)
        if (child.hasType (PatchIds::Entry))
            entries.push_back (readEntryTree (child));

    return entries;
}

//==============================================================================
void writeBankTree (TreeSink& sink, const StepFxBank& bank, int index, const int* inputChannel)
{
    const TreeSink::Node node (sink, PatchIds::Bank);
    sink.setProperties ({
        { PatchIds::index, index },
        { PatchIds::patternBankInitialised, bank.patternBankInitialised },
        { PatchIds::patternBankActive, bank.patternBankActive },
        { PatchIds::mode, bank.mode },
        { PatchIds::userDefinedStepCount, bank.userDefinedStepCount },
        { PatchIds::userDefinedUsesDirection, bank.userDefinedUsesDirection },
        { PatchIds::patternFoldStepCount, bank.patternFoldStepCount },
        { PatchIds::patternCutStepCount, bank.patternCutStepCount },
        { PatchIds::patternCutSourceStepCount, bank.patternCutSourceStepCount },
        { PatchIds::stackBankSlotCount, bank.stackBankSlotCount },
        { PatchIds::clockBankSlotCount, bank.clockBankSlotCount },
        { PatchIds::midiCcLaneCount, juce::jlimit (0, 12, bank.midiCcLaneCount) },
        { PatchIds::midiInChannel, inputChannel != nullptr ? *inputChannel : bank.midiInChannel },
    });
    // Writes the input override pair, which has to agree with each other; the output pair below is
    // written as it stands, apart from the limit on the channel.
    writeBankInput (sink, bank);
    sink.setProperty (PatchIds::separateMidiOutput, bank.separateMidiOutput);
    sink.setProperty (PatchIds::midiOutChannel, normaliseOutputChannel (bank.midiOutChannel));

    for (size_t i = 0; i < bank.bankCcLanes.size(); ++i)
    {
        const TreeSink::Node lane (sink, PatchIds::MidiCcLane);
        sink.setProperties ({ { PatchIds::index, (int) i },
                              { PatchIds::ccNumber, normaliseControllerNumber (bank.bankCcLanes[i].ccNumber) },
                              { PatchIds::ccSlew, bank.bankCcLanes[i].ccSlew } });
    }

    // Uses the same table and order as the reader, and opens a list node even for a list without
    // steps.
    for (size_t slot = 0; slot < std::size (entryListSlots); ++slot)
    {
        const TreeSink::Node list (sink, entryListType (slot));

        for (const auto& entry : bank.*(entryListSlots[slot].list))
            writeEntryTree (sink, entry);
    }
}

juce::ValueTree writeBankTree (const StepFxBank& bank, int index)
{
    return buildTree ([&] (TreeSink& sink) { writeBankTree (sink, bank, index, nullptr); });
}

// Reads the stored values first, then the step lists, and last the fields that follow from both.
// An empty node is valid and gives a bank of defaults.
template <typename Node>
StepFxBank readBankTree (const Node& node)
{
    StepFxBank bank;
    bank.patternBankActive = getBool (node, PatchIds::patternBankActive, true);
    bank.mode = getInt (node, PatchIds::mode, 1);
    bank.userDefinedStepCount = getInt (node, PatchIds::userDefinedStepCount, 8);
    bank.userDefinedUsesDirection = getBool (node, PatchIds::userDefinedUsesDirection, false);
    bank.patternFoldStepCount = getInt (node, PatchIds::patternFoldStepCount, 0);
    bank.patternCutStepCount = getInt (node, PatchIds::patternCutStepCount, 0);
    bank.patternCutSourceStepCount = getInt (node, PatchIds::patternCutSourceStepCount, 0);
    bank.stackBankSlotCount = getInt (node, PatchIds::stackBankSlotCount, 1);
    bank.clockBankSlotCount = getInt (node, PatchIds::clockBankSlotCount, 1);
    bank.midiCcLaneCount = juce::jlimit (0, 12, getInt (node, PatchIds::midiCcLaneCount, 0));
    bank.midiInChannel = normaliseInputChannel (getInt (node, PatchIds::midiInChannel, 0));
    bank.separateMidiInput = getBool (node, PatchIds::separateMidiInput, false);
    bank.midiInOverrideChannel = normaliseInputChannel (getInt (node, PatchIds::midiInOverrideChannel, 0));
    bank.separateMidiOutput = getBool (node, PatchIds::separateMidiOutput, false);
    bank.midiOutChannel = normaliseOutputChannel (getInt (node, PatchIds::midiOutChannel, 1));
    // The tree holds neither of these two, so they are set to fixed starting values rather than
    // taken from a property.
    bank.internalMidiSourceBlock = -1;
    bank.internalMidiClockMultiplier = 1;

    for (const auto& child : node)
    {
        if (! child.hasType (PatchIds::MidiCcLane))
            continue;

        const int index = getInt (child, PatchIds::index, -1);

        if (! juce::isPositiveAndBelow (index, (int) bank.bankCcLanes.size()))
            continue;

        // Changes the existing lane in place. A missing controller number reads as 1 here, unlike
        // the 0 of a step's lane in readCcLaneTree.
        auto& lane = bank.bankCcLanes[(size_t) index];
        lane.ccNumber = normaliseControllerNumber (getInt (child, PatchIds::ccNumber, 1));
        lane.ccSlew = getInt (child, PatchIds::ccSlew, 0);
    }

    for (size_t slot = 0; slot < std::size (entryListSlots); ++slot)
        bank.*(entryListSlots[slot].list) = readEntryList (node, entryListType (slot));

    // Has to come after the step lists and counts, because derivedBankInitialised looks at them. A
    // stored value wins even if it disagrees with the content: a bank saved as not initialised
    // stays so although it has steps.
    bank.patternBankInitialised = node.hasProperty (PatchIds::patternBankInitialised)
        ? getBool (node, PatchIds::patternBankInitialised, false)
        : derivedBankInitialised (bank);
    // The two switches are not saved but follow from the counts: 1 slot means off, 2 or more means
    // on.
    bank.stackBankSlotsOn = bank.stackBankSlotCount > 1;
    bank.clockBankSlotsOn = bank.clockBankSlotCount > 1;
    return bank;
}

//==============================================================================
void writeStepFxTree (TreeSink& sink, const StepFxPattern& pattern)
{
    // liveBank and cueBank are written as they are, while primeBank is held to -1..3, where -1 is
    // also what a missing value reads as.
    const TreeSink::Node node (sink, PatchIds::StepFx);
    sink.setProperties ({
        { PatchIds::liveBank, pattern.liveBank },
        { PatchIds::cueBank, pattern.cueBank },
        { PatchIds::midiInChannel, normaliseInputChannel (pattern.midiInChannel) },
        { PatchIds::midiOutChannel, normaliseOutputChannel (pattern.midiOutChannel) },
        { PatchIds::midiInputHandling, juce::jlimit (0, 1, pattern.midiInputHandling) },
        { PatchIds::primeBank, juce::jlimit (-1, 3, pattern.primeBank) },
    });

    {
        // The braces end the matrix node before the banks are written; without them the banks
        // would become children of PatternMatrix, where readStepFxTree does not look for them.
        const TreeSink::Node matrix (sink, PatchIds::PatternMatrix);

        for (size_t i = 0; i < pattern.patternMatrix.size(); ++i)
            writeMatrixRowTree (sink, pattern.patternMatrix[i], (int) i);
    }

    // Every bank reads back with the pattern's input channel, so that is what they hold.
    const int bankInput = normaliseInputChannel (pattern.midiInChannel);

    // The banks in memory may hold another input channel than the pattern; the tree gets the
    // pattern's.
    for (size_t i = 0; i < pattern.banks.size(); ++i)
        writeBankTree (sink, pattern.banks[i], (int) i, &bankInput);
}

juce::ValueTree writeStepFxTree (const StepFxPattern& pattern)
{
    return buildTree ([&] (TreeSink& sink) { writeStepFxTree (sink, pattern); });
}

// Reads the banks first and settles the pattern's channels afterwards, since a tree without
// channels on the pattern itself takes them from its banks. Banks and rows without a node keep
// their constructed defaults.
template <typename Node>
StepFxPattern readStepFxTree (const Node& node)
{
    StepFxPattern pattern;
    pattern.liveBank = getInt (node, PatchIds::liveBank, 0);
    pattern.cueBank = getInt (node, PatchIds::cueBank, 0);
    // Remembered separately because the values read below have a fallback: a channel of 1 could be
    // stored or just be the default, and the two cases are treated differently further down.
    const bool hasInput = node.hasProperty (PatchIds::midiInChannel);
    const bool hasOutput = node.hasProperty (PatchIds::midiOutChannel);
    const int storedInput = normaliseInputChannel (getInt (node, PatchIds::midiInChannel, 0));
    const int storedOutput = normaliseOutputChannel (getInt (node, PatchIds::midiOutChannel, 1));
    pattern.midiInputHandling = juce::jlimit (0, 1, getInt (node, PatchIds::midiInputHandling, 0));
    pattern.internalMidiSourceBlock = -1;
    pattern.primeBank = juce::jlimit (-1, 3, getInt (node, PatchIds::primeBank, -1));

    for (const auto& child : node)
    {
        if (child.hasType (PatchIds::Bank))
        {
            const int index = getInt (child, PatchIds::index, -1);

            // Placed by index, so the order of the nodes does not matter; a second node with the
            // same index replaces the whole bank.
            if (juce::isPositiveAndBelow (index, (int) pattern.banks.size()))
                pattern.banks[(size_t) index] = readBankTree (child);
        }
        else if (child.hasType (PatchIds::PatternMatrix))
        {
            for (const auto& rowNode : child)
            {
                if (! rowNode.hasType (PatchIds::MatrixRow))
                    continue;

                const int index = getInt (rowNode, PatchIds::index, -1);

                if (juce::isPositiveAndBelow (index, (int) pattern.patternMatrix.size()))
                    pattern.patternMatrix[(size_t) index] = readMatrixRowTree (rowNode);
            }
        }
    }

    // Taken only after the loop has filled the banks. The stored liveBank is not limited when
    // read, so the limit here keeps a number such as 9 from reaching past the banks;
    // pattern.liveBank itself stays as read.
    const auto& liveBank = pattern.banks[(size_t) juce::jlimit (0, 3, pattern.liveBank)];

    if (hasOutput)
    {
        pattern.midiOutChannel = storedOutput;
    }
    else
    {
        // Without an output channel of its own, the pattern takes that of the live bank, and no
        // bank keeps a separate output. The banks' own channel numbers are left as they were read.
        pattern.midiOutChannel = normaliseOutputChannel (liveBank.midiOutChannel);

        for (auto& bank : pattern.banks)
            bank.separateMidiOutput = false;
    }

    if (hasInput)
    {
        pattern.midiInChannel = storedInput;
    }
    else
    {
        // One bank fed by the global matrix is enough to make it the input of the whole pattern:
        // with the live bank on channel 5 and another bank on the matrix, the pattern gets the
        // matrix. Only without such a bank does the live bank's channel count.
        bool anyFromMatrix = false;

        for (const auto& bank : pattern.banks)
            anyFromMatrix = anyFromMatrix || bank.midiInChannel == MidiChannelCode::globalMatrix;

        pattern.midiInChannel = anyFromMatrix ? MidiChannelCode::globalMatrix : normaliseInputChannel (liveBank.midiInChannel);
    }

    // Last, because the choice above still needs the channels the banks were read with. From here
    // on all banks share the pattern's input, which is what writeStepFxTree assumes.
    for (auto& bank : pattern.banks)
        bank.midiInChannel = pattern.midiInChannel;

    return pattern;
}

//==============================================================================
void addStepPropertyDefaults (PropertyDefaults& table)
{
    // Each list is what the writer writes for the record its reader makes of an empty
    // node. The ratchet count and timing modes default to the ratchet mode, and an
    // "index" places the node: those are always written.
    NodePropertySink sink;

    writeEntryTree (sink, readEntryTree (juce::ValueTree (PatchIds::Entry)));
    // The two modes are kept out of the defaults because their fallback is not fixed. An empty
    // step gives count mode 0, but with ratchetMode 2 a count mode of 0 that was left out would
    // read back as 2.
    table.add (PatchIds::Entry, sink.takeWithKeys ({ &PatchIds::ratchetCountMode, &PatchIds::ratchetTimingMode }), false);

    writeAltSnapTree (sink, readAltSnapTree (juce::ValueTree (PatchIds::AltSnap)), 0);
    // The index must be written even for snapshot 0: left out, it would read as -1 and
    // readEntryTree would skip the snapshot.
    table.add (PatchIds::AltSnap, sink.takeWithKeys ({ &PatchIds::index, &PatchIds::ratchetCountMode, &PatchIds::ratchetTimingMode }), false);

    // A lane left out reads as the record's own default lane, which is what an empty
    // lane node reads as.
    writeLaneNode (sink, readCcLaneTree (juce::ValueTree (PatchIds::CcLane)), PatchIds::CcLane, nullptr);
    // No keys are named, since the lane was written without an index.
    const auto lane = sink.takeWithKeys ({});
    // Matches the seven properties in writeLaneNode, so a property added there has to be counted
    // here as well.
    jassert (lane.size() == 7);

    // One list serves all five types, as each of them is read by readCcLaneTree with the same
    // defaults.
    for (const auto* type : { &PatchIds::CcLane, &PatchIds::CcA, &PatchIds::CcB, &PatchIds::CcC, &PatchIds::CcD })
        table.add (*type, lane, true);

    // A bank's lane as it reads from a node of nothing but its index, which is the bank's
    // own default lane: one of nothing more is left out.
    juce::ValueTree bank (PatchIds::Bank), bankLane (PatchIds::MidiCcLane);
    // Needed because readBankTree skips a lane whose index is missing; with index 0 the lane is
    // read and gets its defaults for everything else.
    bankLane.setProperty (PatchIds::index, 0, nullptr);
    bank.appendChild (bankLane, nullptr);
    sink.take (PatchIds::MidiCcLane);
    writeBankTree (sink, readBankTree (bank), 0);
    table.add (PatchIds::MidiCcLane, sink.takeWithKeys ({ &PatchIds::index }), true);

    // A bank read without "patternBankInitialised" derives it from what it holds.
    writeBankTree (sink, readBankTree (juce::ValueTree (PatchIds::Bank)), 0);
    // Leaving out patternBankInitialised would not give a fixed value: a bank with one step that
    // was saved as false would be derived as true on loading.
    table.add (PatchIds::Bank, sink.takeWithKeys ({ &PatchIds::index, &PatchIds::patternBankInitialised }), false);
}

//==============================================================================
void clampBankStepCountsToCycle (const IntervalInputState& input, StepFxPattern& pattern)
{
    // The same cycle serves every bank, as it comes from the block's input and not from the bank.
    const int cycle = bankCycleLength (input);

    for (auto& bank : pattern.banks)
    {
        // The cut is fitted before the source is replaced, since it needs the old one. From a cut
        // of 2 in 8, a cycle of 16 gives a cut of 10 with source 16, and going back to 8 gives 8 -
        // 6 = 2 again. Shrinking to 4 sets the cut to 0, and it then stays 0 when the cycle grows.
        bank.patternCutStepCount = fitCutSteps (cycle, bank.patternCutStepCount, bank.patternCutSourceStepCount);
        bank.patternCutSourceStepCount = cycle;
    }
}

//==============================================================================
// The readers for both kinds of node: a juce::ValueTree, and a block read straight from a
// host state's bytes.
#define STEP_FX_READERS(Node) \
    template StepCcLane readCcLaneTree (const Node&); \
    template StepAltSnapshot readAltSnapTree (const Node&); \
    template IntervalEntry readEntryTree (const Node&); \
    template std::vector<IntervalEntry> readEntryList (const Node&, const juce::Identifier&); \
    template StepFxBank readBankTree (const Node&); \
    template StepFxPattern readStepFxTree (const Node&);

// The reader templates are defined in a source file, so other source files can link only to the
// versions created here. A third kind of node needs its own line, and a new reader used elsewhere
// needs one in the macro.
STEP_FX_READERS (juce::ValueTree)
STEP_FX_READERS (StoredNode)

#undef STEP_FX_READERS
