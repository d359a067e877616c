#pragma once

#include "../Engine/PlaybackEngine.h"

#include <array>
#include <atomic>
#include <memory>

/** One live pattern block: its saved data and its five playback engines. */
struct PatternBlock
{
    PatternBlock();
    ~PatternBlock();

    /** Sample rate and clock-sync mode for every engine. */
    void prepareEngines (double newSampleRate);

    /** Calls `visit` for the primary engine, then every bank engine that exists. */
    template <typename Visitor>
    void forEachEngine (Visitor&& visit)
    {
        if (primaryEngine != nullptr)
            visit (*primaryEngine);

        for (auto& engine : bankEngines)
            if (engine != nullptr)
                visit (*engine);
    }

    juce::int64 blockId = 0;
    int patternType = 0;
    bool active = true;
    int noteMin = 21, noteMax = 108, laneIndex = 0;
    juce::String blockName, patchName, patchUuid, patchFile, userComment;

    struct { int midiInChannel = 0; int midiOutChannel = 1; } stepFx;
    struct { int clockSyncMode = 0; } sequenceSettings;

    std::unique_ptr<PlaybackEngine> primaryEngine;
    std::array<std::unique_ptr<PlaybackEngine>, 4> bankEngines;

    /** Process-wide source of block ids; 0 means no id. */
    static std::atomic<juce::int64> nextBlockId;

    JUCE_DECLARE_NON_COPYABLE (PatternBlock)
};
