#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Engine/HostTimeline.h"
#include "Processor/BlockRouter.h"
#include "Processor/HostMidiOutput.h"
#include "Processor/HostNoteMerger.h"

#include <array>
#include <utility>
#include <vector>

class AheadStartService;
class ProcessorCore;
class RequestHub;
struct ValueTables;

/**
    The processor's audio render path: what one audio block does under the audio thread's lock.
    It renders every engine into the block, merges their MIDI with the pools' notes, the retired
    engines' last note-offs and the panic messages into one time-ordered output, records the
    incoming MIDI into the value tables and queues, and writes the host's MIDI.

    Everything here belongs to the audio thread while a block renders (the processor's `lock`
    held), except where a member says otherwise. The work buffers are sized by prepare(), so a
    block allocates nothing. The block list, the tables, the queues and the locks stay the
    processor's. What every block reads comes first, in a few cache lines; the large tables,
    read only for the notes a block carries, come last.
*/
class BlockRenderer
{
public:
    BlockRenderer (ProcessorCore& coreToServe, juce::AudioProcessor& hostSide, ValueTables& tablesToFill,
                   RequestHub& requestsToRaise, AheadStartService& aheadStartsToRun);

    /** Sizes the work buffers to `bytes` each (prepareToPlay, under the lock). */
    void prepare (int bytes);

    /** processBlock's work; `offline` as the host said when the block began. Where the host
        loops and its position reaches the loop's end inside the block (a host that does not cut
        its block there), the block is rendered as the parts the host would have given: up to the
        end, then from the loop's start, again up to the end where the loop is shorter than what
        is left of the block (up to maxLoopEndsInBlock ends). */
    void renderHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool offline);

    using Position = juce::Optional<juce::AudioPlayHead::PositionInfo>;

    /** The most loop ends a block is cut at: a loop shorter than a sixteenth of a block plays
        on past its end for the rest of the block, rather than have the block rendered in
        hundreds of parts. */
    static constexpr int maxLoopEndsInBlock = 16;

    /** The first sample of a block of `numSamples` at which a looping host's position reaches
        its loop's end (0: the block starts there); -1 when it does not inside the block. The
        position moves at the host's tempo, or at `tempoGivenNone` when the host gives none. */
    static int loopEndInside (const Position& position, double sampleRate, int numSamples, double tempoGivenNone) noexcept;
    /** The host's position `samples` into a block that reached its loop's end there: the loop's
        start, moved on by what the sample passed the end by. */
    static juce::AudioPlayHead::PositionInfo positionAfterLoopEnd (const juce::AudioPlayHead::PositionInfo& info,
                                                                   double sampleRate, int samples, double tempoGivenNone) noexcept;

    /** Work buffers of processBlock: one engine renders into engineMidi at a time; outputMidi
        collects what the host gets. */
    juce::MidiBuffer engineMidi, outputMidi;

    /** The last note-offs of engines that left the block list, sent with the next block. */
    juce::MidiBuffer retiredEngineMidi;

    /** False while an audio block renders engines of which none feeds another: the block's
        notes then need no search for takers. */
    bool chainTakersPossible = true;

    /** True while a real-time block of the plug-in renders: its host notes are stamped for HostKeyNotes. */
    bool stampsHostNotes = false;

    /** The time of the host note being routed, which a pattern it starts takes as its own. */
    double servedNotePosition = -1.0;
    juce::int64 servedNoteSample = -1;

private:
    /** Sets every engine's clock-sync mode to its block's, when an engine was made, a mode
        changed or a block table was published since the last time it did. */
    void applyClockSyncModes();
    std::uint64_t clockSyncModesSeen = ~std::uint64_t { 0 }, blockTablesSeen = ~std::uint64_t { 0 };

    /** Renders a block (or the part of one on a side of a loop's end) under the lock, the host
        at `position`. Its output goes to `midi`, or, while `partsOutput` is set, into that
        buffer at `partOffset`. */
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool offline, const Position& position);
    juce::MidiBuffer* partsOutput = nullptr;
    int partOffset = 0;

    /** A part's input, and the parts' output together, for a block cut at a loop's end. */
    juce::MidiBuffer partInput;
    juce::MidiBuffer partsMidi;

    /** The host's view of the block about to be rendered, read once, its position taken from
        the anchored host timeline. */
    EngineBlockContext describeBlock (int numSamples, const Position& position);
    /** The tempo at which the position of a host that gives none moves: the one the engines play. */
    double tempoOfAHostThatGivesNone() const noexcept;
    /** Real time: renders the block's engines, ending the patterns of the keys released in it and
        starting the patterns built ahead for its note-ons, each at its message's sample. */
    void renderRealTime (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const EngineBlockContext& block);
    /** The engines held by a host key released at `sample` end there, with the blocks they feed.
        With `keyNotesAt` (real time, the plug-in) so do the notes and patterns the message thread
        started for the key through Void patterns, pools and madrigals (HostKeyNotes), the notes'
        note-offs going out at that offset of the block. */
    void endPatternsAtHostRelease (int channel, int note, juce::int64 sample, int keyNotesAt = -1);
    /** Offline: the same for every key released at `offset` of the block. */
    void endPatternsAtHostReleases (const juce::MidiBuffer& midi, const EngineBlockContext& block, int offset);
    /** Renders every engine over one stretch of the block and merges their MIDI into the output. */
    void renderEngines (juce::AudioBuffer<float>& buffer, const EngineBlockContext& part);

    /** The engines of every block in render order (each block's primary engine, then its bank
        engines), in one list, so that a block reads its engines without touching each block's
        memory: on a cold cache that is a read less per block and engine. The list is made anew
        when a hold of the audio lock was taken since it was made (every change of the blocks and
        their engines is made under one) or the block list moved. False, with the blocks to be
        walked instead, when more engines play than the list has room for. */
    bool renewEngineRoster() noexcept;
    static constexpr size_t engineRosterRoom = 1280;
    std::vector<PlaybackEngine*> engineRoster;
    std::uint64_t engineRosterHolds = 0;
    const void* engineRosterBlocks = nullptr;
    size_t engineRosterBlockCount = 0;
    bool engineRosterValid = false;
    void mergeGatheredRuns (int numRuns);
    /** Offline: renders the block in stretches, serving the queued work at every incoming message
        and at every offlineServingInterval samples of the running timeline. */
    void renderServingEachNote (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                const EngineBlockContext& block);
    static constexpr int offlineServingInterval = 64;
    /** Adds the notes the pools queued for the host at `samplePosition` of the block. */
    void addPoolOutput (int samplePosition);
    void addPanicMessages();
    void addRetiredEngineOutput();
    /** Records the incoming messages whose sample lies in [fromSample, toSample). */
    void recordIncomingMidi (const juce::MidiBuffer& midi, const EngineBlockContext& block,
                             int fromSample, int toSample);
    /** Adds the controller-type message to the output of every Void pattern that listens to its channel. */
    void forwardToVoidPatterns (const juce::MidiMessage& message, int samplePosition);

    ProcessorCore& core;
    juce::AudioProcessor& host;
    ValueTables& valueTables;
    RequestHub& requests;
    AheadStartService& aheadStarts;

    juce::MidiBuffer gatheredMidi, mergeScratch;

    /** Samples rendered since the processor was made: the timeline on which notes carry their time. */
    juce::int64 samplesRendered = 0;

    /** The host's position as the steps follow it: anchored, moved on by the samples rendered (audio thread). */
    HostTimeline hostTimeline;

    /** Every note the host gets passes it: one channel and key sounds while any source holds it. */
    HostNoteMerger noteMerger;

    HostMidiOutput hostOutput;

    /** The panic messages, prepared once. */
    static juce::MidiBuffer makePanicMessages();
    const juce::MidiBuffer panicMidi { makePanicMessages() };

    /** One engine's events within gatheredMidi, as byte offsets. */
    struct MergedRun
    {
        int position = 0;
        int end = 0;
    };

    static constexpr int maxMergedRuns = 1024;
    std::array<MergedRun, maxMergedRuns> mergedRuns;
    std::array<std::pair<juce::int32, int>, maxMergedRuns + 1> mergeHeap;   // (time, source) of each source's next event

public:
    using ChainTakers = BlockRouter::ChainTakers;
    /** The blocks fed by an engine's block, found on the engine's thread without allocating. */
    ChainTakers chainTakers;

    JUCE_DECLARE_NON_COPYABLE (BlockRenderer)
};
