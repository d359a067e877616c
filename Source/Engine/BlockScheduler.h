#pragma once

#include "Engine/OrderedMidiWriter.h"
#include "Engine/PlaybackEngine.h"

/** One call of the block scheduler: the host's view of this block and every
    operation that places events on its timeline. Lives on the stack. */
class PlaybackEngine::BlockScheduler final : public PlaybackEngine::StepProducer
{
public:
    BlockScheduler (PlaybackEngine& e, const EngineBlockContext& context, juce::MidiBuffer& out);

    void produceSteps() override;

private:
    struct StrumEntry;
    struct StrumOrder;

    //==============================================================================
    /** Writes what waits in the output and note queues at the block's start. At most what
        the queues hold per block: a message thread that keeps writing cannot keep the audio
        thread here, and what comes later plays next block. */
    void emitQueuedEvents();

    /** True when the loop goes on from where it is, with no restart or retiming waiting. */
    bool continuesLoop() const noexcept;

    /** True when the loop restarts or is retimed at this block's start (prepareLoopTiming),
        dropping the events that wait. */
    bool cutsWaitingEventsAtStart() const noexcept;

    bool isActive() const noexcept;

    /** Where in this block the host let go of the key that holds the engine: -1 not let go
        here (or started again since), 0 let go before this block. */
    int hostReleaseOffset();

    /** The key was let go at `offset`: what waits is dropped and what sounds ends there. */
    void endAtHostRelease (int offset);

    /** The sample, counted from the timeline's origin, on which an event at position t sounds. */
    juce::int64 sampleOf (double t) const noexcept;

    /** The sample of this block on which an event at timeline position t sounds. */
    int offsetOf (double t) const noexcept;

    /** True when t rounds to a sample before every waiting event's: a note there can be written
        at once, ahead of them. */
    bool beforeWaitingEvents (double t) const noexcept;

    /** True when t rounds to a sample of this block; an event on the first sample of the next
        block waits for that block. */
    bool belongsToBlock (double t) const noexcept;

    /** While the host is stopped: keeps the free-running timeline's anchor, or anchors it at the
        position where the timeline does not run on from it. */
    void anchorFreeRun() noexcept;

    //==============================================================================
    bool syncHostTransport();

    /** The host jumped (a loop or a locate) while it kept playing. */
    bool hostRelocated() const noexcept;

    /** After a jump the steps would otherwise wait for a position the host left behind, or rush
        through every step it skipped: the pattern restarts as on a host start. */
    void restartAfterRelocation();

    //==============================================================================
    void emitEvent (const EngineMidiEvent& event, int offset);

    /** Writes one three-byte channel message; `channel` is 1..16, the data bytes 0..127. */
    void writeMidi (std::uint8_t status, int channel, int data1, int data2, int offset);

    /** Plays the tracked note-on `event` as `note` (its tracked note, 0..127). */
    void emitTrackedNoteOn (const EngineMidiEvent& event, int note, int offset);

    void emitTrackedNoteOff (int note, int sourceId, int offset, bool sounds = true);

    /** A tracked note whose table another thread kept: it waits, whole, for the first sample
        of the next block rather than keep the audio thread spinning. A note-off keeps only its
        note and source. */
    void deferTrackedNote (const EngineMidiEvent& source, int note);

    void sendNoteOff (const ActiveNoteSlot& slot, int offset);

    void releaseAllNotes (int offset = 0);

    /** Forgets every waiting event; with `keepNoteOffs` their note-offs are written now so that no
        note is left hanging. */
    void dropScheduledEvents (bool keepNoteOffs, int offset = 0);

    /** Writes the waiting events that fall into this block, in time order (those of one time in
        the order they were scheduled): every note-off meets the note-on it ends. */
    void emitDueEvents();
    /** emitDueEvents' work, once something is due. */
    [[gnu::noinline]] void writeDueEvents();

    /** Writes the waiting events of this block up to and including the sample of position t:
        what sounds before a step is written before the step ends or strikes anything. */
    void emitDueEventsThrough (double t);

    bool finishStopIfDrained();

    //==============================================================================
    void rewindForRestart();

    void prepareLoopTiming();

    /** Where the note that started the pattern lies on this block's timeline; the block's
        start when the note is unknown. */
    double triggerTime() const noexcept;

    /** A start in the past keeps its grid: while the first step still lasts into this block it
        sounds at once; when the start lies further back, the first step waits for the next
        line of the start's grid (in steps of the first step's length). */
    double reachableAnchor (double t) const;

    /** The grid line on which a restarted pattern begins: the line at or before the trigger,
        unless the trigger came later than the tolerance after it. */
    double firstGridLine() const;

    double stepBeats (int stepIndex, int tick) const;

    //==============================================================================
    /** Finds the step to play from the current index; a pass that runs over the last step
        stops once what it plays has drained. */
    StepSearch searchStep (StepValues& values, bool loopOffEndsPass);

    /** After a played step: chooses the next one; true when a Loop Off pass is over. */
    bool advanceAfterStep (int played);

    /** Plays the step at the current index at `t`: everything of it that happens at its start,
        and what it schedules after. A pattern's first step sounds its notes before it centres
        the wheel and sets its lanes; every later step prepares the wheel and the lanes first.
        Returns the step's length. */
    double playStepAt (double t, int offset, const StepValues& values, int tick, int clockPosition,
                       bool notesFirst = false);

    /** Plays the first step of a (re)started pattern at `t`, this block's start or a moment
        before it; what falls before the block sounds on its first sample. */
    void playFirstStep (double t);

    void runLoopSteps();

    void releasePreviousStep (int offset);

    void playTriggeredSteps();

    //==============================================================================
    void scheduleStepNotes (const CompiledStep& step, const StepValues& values, double t, double len);

    /** Ratchet timing "repeats": the first hits of a step starting at `t` and lasting `len`, then
        repeats on a fixed delay that may outlast the step. */
    void scheduleRepeats (const CompiledStep& step, const StepValues& values, const StrumOrder& order, double t,
                          double len, int velocity);

    StrumOrder buildStrumOrder (const CompiledStep& step, const StepValues& values) const;

    //==============================================================================
    void scheduleStepControllers (const CompiledStep& step, double t, double len);

    void scheduleStepController (const CompiledCcLane& lane, double* memory, double t, double len, int channel, int laneIndex);

    //==============================================================================
    void scheduleController (double t, int controller, int value, int channel);

    forcedinline void scheduleNoteOn (double t, int note, int velocity, int channel, int sourceId);

    forcedinline void scheduleNoteOff (double t, int note, int channel, int sourceId);

    /** A note of a step: written now when it falls into this block, else kept for a later one.
        Inlined into the step's loops, where the channel is the same for every note; the waiting
        event is built whole and stored into its slot at once: steps schedule many notes. */
    forcedinline void scheduleTrackedNote (double t, bool on, int note, int velocity, int channel, int sourceId);

    void scheduleEvent (double t, const EngineMidiEvent& event);

    /** The next free waiting slot with its time set, or null (counted as a loss) when all are taken. */
    forcedinline ScheduledMidiEvent* takeScheduleSlot (double t);

    void releaseNoteNow (int note, int offset, int sourceId);

    /** Where `offset` in this stretch lies on the processor's running count, -1 unknown. */
    juce::int64 timelineSampleAt (int offset) const noexcept { return timelineSample >= 0 ? timelineSample + offset : -1; }

    void centrePitchWheel (int offset, int channel);

    /** Remembers a stack note for release by the next step, never growing the list here. */
    void tieNote (int note);

    double nextScheduleUniform() noexcept;

    //==============================================================================
    PlaybackEngine& engine;
    const int numSamples;
    const int firstSample;   // where this stretch lies in the host's MIDI buffer
    const juce::int64 timelineSample;
    OrderedMidiWriter midiOut;
    juce::AudioPlayHead::TimeSignature timeSignature;
    juce::Optional<double> lastBarStart;
    bool hostPlaying = false;
    double bpm = 120.0;
    double beatsPerSample = 0.0;
    double blockStart = 0.0;
    double blockEnd = 0.0;
    double originBeats = 0.0;      // the position of the timeline's sample 0
    juce::int64 firstOffset = 0;   // this block's first sample on that timeline
    juce::int64 dueEnd = 0;        // events before this sample are due in this block
};
