#pragma once

#include "Engine/PlaybackEngine.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// Each member both ways: tests set up a non-const engine and read a const one.
#define VELTO_ENGINE_PROBE(member)                                                  \
    static auto& member (PlaybackEngine& engine) noexcept { return engine.member; } \
    static const auto& member (const PlaybackEngine& engine) noexcept { return engine.member; }

/** The tests' view of an engine's private state, for the cases that set up or check what no
    public call reaches: its settings, transport and step player's state, the playing position,
    the queues and tables, and the block scheduler's timeline and waiting events. */
struct PlaybackEngineProbe
{
    static PlaybackEngine::SchedulerState& scheduler (PlaybackEngine& engine) noexcept { return engine.scheduler; }
    static auto& scheduledEvents (PlaybackEngine& engine) noexcept { return engine.scheduledEvents; }

    VELTO_ENGINE_PROBE (config)
    VELTO_ENGINE_PROBE (transport)
    VELTO_ENGINE_PROBE (player)
    VELTO_ENGINE_PROBE (position)
    VELTO_ENGINE_PROBE (steps)
    VELTO_ENGINE_PROBE (snapshot)
    VELTO_ENGINE_PROBE (activeNotes)
    VELTO_ENGINE_PROBE (commands)
    VELTO_ENGINE_PROBE (stepModulators)
    VELTO_ENGINE_PROBE (stepModulatorStates)
    VELTO_ENGINE_PROBE (holdCounts)

    /** The 64-byte lines spanned by what a block reads of an engine that plays nothing, and with
        `playing` of one that plays but strikes no step in the block. */
    static std::set<std::uintptr_t> linesABlockReads (const PlaybackEngine& e, bool playing)
    {
        std::set<std::uintptr_t> lines;

        const auto add = [&lines] (const auto& field) {
            const auto first = reinterpret_cast<std::uintptr_t> (&field);
            lines.insert (first / 64);
            lines.insert ((first + sizeof (field) - 1) / 64);
        };

        const auto& c = e.config;
        const auto& s = e.scheduler;
        add (c.hostDriven), add (c.triggerMode), add (c.playMode), add (c.tempo), add (c.sampleRate);
        add (e.eventsQueued), add (e.stepsStaged), add (e.scheduleDiscardRequests);
        add (e.timelineResetRequests), add (e.modulatorResetRequests), add (e.playing);
        add (s.hostWasPlaying), add (s.eventsQueuedSeen), add (s.stepsStagedSeen), add (s.scheduleDiscardsSeen);
        add (s.timelineResetsSeen), add (s.modulatorResetsSeen), add (s.freeRunPosition), add (s.freeRunAnchor);
        add (s.freeRunBeatsPerSample), add (s.freeRunAnchorSample), add (s.lastBlockEnd), add (s.hostReleaseSample);

        if (playing)
        {
            const auto& t = e.transport;
            add (s.scheduledCount), add (s.scheduledFirst), add (s.nextStepTime), add (s.earliestScheduledTime);
            add (t.restartPending), add (t.timingChanged), add (t.stopWhenDrained), add (t.triggerNote);
            add (e.steps.compiledSteps);
        }

        return lines;
    }

    /** The 64-byte lines the renderer asks for ahead of a block: of every engine, and with
        `playing` also those of an engine that plays. */
    static std::set<std::uintptr_t> linesPrefetched (const PlaybackEngine& e, bool playing)
    {
        std::set<std::uintptr_t> lines;
        const auto add = [&lines] (const void* address) { lines.insert (reinterpret_cast<std::uintptr_t> (address) / 64); };
        e.visitBlockStateLines (add);

        if (playing)
            e.visitPlayingStateLines (add);

        return lines;
    }
};

#undef VELTO_ENGINE_PROBE

namespace velto::test
{
    /** An engine is several hundred kilobytes: tests keep it on the heap. */
    inline std::unique_ptr<PlaybackEngine> makeEngine (bool hostDriven)
    {
        auto engine = std::make_unique<PlaybackEngine>();
        engine->setHostDriven (hostDriven);
        return engine;
    }

    /** Plain steps with the notes given, in playing order. */
    inline CompiledStepSequence makeSequence (const std::vector<int>& notes)
    {
        CompiledStepSequence sequence;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            CompiledStep step;
            step.note = notes[i];
            step.sourceIndex = (int) i;
            sequence.compiledSteps.push_back (step);
        }

        return sequence;
    }

    inline CompiledStepSequence makeSequence (int count, int firstNote = 60)
    {
        std::vector<int> notes;

        for (int i = 0; i < count; ++i)
            notes.push_back (firstNote + i);

        return makeSequence (notes);
    }

    /** Gives the engine a step list and, for a host-driven engine, lets the block scheduler
        take it up as it would at the start of its next block. */
    inline void install (PlaybackEngine& engine, const CompiledStepSequence& sequence, bool keepPosition = false)
    {
        engine.setCompiledSteps (sequence, keepPosition);
        engine.applyPendingResets();
    }

    /** Every event waiting in one of the engine's queues, oldest first. */
    inline std::vector<EngineMidiEvent> drainQueue (PlaybackEngine& engine, bool (PlaybackEngine::*pop) (EngineMidiEvent&) noexcept)
    {
        std::vector<EngineMidiEvent> events;
        EngineMidiEvent event;

        while ((engine.*pop) (event))
            events.push_back (event);

        return events;
    }

    inline std::vector<EngineMidiEvent> drainNoteQueue (PlaybackEngine& engine)
    {
        return drainQueue (engine, &PlaybackEngine::popNoteEvent);
    }

    inline std::vector<EngineMidiEvent> drainOutputQueue (PlaybackEngine& engine)
    {
        return drainQueue (engine, &PlaybackEngine::popOutputEvent);
    }

    inline std::vector<int> drainCommands (PlaybackEngine& engine)
    {
        std::vector<int> commands;
        std::uint8_t command = 0;

        while (PlaybackEngineProbe::commands (engine).tryPop (command))
            commands.push_back (command);

        return commands;
    }

    struct PolledSnapshot
    {
        int state, note, stepIndex, sourceIndex, entryColumn, alternateIndex, clockPosition;
    };

    inline PolledSnapshot pollNow (const PlaybackEngine& engine)
    {
        int counter = -12345;
        int out[7] {};
        engine.pollSnapshot (counter, out);
        return { out[0], out[1], out[2], out[3], out[4], out[5], out[6] };
    }
}
