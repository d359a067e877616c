#pragma once

#include <atomic>

/**
    The values the audio thread records for the message thread to read: the incoming MIDI's
    controllers, pressure, velocity and wheels, and the global matrix cells' activity (per block
    index). Each is atomic, so that the message thread's reads never race the audio thread's
    writes; none orders anything else, and the per-note pressure is stored relaxed.
*/
struct ValueTables
{
    ValueTables() noexcept
    {
        for (auto& value : controllerValues)
            value.store (0.0f);
        for (auto& value : notePressure)
            value.store (-1.0f);

        clearMatrixMeters();
    }

    /** The global matrix's meters: the cells' levels and hit counts and the rows' values. */
    void clearMatrixMeters() noexcept
    {
        for (auto& level : cellLevels)
            level.store (0.0f);
        for (auto& count : cellHitCounts)
            count.store (0);
        for (auto& row : matrixValues)
            for (auto& value : row)
                value.store (0.0f);
    }

    std::atomic<float> controllerValues[128];
    std::atomic<float> cellLevels[64];
    std::atomic<int> cellHitCounts[64];
    std::atomic<float> matrixValues[64][12];
    std::atomic<float> pressure { 0.0f };
    /** Per-note pressure, -1 for none. */
    std::atomic<float> notePressure[128];
    std::atomic<float> lastVelocity { 0.0f };
    std::atomic<float> sustainValue { 0.0f };
    std::atomic<float> expressionValue { 0.0f };
    std::atomic<float> modWheelValue { 0.0f };
    std::atomic<float> pitchWheelValue { 0.5f };
};
