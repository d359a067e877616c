#include "SequenceSettingsTree.h"

#include "PatchTree.h"
#include "StateIds.h"
#include "TreeValues.h"

using namespace TreeValues;

namespace
{
    /** The layer-owned fields of `layer` copied over `target`. */
    void takeLayerOwnedFields (const SequenceSettings& layer, SequenceSettings& target)
    {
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
juce::ValueTree writeDirBankTree (const DirectionBankSettings& bank, int index)
{
    juce::ValueTree node (PatchIds::DirBank);
    node.setProperty (PatchIds::index, index, nullptr);
    node.setProperty (PatchIds::directionState, bank.directionState, nullptr);
    node.setProperty (PatchIds::stepKnobCount, bank.stepKnobCount, nullptr);
    node.setProperty (PatchIds::loopState, bank.loopState, nullptr);
    node.setProperty (PatchIds::rangeOctaves, bank.rangeOctaves, nullptr);
    node.setProperty (PatchIds::rangeSemitones, bank.rangeSemitones, nullptr);
    node.setProperty (PatchIds::stepValues, makeIntList (bank.stepValues), nullptr);
    return node;
}

DirectionBankSettings readDirBankTree (const juce::ValueTree& node)
{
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
juce::ValueTree writeClkBankTree (const ClockBankSettings& bank, int index)
{
    juce::String circles;
    circles.preallocateBytes (32);

    for (auto on : bank.clockCircles)
        circles << (on ? "1" : "0");

    juce::ValueTree node (PatchIds::ClkBank);
    node.setProperty (PatchIds::index, index, nullptr);
    node.setProperty (PatchIds::clockModeState, bank.clockModeState, nullptr);
    node.setProperty (PatchIds::clockResolutionValue, juce::jlimit (1, 10, bank.clockResolutionValue), nullptr);
    node.setProperty (PatchIds::clockRhythmMode, juce::jlimit (0, 2, bank.clockRhythmMode), nullptr);
    node.setProperty (PatchIds::clockSwingPercent, juce::jlimit (10, 90, bank.clockSwingPercent), nullptr);
    node.setProperty (PatchIds::clockFitValue, bank.clockFitValue, nullptr);
    node.setProperty (PatchIds::clockLinesPerBeat, bank.clockLinesPerBeat, nullptr);
    node.setProperty (PatchIds::clockLpbBeatUnit, bank.clockLpbBeatUnit, nullptr);
    node.setProperty (PatchIds::clockReadValue, bank.clockReadValue, nullptr);
    node.setProperty (PatchIds::clockTotalSteps, bank.clockTotalSteps, nullptr);
    node.setProperty (PatchIds::durationLocked, bank.durationLocked, nullptr);
    node.setProperty (PatchIds::clockCircles, circles, nullptr);
    return node;
}

ClockBankSettings readClkBankTree (const juce::ValueTree& node)
{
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

    for (size_t i = 0; i < bank.clockCircles.size(); ++i)
    {
        if (p.isEmpty())
        {
            bank.clockCircles[i] = true;
            continue;
        }

        bank.clockCircles[i] = (p.getAndAdvance() == '1');
    }

    return bank;
}

//==============================================================================
juce::ValueTree writeStkBankTree (const StackBankSettings& bank, int index)
{
    juce::ValueTree node (PatchIds::StkBank);
    node.setProperty (PatchIds::index, index, nullptr);
    node.setProperty (PatchIds::knobCount, bank.knobCount, nullptr);
    node.setProperty (PatchIds::arpMs, bank.arpMs, nullptr);
    node.setProperty (PatchIds::ratchetModeStack, bank.ratchetModeStack, nullptr);
    node.setProperty (PatchIds::method, bank.method, nullptr);
    node.setProperty (PatchIds::gateCount, bank.gateCount, nullptr);
    node.setProperty (PatchIds::reachIgnoresMethod, bank.reachIgnoresMethod, nullptr);

    for (const auto& entry : bank.entries)
    {
        juce::ValueTree child (PatchIds::StkEntry);
        child.setProperty (PatchIds::offset, entry.offset, nullptr);
        child.setProperty (PatchIds::isSemitone, entry.isSemitone, nullptr);
        node.appendChild (child, nullptr);
    }

    return node;
}

StackBankSettings readStkBankTree (const juce::ValueTree& node)
{
    StackBankSettings bank;
    bank.knobCount = getInt (node, PatchIds::knobCount, 0);
    bank.arpMs = getInt (node, PatchIds::arpMs, 0);
    bank.ratchetModeStack = getInt (node, PatchIds::ratchetModeStack, 0);
    bank.method = getInt (node, PatchIds::method, 0);
    bank.gateCount = getInt (node, PatchIds::gateCount, -1);
    bank.reachIgnoresMethod = getBool (node, PatchIds::reachIgnoresMethod, false);

    for (const auto& child : node)
    {
        if (! child.hasType (PatchIds::StkEntry))
            continue;

        StackEntry entry;
        entry.offset = getInt (child, PatchIds::offset, 1);
        entry.isSemitone = getBool (child, PatchIds::isSemitone, false);
        bank.entries.push_back (entry);
    }

    return bank;
}

//==============================================================================
juce::ValueTree writeSeqSettingsTree (const SequenceSettings& s, juce::ValueTree* parent)
{
    juce::ValueTree node (PatchIds::SeqSettings);
    node.setProperty (PatchIds::fundamentalPC, s.fundamentalPC, nullptr);
    node.setProperty (PatchIds::midiTransposeActive, s.midiTransposeActive, nullptr);
    node.setProperty (PatchIds::midiTransposeRoot, s.midiTransposeRoot, nullptr);
    node.setProperty (PatchIds::midiVelocityEnabled, s.midiVelocityEnabled, nullptr);
    node.setProperty (PatchIds::clockSyncMode, juce::jlimit (0, 2, s.clockSyncMode), nullptr);
    node.setProperty (PatchIds::optimizeOffset, s.optimizeOffset, nullptr);
    node.setProperty (PatchIds::savedStartingOctave, s.savedStartingOctave, nullptr);
    node.setProperty (PatchIds::savedStartOffsets, makeIntList (s.savedStartOffsets), nullptr);
    node.setProperty (PatchIds::rootStartOffset, s.rootStartOffset, nullptr);
    node.setProperty (PatchIds::midiTransposeStartOffsets, makeIntList (s.midiTransposeStartOffsets), nullptr);
    node.setProperty (PatchIds::midiOctaveShift, s.midiOctaveShift, nullptr);
    node.setProperty (PatchIds::midiSemitoneShift, s.midiSemitoneShift, nullptr);
    node.setProperty (PatchIds::midiShiftSemitoneMode, s.midiShiftSemitoneMode, nullptr);
    node.setProperty (PatchIds::voidOctaveShift, s.voidOctaveShift, nullptr);
    node.setProperty (PatchIds::voidSemitoneShift, s.voidSemitoneShift, nullptr);
    node.setProperty (PatchIds::voidShiftSemitoneMode, s.voidShiftSemitoneMode, nullptr);
    node.setProperty (PatchIds::voidVelocityEnabled, s.voidVelocityEnabled, nullptr);
    node.setProperty (PatchIds::sustainState, s.sustainState, nullptr);
    node.setProperty (PatchIds::rangeOctaves, s.rangeOctaves, nullptr);
    node.setProperty (PatchIds::rangeSemitones, s.rangeSemitones, nullptr);
    node.setProperty (PatchIds::rangeSemitoneMode, s.rangeSemitoneMode, nullptr);
    node.setProperty (PatchIds::selectedDirBank, s.selectedDirBank, nullptr);
    node.setProperty (PatchIds::globalDirBankIdx, s.globalDirBankIdx, nullptr);
    node.setProperty (PatchIds::selectedClkBank, s.selectedClkBank, nullptr);
    node.setProperty (PatchIds::globalClkBankIdx, s.globalClkBankIdx, nullptr);
    node.setProperty (PatchIds::selectedStkBank, s.selectedStkBank, nullptr);
    node.setProperty (PatchIds::globalStkBankIdx, s.globalStkBankIdx, nullptr);
    node.setProperty (PatchIds::stackGlobalPinned, s.globalStkBankIdx >= 0, nullptr);
    node.setProperty (PatchIds::rootDirectionBank, s.rootDirectionBank, nullptr);
    node.setProperty (PatchIds::rootClockBank, s.rootClockBank, nullptr);
    node.setProperty (PatchIds::fixedKnobDirBanks, makeIntList (s.fixedKnobDirBanks), nullptr);
    node.setProperty (PatchIds::fixedKnobClkBanks, makeIntList (s.fixedKnobClkBanks), nullptr);
    node.setProperty (PatchIds::midiXposeDirBanks, makeIntList (s.midiXposeDirBanks), nullptr);
    node.setProperty (PatchIds::midiXposeClkBanks, makeIntList (s.midiXposeClkBanks), nullptr);

    if (parent != nullptr)
        parent->appendChild (node, nullptr);

    for (size_t i = 0; i < s.dirBanks.size(); ++i)
        node.appendChild (writeDirBankTree (s.dirBanks[i], (int) i), nullptr);

    for (size_t i = 0; i < s.clkBanks.size(); ++i)
        node.appendChild (writeClkBankTree (s.clkBanks[i], (int) i), nullptr);

    for (size_t i = 0; i < s.stkBanks.size(); ++i)
        node.appendChild (writeStkBankTree (s.stkBanks[i], (int) i), nullptr);

    return node;
}

SequenceSettings readSeqSettingsTree (const juce::ValueTree& node)
{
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

    if (node.hasProperty (PatchIds::stackGlobalPinned))
    {
        if (! getBool (node, PatchIds::stackGlobalPinned, false))
            s.globalStkBankIdx = -1;
    }
    else if (s.globalStkBankIdx == 0 && s.selectedStkBank != 0)
    {
        s.globalStkBankIdx = -1;
    }

    s.rootDirectionBank = getInt (node, PatchIds::rootDirectionBank, s.rootDirectionBank);
    s.rootClockBank = getInt (node, PatchIds::rootClockBank, s.rootClockBank);
    parseIntList (getString (node, PatchIds::fixedKnobDirBanks), s.fixedKnobDirBanks, -1);
    parseIntList (getString (node, PatchIds::fixedKnobClkBanks), s.fixedKnobClkBanks, -1);
    parseIntList (getString (node, PatchIds::midiXposeDirBanks), s.midiXposeDirBanks, -1);
    parseIntList (getString (node, PatchIds::midiXposeClkBanks), s.midiXposeClkBanks, -1);

    for (const auto& child : node)
    {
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
juce::ValueTree writeStepFxBankSequenceLayers (const SequenceSettings* layers, bool initialised, juce::ValueTree* parent)
{
    juce::ValueTree node (PatchIds::StepFxBankSequenceLayers);
    node.setProperty (PatchIds::stepFxBankSequenceLayersInitialised, initialised, nullptr);
    node.setProperty (PatchIds::completeSequenceOwnership, true, nullptr);

    if (parent != nullptr)
        parent->appendChild (node, nullptr);

    for (int i = 0; i < 4; ++i)
    {
        SequenceSettings layer;
        layer.assignKeepingPermanentFields (layers[i]);
        auto child = writeSeqSettingsTree (layer, &node);
        child.setProperty (PatchIds::layerBankIndex, i, nullptr);
    }

    return node;
}

bool readPatchSequenceLayers (const juce::ValueTree& node,
                              const SequenceSettings& mainSettings,
                              SequenceSettings* layers,
                              bool& initialised)
{
    if (! node.hasType (PatchIds::StepFxBankSequenceLayers))
        return false;

    initialised = getBool (node, PatchIds::stepFxBankSequenceLayersInitialised, true);
    const bool complete = getBool (node, PatchIds::completeSequenceOwnership, false);

    for (int i = 0; i < 4; ++i)
        layers[i] = mainSettings;

    for (const auto& child : node)
    {
        if (! child.hasType (PatchIds::SeqSettings))
            continue;

        const int n = getInt (child, PatchIds::layerBankIndex, -1);

        if (! juce::isPositiveAndBelow (n, 4))
            continue;

        auto stored = readSeqSettingsTree (child);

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

bool readStepFxBankSequenceLayers (const juce::ValueTree& node,
                                   const SequenceSettings& mainSettings,
                                   SequenceSettings* layers,
                                   bool& initialised)
{
    return readPatchSequenceLayers (node, mainSettings, layers, initialised);
}
