/*
 * Turns what happens in the loader into work on the processor, the block commands and the pattern
 * routes. Each handler takes the records lock first and holds it to its end, so a change, its
 * commit and the calls that refresh the window are one step to other threads that take the lock.
 * Edits of a block's range, kind or switch act on the processor first, then commit the loader's
 * blocks, then have the piano's rows rebuilt. Routing edits hand their new state to the processor
 * or the routes, and the getters answer from these two.
 */
#include "Editor/Bindings/LoaderBinding.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Editor/BlockCommands.h"
#include "Editor/FocusedPattern.h"
#include "Editor/PatternRoutes.h"

using Binding::call;

LoaderBinding::LoaderBinding (VeltoAudioProcessor& processorToUse, XYLoader& panelToBind, FocusedPattern& focusedPattern,
                              PatternRoutes& patternRoutes, BlockCommands& blockCommands)
    : processor (processorToUse), panel (panelToBind), focused (focusedPattern), routes (patternRoutes), commands (blockCommands)
{
    // The callbacks capture this binding by pointer, so it must live for as long as the panel can
    // call them. They look at the window's connections only when they run, so those may be set
    // after construction.
    installPatternCallbacks();
    installBlockCallbacks();
    installRoutingCallbacks();
}

void LoaderBinding::setPatternActive (int index, bool active)
{
    // An index out of range stops nothing and resets nothing, though the handler that called still
    // commits and rebuilds the rows.
    if (! processor.isValidBlockIndex (index))
        return;

    // A block switched off falls silent; either way the zones count their blocks afresh.
    if (! active)
        processor.stopBlockNotes (index);

    processor.resetRegionCounters();
}

void LoaderBinding::installPatternCallbacks()
{
    panel.onPatternSelected = [this] (const juce::String& name, const juce::String& second, const juce::File& file) {
        const Binding::RecordsLock records (processor);
        commands.showSelectedBlock (name, second, file);
    };
    panel.onBlockCreated = [this] (int index, juce::int64 id, int low, int high) {
        const Binding::RecordsLock records (processor);
        commands.addPatternFromBlock (index, id, low, high);
    };
    panel.onPatternDeleted = [this] (int index) {
        const Binding::RecordsLock records (processor);
        commands.deletePattern (index);
    };
    panel.onPatternActiveChanged = [this] (int index, bool active) {
        const Binding::RecordsLock records (processor);
        // Notes and counters are dealt with here; the switch itself is not written by this call,
        // and the loader's blocks are handed over by the commit that follows.
        setPatternActive (index, active);
        commands.commitToProcessor();
        call (rebuildPianoRows);
    };
    panel.onCopyPattern = [this] (int index) {
        const Binding::RecordsLock records (processor);
        commands.copyPattern (index);
    };
    panel.onPastePattern = [this] (int index) {
        const Binding::RecordsLock records (processor);
        commands.pastePattern (index);
    };
    panel.onResetPatternRequested = [this] (int index) {
        const Binding::RecordsLock records (processor);
        commands.confirmResetPattern (index);
    };
}

void LoaderBinding::installBlockCallbacks()
{
    panel.onBlockRangeChanged = [this] (int index, int low, int high) {
        const Binding::RecordsLock records (processor);
        processor.setBlockNoteRange (index, low, high);
        commands.commitToProcessor();
        // Last, so the rows are rebuilt with the range set and the blocks committed.
        call (rebuildPianoRows);
    };
    panel.onBlocksChanged = [this] {
        const Binding::RecordsLock records (processor);
        commands.commitToProcessor();
    };
    panel.onZonesChanged = [this] {
        const Binding::RecordsLock records (processor);
        // Hands over the loader's whole region map, not just the zone that changed. The blocks are
        // not committed here.
        processor.setMultiPatternMap (panel.getRegionMap());
        call (rebuildPianoRows);
    };
    panel.onPatternTypeChanged = [this] (int index, int type) {
        const Binding::RecordsLock records (processor);
        changePatternType (index, type);
    };
    // The processor keeps a deleted block whole, parked or (the last one) still listed, until a
    // load replaces its blocks: only then can the loader's undo bring it back.
    panel.canRestoreBlock = [this] (juce::int64 id) {
        const Binding::RecordsLock records (processor);
        // Either place is enough. A block with id 7 that is parked gives a count of 1, and one
        // still listed gives an index of 0 or more; once a load has dropped it from both, the
        // answer is false.
        return processor.removedBlocks().count (id) > 0 || processor.findBlockIndex (id) >= 0;
    };
}

void LoaderBinding::changePatternType (int index, int type)
{
    if (! processor.isValidBlockIndex (index))
        return;

    // Stopped before the commit, so notes begun under the old kind do not sound on under the new
    // one.
    processor.stopBlockNotes (index);

    // The commit hands the kind to the processor, which changes it under its lock.
    if (auto& loaderBlocks = panel.getBlocks(); juce::isPositiveAndBelow (index, (int) loaderBlocks.size()))
        loaderBlocks[(size_t) index].kind = type == 1 ? patternTypeVoid : patternTypeOrdinary;

    // Type 1 has made the loader's entry Void, any other value ordinary. The loader's list is
    // checked against its own size, apart from the processor's check above; if the index is beyond
    // it, no kind is changed but the commit still runs.
    commands.commitToProcessor();

    // The panels follow the focused block only: with block 2 focused, turning block 0 Void
    // rebuilds the rows below but reports no change of type.
    if (index == processor.getFocusedBlock())
        call (focusedPatternTypeChanged, type == 1);

    call (rebuildPianoRows);
}

void LoaderBinding::installRoutingCallbacks()
{
    panel.onMadrigalsChanged = [this] (const std::vector<MadrigalState>& madrigals) {
        const Binding::RecordsLock records (processor);
        // The processor takes the madrigals before anything is refreshed, so the rows, the routing
        // pages and the step effects are renewed after the new state is in place.
        processor.setMadrigals (madrigals);
        call (rebuildPianoRows);
        panel.rebuildRoutingPages();
        focused.reloadStepEffects();
    };
    panel.onMidiPoolChanged = [this] (int pool, const MidiPoolState& state) {
        const Binding::RecordsLock records (processor);
        processor.setMidiPool (pool, state);
        panel.rebuildRoutingPages();
    };
    panel.onGlobalMatrixChanged = [this] {
        const Binding::RecordsLock records (processor);
        processor.setGlobalMatrixRows (panel.getGlobalMatrixRows());
        // Runs after the rows are stored, so the refresh does not work from the former ones.
        processor.refreshGlobalModulation();
    };
    panel.getMatrixPorts = [this] {
        const Binding::RecordsLock records (processor);
        return processor.getMatrixPorts();
    };
    panel.getMidiPools = [this] {
        // A restore on the host's thread replaces the pools under the state lock.
        const Binding::RecordsLock records (processor);
        // The lambda returns a value, so the pools are copied before the lock is released.
        return processor.midiPools;
    };
    panel.getAlternateStepTargets = [this] (juce::int64 id) {
        const Binding::RecordsLock records (processor);
        return routes.getAlternateStepTargets (id);
    };
    panel.getPatternIoRoutes = [this] {
        const Binding::RecordsLock records (processor);
        return routes.getIoRoutes();
    };
    panel.onPatternIoRouteChanged = [this] (int pattern, int code, int source) {
        const Binding::RecordsLock records (processor);
        routes.setInput (pattern, code, source);
    };
    panel.onPatternMidiOutChanged = [this] (int pattern, int channel) {
        const Binding::RecordsLock records (processor);
        routes.setOutputChannel (pattern, channel);
    };
}
