#include "Processor/VeltoAudioProcessor.h"

//==============================================================================
// Host note-ons that start their patterns at their own sample in real time. The message
// thread builds ahead what each note would start (AheadStarts); the audio thread starts it
// between two stretches of the block that holds the note, and the message thread, when it
// routes the note later, only hears of it. A note whose builds are not ready goes the
// message thread's way, keeping its grid.

void VeltoAudioProcessor::renderRealTime (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                          const EngineBlockContext& block)
{
    // In real time the message thread routes this block's notes only after the block. The
    // engines that a released key holds learn of the release now, and end at its sample; a
    // note-on whose patterns were built ahead starts them at its sample, the engines playing
    // the block up to there first.
    auto& counts = hostNoteStartCounts();
    int position = 0;

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;

        if (metadata.numBytes < 3)
            continue;

        const auto type = data[0] & 0xf0;
        const auto channel = (data[0] & 0x0f) + 1;
        const auto offset = juce::jlimit (0, juce::jmax (0, block.numSamples - 1), metadata.samplePosition);
        const auto sample = block.timelineSample + offset;

        if (type == 0x80 || (type == 0x90 && data[2] == 0))
        {
            endPatternsAtHostRelease (channel, data[1], sample);
            continue;
        }

        if (type != 0x90 || ! isPlugin)
            continue;

        const auto note = data[1] & 0x7f;
        const auto* table = aheadStarts.getTable();

        if (table != nullptr && (table->reachesPatterns[(size_t) note] & (1u << channel)) == 0)
            continue;

        counts.triggers.fetch_add (1, std::memory_order_relaxed);

        // The engines play up to the note first: what they do there decides whether they
        // can start afresh at it.
        if (offset > position)
        {
            renderEngines (buffer, block.from (position, offset - position));
            position = offset;
        }

        if (! aheadStarts.canStartPatternsAhead (note, channel))
            continue;

        aheadStarts.startPatternsAhead (note, data[2], channel, sample, block.hostPlaying ? block.ppqAt (sample) : -1.0);
        counts.startedAhead.fetch_add (1, std::memory_order_relaxed);
    }

    if (position == 0)
        renderEngines (buffer, block);
    else
        renderEngines (buffer, block.from (position, block.numSamples - position));
}

void VeltoAudioProcessor::endPatternsAtHostRelease (int channel, int note, juce::int64 sample)
{
    // The blocks a released key ended, then the blocks that take their notes (a chain of
    // chains too), which stop with their source.
    std::array<int, 64> ended {};
    int numEnded = 0;

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto any = false;
        blocks[i]->forEachEngine ([&] (PlaybackEngine& engine) { any = engine.noteHostRelease (channel, note, sample) || any; });

        if (any && numEnded < (int) ended.size())
            ended[(size_t) numEnded++] = (int) i;
    }

    for (int e = 0; e < numEnded; ++e)
    {
        const auto count = tables.blockAudioTable.get()->findChainTakers (ended[(size_t) e], chainTakers);

        for (int t = 0; t < count; ++t)
        {
            const auto taker = chainTakers[(size_t) t];

            if (! juce::isPositiveAndBelow (taker.block, (int) blocks.size()) || taker.block == ended[(size_t) e])
                continue;

            auto& takerBlock = *blocks[(size_t) taker.block];
            auto* engine = taker.bank >= 0 ? takerBlock.bankEngines[(size_t) juce::jmin (taker.bank, 3)].get()
                                           : takerBlock.primaryEngine.get();

            if (engine == nullptr)
                continue;

            engine->endWithSource (sample);

            const auto seen = std::find (ended.begin(), ended.begin() + numEnded, taker.block) != ended.begin() + numEnded;

            if (! seen && numEnded < (int) ended.size())
                ended[(size_t) numEnded++] = taker.block;
        }
    }
}
