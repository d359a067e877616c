#include "PatternBlock.h"

std::atomic<juce::int64> PatternBlock::nextBlockId { 1 };

PatternBlock::PatternBlock()
    : blockId (nextBlockId.fetch_add (1))
{
    primaryEngine = std::make_unique<PlaybackEngine>();

    for (auto& engine : bankEngines)
        engine = std::make_unique<PlaybackEngine>();
}

PatternBlock::~PatternBlock()
{
    for (auto& engine : bankEngines)
        engine.reset();

    primaryEngine.reset();
}

void PatternBlock::prepareEngines (double newSampleRate)
{
    forEachEngine ([&] (PlaybackEngine& engine)
    {
        engine.setSampleRate (newSampleRate);
        engine.setClockSyncMode (sequenceSettings.clockSyncMode);
    });
}
