#include "Editor/FocusedPattern.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"

namespace
{
    int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }

    void ensureLayers (PatternBlock& block)
    {
        if (! block.stepFxBankSequenceLayersInitialised)
            block.initialiseSequenceLayers();
    }
}

FocusedPattern::FocusedPattern (VeltoAudioProcessor& processorToUse, SequenceControls& controls, StepEffects& panel)
    : processor (processorToUse), sequenceControls (controls), stepEffects (panel)
{
}

PatternBlock* FocusedPattern::getBlock() const
{
    return Binding::focusedBlock (processor);
}

void FocusedPattern::setCurrentBank (int bank) noexcept
{
    currentBank = clampBank (bank);
}

//==============================================================================
void FocusedPattern::syncPrimeBankLayers (PatternBlock& block)
{
    const auto prime = block.stepFx.primeBank;

    if (prime < 0 || prime > 3)
        return;

    ensureLayers (block);
    const auto primeLayer = block.sequenceLayers[(size_t) prime];

    for (auto& layer : block.sequenceLayers)
        layer = primeLayer;
}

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

    if (k == block->stepFx.primeBank)
        syncPrimeBankLayers (*block);

    currentBank = k;
}

void FocusedPattern::reloadSequenceControlsFromBlock()
{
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

    if (copyFromFirst && nextBank != 0)
        block->sequenceLayers[(size_t) nextBank] = block->sequenceLayers[0];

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

    const auto p = newPrime >= 0 ? newPrime : previousPrime;

    if (p < 0 || p > 3)
        return;

    if (copyFromFirst && p != 0)
        block->sequenceLayers[(size_t) p] = block->sequenceLayers[0];

    const auto primeLayer = block->sequenceLayers[(size_t) p];

    for (auto& layer : block->sequenceLayers)
        layer = primeLayer;

    block->loadSequenceLayer (p);
    currentBank = k;
    reloadSequenceControlsFromBlock();
}

//==============================================================================
void FocusedPattern::loadBankLayerIntoControls (PatternBlock& block, int bank)
{
    block.loadSequenceLayer (bank);
    reloadSequenceControlsFromBlock();
}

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
