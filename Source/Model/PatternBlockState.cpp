/*
 * Copies settings between a block's main set and its bank layers; loading does not first store the
 * main set back into a layer.
 */
#include "Model/PatternBlockState.h"

void PatternBlockState::loadSequenceLayer (int layer)
{
    seqSettings.assignKeepingPermanentFields (sequenceLayers[(size_t) juce::jlimit (0, 3, layer)]);
}

void PatternBlockState::initialiseSequenceLayers()
{
    for (auto& layer : sequenceLayers)
        layer = seqSettings;

    stepFxBankSequenceLayersInitialised = true;
}
