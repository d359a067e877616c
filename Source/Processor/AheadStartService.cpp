#include "Processor/AheadStartService.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "Processor/ProcessorCore.h"
#include "Processor/Modulation/GlobalModulation.h"
#include "Processor/PoolsAndMadrigals.h"
#include "Processor/RequestHub.h"

//==============================================================================
// What the host's note-ons start at their own sample in real time: the message thread builds
// ahead what each note would start; the audio thread starts it between two stretches of the
// block that holds the note (BlockRenderer::renderRealTime).

AheadStartService::HostNoteStartCounts& AheadStartService::hostNoteStartCounts() noexcept
{
    static HostNoteStartCounts counts;
    return counts;
}

bool AheadStartService::mayBeOutdated() const noexcept
{
    return tableGeneration.load (std::memory_order_relaxed) != inputsGeneration.load (std::memory_order_relaxed);
}

void AheadStartService::renewOutdated()
{
    const auto generation = inputsGeneration.load();

    // The standalone program starts no host notes: its count is only marked seen.
    if (! core.isPlugin)
        tableGeneration.store (generation);

    if (! core.isPlugin || (table != nullptr && table->generation == generation))
        return;

    // While edits follow each other (a drag), the table waits until they have paused.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (generation != outdatedGenerationSeen)
    {
        outdatedGenerationSeen = generation;
        outdatedSince = now;
        return;
    }

    if (now - outdatedSince < settleMs)
        return;

    const StateLock::ScopedTryLockType state (core.stateLock);

    if (state.isLocked())
        prepare();
}

PlaybackEngine* AheadStartService::engineOf (const AheadStarts::Block& entry) const noexcept
{
    if (! juce::isPositiveAndBelow (entry.index, (int) core.blocks.size()))
        return nullptr;

    const auto& block = core.blocks[(size_t) entry.index];
    return block != nullptr && block->blockId == entry.blockId ? block->primaryEngine.get() : nullptr;
}

bool AheadStartService::canStartPatternsAhead (int note, int channel) const noexcept
{
    const auto* current = table.get();

    if (current == nullptr || current->generation != inputsGeneration.load()
        || (current->startsAhead[(size_t) note] & (1u << channel)) == 0)
        return false;

    // Every block the note reaches, or none.
    auto any = false;

    for (const auto& entry : current->blocks)
    {
        if (! entry->takes (note, channel))
            continue;

        const auto* engine = engineOf (*entry);

        if (engine == nullptr || ! entry->ready[(size_t) note].load()
            || ! engine->startsAfreshForHostNote (entry->builds[(size_t) note]->form.sequence))
            return false;

        any = true;
    }

    return any;
}

void AheadStartService::startPatternsAhead (int note, int velocity, int channel, juce::int64 sample, double position)
{
    PlaybackEngine::HostNoteStart hostNote;
    hostNote.note = note;
    hostNote.velocity = velocity;
    hostNote.channel = channel;
    hostNote.position = position;
    hostNote.sample = sample;

    for (const auto& entry : table->blocks)
    {
        if (! entry->takes (note, channel))
            continue;

        auto& build = *entry->builds[(size_t) note];
        engineOf (*entry)->startForHostNote (build.steps, build.form, hostNote);
        entry->ready[(size_t) note] = false;   // it now holds the list the engine let go of
    }
}

//==============================================================================
void AheadStartService::prepare()
{
    // Offline the blocks serve every note at its sample themselves.
    if (! core.isPlugin || core.router == nullptr || host.isNonRealtime() || requests.blocksServeQueuedWork.load())
        return;

    core.assertStateLockHeld();
    const auto generation = inputsGeneration.load();

    if (table == nullptr || table->generation != generation)
    {
        auto made = makeTable (generation);

        {
            const AudioLockHold sl (core.lock);
            std::swap (table, made);
        }

        tableGeneration.store (generation);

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

    for (auto& entry : table->blocks)
        for (int note = entry->noteMin; note <= entry->noteMax; ++note)
            if (entry->builds[(size_t) note] != nullptr && ! entry->ready[(size_t) note].load())
                renewals.push_back ({ entry.get(), note, makeBuild (entry->index, note) });

    if (renewals.empty())
        return;

    // A build without steps starts nothing: its note goes the message thread's way.
    for (auto& renewal : renewals)
        if (renewal.build->steps.compiledSteps.empty())
            renewal.build.reset();

    const AudioLockHold sl (core.lock);

    for (auto& renewal : renewals)
    {
        std::swap (renewal.entry->builds[(size_t) renewal.note], renewal.build);
        renewal.entry->ready[(size_t) renewal.note] = renewal.entry->builds[(size_t) renewal.note] != nullptr;
    }
}

std::unique_ptr<AheadStarts::Build> AheadStartService::makeBuild (int blockIndex, int note)
{
    // A start ahead installs the steps and the settings' prepared form alone: the rest of the
    // pattern (the step records it was built from, its settings as records, several kilobytes)
    // would otherwise be held once for every note of the block's range.
    CompiledPattern pattern;
    core.patternBuilds->buildTriggerPattern (blockIndex, note, pattern);

    auto build = std::make_unique<AheadStarts::Build>();
    build->form = PlaybackEngine::preparePattern (pattern, core.blocks[(size_t) blockIndex]->stepFx.getBankClockMultiplier (pattern.bankIndex));
    copyPlayedPart (pattern.steps, build->steps);
    return build;
}

std::unique_ptr<AheadStarts> AheadStartService::makeTable (juce::uint64 generation)
{
    auto made = std::make_unique<AheadStarts>();
    made->generation = generation;

    // Notes on a channel that a MIDI pool or a madrigal takes go the message thread's way.
    std::uint32_t channelsTakenElsewhere = 0;

    for (int channel = 1; channel <= 16; ++channel)
    {
        for (int pool = 0; pool < numMidiPools; ++pool)
            if (pools.isPoolMember (pool, MidiPoolCode::externalMember (channel)))
                channelsTakenElsewhere |= 1u << channel;

        for (int m = 0; m < pools.numMadrigals(); ++m)
            if (pools.madrigalInputChannel (m) == 0 || pools.madrigalInputChannel (m) == channel)
                channelsTakenElsewhere |= 1u << channel;
    }

    // The blocks whose trigger builds depend on their records and the note alone.
    const auto count = (int) core.blocks.size();
    std::vector<std::uint32_t> channelsOf ((size_t) count, 0);
    std::vector<bool> startsAhead ((size_t) count, false);

    for (int i = 0; i < count; ++i)
    {
        const auto* block = core.blocks[(size_t) i].get();

        if (block == nullptr)
            continue;

        for (int channel = 1; channel <= 16; ++channel)
            if (core.router->blockAcceptsChannel (*block, channel))
                channelsOf[(size_t) i] |= 1u << channel;

        const auto* audio = core.tables.blockAudioTable.get()->getBlock (i);

        startsAhead[(size_t) i] = ! block->isVoidPattern() && ! block->isInBankMode() && block->primaryEngine != nullptr
            && audio != nullptr && audio->numTakers == 0 && ! audio->listensToGlobalMatrix
            && modulation.buildReadsRecordsAlone (i);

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
            if (auto build = makeBuild (i, note); ! build->steps.compiledSteps.empty())
            {
                entry->builds[(size_t) note] = std::move (build);
                entry->ready[(size_t) note] = true;
            }
        }

        made->blocks.push_back (std::move (entry));
    }

    // A note starts ahead where it reaches only such blocks and its zone plays all of them.
    for (int note = 0; note < 128; ++note)
    {
        const auto candidates = core.router->candidatesForNote (note);
        const auto behaviour = core.regionMap.find (core.router->zoneKeyForNote (note));
        const auto playsAll = behaviour == core.regionMap.end() || behaviour->second < ZoneBehaviour::ignore || behaviour->second > ZoneBehaviour::random;

        for (int channel = 1; channel <= 16; ++channel)
        {
            const auto bit = 1u << channel;
            auto reaches = false, allStartAhead = playsAll && (channelsTakenElsewhere & bit) == 0;

            for (const auto i : candidates)
            {
                if ((channelsOf[(size_t) i] & bit) == 0)
                    continue;

                reaches = reaches || ! core.blocks[(size_t) i]->isVoidPattern();
                allStartAhead = allStartAhead && startsAhead[(size_t) i];
            }

            if (reaches)
                made->reachesPatterns[(size_t) note] |= bit;

            if (reaches && allStartAhead)
                made->startsAhead[(size_t) note] |= bit;
        }
    }

    return made;
}
