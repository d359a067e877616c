#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Engine/EngineCommandQueue.h"
#include "Engine/EngineSineSynth.h"
#include "Engine/Realtime/SpinLock.h"
#include "Engine/Realtime/SpscRing.h"
#include "Engine/Realtime/StagingSlot.h"
#include "Model/MatrixRowEvaluation.h"
#include "Model/CompiledPattern.h"
#include "Model/MatrixRow.h"

class StandaloneSampler;
struct SequenceSettings;
struct PatternRuntimeState;

//==============================================================================
/** One stretch of an audio block as the host describes it. The processor reads the host's
    play head once per block and hands the same description to every engine; a block may be
    cut into stretches (offline, at each host note), each described from its own first sample. */
struct EngineBlockContext
{
    int startSample = 0;   // where the stretch begins in the host's buffers
    int numSamples = 0;
    juce::int64 timelineSample = -1;   // its first sample on the processor's running count, -1 unknown
    bool hostPlaying = false;
    double hostPpq = 0.0;            // at the stretch's first sample, while the host plays
    double hostBpm = 0.0;            // 0 when the host gives none
    double hostPpqPerSample = 0.0;   // how the host's position moves through the block
    juce::AudioPlayHead::TimeSignature timeSignature;
    juce::Optional<double> lastBarStart;

    // While the host plays, its position at every sample runs from one anchor: the position
    // anchorPpq at timeline sample anchorSample (-1: no anchor, the stretch's start is its own).
    double anchorPpq = 0.0;
    juce::int64 anchorSample = -1;

    /** The host's position at a timeline sample, from the anchor when there is one. */
    double ppqAt (juce::int64 sample) const noexcept
    {
        if (anchorSample >= 0)
            return anchorPpq + (double) (sample - anchorSample) * hostPpqPerSample;

        return hostPpq + (double) (sample - timelineSample) * hostPpqPerSample;
    }

    /** Hosts place a note on the whole sample at or before its musical position; notes sit on
        ticks of this fraction of a quarter (or of a coarser one). */
    static constexpr double noteTicksPerQuarter = 1920.0;

    /** The host's position of a note it placed at a timeline sample: the tick that lies within
        that sample when there is one (what rounding the note down to its sample took off),
        else the sample's own position. */
    double notePpqAt (juce::int64 sample) const noexcept;

    /** The description of a whole block of `numSamples` from a play head (which may be null). */
    static EngineBlockContext fromPlayHead (juce::AudioPlayHead* playHead, int numSamples);
    /** The same from a position read already (none: the host gives no position). */
    static EngineBlockContext fromPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples);

    /** The part of this stretch from `offset` samples on, `length` samples long. */
    EngineBlockContext from (int offset, int length) const noexcept;
};

//==============================================================================
/** One MIDI event queued for an engine's block scheduler. */
struct EngineMidiEvent
{
    static constexpr int noteOnType = 0;
    static constexpr int noteOffType = 1;
    static constexpr int controllerType = 2;
    static constexpr int pitchWheelType = 3;

    // Small fields: an event takes 16 bytes, and a step writes many of them at once.
    int sourceId = -1;               // reported with the note through onStepNote; -1 = none
    std::int16_t data1 = 0;          // note, controller number or the low 7 bits of a pitch-wheel value
    std::int16_t data2 = 0;          // velocity, controller value or the high 7 bits of a pitch-wheel value
    std::int16_t trackedNote = -1;   // the note as the ActiveNoteTable knows it
    std::int8_t type = noteOffType;
    std::int8_t channel = 1;   // 1..16, 17 the global matrix, 18 no output; see silentNoteOff
    bool tracked = false;      // the note goes through the ActiveNoteTable
    bool report = false;       // the note is reported through onStepNote / onNote
    bool untransposed = false;

    /** A tracked note-off leaves on the channel its note sounds on; one with this channel only
        takes its note from the table (its note-off reached the host another way). It fits the
        five bits a waiting event keeps of a channel. */
    static constexpr int silentNoteOff = 31;
};

/** A host note's note-off on its way to the block scheduler: all such an event carries
    besides the defaults, in two bytes (an engine keeps thousands of them in its rings). */
struct HostNoteOff
{
    std::uint8_t note = 0;      // 0..127, as sent
    std::uint8_t channel = 1;   // 1..16

    EngineMidiEvent toEvent() const noexcept
    {
        EngineMidiEvent event;
        event.type = EngineMidiEvent::noteOffType;
        event.data1 = note;
        event.data2 = 0;
        event.channel = (std::int8_t) channel;
        return event;
    }
};

/** An event waiting on the block scheduler's timeline (time in beats), in 16 bytes: an engine
    keeps room for thousands. What waits there is a note or a controller value, whose fields fit
    in a few bits each: data 0..127, a tracked note -1..127, a channel 0..18 or a silent note-off's. */
struct ScheduledMidiEvent
{
    double time = 0.0;

    EngineMidiEvent event() const noexcept
    {
        EngineMidiEvent e;
        e.sourceId = sourceId;
        e.data1 = (std::int16_t) (data1AndTracked & 0x7f);
        e.data2 = (std::int16_t) (data2AndReport & 0x7f);
        e.trackedNote = trackedNote;
        e.type = (std::int8_t) (typeChannelUntransposed & 0x03);
        e.channel = (std::int8_t) ((typeChannelUntransposed >> 2) & 0x1f);
        e.tracked = (data1AndTracked & 0x80) != 0;
        e.report = (data2AndReport & 0x80) != 0;
        e.untransposed = (typeChannelUntransposed & 0x80) != 0;
        return e;
    }

    void setEvent (const EngineMidiEvent& e) noexcept
    {
        jassert (e.data1 >= 0 && e.data1 <= 127 && e.data2 >= 0 && e.data2 <= 127);
        jassert (e.trackedNote >= -1 && e.trackedNote <= 127);
        jassert (e.type >= 0 && e.type <= 3 && e.channel >= 0 && e.channel <= 31);
        sourceId = e.sourceId;
        data1AndTracked = (std::uint8_t) ((e.data1 & 0x7f) | (e.tracked ? 0x80 : 0));
        data2AndReport = (std::uint8_t) ((e.data2 & 0x7f) | (e.report ? 0x80 : 0));
        trackedNote = (std::int8_t) e.trackedNote;
        typeChannelUntransposed = (std::uint8_t) ((e.type & 0x03) | ((e.channel & 0x1f) << 2) | (e.untransposed ? 0x80 : 0));
    }

private:
    std::int32_t sourceId = -1;
    std::uint8_t data1AndTracked = 0;                               // bit 7: tracked
    std::uint8_t data2AndReport = 0;                                // bit 7: report
    std::int8_t trackedNote = -1;
    std::uint8_t typeChannelUntransposed = EngineMidiEvent::noteOffType | (1 << 2);   // bits 0-1 type, 2-6 channel, 7 untransposed
};

static_assert (sizeof (ScheduledMidiEvent) == 16, "a waiting event takes 16 bytes");

//==============================================================================
/** One note that an engine has sounding. */
struct ActiveNoteSlot
{
    static constexpr std::uint8_t noOutput = 0;
    static constexpr std::uint8_t hostMidi = 1;
    static constexpr std::uint8_t previewSound = 2;
    static constexpr std::uint8_t globalMatrix = 3;

    std::int64_t sequence = 0;
    int note = -1;         // as played, before transposition
    int outputNote = -1;   // as sent
    int sourceId = -1;
    std::int8_t channel = 0;   // the channel it was sent on, 0..18, so that a slot takes 24 bytes
    std::uint8_t kind = noOutput;
    bool report = false;
    bool used = false;

    /** A sounding note as the table records it. */
    static ActiveNoteSlot sounding (int note, int outputNote, int channel, int sourceId, std::uint8_t kind, bool report) noexcept
    {
        ActiveNoteSlot slot;
        slot.note = note;
        slot.outputNote = outputNote;
        slot.channel = (std::int8_t) std::clamp (channel, -128, 127);
        slot.sourceId = sourceId;
        slot.kind = kind;
        slot.report = report;
        slot.used = true;
        return slot;
    }
};

static_assert (sizeof (ActiveNoteSlot) == 24, "a sounding note takes 24 bytes");

/** The notes an engine has sounding, so that each note-off goes where its note-on went.
    Guarded by its own spin lock; when full, the oldest entry is overwritten. The audio thread
    uses the `try` calls, which spin a bounded while and then leave the note for its next block. */
class ActiveNoteTable
{
public:
    static constexpr int capacity = 256;

    ActiveNoteTable() = default;

    /** Records the note of `entry` (its note, output note, channel, source, kind and report; the
        table sets the rest); returns false when the table was full and its oldest entry was replaced. */
    bool add (const ActiveNoteSlot& entry, ActiveNoteSlot* copyOut = nullptr) noexcept;

    /** Takes the best matching entry of a note (see the implementation for the preference). */
    bool takeNote (int note, int sourceId, ActiveNoteSlot& out) noexcept;

    /** The audio thread's `add`: false, with nothing recorded, when the lock stayed taken. */
    bool tryAdd (const ActiveNoteSlot& entry) noexcept;

    enum class Take
    {
        taken,
        absent,
        busy   // the lock stayed taken: nothing was looked at
    };

    /** The audio thread's `takeNote`. */
    Take tryTakeNote (int note, int sourceId, ActiveNoteSlot& out) noexcept;

    /** Moves every entry, in slot order, into `out` (room for `capacity`); returns their number. */
    int drainAll (ActiveNoteSlot* out) noexcept;

    int getNumUsed() const noexcept;

    /** True when no entry is in use (no lock taken). */
    bool isEmpty() const noexcept { return usedEnd.load (std::memory_order_acquire) == 0; }

private:
    bool addLocked (const ActiveNoteSlot& entry, ActiveNoteSlot* copyOut) noexcept;
    bool takeNoteLocked (int note, int sourceId, ActiveNoteSlot& out) noexcept;

    mutable SpinLock spinLock;
    std::int64_t nextSequence = 1;
    // One past the highest slot in use: searches stop there. Written under the lock; atomic so
    // that a search of an empty table can return without taking the lock.
    std::atomic<int> usedEnd { 0 };
    std::array<ActiveNoteSlot, capacity> slots {};

    JUCE_DECLARE_NON_COPYABLE (ActiveNoteTable)
};

//==============================================================================
/** What the editor polls to show the playing step. Written by the thread that plays the
    steps, read by the editor's timer; a reader never sees half of an update. */
struct PlaybackSnapshot
{
    static constexpr int stopped = 0;
    static constexpr int stepPlayed = 1;
    static constexpr int silentTick = 2;

    /** One update of the fields below, as its writer puts it together. */
    struct Values
    {
        int note = -1;
        int stepIndex = -1;
        int sourceIndex = -1;
        int entryColumn = -1;
        int alternateIndex = -1;
        int clockPosition = -1;
        int state = stopped;
    };

    std::atomic<int> note { -1 };
    std::atomic<int> stepIndex { -1 };
    std::atomic<int> sourceIndex { -1 };
    std::atomic<int> entryColumn { -1 };
    std::atomic<int> alternateIndex { -1 };
    std::atomic<int> clockPosition { -1 };
    std::atomic<int> state { stopped };
    std::atomic<int> snapshotCounter { 0 };

    // Writers serialise on writeLock; readers retry while `sequence` is odd or moved.
    SpinLock writeLock;
    std::atomic<std::uint32_t> sequence { 0 };
};

//==============================================================================
/** The engine's playing position (whether the steps play at all is the engine's `playing`). */
struct PlaybackPosition
{
    int stepIndex = 0;
    int previousNote = -1;
    int groupCounter = 0;
    std::uint64_t directionCounter = 0;
    int soundingStep = -1;
    std::vector<int> tiedNotes;   // room for 8 is reserved up front

    /** The last value sent on each controller lane's controllers, -1 none. */
    using ControllerMemory = std::array<std::array<double, 128>, 12>;

    PlaybackPosition();

    /** The memory the step player reads and writes. */
    ControllerMemory& controllerMemory() noexcept { return memory; }

    /** Forgets every value. The engine's writers call it, under the processor's lock where the
        engine plays on the audio thread. */
    void clearControllerMemory() noexcept;

private:
    ControllerMemory memory;
};

/** The values of one step as the step players use them. */
struct StepValues
{
    int velocity = 100;
    bool useTriggerVelocity = false;
    float gate = 1.0f;
    bool rest = false;
    bool skip = false;
    int ratchetCount = 1;
    int ratchetTiming = 1;
    int ratchetDelayMs = 0;
    int ratchetDelaySyncValue = 0;
    std::array<int, 8> stackNotes {};
    int stackNoteCount = 0;
    int arpMs = 0;
    bool ratchetStackNotes = false;
    int ratchetModeStack = 0;
};

/** A step modulator's verdict for one note. */
struct ModulatedValues
{
    int velocity = 100;
    float gate = 1.0f;
    bool gateOverridden = false;
};

/** The running state of one step modulator. */
using StepModulatorState = MatrixRowRuntime;

/** One unpacked matrix override. */
struct MatrixOverride
{
    int destinationId = 1;
    int value = 0;
};

//==============================================================================
/**
    Plays one compiled pattern: on the host's timeline inside each audio block
    (plug-in, `hostDriven`) or on its own timer on the message thread (standalone).

    The message thread configures the engine, feeds it trigger notes and compiled
    steps; in host-driven mode it talks to the audio thread only through the queues,
    the command queue and the atomic members.
*/
class PlaybackEngine : public juce::Timer
{
public:
    static constexpr int numStepModulators = 72;
    static constexpr int numMatrixOverrides = 8;
    static constexpr int noteQueueSize = 256;
    static constexpr int outputQueueSize = 2048;
    static constexpr int maxScheduledEvents = 4096;
    static constexpr int numControllerLanes = 12;
    static constexpr int maxClockSteps = 32;

    static constexpr std::uint32_t scheduleSeed = 0x6D2B79F5u;
    static constexpr std::uint32_t modulatorSeed = 0x9E3779B9u;
    static constexpr std::uint32_t directionSeed = 0x243F6A88u;
    static constexpr std::uint32_t chanceSeed = 0xA341316Cu;

    /** An engine plays its notes on sine voices of its own only where a preview sound can
        play them (the standalone program): without them it takes no room for voices. */
    explicit PlaybackEngine (bool withSineVoices = true);
    ~PlaybackEngine() override;

    /** Engines live side by side in huge-page regions where the system has them: a block
        reads every engine, and few address translations then cover them all. */
    static void* operator new (std::size_t size);
    static void operator delete (void* p, std::size_t size) noexcept;

    void timerCallback() override;

    //==============================================================================
    // Queues

    void queueNote (bool on, int note, int velocity, int channel, int sourceId, bool report, bool untransposed);
    void queueCc (int controller, int value, int channel);

    /** A controller value on its way out: channel 17 or controller 128 go to the global matrix
        (`onMatrixController`), channel 18 nowhere; otherwise fills `event` and returns true. */
    bool routeController (int controller, int value, int channel, EngineMidiEvent& event);
    void queuePitchBend (int value, int channel);

    /** Discards every event waiting in the note queue and every scheduled event. Safe from
        any thread: the reading side drops them when it next reads. */
    void clearNoteFifo();

    /** Reader side of the two queues (the block scheduler): the next event that has not been
        discarded, or false when none is waiting. */
    bool popNoteEvent (EngineMidiEvent& event) noexcept;
    bool popOutputEvent (EngineMidiEvent& event) noexcept;

    /** Block scheduler, at the start of every block: carries out what other threads asked for
        since the last call: takes up a step list that `setCompiledSteps` left waiting, drops
        the scheduled events after `clearNoteFifo` or a new step list, and after a full stop
        rewinds the timeline and resets the step modulators. */
    void applyPendingResets() noexcept;

    //==============================================================================
    // The polled snapshot

    /** Copies state, note, stepIndex, sourceIndex, entryColumn, alternateIndex and
        clockPosition into `out` when the snapshot changed since `lastSeenCounter`. */
    bool pollSnapshot (int& lastSeenCounter, int out[7]) const;

    void reportStep (int note, int stepIndex, int clockPosition);
    void reportSilentStep (int clockPosition);

    //==============================================================================
    // Settings and timing

    void setHostDriven (bool shouldBeHostDriven);
    void setSampleRate (double newSampleRate);
    /** Sets the tempo the engine plays: playedTempo (bpm). */
    void setTempo (int bpm);
    /** The tempo engines play for a tempo of `bpm`: whole beats a minute, 40 to 200. */
    static int playedTempo (double bpm) noexcept { return juce::jlimit (40, 200, (int) bpm); }
    void setNoteValue (int code);
    void setSwing (int type, int amount);
    void setTimingMode (int mode, int newRatioCount, double newRatioSpanBeats, int newFitCount, double newFitSpanBeats);
    void setClockMultiplier (int multiplier);
    void setClockSyncMode (int mode);
    /** Raised whenever any engine is made or any engine's clock-sync mode changes, on any
        thread: a caller that keeps engines' modes in line with its own settings re-applies them
        only when this has moved since it last did. */
    static std::uint64_t getClockSyncModeChanges() noexcept { return clockSyncModeChanges.load(); }
    /** Moves that count on: engines made earlier have just been put where they will play. */
    static void countEnginesInstalled() noexcept { clockSyncModeChanges.fetch_add (1); }
    void setGate (float newGate);
    void setStepCount (int count, const std::uint8_t flags[32]);
    void setTriggerMode (int mode);
    void setPlayMode (int mode);
    void setTriggerVelocity (int note, int velocity);
    void setStepPosition (int index);
    bool isPlaying() const noexcept { return playing.load(); }

    /** Applies a lane's sequence settings through the setters above. */
    void applySequenceSettings (const SequenceSettings& settings, int clockMultiplier,
                                const PatternRuntimeState* runtimeState, float gate);

    /** A lane's sequence settings in the form the setters keep them, worked out from the
        settings alone (any thread, no engine touched). */
    struct PreparedSequence
    {
        int triggerMode = 0;
        int playMode = 0;
        float gate = 1.0f;
        int clockMultiplier = 1;
        int clockSyncMode = 0;
        int stepCount = 1;
        std::array<std::uint8_t, maxClockSteps> clockReadFlags {};
        bool durationOverrideEnabled = false;
        int swingType = 0;
        int swingAmount = 55;
        int timingMode = 0;
        int ratioCount = 1;
        double ratioSpanBeats = 1.0;
        int fitCount = 1;
        double fitSpanBeats = 4.0;
        int noteValue = -1;   // set only in the note-value timing mode
    };

    static PreparedSequence prepareSequence (const SequenceSettings& settings, int clockMultiplier,
                                             const PatternRuntimeState* runtimeState, float gate);

    /** Takes prepared settings through the setters, as applySequenceSettings would. */
    void takeSequence (const PreparedSequence& prepared);

    /** Everything a built pattern sets besides its steps (its settings with gate 1, its matrix
        overrides and step modulators), prepared away from the engine, so that taking it in
        (`takePattern`, under the processor's lock) stores small values and computes nothing. */
    struct PreparedPattern
    {
        PreparedSequence sequence;
        std::uint64_t matrixOverrides = 0;
        std::array<std::uint64_t, numStepModulators> stepModulators {};
        bool anyStepModulatorSet = false;
    };

    static PreparedPattern preparePattern (const CompiledPattern& pattern, int clockMultiplier);

    /** As applySequenceSettings, setMatrixOverrides and setStepModulators with the pattern's own. */
    void takePattern (const PreparedPattern& prepared);

    static double noteValueToBeats (int code) noexcept;
    double getStepLengthMs (int counter) const;
    double getStepLengthMsAt (int stepIndex, int counter) const;
    double getStepDurationBeats (int stepIndex, int counter) const;
    double getSwingFactor (int counter, int type, int amount) const;
    static int countActiveSteps (int n, int length, const std::uint8_t flags[]) noexcept;
    static int countActiveSteps (int n, int length, const bool flags[]) noexcept;

    /** Steps in the list the engine plays (the playing thread's view). */
    int getNumSteps() const noexcept { return (int) steps.compiledSteps.size(); }

    /** Steps in the list last given to `setCompiledSteps`; any thread. A host-driven engine
        plays that list from the block scheduler's next block on. */
    int getInstalledStepCount() const noexcept { return installedStepCount.load (std::memory_order_acquire); }
    int getStepCounter() const noexcept { return player.stepCounter.load(); }

    /** How often a step of source step `step` (1..64; below 1 counts as 1) has been played;
        0 for steps above 64. Any thread. */
    int getSourceStepPlayCount (int step) const noexcept
    {
        return step > maxCountedSourceSteps ? 0 : player.sourceStepPlays[(size_t) juce::jmax (step, 1) - 1].load (std::memory_order_relaxed);
    }

    static constexpr int maxCountedSourceSteps = 64;

    //==============================================================================
    // Trigger notes and transport

    void handleTriggerNoteOn (int note, int velocity);
    void handleTriggerNoteOff (int note);
    /** Starts (or steps, in the triggered play modes) a bank's pattern for `note`. With
        `atRoutedNote` (message thread, while a host note is routed) its grid is anchored at
        that note's time; otherwise where the block scheduler is. */
    void retrigger (int note, int velocity, bool atRoutedNote = false);

    /** The host key (on its channel, 1..16) that started the engine and whose release stops it;
        the router says so right after it passed the host's note-on. Message thread, under the
        processor's lock; any other trigger forgets it. */
    void holdForHostKey (int channel, int note) noexcept;

    /** Whether the host key (on its channel, 1..16) holds the engine: its release will stop it. */
    bool isHeldByHostKey (int channel, int note) const noexcept;

    /** The host let a key go at `sample` (on the processor's running count), before the
        message thread has routed the note-off: when that key holds the engine, no step due at or
        after that sample sounds and what sounds ends there (true). Audio thread, under the lock. */
    bool noteHostRelease (int channel, int note, juce::int64 sample) noexcept;

    /** The block whose notes this engine takes was ended at `sample` by a host release: this
        engine ends there too, as the message thread will stop it with its source. Audio thread. */
    void endWithSource (juce::int64 sample) noexcept;

    /** Where a host release ended this engine (noteHostRelease, endWithSource), on the
        processor's running count; -1 when none stands: it plays, silent from there, until the
        message thread stops or restarts it. Audio thread. */
    juce::int64 hostReleaseSample() const noexcept { return playing.load() ? scheduler.hostReleaseSample : -1; }

    /** Whether a host note-on would start this engine afresh with a pattern of these prepared
        settings (or, in a triggered play mode, play its next step), as the message thread's
        trigger would: no other key holds it, and a playing engine keeps its trigger and play
        modes. Audio thread, under the processor's lock. */
    bool startsAfreshForHostNote (const PreparedSequence& sequence) const noexcept;

    /** A host note that starts a pattern ahead: the note, its velocity and MIDI channel, the
        host's position in beats and the sample it falls on. */
    struct HostNoteStart
    {
        int note = 0;
        int velocity = 0;
        int channel = 1;
        double position = 0.0;
        juce::int64 sample = 0;
    };

    /** Starts a host note's pattern at the note's own sample on the audio thread, between two
        stretches of an audio block, from a build made ahead on the message thread: the steps
        move in by a swap (`steps` keeps the list the engine let go of), the pattern's prepared
        settings are taken (takePattern) and the grid is anchored at `sample`, as the message
        thread's trigger would do. When the message thread routes that note later,
        handleTriggerNoteOn only hears of it. Allocates nothing; check startsAfreshForHostNote first. */
    void startForHostNote (CompiledStepSequence& steps, const PreparedPattern& form, const HostNoteStart& hostNote);

    /** The sample of the host note whose pattern the audio thread started (startForHostNote) and
        the message thread has not routed yet; -1 none. */
    juce::int64 getHostNoteStartedAhead() const noexcept { return transport.hostNoteStartedAhead.load(); }

    void start();
    void rewind();
    void restartLoop();
    void stopTriggeredPlayback();
    void resetPlayback();
    void reset() { resetPlayback(); }
    void resetKeepingPosition();
    void setCompiledSteps (const CompiledStepSequence& sequence, bool keepPosition);

    /** The same, but the list moves in by a swap: `sequence` then holds the list the engine let
        go of (the one still waiting for the block scheduler, or the one it played before), for
        the caller to release once it no longer holds the processor's lock. Neither allocates
        nor frees, so that installing a built pattern keeps the lock only for moments. */
    void swapInCompiledSteps (CompiledStepSequence& sequence, bool keepPosition);
    bool nextStepIndex (int playedStep);
    int randomBelow (int n);

    //==============================================================================
    // Step modulators and matrix overrides

    void setStepModulators (const PatternEventCadenceSnapshot& cadence);

    /** The packed words of a cadence's step modulators (0: none); true when any is set. */
    static bool stepModulatorWords (const PatternEventCadenceSnapshot& cadence,
                                    std::array<std::uint64_t, numStepModulators>& words) noexcept;

    /** One note's velocity and gate after the step modulators. Most engines have none set: they
        get the clamped values without a call. */
    ModulatedValues evaluateStepModulators (int velocity, float gateFraction, bool advance)
    {
        if (stepModulatorsIdle())
            return { juce::jlimit (1, 127, velocity), juce::jlimit (0.1f, 1.0f, gateFraction), false };

        return evaluateActiveStepModulators (velocity, gateFraction, advance);
    }

    /** True while no step modulator is set and none holds state: evaluations change nothing. */
    bool stepModulatorsIdle() const noexcept
    {
        return modulatorStatesIdle && ! anyStepModulatorSet.load (std::memory_order_acquire);
    }

    void setMatrixOverrides (const PatternRuntimeScalarSnapshot& scalars);
    static std::uint64_t matrixOverrideWord (const PatternRuntimeScalarSnapshot& scalars) noexcept;
    static std::array<MatrixOverride, numMatrixOverrides> unpackMatrixOverrides (std::uint64_t word) noexcept;
    void applyMatrixOverrides (StepValues& values) const;
    float getStepLengthFactor (const CompiledStep& step) const;

    //==============================================================================
    // Note output

    void noteOn (int note, int velocity, int channel, int sourceId);
    void noteOff (int note, int channel, int sourceId);
    void holdNote (int note, int velocity, int channel);
    void releaseHeldNote (int note, int channel);
    void releaseIfNotHeld (int note, int channel, int sourceId);
    void allNotesOff();
    void resetActiveNotes();
    void sendToOutputs (const ActiveNoteSlot& slot);
    void reportNote (bool on, const ActiveNoteSlot& slot, int velocity, juce::int64 atSample = -1);
    void sendExternalNoteOn (int note, int velocity, int channel, bool report);
    void sendExternalNoteOff (int note);   // on the channel its note-on went out on

    /** A note sent with sendExternalNoteOn whose note-off reached the host another way (the
        audio thread ended it at its host key's release): the engine forgets it, writing nothing. */
    void forgetExternalNote (int note);
    void sendVelocityChange (int note, int velocity, int channel);
    void sendNoteChange (int note);
    int transposeNote (int note) const noexcept;

    //==============================================================================
    // Step values, chances and controller lanes

    StepValues rollStepChances (const CompiledStep& step);
    void resetPersistedStepValues();
    void rollVelocityChance (const CompiledStep& step, StepValues& values);
    void rollGateChance (const CompiledStep& step, StepValues& values);
    void rollRestChance (const CompiledStep& step, StepValues& values);
    void rollRatchetChance (const CompiledStep& step, StepValues& values);
    int rollStackBankSlot (const CompiledStep& step, int slot);
    int chooseStackBank (const CompiledStep& step);
    bool rollChance (float p);
    int getStepVelocity (const StepValues& values) const noexcept;
    void sendStepCc (const CompiledCcLane& lane, double* memory, double stepMs, int generation, int channel, int laneIndex);
    struct StepCcTarget;
    void sendStepCcNow (const StepCcTarget& target, int value);
    void sendStepCcLater (const StepCcTarget& target, int delayMs, int value);
    double glideStepCc (const StepCcTarget& target, double last, int value, int slew, double (*curve) (double, int) noexcept);
    void sendStepCcWave (const StepCcTarget& target, int value);
    static double easeOutCurve (double x, int slew) noexcept;
    static double easeInCurve (double x, int slew) noexcept;

    //==============================================================================
    // Step production (timer mode and the host-driven block scheduler)

    void advanceStep();

    /** One read of the clock bank for a producer's next step: the clock position, the step's
        tick and whether the clock plays a step there. */
    struct ClockRead
    {
        int position = 0;
        int tick = 0;
        bool reads = false;
    };

    enum class StepSearch
    {
        found,
        allSkipped,
        passOver   // ran past the last step where the pass ends there
    };

    ClockRead readClock() noexcept;
    /** From the current index on, the first step its chances do not skip, with its rolled values. */
    StepSearch findPlayableStep (StepValues& values, bool passEndsAtLastStep);
    /** Chooses the step after `playedStep`; true when that ends a Loop Off pass. */
    bool moveOnFrom (int playedStep);
    void releaseSoundingStepNotes (int previousNote);
    void sendStepControllers (const CompiledStep& step, double stepMs, int generation);
    struct StepPlay;
    struct RatchetHits;
    void playPlainStep (const StepPlay& play);
    void playStrummedStep (const StepPlay& play);
    void playRatchetedStep (const StepPlay& play);
    void playRepeatingRatchet (const StepPlay& play, const RatchetHits& ratchet);
    void playCycledRatchet (const StepPlay& play, const RatchetHits& ratchet);
    void playRatchetHits (const StepPlay& play, const RatchetHits& ratchet);
    /** Renders one block as the host's play head (`playHead`) describes it. */
    void processBlockEvents (juce::AudioBuffer<float>& audio, int numSamples, juce::MidiBuffer* midiOut);
    /** Asks the processor to bring the lines every block reads of this engine into the cache:
        the renderer asks it for the next engines while it renders one, so that their misses
        overlap its work instead of following one another. Changes nothing. */
    void prefetchBlockState() const noexcept;
    /** The same for what a playing engine reads besides: its other lines, and what its steps
        and waiting events touch when they sound (the report's callback, the sounding notes, the
        first waiting event, the step at the playing position). Its addresses are read from the
        lines prefetchBlockState asks for, so the renderer asks for those earlier. Nothing for an
        engine that does not play. */
    void prefetchPlayingState() const noexcept;

    /** Renders one stretch of a block that the processor has described; MIDI lands at the
        stretch's own sample positions in `midiOut`. */
    void processBlockEvents (juce::AudioBuffer<float>& audio, const EngineBlockContext& context,
                             juce::MidiBuffer* midiOut);

    /** The play head the next block's position is read from (`processBlockEvents` without a
        described stretch; the processor describes its blocks itself, and clears it before it
        drains a retired engine). Audio thread. */
    void setPlayHead (juce::AudioPlayHead* head) noexcept { scheduler.playHead = head; }

    /** Events that found the block scheduler's slots full so far. Any thread. */
    int getScheduleOverflows() const noexcept { return scheduleOverflows.load (std::memory_order_relaxed); }

    /** Runs `action` on the message thread after `delayMs` (at least 1 ms) unless this engine
        has been destroyed by then. Generation checks are the action's own business. */
    void callAfterDelay (int delayMs, std::function<void (PlaybackEngine&)> action);

    //==============================================================================
    // What the engine tells its owner (empty callbacks are skipped)
    std::function<void (int note)> onTriggerNote;
    std::function<void (int note)> onTriggerNoteReceived;
    std::function<void (bool on, int note, int velocity)> onMatrixNote;
    std::function<void (int lane, int value)> onMatrixController;
    std::function<void (bool on, int note, int velocity)> onNote;
    std::function<void (bool on, int sourceId, int note, int velocity)> onStepNote;

    /** Where the engine's owner keeps it, for the owner's callbacks to read when they run: the
        place of its block (-1: none) and its bank there (-1: the block's own engine). Written
        by the owner under the lock the engine plays under. It lies beside the callbacks, whose
        lines the block scheduler asks for ahead, so that a report reads no line of the owner's;
        a callback that captures no more than the owner and the engine keeps its captures inside
        its std::function as well. */
    struct OwnerPlace
    {
        int block = -1;
        int bank = -1;
    };

    OwnerPlace ownerPlace;

    /** While onNote or onStepNote runs: the sample on the processor's running count where the
        reported note sounds, -1 when the report comes from outside a described stretch. */
    juce::int64 getReportedNoteSample() const noexcept { return reportedNoteSample; }

    std::function<void()> onStopped;
    std::function<void()> onStepPlayed;

    //==============================================================================
    // What other subsystems set and read (the rest of the engine's state is its own)

    /** The processor's wiring, on the message thread before the engine plays: the preview
        sound that plays its notes (standalone only), its transposition, the position and sample
        of the last host note-on it served, and the lane offset of its matrix controllers. */
    void setSampler (StandaloneSampler* newSampler) noexcept { config.sampler = newSampler; }
    void setTransposeOffset (const int* offset) noexcept { config.transposeOffset = offset; }
    void setLastNoteOnSources (const double* ppq, const juce::int64* sample) noexcept
    {
        config.lastNoteOnPosition = ppq;
        config.lastNoteOnSample = sample;
    }
    void setMatrixLaneOffset (int offset) noexcept { config.matrixLaneOffset = offset; }

    /** Set while a compiled pattern is being applied, so that its settings do not restart playback. */
    void setApplyingPattern (bool applying) noexcept { config.applyingPattern = applying; }
    bool isApplyingPattern() const noexcept { return config.applyingPattern; }

    bool isHostDriven() const noexcept { return config.hostDriven; }
    int getPlayMode() const noexcept { return config.playMode; }
    int getTriggerMode() const noexcept { return config.triggerMode; }
    int getTempo() const noexcept { return config.tempo.load (std::memory_order_relaxed); }
    int getClockMultiplier() const noexcept { return config.clockMultiplier.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return config.sampleRate; }

    /** The note the engine's trigger holds (-1 none), its velocity, and the note the pattern is
        transposed to (-1 none). */
    int getTriggerNote() const noexcept { return transport.triggerNote.load (std::memory_order_relaxed); }
    int getTriggerVelocity() const noexcept { return transport.triggerVelocity.load (std::memory_order_relaxed); }
    int getRootNote() const noexcept { return transport.rootNote; }

    /** The standalone program's sine voices; null in an engine made without them. */
    EngineSineSynth* getSineSynth() const noexcept { return sineSynth.get(); }

private:
    friend struct PlaybackEngineProbe;   // the tests' view of the private state

    /** One address in each line of the prefetches above, handed to `fetch`. */
    template <typename Fetch>
    void visitBlockStateLines (Fetch&& fetch) const noexcept
    {
        fetch (&config.hostDriven);
        fetch (&scheduler.hostReleaseSample);
    }

    template <typename Fetch>
    void visitPlayingStateLines (Fetch&& fetch) const noexcept
    {
        fetch (&transport.triggerNote);
        fetch (&steps);
        fetch (&onStepNote);
        fetch (&ownerPlace);
        fetch (&activeNotes);
        fetch (scheduledEvents.data() + juce::jlimit<std::int64_t> (0, maxScheduledEvents - 1, scheduler.scheduledFirst));

        if (const auto& list = steps.compiledSteps; ! list.empty())
            fetch (list.data() + juce::jlimit (0, (int) list.size() - 1, position.stepIndex));
    }

    //==============================================================================
    // The engine's state, grouped by the thread that writes it.

    /** Settings. Written by the message thread (the setters, applySequenceSettings, the
        processor's wiring); read by whichever thread plays the steps: the timer on the message
        thread, or the block scheduler on the audio thread. The editor changes the timing
        settings without the processor's lock while the block scheduler reads them: those are
        atomic, so a reader sees a value before or after a change, never a torn one. */
    static inline std::atomic<std::uint64_t> clockSyncModeChanges { 0 };

    struct Config
    {
        // Read when a step plays or the timing changes.
        std::atomic<int> noteValue { 3 };
        std::atomic<float> gate { 1.0f };
        std::atomic<int> clockMultiplier { 1 };
        std::atomic<int> swingType { 0 };
        std::atomic<int> swingAmount { 55 };
        std::atomic<int> stepCount { 1 };
        std::atomic<int> timingMode { 0 };
        std::atomic<int> clockSyncMode { 0 };
        std::atomic<int> ratioCount { 1 };
        std::atomic<int> fitCount { 1 };
        std::atomic<double> ratioSpanBeats { 1.0 };
        std::atomic<double> fitSpanBeats { 4.0 };

        // Matrix overrides: eight packed override bytes, 0 = none
        std::atomic<std::uint64_t> matrixOverrides { 0 };
        int matrixLaneOffset = 0;
        std::atomic<bool> durationOverrideEnabled { true };
        bool applyingPattern = false;

        // The preview sound that plays the engine's notes in the standalone program, the
        // processor's transposition (added to every note played) and its last served note-on
        StandaloneSampler* sampler = nullptr;
        const int* transposeOffset = nullptr;
        const double* lastNoteOnPosition = nullptr;
        const juce::int64* lastNoteOnSample = nullptr;

        std::array<std::atomic<bool>, maxClockSteps> clockReadFlags {};

        // Read on every block: last, in the cache line the request counters begin in. The fields
        // above are packed (no int between two doubles), so that these begin early enough in
        // their line for the scheduler's first fields to end in the next.
        bool hostDriven = false;
        int triggerMode = 0;
        int playMode = 0;
        std::atomic<int> tempo { 120 };
        double sampleRate = 44100.0;
    };

    /** Trigger notes and transport requests. Written by the message thread (trigger notes,
        start, stop, restart) and, for a host note started ahead, by the audio thread under the
        processor's lock; the block scheduler reads the requests and takes them (the atomic
        flags and positions). In timer mode only the message thread touches them. */
    struct Transport
    {
        // Read on every block of an engine that plays: first, in the line the scheduler's state
        // ends in.
        std::atomic<bool> restartPending { false };
        std::atomic<bool> timingChanged { false };
        std::atomic<bool> stopWhenDrained { false };
        std::atomic<int> triggerNote { -1 };

        std::atomic<int> triggerVelocity { 100 };
        bool latchedByTrigger = false;
        std::atomic<int> lastTriggerNote { -1 };   // the last trigger note
        int rootNote = -1;                         // the note the pattern is transposed to
        std::atomic<double> startPosition { -1.0 };
        /** The trigger note's own sample on the processor's running count, -1 unknown: the step
            grid of a pattern it starts is anchored there, however late the note was served. */
        std::atomic<juce::int64> startSample { -1 };
        std::atomic<int> hostHoldKey { -1 };                    // channel * 128 + key of the host note holding the engine, -1 none
        std::atomic<juce::int64> hostNoteStartedAhead { -1 };   // see getHostNoteStartedAhead
    };

    /** The step player's state. Written by the thread that plays the steps (the timer on the
        message thread, or the block scheduler on the audio thread); the message thread resets
        it through the transport while no step plays, or hands the block scheduler a request.
        The counters other threads read are atomic. */
    struct PlayerState
    {
        // The channel of the current step's notes; the message thread may play a note on it
        std::atomic<int> outputChannel { 1 };
        int clockReadCounter = 0;
        std::atomic<int> stepCounter { 0 };

        // Raised on every step and every note, so that delayed work of an older one is dropped
        std::atomic<int> stepGeneration { 0 };
        std::atomic<int> noteGeneration { 0 };

        // Step values that persist from step to step while a step leaves them unchanged
        int persistedVelocity = 100;
        bool persistedUseTriggerVelocity = false;
        float persistedGate = -1.0f;
        int persistedRestChoice = 0;
        int persistedRatchetCount = 1;
        int persistedRatchetTiming = 1;
        int persistedRatchetDelayMs = 0;
        int persistedRatchetDelaySyncValue = 0;
        std::array<int, 4> persistedStackChoices { { -1, -1, -1, -1 } };
        int stackRoundRobin = 0;
        bool cycleStart = true;

        // Random states (xorshift 13, 17, 5)
        std::uint32_t modulatorRandom = modulatorSeed;
        std::uint32_t directionRandom = directionSeed;
        std::uint32_t chanceRandom = chanceSeed;

        std::array<std::atomic<int>, maxCountedSourceSteps> sourceStepPlays {};
    };

    /** Timer mode only: the message thread's own state, besides the step player's. */
    struct TimerState
    {
        // The start note of a glide still under way, and the step it belongs to
        int pendingGlideNote = -1;
        int pendingGlideGeneration = 0;

        // Note-offs of overlapping delayed repeats, sent when the last of them ends
        int deferredHoldGeneration = 0;
        std::array<int, 128> deferredHoldReleases {};   // the held repeats of each note
    };

    /** Advances one xorshift state; a state that would become 0 restarts at its seed. */
    static std::uint32_t nextRandom (std::uint32_t& state, std::uint32_t seed) noexcept;

    /** Publishes `values`; with `clockAndStateOnly` the step's fields keep what they were. */
    void writeSnapshot (const PlaybackSnapshot::Values& values, bool clockAndStateOnly);
    void writeStoppedSnapshot();
    void retime();
    void rewindPosition();
    /** Drops what sounds and what waits to sound, and plays again from the first step. */
    void startAfresh();
    void playFirstStepAndArm();
    double lastNoteOnOrNone() const noexcept;
    juce::int64 lastNoteOnSampleOrNone() const noexcept;
    void triggerStepInTriggeredMode (int note);
    /** The trigger mode and play mode that applySequenceSettings gives an engine. */
    static std::pair<int, int> triggerAndPlayModeOf (const SequenceSettings& settings) noexcept;
    /** The value of hostHoldKey for a host key that started the engine as its modes stand. */
    int hostKeyHolding (int channel, int note) const noexcept;
    void startLatched (double start, juce::int64 sample);
    void stopAll (bool notify);
    void requestTimelineReset();
    void restartTimerMs (double ms);
    double beatsByTimingMode() const;
    void soundNote (std::uint8_t kind, int outputNote, int velocity);
    std::uint8_t kindForChannel (int channel) const noexcept;
    void pushNoteQueueEvent (const EngineMidiEvent& event) noexcept;
    void queueTrackedNoteOff (int note, bool sounds, bool untransposed);
    void endExternalNote (int note, bool sounds);
    bool samplerPlaysSample() const noexcept;
    juce::int64 getSamplerOwnerId() const noexcept;
    void resetModulatorStates() noexcept;
    void storeStepModulators (const std::array<std::uint64_t, numStepModulators>& words, bool anySet) noexcept;
    void replaceSteps (const CompiledStepSequence& sequence, CompiledStepSequence* swapWith, bool keepPosition);
    void installSteps (const CompiledStepSequence& sequence, CompiledStepSequence* swapWith);
    void adoptPendingSteps() noexcept;
    void wrapPositionIntoSteps() noexcept;
    ModulatedValues evaluateActiveStepModulators (int velocity, float gateFraction, bool advance);
    void advanceModulatorState (StepModulatorState& state, int eventCount);

    //==============================================================================
    // The block scheduler's own state. In host-driven mode only the block scheduler writes and
    // reads it (the audio thread, under the processor's lock; `hostReleaseSample` too, from
    // noteHostRelease); other threads hand it requests through the atomic counters above
    // (applyPendingResets). In timer mode, where no block scheduler runs, the message thread
    // rewinds the timeline (`nextStepTime`, `freeRunPosition`).
    //==============================================================================
    // Step production. One producer plays the steps by the engine's drive mode: the timer-mode
    // player on the message thread (one step per timer tick), or, in host-driven mode, the
    // block scheduler on the audio thread (every step that falls into a stretch of a block).
    class StepProducer
    {
    public:
        virtual ~StepProducer() = default;

        /** Produces what is due now: the next step and its events. */
        virtual void produceSteps() = 0;
    };

    class TimerPlayer;      // TimerPlayer.h
    class BlockScheduler;   // BlockScheduler.h

    /** Every step the engine plays goes through here, whichever producer plays it. */
    void produceSteps (StepProducer& producer) { producer.produceSteps(); }

    struct SchedulerState
    {
        // Read on every block, also by an engine that plays nothing: first.
        bool hostWasPlaying = false;
        std::uint32_t eventsQueuedSeen = 0;
        std::uint32_t stepsStagedSeen = 0;
        std::uint32_t scheduleDiscardsSeen = 0;
        std::uint32_t timelineResetsSeen = 0;
        std::uint32_t modulatorResetsSeen = 0;
        double freeRunPosition = 0.0;
        // While the host is stopped the free-running position moves on from one anchor, counted
        // in samples: the position freeRunAnchor at timeline sample freeRunAnchorSample (-1 none),
        // at freeRunBeatsPerSample. A stretch's position then does not depend on how the samples
        // before it were cut into blocks.
        double freeRunAnchor = 0.0;
        double freeRunBeatsPerSample = 0.0;
        juce::int64 freeRunAnchorSample = -1;
        double lastBlockEnd = 0.0;                 // where the previous block ended on the host's timeline
        juce::int64 hostReleaseSample = -1;        // where the holding key was let go, -1 not yet

        // Read while the engine plays.
        std::int64_t scheduledCount = 0;   // how many events wait in `scheduledEvents`
        std::int64_t scheduledFirst = 0;   // where they begin there
        double nextStepTime = 0.0;
        double earliestScheduledTime = 0.0;        // no waiting event lies before it
        std::uint32_t scheduleRandom = scheduleSeed;
        juce::AudioPlayHead* playHead = nullptr;   // see setPlayHead
    };

    //==============================================================================
    // The engine's state. What the block scheduler reads on every block lies together, in two
    // cache lines: the settings' last fields, the request counters, whether the steps play and
    // the scheduler's own first fields. An engine that plays reads two lines more between its
    // steps: the rest of the scheduler's state with the transport's first fields, and the step
    // list's head. An audio thread that wakes to cold caches pays for each line it touches, on
    // every engine of every block. The settings begin on a line of their own, so that the lines
    // fall alike wherever the engine lies.
    alignas (64) Config config;

    // Raised after every push into the note and output queues: the block scheduler reads the
    // queues (cold memory, far into the engine) only when it moved since they were found empty.
    std::atomic<std::uint32_t> eventsQueued { 0 };

    // Raised after every step list staged in `pendingSteps`: the block scheduler looks in the
    // slot (further into the engine) only when it moved since the scheduler last looked.
    std::atomic<std::uint32_t> stepsStaged { 0 };

    // Raised by the message thread to have the next block drop the waiting events, rewind the
    // free-running timeline or reset the step modulators (applyPendingResets).
    std::atomic<std::uint32_t> scheduleDiscardRequests { 0 };
    std::atomic<std::uint32_t> timelineResetRequests { 0 };
    std::atomic<std::uint32_t> modulatorResetRequests { 0 };

    // Whether the steps play: set by a start, cleared by a stop (the message thread, or the
    // block scheduler when a stop has drained).
    std::atomic<bool> playing { false };

    SchedulerState scheduler;
    Transport transport;
    std::atomic<int> scheduleOverflows { 0 };   // events that found the scheduled slots full
    juce::int64 reportedNoteSample = -1;         // see getReportedNoteSample()

    std::atomic<int> installedStepCount { 0 };

    // Discarding from the writer's side: the reader drops everything written before the mark.
    std::atomic<std::uint64_t> noteQueueDiscardMark { 0 };

    // No modulator word was set at the last evaluation and every state is at its defaults:
    // evaluations can return at once until a word is set.
    bool modulatorStatesIdle = true;
    std::atomic<bool> anyStepModulatorSet { false };   // some word of `stepModulators` is not 0

    // The step player's installed steps, its state and the playing position; written as
    // `player`. The position comes last of all these: its fields played on every step come
    // first, its controller memory (12 KB) last, so that nothing read on every block lies
    // beyond it.
    CompiledStepSequence steps;
    PlayerState player;

    // The playing position the editor polls: written by the step player, read by the editor
    PlaybackSnapshot snapshot;

    // A step list handed from the message thread to the block scheduler: while the message
    // thread stages a list, the scheduler plays its current one a block longer.
    StagingSlot<CompiledStepSequence> pendingSteps;

    PlaybackPosition position;

    // Working row for the step modulators (a matrix row is too large to build per note).
    MatrixRow modulatorRow;

    //==============================================================================
    // The large members come last, so that the small ones the block scheduler reads on
    // every block and every step share a few cache lines.

    // Step modulators
    std::array<std::atomic<std::uint64_t>, numStepModulators> stepModulators;
    std::array<StepModulatorState, numStepModulators> stepModulatorStates {};

    // Message thread -> block scheduler (read through popNoteEvent)
    SpscRing<EngineMidiEvent, (std::size_t) noteQueueSize> noteQueue;

    // Note-offs of host notes -> block scheduler (read through popOutputEvent).
    // A full stop writes them on the message thread and, for a block fed through
    // the global matrix, on the audio thread: each thread has a ring of its own,
    // so neither ever waits for the other.
    SpscRing<HostNoteOff, (std::size_t) outputQueueSize> outputQueue;
    SpscRing<HostNoteOff, (std::size_t) outputQueueSize> outputQueueFromAudioThread;

    // The standalone program's sine voices, when no sample is loaded; null in an engine made
    // without them, which sounds no preview note
    std::unique_ptr<EngineSineSynth> sineSynth;

    // Commands from the message thread to the block scheduler
    EngineCommandQueue commands;

    // How often each output note is held, and the notes sounding now
    std::array<int, 128> holdCounts {};
    ActiveNoteTable activeNotes;

    TimerState timerState;

private:
    // The block scheduler's waiting events (its own, as `scheduler`)
    // In time order, `scheduledCount` from `scheduledFirst`: due events leave from the front
    // without moving the rest, which move down once as many have left as still wait, or when
    // the list reaches the end of its room.
    std::array<ScheduledMidiEvent, maxScheduledEvents> scheduledEvents {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlaybackEngine)
    JUCE_DECLARE_NON_COPYABLE (PlaybackEngine)
};
