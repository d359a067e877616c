#include "Processor/PoolsAndMadrigals.h"

#include "Processor/ProcessorCore.h"
#include "Processor/BlockRenderer.h"
#include "Processor/RequestHub.h"

#include <algorithm>

//==============================================================================
// Blocks that feed blocks: what happens with every note an engine reports, and
// the later delivery of the queued chained notes to the note router.

namespace
{
    /** Sorts `items` stably, merging runs through `other`, which keeps its room between calls:
        std::stable_sort would ask the heap for a buffer of its own every time. */
    template <typename Less>
    void stableSortThrough (std::vector<ChainedNoteEvent>& items, std::vector<ChainedNoteEvent>& other, Less less)
    {
        const auto n = items.size();
        other.resize (n);

        for (std::size_t width = 1; width < n; width *= 2)
        {
            for (std::size_t low = 0; low < n; low += 2 * width)
            {
                const auto middle = std::min (low + width, n), high = std::min (low + 2 * width, n);
                std::merge (items.begin() + (std::ptrdiff_t) low, items.begin() + (std::ptrdiff_t) middle,
                            items.begin() + (std::ptrdiff_t) middle, items.begin() + (std::ptrdiff_t) high,
                            other.begin() + (std::ptrdiff_t) low, less);
            }

            items.swap (other);
        }
    }

    /** The pool-event source id of a note that block b's engine (bank k, -1 primary) played. */
    int engineNoteSourceId (int block, int bank, int offset) noexcept
    {
        return (juce::jmax (0, block) * 10 + juce::jlimit (-1, 3, bank)) * 100 + offset;
    }

    constexpr int plainNoteOffset = 1200;
    constexpr int laneNoteOffset = 1201;   // plus the voice 0..31

    /** A note of block b's engine as the pools hear it. */
    PoolEvent engineNoteEvent (int block, int sourceId, bool isOn, int note, int velocity) noexcept
    {
        PoolEvent event;
        event.member = block;
        event.sourceId = sourceId;
        event.noHold = true;
        event.isOn = isOn;
        event.note = note;
        event.velocity = velocity;
        return event;
    }
}

[[gnu::hot]] bool PoolsAndMadrigals::engineNotesGoNowhere() const noexcept
{
    return ! anyPoolHasMembers() && core.madrigals.empty() && (core.router == nullptr || ! renderer.chainTakersPossible);
}

[[gnu::hot]] void PoolsAndMadrigals::handleEngineLaneNote (int block, int bank, int voice, bool isOn, int note, int velocity,
                                                           juce::int64 playedAt)
{
    if (engineNotesGoNowhere())
        return;

    const auto v = juce::jlimit (0, 31, voice);
    passEngineNote (engineNoteEvent (block, engineNoteSourceId (block, bank, laneNoteOffset + v), isOn, note, velocity), bank, v, playedAt);
}

void PoolsAndMadrigals::handleEngineNote (int block, int bank, bool isOn, int note, int velocity, juce::int64 playedAt)
{
    // A madrigal delivery that plays an engine at once may report a note from inside this
    // call: that nested note is not passed on again.
    if (passingEngineNote || engineNotesGoNowhere())
        return;

    const juce::ScopedValueSetter<bool> passing (passingEngineNote, true);
    passEngineNote (engineNoteEvent (block, engineNoteSourceId (block, bank, plainNoteOffset), isOn, note, velocity), bank, -1, playedAt);
}

void PoolsAndMadrigals::passEngineNote (const PoolEvent& event, int bank, int voice, juce::int64 playedAt)
{
    const auto block = event.member;
    const auto isOn = event.isOn;
    const auto note = event.note;
    const auto velocity = event.velocity;

    if (! core.isValidBlockIndex (block))
        return;

    // Without a pool that names a member the message thread would only take the note off the
    // queue again: it is not queued, and the block's note costs no message.
    if (anyPoolHasMembers())
        requests.queuePoolEvent (event);

    dispatchBlockNoteToMadrigals (block, bank, voice, true, isOn, note, velocity);

    if (core.router == nullptr || ! renderer.chainTakersPossible)
        return;

    // The rendering thread finds the takers in the table; the message thread, which edits
    // the records, reads them as they are.
    const auto count = core.isRenderingOnThisThread() ? core.tables.blockAudioTable.get()->findChainTakers (block, renderer.chainTakers)
                                                           : core.router->findChainTakers (block, renderer.chainTakers);

    for (int t = 0; t < count; ++t)
    {
        const auto taker = renderer.chainTakers[(size_t) t];

        if (isKeptOutOfChainBy (taker.block, block))
            continue;

        ChainedNoteEvent chained;
        chained.targetBlock = taker.block;
        chained.source = block;
        chained.sourceBank = bank;
        chained.sourceVoice = voice;
        chained.targetBank = taker.bank;
        chained.bypassInput = false;
        chained.isOn = isOn;
        chained.note = note;
        chained.velocity = velocity;
        chained.playedAt = playedAt;
        chained.sourceReleases = core.blocks[(size_t) block]->sourceReleases[(size_t) juce::jlimit (0, 4, bank + 1)].load();
        requests.queueChainedNote (chained);
    }
}

bool PoolsAndMadrigals::isKeptOutOfChainBy (int target, int source) const
{
    // A madrigal's members hear only their madrigal and each other.
    const auto targetMadrigal = findMadrigalOfBlock (target);

    if (targetMadrigal < 0)
        return false;

    return source < 0 || findMadrigalOfBlock (source) != targetMadrigal;
}

void PoolsAndMadrigals::forwardVoidNoteToChains (int block, bool isOn, int note, int velocity)
{
    if (core.router == nullptr || ! core.isValidBlockIndex (block))
        return;

    // Void patterns that feed each other in a ring: the note goes round once and never back
    // to a block that is already passing it on.
    if (std::find (forwardingVoidBlocks.begin(), forwardingVoidBlocks.end(), block) != forwardingVoidBlocks.end())
        return;

    forwardingVoidBlocks.push_back (block);

    const auto n = juce::jlimit (0, 127, note);
    const auto v = isOn ? juce::jlimit (1, 127, velocity) : 0;

    dispatchBlockNoteToMadrigals (block, -1, -1, false, isOn, n, v);

    BlockRouter::ChainTakers takers;
    const auto count = core.router->findChainTakers (block, takers);
    const BlockRouter::ChainedNote chained { block, -1, -1, isOn, n, v, false };

    for (int t = 0; t < count; ++t)
    {
        const auto taker = takers[(size_t) t];

        if (isKeptOutOfChainBy (taker.block, block)
            || std::find (forwardingVoidBlocks.begin(), forwardingVoidBlocks.end(), taker.block) != forwardingVoidBlocks.end())
            continue;

        if (taker.bank >= 0)
            core.router->deliverChainedBankNote (taker.block, taker.bank, chained);
        else
            core.router->deliverChainedNote (taker.block, chained);
    }

    forwardingVoidBlocks.pop_back();
}

void PoolsAndMadrigals::dispatchChainedNotes()
{
    chainedNotesInOrder.clear();
    requests.chainedNoteQueue.drain ([this] (const ChainedNoteEvent& event) { chainedNotesInOrder.push_back (event); });

    // The engines render a stretch one after another, so the queue holds each engine's notes
    // of a stretch together, and where a host block ends cuts the stretches. In the order in
    // which they sound, the notes are the same whatever the block size. A note of unknown
    // time keeps its place after the notes queued before it.
    juce::int64 lastPlayed = -1;

    for (auto& event : chainedNotesInOrder)
        event.orderedAt = lastPlayed = event.playedAt >= 0 ? event.playedAt : lastPlayed;

    stableSortThrough (chainedNotesInOrder, chainedNotesSorted,
                       [] (const ChainedNoteEvent& a, const ChainedNoteEvent& b) { return a.orderedAt < b.orderedAt; });

    // Within a batch every note-off goes before any note-on, grouped by target. A note whose
    // note-on and note-off both wait in the queue (the message thread came late) would then
    // be released before it started and sound for good: its note-off closes the batch that
    // holds its note-on and opens the next one.
    auto sameNote = [] (const ChainedNoteEvent& a, const ChainedNoteEvent& b) {
        return std::tie (a.targetBlock, a.source, a.sourceBank, a.sourceVoice, a.targetBank, a.note)
            == std::tie (b.targetBlock, b.source, b.sourceBank, b.sourceVoice, b.targetBank, b.note);
    };

    chainedNoteOns.clear();
    chainedNoteOffs.clear();

    for (const auto& event : chainedNotesInOrder)
    {
        if (! event.isOn
            && std::any_of (chainedNoteOns.begin(), chainedNoteOns.end(),
                            [&] (const ChainedNoteEvent& on) { return sameNote (on, event); }))
            deliverChainedBatch();

        (event.isOn ? chainedNoteOns : chainedNoteOffs).push_back (event);
    }

    deliverChainedBatch();
}

void PoolsAndMadrigals::deliverChainedBatch()
{
    // Equal records keep the order in which they were played.
    auto byTarget = [] (const ChainedNoteEvent& a, const ChainedNoteEvent& b) {
        return std::tie (a.targetBlock, a.source, a.sourceBank, a.sourceVoice, a.targetBank)
            < std::tie (b.targetBlock, b.source, b.sourceBank, b.sourceVoice, b.targetBank);
    };

    stableSortThrough (chainedNoteOffs, chainedNotesSorted, byTarget);
    stableSortThrough (chainedNoteOns, chainedNotesSorted, byTarget);

    if (core.router != nullptr)
    {
        for (const auto* list : { &chainedNoteOffs, &chainedNoteOns })
        {
            for (const auto& event : *list)
            {
                // A note-on whose source was released since it played it (a host note-off that
                // the message thread served first, or that ended the source on the audio thread)
                // would start its taker after the release that stops it, for good.
                if (event.isOn && hasChainSourceBeenReleased (event))
                    continue;

                const BlockRouter::ChainedNote chained { event.source, event.sourceBank, event.sourceVoice, event.isOn,
                                                         event.note, event.velocity, event.bypassInput };

                if (event.targetBank >= 0)
                    core.router->deliverChainedBankNote (event.targetBlock, event.targetBank, chained);
                else
                    core.router->deliverChainedNote (event.targetBlock, chained);
            }
        }
    }

    chainedNoteOns.clear();
    chainedNoteOffs.clear();
}

bool PoolsAndMadrigals::hasChainSourceBeenReleased (const ChainedNoteEvent& event) const
{
    const auto* source = core.getBlock (event.source);
    const auto engine = (size_t) juce::jlimit (0, 4, event.sourceBank + 1);

    return source != nullptr
        && (source->sourceReleases[engine].load() != event.sourceReleases
            || (event.playedAt >= 0 && event.playedAt < source->endedAtHostRelease[engine].load()));
}
