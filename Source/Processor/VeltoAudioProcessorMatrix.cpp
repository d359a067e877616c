#include "VeltoAudioProcessor.h"

//==============================================================================
// Work that the asynchronous update hands on: no pool or madrigal toggles move a value.


void VeltoAudioProcessor::markPoolHits (const PoolEventQueue::ReadyRecords&) {}
void VeltoAudioProcessor::evaluatePoolToggles() {}
void VeltoAudioProcessor::evaluateMadrigalToggles() {}

void VeltoAudioProcessor::rebuildMidiRouteTable()
{
    std::vector<juce::int64> blockIds;
    blockIds.reserve (blocks.size());

    for (const auto& block : blocks)
        blockIds.push_back (block != nullptr ? block->blockId : 0);

    // Built whole before it is published: readers only ever see a finished table.
    auto table = std::make_shared<MatrixMidiRouteTable>();
    buildMatrixMidiRouteTable (*table, globalMatrixRows, blockIds);
    publishRouteTable (std::move (table));
}

//==============================================================================
VoidNoteModulation VeltoAudioProcessor::computeVoidNoteModulation (int blockIndex, int, int velocity) const
{
    VoidNoteModulation result;
    const auto* block = getBlock (blockIndex);

    if (block == nullptr)
        return result;

    // The note keeps its own velocity (or 100) and takes the block's octave shift.
    const auto& settings = block->seqSettings;
    result.velocity = settings.voidVelocityEnabled ? juce::jlimit (1, 127, velocity) : 100;
    result.octaveShift = juce::jlimit (-2, 2, settings.voidOctaveShift);
    return result;
}

void VeltoAudioProcessor::followVoidNoteModulation()
{
    for (int index = 0; index < (int) blocks.size(); ++index)
    {
        auto* block = blocks[(size_t) index].get();

        if (block == nullptr || ! block->active || ! block->isVoidPattern() || block->primaryEngine == nullptr
            || block->stepFx.midiOutChannel == MidiChannelCode::globalMatrix)
            continue;

        for (int note = 0; note < 128; ++note)
        {
            const auto& played = block->voidNoteQueues[(size_t) note];

            if (played.empty())
                continue;

            const auto velocity = computeVoidNoteModulation (index, note, block->voidNoteVelocities[(size_t) note]).velocity;

            for (const auto m : played)
                block->primaryEngine->sendVelocityChange (m, juce::jmax (velocity, 1), block->stepFx.midiOutChannel);
        }
    }
}
