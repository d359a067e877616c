/*
 * Keeps the interval, sequence, step effects and comment panels in step with the processor's
 * focused block. select stores the outgoing block from the panels, points them at the incoming
 * one, moves the focus and ends in refresh, which refills the panels and rebuilds the pattern
 * through apply. The panels hold pointers to the block's records; seqSettings is the working copy
 * of the sequence settings, and sequenceLayers keeps one copy per bank. While the loading flag is
 * up, apply returns early, so that filling the panels does not trigger a rebuild.
 */
#include "Editor/FocusedPattern.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Editor/Bindings/CommentsBinding.h"
#include "Engine/PatternBuild.h"
#include "Panels/Intervals/IntervalInputComponent.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"

using Binding::call;

namespace
{
    // Makes any bank number usable as a layer index: -1 becomes 0 and 7 becomes 3.
    int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }

    // Runs before the layers are read or written. Once the flag is set, the layers keep what they
    // hold and the call costs only the test.
    void ensureLayers (PatternBlock& block)
    {
        if (! block.stepFxBankSequenceLayersInitialised)
            block.initialiseSequenceLayers();
    }
}

FocusedPattern::FocusedPattern (VeltoAudioProcessor& processorToUse, Panels panels)
    : processor (processorToUse),
      intervalInput (panels.intervals),
      sequenceControls (panels.controls),
      stepEffects (panels.steps),
      comments (panels.comments)
{
}

PatternBlock* FocusedPattern::getBlock() const
{
    return Binding::focusedBlock (processor);
}

// Answers false when there is no focused block, so false alone does not mean that a pattern is
// there.
bool FocusedPattern::isVoid() const
{
    auto* block = getBlock();
    return block != nullptr && block->isVoidPattern();
}

void FocusedPattern::setCurrentBank (int bank) noexcept
{
    currentBank = clampBank (bank);
}

// Remembers the flags as it finds them instead of clearing them at the end, so that refills can
// nest: refillPanels runs inside select's refill, and when the inner one ends the two panel flags
// are still up for the outer one.
FocusedPattern::ScopedRefill::ScopedRefill (FocusedPattern& pattern, bool includingLoadingPattern)
    : owner (pattern),
      includesLoadingPattern (includingLoadingPattern),
      intervalsWereLoading (pattern.intervalInput.loadingFromModel),
      controlsWereLoading (pattern.sequenceControls.loading),
      patternWasLoading (pattern.loading)
{
    owner.intervalInput.loadingFromModel = true;
    owner.sequenceControls.loading = true;

    if (includesLoadingPattern)
        owner.loading = true;
}

FocusedPattern::ScopedRefill::~ScopedRefill()
{
    owner.intervalInput.loadingFromModel = intervalsWereLoading;
    owner.sequenceControls.loading = controlsWereLoading;

    if (includesLoadingPattern)
        owner.loading = patternWasLoading;
}

//==============================================================================
void FocusedPattern::pointPanelsAt (PatternBlock& block)
{
    // The panels receive the addresses of the block's own records. A block that goes away must
    // therefore be replaced here or dropped through detachPanels before a panel uses it again.
    intervalInput.inputState = &block.intervalInput;
    sequenceControls.setSequenceSettings (&block.seqSettings, &block.runtimeState);
    sequenceControls.setVelocityThrough (block.seqSettings.midiVelocityEnabled, false);
    stepEffects.setModel (&block.stepFx);
    stepEffects.setVoidPatternMode (block.isVoidPattern());
}

void FocusedPattern::detachPanels()
{
    const ScopedRefill refill (*this, true);
    intervalInput.inputState = nullptr;
    sequenceControls.setSequenceSettings (nullptr, nullptr);
    stepEffects.setModel (nullptr);
}

bool FocusedPattern::panelsShowFocusedBlock() const
{
    auto* block = getBlock();
    auto* model = stepEffects.getModel();
    // Compares addresses, not contents. A panel without a model shows no block at all, so it
    // cannot be showing a wrong one and counts as true.
    return model == nullptr || (block != nullptr && model == &block->stepFx);
}

void FocusedPattern::keepPanelsOnFocusedBlock()
{
    // A block list that changed under the panels (a block brought back, a list reordered)
    // may have taken the block they edited with it.
    if (showingNone || loading || panelsShowFocusedBlock() || getBlock() == nullptr)
        return;

    // Detaching first drops the pointers to the old records. The select has to be forced because
    // the index is already the focused one: without force it would return early and leave the
    // panels without a block.
    detachPanels();
    select (processor.getFocusedBlock(), true);
}

void FocusedPattern::flushPanels()
{
    auto* block = getBlock();

    // Only what the panels show of this very block goes back into it.
    if (block == nullptr || intervalInput.inputState != &block->intervalInput)
        return;

    block->intervalInput = intervalInput.buildIntervalInputState();
    block->intervalInput.midiVelocityEnabled = block->seqSettings.midiVelocityEnabled;
    stepEffects.refreshSteps();
    sequenceControls.refreshFromSettings();
}

void FocusedPattern::reloadStepEffects()
{
    if (! showingNone && getBlock() != nullptr)
        stepEffects.reloadFromModel (false);
}

// Fills the panels from the block with all three loading flags up, so an apply that a panel's
// notification sets off returns early. The intervals are loaded before they are committed; the
// other way round, the panel's old contents would be committed.
void FocusedPattern::refillPanels()
{
    auto* block = getBlock();

    if (block == nullptr)
        return;

    const ScopedRefill refill (*this, true);

    intervalInput.loadFromModel();
    intervalInput.commitToModel();   // announces the block's intervals as stored, to the displays too
    stepEffects.reloadFromModel (true);
    sequenceControls.refreshTransposeModeAndSustain();
    sequenceControls.setVelocityThrough (block->seqSettings.midiVelocityEnabled, false);
    sequenceControls.notifySettingsChanged();
    comments.showComment (block->userComment);
}

void FocusedPattern::refresh()
{
    if (getBlock() == nullptr || showingNone)
        return;

    refillPanels();
    // Called here as well as in apply, because apply returns before its own call when the block
    // has no primary engine.
    call (changed, true);
    apply (true);
}

// Brings the panels' state into the block that loses the focus. The controls are refreshed before
// seqSettings is copied, so the cued bank's layer receives their latest values; select calls this
// before it moves the focus.
void FocusedPattern::storeOutgoing (PatternBlock& outgoing)
{
    outgoing.intervalInput = intervalInput.buildIntervalInputState();
    outgoing.intervalInput.midiVelocityEnabled = outgoing.seqSettings.midiVelocityEnabled;
    stepEffects.refreshSteps();
    sequenceControls.refreshFromSettings();
    ensureLayers (outgoing);
    outgoing.sequenceLayers[(size_t) clampBank (outgoing.stepFx.cueBank)] = outgoing.seqSettings;
    comments.storeComment();
}

// Moves the focus to a block, or with force loads the focused one afresh. An invalid index changes
// nothing.
void FocusedPattern::select (int index, bool force)
{
    // The window's commands read and write the blocks' records: under the state lock, which
    // keeps a restore on the host's thread and an offline block's queued work out meanwhile.
    const StateLock::ScopedLockType state (processor.getStateLock());

    if (! processor.isValidBlockIndex (index))
        return;

    const auto old = processor.getFocusedBlock();
    auto* incoming = processor.getBlock (index);
    const auto isVoidPattern = incoming->isVoidPattern();

    if (index == old && ! force)
    {
        stepEffects.setVoidPatternMode (isVoidPattern);
        intervalInput.setVisible (! isVoidPattern);
        // This can only hide the controls: for a pattern that is not void they stay as visible or
        // hidden as they were.
        sequenceControls.setVisible (! isVoidPattern && sequenceControls.isVisible());
        processor.applySequenceSettingsToEngines (index);
        call (shown, false);
        return;
    }

    call (leaving);

    // The outgoing block takes the panels' current state first, when they show it.
    if (old != index && processor.isValidBlockIndex (old)
        && intervalInput.inputState == &processor.getBlock (old)->intervalInput)
        storeOutgoing (*processor.getBlock (old));

    // Leaves the loading flag alone, since refresh below ends in apply, which returns early while
    // that flag is up. refillPanels raises it for its own duration only.
    const ScopedRefill refill (*this, false);

    // The settings for the cued bank are put in place before the panels are pointed at the block,
    // so the panels do not start from another bank's.
    if (incoming->stepFxBankSequenceLayersInitialised)
        incoming->loadSequenceLayer (incoming->stepFx.cueBank);
    else
        incoming->initialiseSequenceLayers();

    setCurrentBank (incoming->stepFx.cueBank);

    {
        const ScopedLoading scoped (*this);
        const juce::ScopedValueSetter<bool> intervalsLoading (intervalInput.loadingFromModel, true);
        pointPanelsAt (*incoming);
    }

    intervalInput.setVisible (! isVoidPattern);

    comments.showComment (incoming->userComment);

    processor.setFocusedBlock (index);
    processor.setPatternName (incoming->patchName.isNotEmpty() ? incoming->patchName : incoming->blockName);
    processor.setPatternUuid (incoming->patchUuid);

    if (old != index && processor.isValidBlockIndex (old))
    {
        processor.publishBlockRecords();
        processor.applySequenceSettingsToEngines (old);
    }

    processor.publishBlockRecords();
    processor.applySequenceSettingsToEngines (index);

    refresh();
    call (shown, true);
}

//==============================================================================
PatternBuildRequest FocusedPattern::makeBuildRequest() const
{
    // Only the step count is filled in, from the bank view the panel shows; the rest keeps the
    // request's defaults.
    PatternBuildRequest request;
    const auto view = stepEffects.getCurrentBankView();
    request.stepCount = view.stepCount;
    return request;
}

void FocusedPattern::apply (bool keepPosition)
{
    // select already holds this lock when it arrives here through refresh, so the lock has to be
    // re-entrant.
    const StateLock::ScopedLockType state (processor.getStateLock());

    auto* block = getBlock();

    if (loading || showingNone || block == nullptr || block->primaryEngine == nullptr)
        return;

    stepEffects.refreshSteps();
    sequenceControls.refreshFromSettings();

    // A member of a madrigal has the processor rebuild the madrigal's routes from its own list.
    if (processor.findMadrigalOfBlock (processor.getFocusedBlock()) >= 0)
    {
        // Passing a copy keeps the argument unchanged whatever the call does to
        // processor.madrigals.
        const auto madrigals = processor.madrigals;
        processor.setMadrigals (madrigals);
    }

    storeFocusedBankLayer();
    call (changed, keepPosition);
    processor.recompileBlockPattern (processor.getFocusedBlock(), keepPosition, makeBuildRequest(), nullptr, true);
}

// Rebuilds a block by index and keeps its position. Only the focused block has panels to read
// from, so another block, or any block while loading, is built from a default request.
void FocusedPattern::applyBlock (int index)
{
    if (! processor.isValidBlockIndex (index))
        return;

    auto request = PatternBuildRequest();

    if (index == processor.getFocusedBlock() && ! loading)
    {
        storeFocusedBankLayer();
        request = makeBuildRequest();
    }

    processor.recompileBlockPattern (index, true, request, nullptr, false);
}

//==============================================================================
void FocusedPattern::syncPrimeBankLayers (PatternBlock& block)
{
    const auto prime = block.stepFx.primeBank;

    // A primeBank outside 0 to 3 means that no bank leads, and the layers stay different. With
    // primeBank 2, layer 2 is copied over all the others.
    if (prime < 0 || prime > 3)
        return;

    ensureLayers (block);
    const auto primeLayer = block.sequenceLayers[(size_t) prime];

    for (auto& layer : block.sequenceLayers)
        layer = primeLayer;
}

// Stores the settings in the cued bank's layer only; storeSequenceSettingsToCurrentBank is the one
// that also spreads a prime bank's layer.
void FocusedPattern::storeFocusedBankLayer()
{
    auto* block = getBlock();

    if (block == nullptr)
        return;

    stepEffects.refreshSteps();
    sequenceControls.refreshFromSettings();
    ensureLayers (*block);
    const auto k = clampBank (block->stepFx.cueBank);
    currentBank = k;
    block->sequenceLayers[(size_t) k] = block->seqSettings;
}

// Returns the clamped cue bank it wrote to, so callers go on with the same index. The controls are
// refreshed first because seqSettings is what gets copied.
int FocusedPattern::keepSettingsInCuedLayer (PatternBlock& block)
{
    sequenceControls.refreshFromSettings();
    ensureLayers (block);
    const auto k = clampBank (block.stepFx.cueBank);
    block.sequenceLayers[(size_t) k] = block.seqSettings;
    return k;
}

void FocusedPattern::storeSequenceSettingsToCurrentBank()
{
    auto* block = getBlock();

    if (block == nullptr)
        return;

    const auto k = keepSettingsInCuedLayer (*block);

    // With cue bank 1 and prime bank 1, the layer just written goes to all banks; with prime bank
    // 2 only layer 1 has changed.
    if (k == block->stepFx.primeBank)
        syncPrimeBankLayers (*block);

    currentBank = k;
}

void FocusedPattern::reloadSequenceControlsFromBlock()
{
    // The notifications below come from the model, so loading is up to keep them from being
    // applied as edits.
    const ScopedLoading scoped (*this);
    sequenceControls.refreshTransposeModeAndSustain();
    sequenceControls.notifySettingsChanged();
    stepEffects.refreshPermanentControls();
}

void FocusedPattern::switchStepEffectsBank (int previousBank, int newBank, bool copyFromFirst)
{
    auto* block = getBlock();

    if (block == nullptr)
        return;

    const auto oldBank = clampBank (previousBank);
    const auto nextBank = clampBank (newBank);

    stepEffects.refreshSteps();
    sequenceControls.refreshFromSettings();
    ensureLayers (*block);
    block->sequenceLayers[(size_t) oldBank] = block->seqSettings;

    if (oldBank == block->stepFx.primeBank)
        syncPrimeBankLayers (*block);

    // The old bank was stored just above, so when the switch starts from bank 0 the copy includes
    // its latest settings.
    if (copyFromFirst && nextBank != 0)
        block->sequenceLayers[(size_t) nextBank] = block->sequenceLayers[0];

    // A prime bank decides the sequence settings whichever bank is shown: with prime 1, a switch
    // from 0 to 2 loads layer 1 while currentBank becomes 2.
    const auto prime = block->stepFx.primeBank;
    block->loadSequenceLayer (prime >= 0 && prime <= 3 ? prime : nextBank);
    currentBank = nextBank;

    reloadSequenceControlsFromBlock();

    if (bankShown)
        bankShown (nextBank);
}

void FocusedPattern::switchSequenceBank (int previousPrime, int newPrime, bool copyFromFirst)
{
    auto* block = getBlock();

    if (block == nullptr)
        return;

    const auto k = keepSettingsInCuedLayer (*block);

    // When the prime is switched off, the previous one still supplies the settings: from 2 to -1
    // gives p = 2, so all layers take layer 2. If both are negative, only the cued layer has been
    // stored.
    const auto p = newPrime >= 0 ? newPrime : previousPrime;

    if (p < 0 || p > 3)
        return;

    if (copyFromFirst && p != 0)
        block->sequenceLayers[(size_t) p] = block->sequenceLayers[0];

    const auto primeLayer = block->sequenceLayers[(size_t) p];

    for (auto& layer : block->sequenceLayers)
        layer = primeLayer;

    block->loadSequenceLayer (p);
    // The bank being edited stays the cued one, even though the settings loaded are those of bank
    // p.
    currentBank = k;
    reloadSequenceControlsFromBlock();
}

//==============================================================================
void FocusedPattern::loadBankLayerIntoControls (PatternBlock& block, int bank)
{
    block.loadSequenceLayer (bank);
    reloadSequenceControlsFromBlock();
}

// Returns the focused block with its layers initialised, or null when there is none. Callers pass
// false when the controls' current state is to be discarded.
PatternBlock* FocusedPattern::blockForBankLayerEdit (bool storeEditedLayer)
{
    auto* block = getBlock();

    if (block == nullptr)
        return nullptr;

    ensureLayers (*block);

    // The edited bank's layer takes what the controls show before the layers move.
    if (storeEditedLayer)
    {
        sequenceControls.refreshFromSettings();
        block->sequenceLayers[(size_t) clampBank (block->stepFx.cueBank)] = block->seqSettings;
    }

    return block;
}

void FocusedPattern::pasteSequenceBank (int source, int target)
{
    moveBankLayer (source, target, false);
}

void FocusedPattern::swapSequenceBanks (int a, int b)
{
    moveBankLayer (a, b, true);
}

// Copies or swaps layers after the controls were stored, so the edited bank takes part with its
// latest values. With cue bank 1, pasting 1 to 3 leaves the controls alone, while swapping 1 and 3
// reloads them.
void FocusedPattern::moveBankLayer (int from, int to, bool exchange)
{
    auto* block = blockForBankLayerEdit (true);

    if (block == nullptr)
        return;

    const auto k = clampBank (block->stepFx.cueBank);
    auto& source = block->sequenceLayers[(size_t) clampBank (from)];
    auto& target = block->sequenceLayers[(size_t) clampBank (to)];

    if (clampBank (from) != clampBank (to))
    {
        if (exchange)
            std::swap (source, target);
        else
            target = source;
    }

    // The controls show the edited bank's layer again when it was written.
    if (clampBank (to) == k || (exchange && clampBank (from) == k))
        loadBankLayerIntoControls (*block, k);
}

void FocusedPattern::resetSequenceBank (int bank)
{
    auto* focused = getBlock();

    if (focused == nullptr)
        return;

    // Resetting the edited bank loads the defaults into the controls: what they showed is not kept.
    const auto k = clampBank (focused->stepFx.cueBank);
    auto* block = blockForBankLayerEdit (clampBank (bank) != k);
    block->sequenceLayers[(size_t) clampBank (bank)] = SequenceSettings();

    if (clampBank (bank) == k)
        loadBankLayerIntoControls (*block, k);
}

//==============================================================================
void FocusedPattern::commitIntervals()
{
    intervalInput.commitToModel();
}

void FocusedPattern::setSustainMode (int displayIndex)
{
    sequenceControls.setSustainMode (displayIndex);
}

void FocusedPattern::setClockSyncMode (int mode)
{
    sequenceControls.setClockSyncMode (mode);
}

void FocusedPattern::setVelocityThrough (bool on)
{
    // A void pattern keeps its own velocity flag, which is written straight to the block;
    // otherwise the sequence controls take the change.
    if (auto* block = getBlock(); block != nullptr && block->isVoidPattern())
        block->seqSettings.voidVelocityEnabled = on;
    else
        sequenceControls.setVelocityThrough (on, true);
}

void FocusedPattern::setDurationLocked (bool locked)
{
    stepEffects.setDurationLocked (locked);
}

void FocusedPattern::setPerStepDirectionActive (bool active)
{
    stepEffects.setPerStepDirectionActive (active);
}

void FocusedPattern::stop()
{
    if (getBlock() != nullptr)
        processor.stopBlock (processor.getFocusedBlock());
}
