#pragma once

#include "Engine/PlaybackEngine.h"

#include <array>
#include <functional>

/** The timer-mode step producer: the engine's timer plays one step per tick on the message
    thread, and what comes later inside a step is posted as a delayed action. Its helpers
    serve the engine's timer-mode step players (PlaybackEngineTimer.cpp). */
class PlaybackEngine::TimerPlayer final : public PlaybackEngine::StepProducer
{
public:
    explicit TimerPlayer (PlaybackEngine& e) noexcept : owner (e) {}

    void produceSteps() override;

    static constexpr int glideSubSteps = 16;
    static constexpr size_t maxTiedNotes = 128;

    static int atLeastOneMs (double ms) noexcept { return juce::jmax (1, (int) ms); }

    static void post (PlaybackEngine& engine, int delayMs, std::function<void (PlaybackEngine&)> action);

    static void armStepTimer (PlaybackEngine& engine, double ms);

    static void tieNote (PlaybackEngine& engine, int note);

    static bool isCurrent (const PlaybackEngine& engine, int generation) noexcept;

    //==============================================================================
    // Delayed actions

    static void postNoteOn (PlaybackEngine& engine, int delayMs, int note, int velocity, int generation, bool tie);

    static void postNoteOff (PlaybackEngine& engine, int delayMs, int note, int generation);

    static void postStepNoteOff (PlaybackEngine& engine, int delayMs, int note, int generation, bool isStepNote);

    struct StackList
    {
        std::array<int, 8> notes {};
        int count = 0;
    };

    static void postChordRelease (PlaybackEngine& engine, int delayMs, int stepNote, const StackList& stack, int generation);

    static void restrike (PlaybackEngine& engine, int note, int velocity, bool isStepNote);

    static void postRestrike (PlaybackEngine& engine, int delayMs, int note, int velocity, int generation, bool isStepNote);

    static void postHold (PlaybackEngine& engine, int delayMs, int note, int velocity, int noteGeneration, int channel);

    static void postHoldRelease (PlaybackEngine& engine, int delayMs, int note, int noteGeneration, int channel);

    //==============================================================================
    /** The glide from the previous note into a step's note: sixteen sub-steps over the
        step's portamento share of its length. Each retunes the engine's preview voices to
        the (transposed) target; the last one releases the start note. The target itself
        was struck with the step, once. */
    static void postGlide (PlaybackEngine& engine, int startNote, int targetNote, int portamento, double stepMs, int generation);

    /** A glide cut short by the next step would leave its start note sounding. */
    static void releaseUnfinishedGlide (PlaybackEngine& engine);

    //==============================================================================
    struct HitEntry
    {
        int note = 0;
        int offsetMs = 0;
        bool isStepNote = false;
    };

    struct HitList
    {
        std::array<HitEntry, 9> entries {};
        int count = 0;
    };

    static StackList stackOf (const StepValues& values);

    /** The stack plus the step note, in strum order. */
    static int sortedChord (const StackList& stack, int stepNote, int arpMs, std::array<int, 9>& chord);

    static HitList buildHitList (const StackList& stack, int stepNote, int arpMs);

    /** One hit of a note that is not ratcheted: struck now or after its strum offset, tied to
        the step and released after its gate. */
    static void playSingleHit (PlaybackEngine& engine, const HitEntry& hit, const ModulatedValues& m, double stepMs, int generation);

    /** Delay between the repeats of ratchet timing 5, in ms. Synced values round half to even. */
    static int repeatDelayMs (const StepValues& values, int tempo);

    /** One ratchet hit: struck now (when its step still plays) or after its offset, released
        after its length. */
    struct RatchetStrike
    {
        int note = 0;
        int velocity = 0;
        int offsetMs = 0;
        int lengthMs = 1;
        bool isStepNote = false;
    };

    static void strike (PlaybackEngine& engine, const RatchetStrike& hit, int generation);

private:
    PlaybackEngine& owner;
};
