/*
 * Hands nearly every call with its arguments to the modulation member and returns the answer, so
 * the rules for evaluating a row live there. Two methods do more. Setting the global rows copies
 * them, remaps them and republishes the MIDI routes built from them, so a change of rows has to
 * come through here to reach the routes. The refresh evaluates the event rows, step resets and
 * toggles, then refreshes the patterns.
 */
#include "Processor/VeltoAudioProcessor.h"

//==============================================================================
// The modulation matrices: the processor's methods of these names, kept where the window,
// the pattern builds and the tests call them. The work is GlobalModulation's
// (Processor/Modulation/).

void VeltoAudioProcessor::setGlobalMatrixRows (const std::array<MatrixRow, 64>& rows)
{
    // The copy comes first because rebuildMidiRouteTable reads globalMatrixRows; run before it,
    // the rebuild would publish the routes of the old rows.
    globalMatrixRows = rows;
    modulation.remapGlobalRows();

    // The round-robin counters restart on every call, even when the new rows equal the old ones.
    if (router != nullptr)
        router->resetRoundRobinCounters();

    // While unlistedBuildRecords is set, a build is reading block records that are not in the
    // blocks list yet, as in applyPatternState. The route table takes its block ids from that list
    // and would pair the new rows with the blocks still in it, so the table already published
    // stays until a later rebuild.
    if (modulation.unlistedBuildRecords == nullptr)
        rebuildMidiRouteTable();
}

void VeltoAudioProcessor::refreshGlobalModulation()
{
    // These four passes run before the pattern refresh, so that a pattern refreshed below meets
    // the state they leave, not that of the previous round.
    evaluateGlobalMatrixEvents();
    applyStepResetRows();
    evaluatePoolToggles();
    evaluateMadrigalToggles();

    // Without the build service the four passes above still take effect; only the patterns are
    // left as they are.
    if (patternBuilds != nullptr)
        patternBuilds->refreshAllPatterns();
}

void VeltoAudioProcessor::applyStepResetRows() { modulation.applyStepResetRows(); }
void VeltoAudioProcessor::runBlockModulationPass() { modulation.runBlockModulationPass(); }
void VeltoAudioProcessor::evaluateGlobalMatrixEvents() { modulation.evaluateGlobalMatrixEvents(); }
void VeltoAudioProcessor::evaluatePoolToggles() { modulation.evaluatePoolToggles(); }
void VeltoAudioProcessor::evaluateMadrigalToggles() { modulation.evaluateMadrigalToggles(); }

VoidNoteModulation VeltoAudioProcessor::computeVoidNoteModulation (int blockIndex, int note, int velocity) const
{
    return modulation.computeVoidNoteModulation (blockIndex, note, velocity);
}
int VeltoAudioProcessor::bankTriggerNote (int blockIndex, int bank) const { return modulation.bankTriggerNote (blockIndex, bank); }

void VeltoAudioProcessor::captureMatrixSourceSnapshot (MatrixSourceSnapshot& snapshot)
{
    modulation.captureMatrixSourceSnapshot (snapshot);
}

int VeltoAudioProcessor::findBlockIndex (juce::int64 blockId) const { return modulation.findBlockIndex (blockId); }

bool VeltoAudioProcessor::rowReachesBlock (const MatrixRow& row, int blockIndex, int note)
{
    return modulation.rowReachesBlock (row, blockIndex, note);
}

bool VeltoAudioProcessor::rowReachesNoteZone (const MatrixRow& row, int note) { return modulation.rowReachesNoteZone (row, note); }
std::vector<std::pair<int, int>> VeltoAudioProcessor::getZoneNoteRanges() const { return modulation.getZoneNoteRanges(); }

PatternRowValues VeltoAudioProcessor::peekPatternRowValues (int blockIndex, int bank, int gateBank)
{
    return modulation.peekPatternRowValues (blockIndex, bank, gateBank);
}

GlobalRowValues VeltoAudioProcessor::peekGlobalRowValues (int blockIndex, int bank)
{
    return modulation.peekGlobalRowValues (blockIndex, bank);
}

// The caller owns the returned array, so altering its rows leaves globalMatrixRows untouched.
std::unique_ptr<std::array<MatrixRow, 64>> VeltoAudioProcessor::prepareGlobalRowsForBlock (int blockIndex, int bank)
{
    return modulation.prepareGlobalRowsForBlock (blockIndex, bank);
}

std::vector<MatrixRow> VeltoAudioProcessor::gatherGlobalRowsForBlock (int blockIndex, int note, int bank)
{
    return modulation.gatherGlobalRowsForBlock (blockIndex, note, bank);
}

std::vector<MatrixRow> VeltoAudioProcessor::gatherGlobalRowsForLaneChoice (int note)
{
    return modulation.gatherGlobalRowsForLaneChoice (note);
}

// The entries are changed in place, so a caller that needs the unmodulated ones keeps its own
// copy. The last four arguments are all plain ints: a requested and a chosen bank passed in the
// wrong order would still compile.
void VeltoAudioProcessor::modulateIntervalEntries (std::vector<IntervalEntry>& entries, int blockIndex, int note,
                                                   int requestedBank, int chosenBank)
{
    modulation.modulateIntervalEntries (entries, blockIndex, note, requestedBank, chosenBank);
}

void VeltoAudioProcessor::modulateSequenceSettings (SequenceSettings& settings, PatternRuntimeState& runtime,
                                                    int blockIndex, int cycleLength, int note,
                                                    int requestedBank, int chosenBank)
{
    // The order changes here: block, note, requested bank and chosen bank are gathered in one
    // braced argument, and cycleLength, third of the ints above, goes last. Since all five are
    // ints, the compiler would not notice a mix-up.
    modulation.modulateSequenceSettings (settings, runtime, { blockIndex, note, requestedBank, chosenBank }, cycleLength);
}

// Only the entries are written; the settings are read as they stand, so any modulation of them has
// to be done before this call.
void VeltoAudioProcessor::modulateIntervalKeys (std::vector<IntervalEntry>& entries, const SequenceSettings& settings,
                                                int blockIndex, int note, int requestedBank, int chosenBank)
{
    modulation.modulateIntervalKeys (entries, settings, blockIndex, note, requestedBank, chosenBank);
}

int VeltoAudioProcessor::evaluatePatternBankChoice (int blockIndex, int fallbackBank)
{
    return modulation.evaluatePatternBankChoice (blockIndex, fallbackBank);
}

PatternRuntimeScalarSnapshot VeltoAudioProcessor::getPatternScalarSnapshot (int blockIndex, int requestedBank, int chosenBank)
{
    return modulation.getPatternScalarSnapshot (blockIndex, requestedBank, chosenBank);
}

PatternEventCadenceSnapshot VeltoAudioProcessor::getPatternEventCadenceSnapshot (int blockIndex, int requestedBank, int chosenBank)
{
    return modulation.getPatternEventCadenceSnapshot (blockIndex, requestedBank, chosenBank);
}
