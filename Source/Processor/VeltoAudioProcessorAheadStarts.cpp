#include "Processor/VeltoAudioProcessor.h"

//==============================================================================
// Host note-ons that start their patterns at their own sample in real time. The message
// thread builds ahead what each note would start (AheadStarts); the audio thread starts it
// between two stretches of the block that holds the note, and the message thread, when it
// routes the note later, only hears of it. A note whose builds are not ready goes the
// message thread's way, keeping its grid.

VeltoAudioProcessor::HostNoteStartCounts& VeltoAudioProcessor::hostNoteStartCounts() noexcept
{
    static HostNoteStartCounts counts;
    return counts;
}

void VeltoAudioProcessor::renewOutdatedAheadStarts()
{
    const auto generation = aheadInputsGeneration.load();

    if (! isPlugin || (aheadStarts != nullptr && aheadStarts->generation == generation))
        return;

    // While edits follow each other (a drag), the table waits until they have paused.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (generation != outdatedGenerationSeen)
    {
        outdatedGenerationSeen = generation;
        outdatedSince = now;
        return;
    }

    if (now - outdatedSince < aheadStartsSettleMs)
        return;

    const StateLock::ScopedTryLockType state (stateLock);

    if (state.isLocked())
        prepareAheadStarts();
}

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
        const auto* table = aheadStarts.get();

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

        if (! canStartPatternsAhead (note, channel))
            continue;

        startPatternsAhead (note, data[2], channel, sample, block.hostPlaying ? block.ppqAt (sample) : -1.0);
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
        const auto count = blockAudioTable.get()->findChainTakers (ended[(size_t) e], chainTakers);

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

PlaybackEngine* VeltoAudioProcessor::aheadEngineOf (const AheadStarts::Block& entry) const noexcept
{
    if (! juce::isPositiveAndBelow (entry.index, (int) blocks.size()))
        return nullptr;

    const auto& block = blocks[(size_t) entry.index];
    return block != nullptr && block->blockId == entry.blockId ? block->primaryEngine.get() : nullptr;
}

bool VeltoAudioProcessor::canStartPatternsAhead (int note, int channel) const noexcept
{
    const auto* table = aheadStarts.get();

    if (table == nullptr || table->generation != aheadInputsGeneration.load()
        || (table->startsAhead[(size_t) note] & (1u << channel)) == 0)
        return false;

    // Every block the note reaches, or none.
    auto any = false;

    for (const auto& entry : table->blocks)
    {
        if (! entry->takes (note, channel))
            continue;

        const auto* engine = aheadEngineOf (*entry);

        if (engine == nullptr || ! entry->ready[(size_t) note].load()
            || ! engine->startsAfreshForHostNote (entry->builds[(size_t) note]->pattern.settings))
            return false;

        any = true;
    }

    return any;
}

void VeltoAudioProcessor::startPatternsAhead (int note, int velocity, int channel, juce::int64 sample, double position)
{
    for (const auto& entry : aheadStarts->blocks)
    {
        if (! entry->takes (note, channel))
            continue;

        auto& build = *entry->builds[(size_t) note];
        aheadEngineOf (*entry)->startForHostNote (build.pattern, build.clockMultiplier, note, velocity, channel,
                                                  position, sample);
        entry->ready[(size_t) note] = false;   // it now holds the list the engine let go of
    }
}

//==============================================================================
void VeltoAudioProcessor::prepareAheadStarts()
{
    // Offline the blocks serve every note at its sample themselves.
    if (! isPlugin || router == nullptr || isNonRealtime() || requests.blocksServeQueuedWork.load())
        return;

    assertStateLockHeld();
    const auto generation = aheadInputsGeneration.load();

    if (aheadStarts == nullptr || aheadStarts->generation != generation)
    {
        auto table = makeAheadStarts (generation);

        {
            const AudioLockHold sl (lock);
            std::swap (aheadStarts, table);
        }

        return;   // the old table goes here, off the lock
    }

    // The builds that the audio thread spent are made again and swapped in.
    struct Renewal
    {
        AheadStarts::Block* entry;
        int note;
        std::unique_ptr<AheadStarts::Build> build;
    };

    std::vector<Renewal> renewals;

    for (auto& entry : aheadStarts->blocks)
        for (int note = entry->noteMin; note <= entry->noteMax; ++note)
            if (entry->builds[(size_t) note] != nullptr && ! entry->ready[(size_t) note].load())
                renewals.push_back ({ entry.get(), note, makeAheadBuild (entry->index, note) });

    if (renewals.empty())
        return;

    // A build without steps starts nothing: its note goes the message thread's way.
    for (auto& renewal : renewals)
        if (renewal.build->pattern.steps.compiledSteps.empty())
            renewal.build.reset();

    const AudioLockHold sl (lock);

    for (auto& renewal : renewals)
    {
        std::swap (renewal.entry->builds[(size_t) renewal.note], renewal.build);
        renewal.entry->ready[(size_t) renewal.note] = renewal.entry->builds[(size_t) renewal.note] != nullptr;
    }
}

std::unique_ptr<AheadStarts::Build> VeltoAudioProcessor::makeAheadBuild (int blockIndex, int note)
{
    auto build = std::make_unique<AheadStarts::Build>();
    patternBuilds->buildTriggerPattern (blockIndex, note, build->pattern);
    build->clockMultiplier = blocks[(size_t) blockIndex]->stepFx.getBankClockMultiplier (build->pattern.bankIndex);
    return build;
}

std::unique_ptr<AheadStarts> VeltoAudioProcessor::makeAheadStarts (juce::uint64 generation)
{
    auto table = std::make_unique<AheadStarts>();
    table->generation = generation;

    // Notes on a channel that a MIDI pool or a madrigal takes go the message thread's way.
    std::uint32_t channelsTakenElsewhere = 0;

    for (int channel = 1; channel <= 16; ++channel)
    {
        for (int pool = 0; pool < numMidiPools; ++pool)
            if (isPoolMember (pool, MidiPoolCode::externalMember (channel)))
                channelsTakenElsewhere |= 1u << channel;

        for (int m = 0; m < pools.numMadrigals(); ++m)
            if (pools.madrigalInputChannel (m) == 0 || pools.madrigalInputChannel (m) == channel)
                channelsTakenElsewhere |= 1u << channel;
    }

    // The blocks whose trigger builds depend on their records and the note alone.
    const auto count = (int) blocks.size();
    std::vector<std::uint32_t> channelsOf ((size_t) count, 0);
    std::vector<bool> startsAhead ((size_t) count, false);

    for (int i = 0; i < count; ++i)
    {
        const auto* block = blocks[(size_t) i].get();

        if (block == nullptr)
            continue;

        for (int channel = 1; channel <= 16; ++channel)
            if (router->blockAcceptsChannel (*block, channel))
                channelsOf[(size_t) i] |= 1u << channel;

        const auto* audio = blockAudioTable.get()->getBlock (i);

        startsAhead[(size_t) i] = ! block->isVoidPattern() && ! block->isInBankMode() && block->primaryEngine != nullptr
            && audio != nullptr && audio->numTakers == 0 && ! audio->listensToGlobalMatrix
            && buildReadsRecordsAlone (i);

        if (! startsAhead[(size_t) i] || ! block->active)
            continue;

        auto entry = std::make_unique<AheadStarts::Block>();
        entry->blockId = block->blockId;
        entry->index = i;
        entry->noteMin = juce::jlimit (0, 127, block->noteMin);
        entry->noteMax = juce::jlimit (0, 127, block->noteMax);
        entry->channels = channelsOf[(size_t) i];

        for (int note = entry->noteMin; note <= entry->noteMax; ++note)
        {
            // A note whose build has no steps keeps none, and is not built again until the
            // records change.
            if (auto build = makeAheadBuild (i, note); ! build->pattern.steps.compiledSteps.empty())
            {
                entry->builds[(size_t) note] = std::move (build);
                entry->ready[(size_t) note] = true;
            }
        }

        table->blocks.push_back (std::move (entry));
    }

    // A note starts ahead where it reaches only such blocks and its zone plays all of them.
    for (int note = 0; note < 128; ++note)
    {
        const auto candidates = router->candidatesForNote (note);
        const auto behaviour = regionMap.find (router->zoneKeyForNote (note));
        const auto playsAll = behaviour == regionMap.end() || behaviour->second < ZoneBehaviour::ignore || behaviour->second > ZoneBehaviour::random;

        for (int channel = 1; channel <= 16; ++channel)
        {
            const auto bit = 1u << channel;
            auto reaches = false, allStartAhead = playsAll && (channelsTakenElsewhere & bit) == 0;

            for (const auto i : candidates)
            {
                if ((channelsOf[(size_t) i] & bit) == 0)
                    continue;

                reaches = reaches || ! blocks[(size_t) i]->isVoidPattern();
                allStartAhead = allStartAhead && startsAhead[(size_t) i];
            }

            if (reaches)
                table->reachesPatterns[(size_t) note] |= bit;

            if (reaches && allStartAhead)
                table->startsAhead[(size_t) note] |= bit;
        }
    }

    return table;
}
