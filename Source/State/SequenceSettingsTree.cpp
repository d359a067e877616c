/*
 * Turns a pattern's sequence settings, with their direction, clock and stack banks, into tree
 * nodes and back, and does the same for the four layers kept per step bank. Each writer sends its
 * node to a TreeSink, and the overloads returning a juce::ValueTree run that same writer through
 * buildTree, so there is one description of the format. The readers start from a default record
 * and replace what the node holds, which lets incomplete nodes load. Layers build on the main
 * settings: these must be read first, since a layer that is left out takes their values.
 */
#include "State/SequenceSettingsTree.h"

#include "State/PatchTree.h"
#include "State/StateIds.h"
#include "State/StoredNode.h"
#include "State/TreeValues.h"

#include <optional>

using namespace TreeValues;

namespace
{
    /** The layer-owned fields of `layer` copied over `target`. */
    void takeLayerOwnedFields (const SequenceSettings& layer, SequenceSettings& target)
    {
        // Only the banks, the bank choices and the per-key bank assignments are taken. Everything
        // else in the target, such as the fundamental, the shifts, the play mode and the range,
        // stays as it was. A new field that belongs to a layer has to be added here as well, or
        // layers stored without complete ownership will show the main settings' value for it.
        target.dirBanks = layer.dirBanks;
        target.selectedDirBank = layer.selectedDirBank;
        target.globalDirBankIdx = layer.globalDirBankIdx;
        target.clkBanks = layer.clkBanks;
        target.selectedClkBank = layer.selectedClkBank;
        target.globalClkBankIdx = layer.globalClkBankIdx;
        target.stkBanks = layer.stkBanks;
        target.selectedStkBank = layer.selectedStkBank;
        target.globalStkBankIdx = layer.globalStkBankIdx;
        target.rootDirectionBank = layer.rootDirectionBank;
        target.rootClockBank = layer.rootClockBank;
        target.fixedKnobDirBanks = layer.fixedKnobDirBanks;
        target.fixedKnobClkBanks = layer.fixedKnobClkBanks;
        target.midiXposeDirBanks = layer.midiXposeDirBanks;
        target.midiXposeClkBanks = layer.midiXposeClkBanks;
    }
}

//==============================================================================
void writeDirBankTree (TreeSink& sink, const DirectionBankSettings& bank, int index)
{
    // The index is stored with the bank because writeSeqSettingsTree's reader places banks by this
    // number and not by their position among the children.
    const TreeSink::Node node (sink, PatchIds::DirBank);
    sink.setProperties ({
        { PatchIds::index, index },
        { PatchIds::directionState, bank.directionState },
        { PatchIds::stepKnobCount, bank.stepKnobCount },
        { PatchIds::loopState, bank.loopState },
        { PatchIds::rangeOctaves, bank.rangeOctaves },
        { PatchIds::rangeSemitones, bank.rangeSemitones },
        { PatchIds::stepValues, makeIntList (bank.stepValues) },
    });
}

juce::ValueTree writeDirBankTree (const DirectionBankSettings& bank, int index)
{
    // The tree is built by the sink version above, so a property added there appears in both
    // forms.
    return buildTree ([&] (TreeSink& sink) { writeDirBankTree (sink, bank, index); });
}

template <typename Node>
DirectionBankSettings readDirBankTree (const Node& node)
{
    // The record's own initial values serve as fallbacks, so changing a default in
    // DirectionBankSettings also changes how nodes lacking that property are read.
    // hostStatePropertyDefaults describes these same fallbacks for the compact form and has to
    // agree with them.
    DirectionBankSettings bank;
    bank.directionState = getInt (node, PatchIds::directionState, bank.directionState);
    bank.stepKnobCount = getInt (node, PatchIds::stepKnobCount, bank.stepKnobCount);
    bank.loopState = getInt (node, PatchIds::loopState, bank.loopState);
    bank.rangeOctaves = getInt (node, PatchIds::rangeOctaves, bank.rangeOctaves);
    bank.rangeSemitones = getInt (node, PatchIds::rangeSemitones, bank.rangeSemitones);
    parseIntList (getString (node, PatchIds::stepValues), bank.stepValues, 1);
    return bank;
}

//==============================================================================
void writeClkBankTree (TreeSink& sink, const ClockBankSettings& bank, int index)
{
    // One character per circle in array order, "1" for on and "0" for off: on, off, on begins
    // "101".
    juce::String circles;
    circles.preallocateBytes (32);

    for (auto on : bank.clockCircles)
        circles << (on ? "1" : "0");

    const TreeSink::Node node (sink, PatchIds::ClkBank);
    // Resolution, rhythm mode and swing are limited as they are written, without touching the
    // record: a swing of 95 is stored as 90 while the bank keeps 95. The other values go out as
    // they are.
    sink.setProperties ({
        { PatchIds::index, index },
        { PatchIds::clockModeState, bank.clockModeState },
        { PatchIds::clockResolutionValue, juce::jlimit (1, 10, bank.clockResolutionValue) },
        { PatchIds::clockRhythmMode, juce::jlimit (0, 2, bank.clockRhythmMode) },
        { PatchIds::clockSwingPercent, juce::jlimit (10, 90, bank.clockSwingPercent) },
        { PatchIds::clockFitValue, bank.clockFitValue },
        { PatchIds::clockLinesPerBeat, bank.clockLinesPerBeat },
        { PatchIds::clockLpbBeatUnit, bank.clockLpbBeatUnit },
        { PatchIds::clockReadValue, bank.clockReadValue },
        { PatchIds::clockTotalSteps, bank.clockTotalSteps },
        { PatchIds::durationLocked, bank.durationLocked },
        { PatchIds::clockCircles, circles },
    });
}

juce::ValueTree writeClkBankTree (const ClockBankSettings& bank, int index)
{
    return buildTree ([&] (TreeSink& sink) { writeClkBankTree (sink, bank, index); });
}

template <typename Node>
ClockBankSettings readClkBankTree (const Node& node)
{
    // The three values limited by the writer are limited again here, because a stored tree can
    // hold any number. Their limits must be the same in both places, or a saved value would come
    // back changed.
    ClockBankSettings bank;
    bank.clockModeState = getInt (node, PatchIds::clockModeState, bank.clockModeState);
    bank.clockResolutionValue = juce::jlimit (1, 10, getInt (node, PatchIds::clockResolutionValue, bank.clockResolutionValue));
    bank.clockRhythmMode = juce::jlimit (0, 2, getInt (node, PatchIds::clockRhythmMode, bank.clockRhythmMode));
    bank.clockSwingPercent = juce::jlimit (10, 90, getInt (node, PatchIds::clockSwingPercent, bank.clockSwingPercent));
    bank.clockFitValue = getInt (node, PatchIds::clockFitValue, bank.clockFitValue);
    bank.clockLinesPerBeat = getInt (node, PatchIds::clockLinesPerBeat, bank.clockLinesPerBeat);
    bank.clockLpbBeatUnit = getInt (node, PatchIds::clockLpbBeatUnit, bank.clockLpbBeatUnit);
    bank.clockReadValue = getInt (node, PatchIds::clockReadValue, bank.clockReadValue);
    bank.clockTotalSteps = getInt (node, PatchIds::clockTotalSteps, bank.clockTotalSteps);
    bank.durationLocked = getBool (node, PatchIds::durationLocked, bank.durationLocked);

    const auto circles = getString (node, PatchIds::clockCircles);
    auto p = circles.getCharPointer();

    // The loop runs over the circles and not over the text, so text that is too long is ignored
    // past the last circle.
    for (size_t i = 0; i < bank.clockCircles.size(); ++i)
    {
        // Text that ends early leaves the remaining circles on: "10" gives the first on, the
        // second off and all later ones on, and empty text turns every circle on. The test also
        // keeps the pointer from being read past the end of the string.
        if (p.isEmpty())
        {
            bank.clockCircles[i] = true;
            continue;
        }

        // Any character other than "1" counts as off.
        bank.clockCircles[i] = (p.getAndAdvance() == '1');
    }

    return bank;
}

//==============================================================================
void writeStkBankTree (TreeSink& sink, const StackBankSettings& bank, int index)
{
    const TreeSink::Node node (sink, PatchIds::StkBank);
    sink.setProperties ({
        { PatchIds::index, index },
        { PatchIds::knobCount, bank.knobCount },
        { PatchIds::arpMs, bank.arpMs },
        { PatchIds::ratchetModeStack, bank.ratchetModeStack },
        { PatchIds::method, bank.method },
        { PatchIds::gateCount, bank.gateCount },
        { PatchIds::reachIgnoresMethod, bank.reachIgnoresMethod },
    });

    // Entries carry no index: their order among the children is their order in the bank, so both
    // the writer and the reader must keep it.
    for (const auto& entry : bank.entries)
    {
        const TreeSink::Node child (sink, PatchIds::StkEntry);
        sink.setProperties ({ { PatchIds::offset, entry.offset }, { PatchIds::isSemitone, entry.isSemitone } });
    }
}

juce::ValueTree writeStkBankTree (const StackBankSettings& bank, int index)
{
    return buildTree ([&] (TreeSink& sink) { writeStkBankTree (sink, bank, index); });
}

template <typename Node>
StackBankSettings readStkBankTree (const Node& node)
{
    // The fallbacks are written out here instead of being taken from the record, so a changed
    // default in StackBankSettings does not alter what a missing property reads as.
    StackBankSettings bank;
    bank.knobCount = getInt (node, PatchIds::knobCount, 0);
    bank.arpMs = getInt (node, PatchIds::arpMs, 0);
    bank.ratchetModeStack = getInt (node, PatchIds::ratchetModeStack, 0);
    bank.method = getInt (node, PatchIds::method, 0);
    bank.gateCount = getInt (node, PatchIds::gateCount, -1);
    bank.reachIgnoresMethod = getBool (node, PatchIds::reachIgnoresMethod, false);

    for (const auto& child : node)
    {
        // Children of other types are passed over, so they neither fail the read nor shift the
        // entries.
        if (! child.hasType (PatchIds::StkEntry))
            continue;

        StackEntry entry;
        // An entry without properties still counts as one, with offset 1 and not in semitones.
        entry.offset = getInt (child, PatchIds::offset, 1);
        entry.isSemitone = getBool (child, PatchIds::isSemitone, false);
        bank.entries.push_back (entry);
    }

    return bank;
}

//==============================================================================
void writeSeqSettingsTree (TreeSink& sink, const SequenceSettings& s, const int* layerBankIndex)
{
    const TreeSink::Node node (sink, PatchIds::SeqSettings);
    // The sync mode is the one value limited here; the rest are stored as held. stackGlobalPinned
    // has no field of its own: it is worked out from the stack index, true from 0 upwards and
    // false for -1, and the reader uses it to tell a real bank 0 from no pinned bank.
    sink.setProperties ({
        { PatchIds::fundamentalPC, s.fundamentalPC },
        { PatchIds::midiTransposeActive, s.midiTransposeActive },
        { PatchIds::midiTransposeRoot, s.midiTransposeRoot },
        { PatchIds::midiVelocityEnabled, s.midiVelocityEnabled },
        { PatchIds::clockSyncMode, juce::jlimit (0, 2, s.clockSyncMode) },
        { PatchIds::optimizeOffset, s.optimizeOffset },
        { PatchIds::savedStartingOctave, s.savedStartingOctave },
        { PatchIds::savedStartOffsets, makeIntList (s.savedStartOffsets) },
        { PatchIds::rootStartOffset, s.rootStartOffset },
        { PatchIds::midiTransposeStartOffsets, makeIntList (s.midiTransposeStartOffsets) },
        { PatchIds::midiOctaveShift, s.midiOctaveShift },
        { PatchIds::midiSemitoneShift, s.midiSemitoneShift },
        { PatchIds::midiShiftSemitoneMode, s.midiShiftSemitoneMode },
        { PatchIds::voidOctaveShift, s.voidOctaveShift },
        { PatchIds::voidSemitoneShift, s.voidSemitoneShift },
        { PatchIds::voidShiftSemitoneMode, s.voidShiftSemitoneMode },
        { PatchIds::voidVelocityEnabled, s.voidVelocityEnabled },
        { PatchIds::sustainState, s.sustainState },
        { PatchIds::rangeOctaves, s.rangeOctaves },
        { PatchIds::rangeSemitones, s.rangeSemitones },
        { PatchIds::rangeSemitoneMode, s.rangeSemitoneMode },
        { PatchIds::selectedDirBank, s.selectedDirBank },
        { PatchIds::globalDirBankIdx, s.globalDirBankIdx },
        { PatchIds::selectedClkBank, s.selectedClkBank },
        { PatchIds::globalClkBankIdx, s.globalClkBankIdx },
        { PatchIds::selectedStkBank, s.selectedStkBank },
        { PatchIds::globalStkBankIdx, s.globalStkBankIdx },
        { PatchIds::stackGlobalPinned, s.globalStkBankIdx >= 0 },
        { PatchIds::rootDirectionBank, s.rootDirectionBank },
        { PatchIds::rootClockBank, s.rootClockBank },
        { PatchIds::fixedKnobDirBanks, makeIntList (s.fixedKnobDirBanks) },
        { PatchIds::fixedKnobClkBanks, makeIntList (s.fixedKnobClkBanks) },
        { PatchIds::midiXposeDirBanks, makeIntList (s.midiXposeDirBanks) },
        { PatchIds::midiXposeClkBanks, makeIntList (s.midiXposeClkBanks) },
    });

    // Only layers carry this number; the main settings are written with a null pointer and have
    // none. It comes before the banks so that it is set on the SeqSettings node itself.
    if (layerBankIndex != nullptr)
        sink.setProperty (PatchIds::layerBankIndex, *layerBankIndex);

    // Each bank is written with its array position as index. The three kinds count separately, so
    // a DirBank, a ClkBank and a StkBank may all have index 0.
    for (size_t i = 0; i < s.dirBanks.size(); ++i)
        writeDirBankTree (sink, s.dirBanks[i], (int) i);

    for (size_t i = 0; i < s.clkBanks.size(); ++i)
        writeClkBankTree (sink, s.clkBanks[i], (int) i);

    for (size_t i = 0; i < s.stkBanks.size(); ++i)
        writeStkBankTree (sink, s.stkBanks[i], (int) i);
}

juce::ValueTree writeSeqSettingsTree (const SequenceSettings& settings)
{
    // The null pointer marks these as main settings, which belong to no layer.
    return buildTree ([&] (TreeSink& sink) { writeSeqSettingsTree (sink, settings, nullptr); });
}

template <typename Node>
SequenceSettings readSeqSettingsTree (const Node& node)
{
    // Most numbers are taken as stored, even outside their ranges; fitSequenceSettings is the step
    // that brings many of them into range and can report it.
    SequenceSettings s;
    s.fundamentalPC = getInt (node, PatchIds::fundamentalPC, s.fundamentalPC);
    s.midiTransposeActive = getBool (node, PatchIds::midiTransposeActive, s.midiTransposeActive);
    s.midiTransposeRoot = getInt (node, PatchIds::midiTransposeRoot, s.midiTransposeRoot);
    s.midiVelocityEnabled = getBool (node, PatchIds::midiVelocityEnabled, s.midiVelocityEnabled);
    s.clockSyncMode = juce::jlimit (0, 2, getInt (node, PatchIds::clockSyncMode, s.clockSyncMode));
    s.optimizeOffset = getBool (node, PatchIds::optimizeOffset, s.optimizeOffset);
    s.savedStartingOctave = getInt (node, PatchIds::savedStartingOctave, s.savedStartingOctave);
    parseIntList (getString (node, PatchIds::savedStartOffsets), s.savedStartOffsets, 1);
    s.rootStartOffset = getInt (node, PatchIds::rootStartOffset, s.rootStartOffset);
    parseIntList (getString (node, PatchIds::midiTransposeStartOffsets), s.midiTransposeStartOffsets, 1);
    s.midiOctaveShift = getInt (node, PatchIds::midiOctaveShift, s.midiOctaveShift);
    s.midiSemitoneShift = getInt (node, PatchIds::midiSemitoneShift, s.midiSemitoneShift);
    s.midiShiftSemitoneMode = getBool (node, PatchIds::midiShiftSemitoneMode, s.midiShiftSemitoneMode);
    // The void values fall back to the MIDI ones just read, not to their own defaults, so the MIDI
    // values have to be read first. A node with midiOctaveShift 1 and no voidOctaveShift gives 1
    // for both.
    s.voidOctaveShift = getInt (node, PatchIds::voidOctaveShift, s.midiOctaveShift);
    s.voidSemitoneShift = getInt (node, PatchIds::voidSemitoneShift, s.midiSemitoneShift);
    s.voidShiftSemitoneMode = getBool (node, PatchIds::voidShiftSemitoneMode, s.midiShiftSemitoneMode);
    s.voidVelocityEnabled = getBool (node, PatchIds::voidVelocityEnabled, s.midiVelocityEnabled);
    s.sustainState = getInt (node, PatchIds::sustainState, s.sustainState);
    s.rangeOctaves = getInt (node, PatchIds::rangeOctaves, s.rangeOctaves);
    s.rangeSemitones = getInt (node, PatchIds::rangeSemitones, s.rangeSemitones);
    s.rangeSemitoneMode = getBool (node, PatchIds::rangeSemitoneMode, s.rangeSemitoneMode);
    s.selectedDirBank = getInt (node, PatchIds::selectedDirBank, s.selectedDirBank);
    s.globalDirBankIdx = getInt (node, PatchIds::globalDirBankIdx, s.globalDirBankIdx);
    s.selectedClkBank = getInt (node, PatchIds::selectedClkBank, s.selectedClkBank);
    s.globalClkBankIdx = getInt (node, PatchIds::globalClkBankIdx, s.globalClkBankIdx);
    s.selectedStkBank = getInt (node, PatchIds::selectedStkBank, s.selectedStkBank);
    s.globalStkBankIdx = getInt (node, PatchIds::globalStkBankIdx, s.globalStkBankIdx);

    // Where the flag is present it decides: false clears the index to -1 whatever number was
    // stored, and true leaves the index as read. Both stack indices must have been read before
    // this point.
    if (node.hasProperty (PatchIds::stackGlobalPinned))
    {
        if (! getBool (node, PatchIds::stackGlobalPinned, false))
            s.globalStkBankIdx = -1;
    }
    else if (s.globalStkBankIdx == 0 && s.selectedStkBank != 0)
    {
        // Without the flag, an index of 0 beside another selected bank is taken as not pinned:
        // index 0 with bank 3 selected becomes -1, while index 0 with bank 0 selected stays 0. Any
        // other index is kept.
        s.globalStkBankIdx = -1;
    }

    s.rootDirectionBank = getInt (node, PatchIds::rootDirectionBank, s.rootDirectionBank);
    s.rootClockBank = getInt (node, PatchIds::rootClockBank, s.rootClockBank);
    parseIntList (getString (node, PatchIds::fixedKnobDirBanks), s.fixedKnobDirBanks, -1);
    parseIntList (getString (node, PatchIds::fixedKnobClkBanks), s.fixedKnobClkBanks, -1);
    parseIntList (getString (node, PatchIds::midiXposeDirBanks), s.midiXposeDirBanks, -1);
    parseIntList (getString (node, PatchIds::midiXposeClkBanks), s.midiXposeClkBanks, -1);

    // Banks without a node keep their defaults, and of two nodes with the same type and index the
    // later one wins.
    for (const auto& child : node)
    {
        // A missing index reads as -1, which the range checks below reject, so such a bank is
        // skipped and does not overwrite bank 0.
        const int index = getInt (child, PatchIds::index, -1);

        if (child.hasType (PatchIds::DirBank))
        {
            if (juce::isPositiveAndBelow (index, (int) s.dirBanks.size()))
                s.dirBanks[(size_t) index] = readDirBankTree (child);
        }
        else if (child.hasType (PatchIds::ClkBank))
        {
            if (juce::isPositiveAndBelow (index, (int) s.clkBanks.size()))
                s.clkBanks[(size_t) index] = readClkBankTree (child);
        }
        else if (child.hasType (PatchIds::StkBank))
        {
            if (juce::isPositiveAndBelow (index, (int) s.stkBanks.size()))
                s.stkBanks[(size_t) index] = readStkBankTree (child);
        }
    }

    return s;
}

//==============================================================================
void writeStepFxBankSequenceLayers (TreeSink& sink, const SequenceSettings* layers, bool initialised,
                                    const SequenceSettings* mainSettings)
{
    const TreeSink::Node node (sink, PatchIds::StepFxBankSequenceLayers);
    // completeSequenceOwnership tells readPatchSequenceLayers that each layer below holds a full
    // set of settings, not only the layer-owned fields.
    sink.setProperties ({ { PatchIds::stepFxBankSequenceLayersInitialised, initialised },
                          { PatchIds::completeSequenceOwnership, true } });

    // A layer left out reads as the main settings: the compact form leaves out the layers
    // that would read as those. Both would carry the layer's index, so they are compared
    // without it, each with the main settings' form written once.
    std::optional<WrittenFormSink> mainForm;

    // Layers are left out only when the sink is compact and the main settings are at hand to
    // compare with. Otherwise all four are written.
    if (sink.isCompact() && mainSettings != nullptr)
    {
        mainForm.emplace();
        writeSeqSettingsTree (*mainForm, *mainSettings);
    }

    for (int i = 0; i < 4; ++i)
    {
        // The layer is copied into a new record, so whatever assignKeepingPermanentFields leaves
        // alone is written with a new record's values. `layers` must point to at least four
        // records.
        SequenceSettings layer;
        layer.assignKeepingPermanentFields (layers[i]);

        if (mainForm.has_value())
        {
            // Each layer gets a new sink, since the comparison has to start at the first byte of
            // the main form.
            WrittenFormSink form (mainForm->getBytes());
            writeSeqSettingsTree (form, layer);

            // Only a match over the whole form allows leaving the layer out. Any difference, even
            // in one bank, has it written in full, so a mismatch costs space but loses nothing.
            if (form.matchesWhole())
                continue;
        }

        // The index is what puts the layer back in its place: if layers 0 and 2 are left out, the
        // two nodes written still name 1 and 3.
        writeSeqSettingsTree (sink, layer, &i);
    }
}

juce::ValueTree writeStepFxBankSequenceLayers (const SequenceSettings* layers, bool initialised)
{
    // No main settings are passed, so this tree holds all four layers.
    return buildTree ([&] (TreeSink& sink) { writeStepFxBankSequenceLayers (sink, layers, initialised, nullptr); });
}

template <typename Node>
bool readPatchSequenceLayers (const Node& node,
                              const SequenceSettings& mainSettings,
                              SequenceSettings* layers,
                              bool& initialised)
{
    // A node of another type leaves `layers` and `initialised` untouched, so the caller's values
    // stand when false is returned.
    if (! node.hasType (PatchIds::StepFxBankSequenceLayers))
        return false;

    // The two flags fall back in opposite directions: a node without them counts as initialised
    // but not as holding complete layers.
    initialised = getBool (node, PatchIds::stepFxBankSequenceLayersInitialised, true);
    const bool complete = getBool (node, PatchIds::completeSequenceOwnership, false);

    // All four are filled before any child is read, which is what gives a left-out layer the main
    // settings. `layers` must have room for four.
    for (int i = 0; i < 4; ++i)
        layers[i] = mainSettings;

    for (const auto& child : node)
    {
        if (! child.hasType (PatchIds::SeqSettings))
            continue;

        const int n = getInt (child, PatchIds::layerBankIndex, -1);

        // A layer with no index, or one outside 0..3, is skipped; its place keeps the main
        // settings.
        if (! juce::isPositiveAndBelow (n, 4))
            continue;

        auto stored = readSeqSettingsTree (child);

        // A complete layer replaces the main settings entirely. Otherwise only its layer-owned
        // fields count, and the values it holds for anything else are dropped in favour of the
        // main settings.
        if (complete)
        {
            layers[n] = std::move (stored);
        }
        else
        {
            layers[n] = mainSettings;
            takeLayerOwnedFields (stored, layers[n]);
        }
    }

    return true;
}

template <typename Node>
bool readStepFxBankSequenceLayers (const Node& node,
                                   const SequenceSettings& mainSettings,
                                   SequenceSettings* layers,
                                   bool& initialised)
{
    // Passes straight on, so both names give the same layers and the same result for a node.
    return readPatchSequenceLayers (node, mainSettings, layers, initialised);
}

//==============================================================================
// The readers for both kinds of node: a juce::ValueTree, and a block read straight from a
// host state's bytes.
#define SEQUENCE_SETTINGS_READERS(Node) \
    template DirectionBankSettings readDirBankTree (const Node&); \
    template ClockBankSettings readClkBankTree (const Node&); \
    template StackBankSettings readStkBankTree (const Node&); \
    template SequenceSettings readSeqSettingsTree (const Node&); \
    template bool readPatchSequenceLayers (const Node&, const SequenceSettings&, SequenceSettings*, bool&); \
    template bool readStepFxBankSequenceLayers (const Node&, const SequenceSettings&, SequenceSettings*, bool&);

// The reader templates are defined in this source file, so other sources can link only to the node
// types listed here. A further node type needs its own line, and a new reader used elsewhere needs
// an entry in the macro.
SEQUENCE_SETTINGS_READERS (juce::ValueTree)
SEQUENCE_SETTINGS_READERS (StoredNode)

#undef SEQUENCE_SETTINGS_READERS
