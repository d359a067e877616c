/*
 * Packs step modulators and fixed matrix overrides into 64-bit words held in atomics, and turns
 * those words back into velocity, gate, ratchet and length values for a step. The setters clamp
 * and encode snapshot entries. Evaluation decodes each modulator word, matches it to the running
 * state of the same slot, applies the state's value and then advances it. The modulator slots
 * share one matrix row, so that row must describe the current modulator before its state is read
 * or advanced. Overrides carry no running state and are unpacked again on each use.
 */
#include "Engine/PlaybackEngine.h"

#include "Model/MatrixVocabulary.h"

namespace
{
    // The defaults describe an unset slot: sourceId 1 fails qualifies(), so a zero word decodes to
    // something that evaluation skips.
    struct DecodedModulator
    {
        int sourceId = 1;
        int destinationId = 1;
        int amount = 0;
        int rangeMin = 0;
        int rangeMax = 127;
        int sourceDetailId = 1;
        int eventCount = 1;
    };

    // Used both before packing and after decoding, so the two sides agree on which slots are
    // active. An amount of 0 disables sources 10 and 11 but not source 3.
    bool qualifies (int sourceId, int sourceDetailId, int destinationId, int amount) noexcept
    {
        return (sourceId == 3 || sourceId == 10 || sourceId == 11)
            && (sourceDetailId == 2 || sourceDetailId == 3)
            && (destinationId >= 4 && destinationId <= 6)
            && (sourceId == 3 || amount != 0);
    }

    // Bit layout, lowest first: 4 bits sourceId, 5 destinationId, 8 amount plus 100, 8 rangeMin, 8
    // rangeMax, 3 sourceDetailId, 12 eventCount minus 1. It must mirror stepModulatorWords(). An
    // amount of -25, for example, is stored as 75 and comes back as 75 - 100.
    DecodedModulator decode (std::uint64_t word) noexcept
    {
        DecodedModulator m;

        if (word == 0)
            return m;

        m.sourceId = (int) (word & 0xF);
        m.destinationId = (int) ((word >> 4) & 0x1F);
        m.amount = (int) ((word >> 9) & 0xFF) - 100;
        m.rangeMin = (int) ((word >> 17) & 0xFF);
        m.rangeMax = (int) ((word >> 25) & 0xFF);
        m.sourceDetailId = (int) ((word >> 33) & 0x7);
        m.eventCount = (int) ((word >> 36) & 0xFFF) + 1;
        return m;
    }

    // Keeps the low 24 bits, which a float holds exactly, and divides by 2^24. The result is
    // therefore at least 0 and always below 1.
    float unitFromRandom (std::uint32_t state) noexcept
    {
        return (float) (state & 0xFFFFFFu) * (1.0f / 16777216.0f);
    }

    // Indexed by the value of a destination 9 override, 0 to 7.
    constexpr float durationFactors[] = { 0.0f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f };

    /** Describes the decoded modulator on the engine's one reusable matrix row. */
    void describeModulatorRow (MatrixRow& row, const DecodedModulator& m) noexcept
    {
        row.sourceId = m.sourceId;
        row.sourceDetailId = m.sourceDetailId;
        row.sourceDetail2Id = m.eventCount;
        row.amount = m.amount;
        row.destinationId = m.destinationId;
        row.rangeMin = m.rangeMin;
        row.rangeMax = m.rangeMax;
        row.enabled = true;
    }

    /** Starts the state afresh when the modulator it was running for has changed. */
    void matchStateToModulator (StepModulatorState& state, const DecodedModulator& m) noexcept
    {
        // The amount is left out of the comparison, so changing it alone keeps the running value
        // and position.
        if (state.cacheValid && state.cachedSourceId == m.sourceId && state.cachedDestinationId == m.destinationId
            && state.cachedSourceDetailId == m.sourceDetailId && state.cachedSourceDetail2Id == m.eventCount
            && state.cachedRangeMin == m.rangeMin && state.cachedRangeMax == m.rangeMax)
            return;

        state = StepModulatorState {};
        state.cachedSourceId = m.sourceId;
        state.cachedDestinationId = m.destinationId;
        state.cachedSourceDetailId = m.sourceDetailId;
        state.cachedSourceDetail2Id = m.eventCount;
        state.cachedRangeMin = m.rangeMin;
        state.cachedRangeMax = m.rangeMax;
        state.cacheValid = true;
    }

    /** Places a stepping source at the end of its range it starts from: the top for a
        falling one, the bottom otherwise. */
    void startStepping (StepModulatorState& state, const DecodedModulator& m) noexcept
    {
        // Both ends are limited to what the destination accepts and then sorted, so a rangeMin
        // above rangeMax still gives a non-negative width.
        const auto range = getMatrixTargetRange (m.destinationId);
        const auto a = juce::jlimit (range.first, range.second, m.rangeMin);
        const auto b = juce::jlimit (range.first, range.second, m.rangeMax);
        const auto low = juce::jmin (a, b);
        const auto high = juce::jmax (a, b);

        if (m.sourceId == 11 && m.amount < 0)
        {
            state.direction = -1;
            state.amountSign = -1;
            // The position counts from the low end: with limited ends of 40 and 100, a falling
            // source starts at 60 and a rising one at 0.
            state.position = juce::jmax (high - low, 0);
        }
        else
        {
            state.direction = 1;
            state.amountSign = m.amount < 0 ? -1 : 1;
            state.position = 0.0;
        }

        state.steppingInitialised = true;
    }

    /** Gives a state without a value its first one: the random source takes the draw `u`,
        a stepping source its current position. */
    void takeFirstValue (StepModulatorState& state, const DecodedModulator& m, const MatrixRow& row, float u)
    {
        if (m.sourceId == 3)
        {
            state.value = row.quantiseToTargetStep (juce::jlimit (0.0f, 1.0f, u));
            state.stepRemainder = 0;
            state.hasValue = true;
            return;
        }

        if (! state.steppingInitialised)
            startStepping (state, m);

        state.value = juce::jlimit (0.0f, 1.0f, state.getNormalisedPosition (row));
        state.hasValue = true;
    }

    /** Writes the state's value to the note's velocity or gate. */
    void applyModulatedValue (ModulatedValues& result, const StepModulatorState& state, const DecodedModulator& m,
                              const MatrixRow& row)
    {
        if (! state.hasValue)
            return;

        // The state holds a normalised value from 0 to 1; the row maps it to the destination's own
        // units.
        const auto v = row.mapToTargetValue (state.value);

        if (m.destinationId == 4)
        {
            result.velocity = juce::jlimit (1, 127, v);
        }
        else
        {
            // Destinations 5 and 6 both end here. The mapped value is a percentage, so 75 becomes
            // a gate of 0.75.
            result.gate = (float) juce::jlimit (10, 100, v) * 0.01f;
            result.gateOverridden = true;
        }
    }
}

//==============================================================================
void PlaybackEngine::setStepModulators (const PatternEventCadenceSnapshot& cadence)
{
    std::array<std::uint64_t, numStepModulators> words;
    const auto anySet = stepModulatorWords (cadence, words);
    storeStepModulators (words, anySet);
}

// Encodes each entry that qualifies and writes 0 for the others, so the caller may pass an
// uninitialised array. A qualifying word is never 0, because its sourceId is at least 3. Returns
// whether at least one word is set.
bool PlaybackEngine::stepModulatorWords (const PatternEventCadenceSnapshot& cadence,
                                         std::array<std::uint64_t, numStepModulators>& words) noexcept
{
    bool anySet = false;

    for (size_t i = 0; i < (size_t) numStepModulators; ++i)
    {
        const auto& entry = cadence.entries[i];
        std::uint64_t word = 0;

        if (qualifies (entry.sourceId, entry.sourceDetailId, entry.destinationId, entry.amount))
        {
            // The limits keep each field inside its bits: amount becomes 0 to 200 in 8 bits, and
            // an eventCount of 1 to 4096 becomes 0 to 4095 in 12. An unlimited value would spill
            // into the neighbouring field.
            word = (std::uint64_t) entry.sourceId
                | ((std::uint64_t) entry.destinationId << 4)
                | ((std::uint64_t) (juce::jlimit (-100, 100, entry.amount) + 100) << 9)
                | ((std::uint64_t) juce::jlimit (0, 255, entry.rangeMin) << 17)
                | ((std::uint64_t) juce::jlimit (0, 255, entry.rangeMax) << 25)
                | ((std::uint64_t) entry.sourceDetailId << 33)
                | ((std::uint64_t) (juce::jlimit (1, 4096, entry.eventCount) - 1) << 36);
        }

        words[i] = word;
        anySet = anySet || word != 0;
    }

    return anySet;
}

[[gnu::hot]] void PlaybackEngine::storeStepModulators (const std::array<std::uint64_t, numStepModulators>& words, bool anySet) noexcept
{
    // Called under the audio lock on a trigger: a word that stays is not written again.
    for (size_t i = 0; i < (size_t) numStepModulators; ++i)
        if (stepModulators[i].load (std::memory_order_relaxed) != words[i])
            stepModulators[i].store (words[i], std::memory_order_release);

    // Written after the words, with release order, so a reader that acquires a newly set flag also
    // sees the words stored before it.
    if (anyStepModulatorSet.load (std::memory_order_relaxed) != anySet)
        anyStepModulatorSet.store (anySet, std::memory_order_release);
}

void PlaybackEngine::resetModulatorStates() noexcept
{
    for (auto& state : stepModulatorStates)
        state = StepModulatorState {};
}

// Counts one event and advances the state once per eventCount events. With an eventCount of 3, the
// remainder goes 1, 2, 0 and the state moves on the third call. It reads modulatorRow, which must
// already describe this state's modulator.
void PlaybackEngine::advanceModulatorState (StepModulatorState& state, int eventCount)
{
    // Keeps the divisor at 1 or more for the remainder and the division below.
    const auto perStep = juce::jmax (eventCount, 1);
    const auto counted = juce::jmax (state.stepRemainder, 0) + 1;
    state.stepRemainder = counted % perStep;

    for (int step = 0; step < counted / perStep; ++step)
        state.advance (modulatorRow, unitFromRandom (nextRandom (player.modulatorRandom, modulatorSeed)));
}

// Starts from the limited incoming velocity and gate and lets each active slot overwrite them.
// Slots run in order, so when two target the same output the later one wins.
ModulatedValues PlaybackEngine::evaluateActiveStepModulators (int velocity, float gateFraction, bool advance)
{
    ModulatedValues result;
    result.velocity = juce::jlimit (1, 127, velocity);
    result.gate = juce::jlimit (0.1f, 1.0f, gateFraction);

    const auto anyWordSet = anyStepModulatorSet.load (std::memory_order_acquire);

    // Once a pass without words has reset the states, later passes return here until a word is set
    // again.
    if (! anyWordSet && modulatorStatesIdle)
        return result;

    modulatorStatesIdle = ! anyWordSet;   // this pass resets every configured state when no word is set

    for (size_t i = 0; i < (size_t) numStepModulators; ++i)
    {
        const auto m = decode (stepModulators[i].load (std::memory_order_acquire));
        auto& state = stepModulatorStates[i];

        if (! qualifies (m.sourceId, m.sourceDetailId, m.destinationId, m.amount))
        {
            // A state that was never configured is still at its defaults.
            if (state.cacheValid)
                state = StepModulatorState {};

            continue;
        }

        // With sourceDetailId 3, a call without advance leaves both the result and the state
        // untouched. With sourceDetailId 2, the slot applies and counts on every call.
        if (m.sourceDetailId == 3 && ! advance)
            continue;

        describeModulatorRow (modulatorRow, m);
        matchStateToModulator (state, m);

        if (! state.hasValue)
            takeFirstValue (state, m, modulatorRow, unitFromRandom (nextRandom (player.modulatorRandom, modulatorSeed)));

        // Applied before advancing, so the first event gets the starting value and not the one
        // after it.
        applyModulatedValue (result, state, m, modulatorRow);
        advanceModulatorState (state, m.eventCount);
    }

    return result;
}

//==============================================================================
void PlaybackEngine::setMatrixOverrides (const PatternRuntimeScalarSnapshot& scalars)
{
    // All overrides travel in one atomic word, so a reader never sees a mixture of old and new
    // pairs.
    config.matrixOverrides.store (matrixOverrideWord (scalars), std::memory_order_release);
}

// Gives each pair one byte, with pair 0 lowest. The byte ranges do not overlap, so the byte alone
// tells destination and value: 1 to 128 for destination 4, 129 to 219 for 5 and 6, 220 to 227 for
// 7, 228 to 232 for 8, 233 to 240 for 9. Zero means no override.
std::uint64_t PlaybackEngine::matrixOverrideWord (const PatternRuntimeScalarSnapshot& scalars) noexcept
{
    std::uint64_t word = 0;

    for (size_t i = 0; i < (size_t) numMatrixOverrides; ++i)
    {
        const auto destination = scalars.pairs[i].destinationId;
        const auto value = scalars.pairs[i].value;
        std::uint64_t byte = 0;

        switch (destination)
        {
            case 4: byte = (std::uint64_t) (juce::jlimit (0, 127, value) + 1); break;
            case 5:
            case 6: byte = (std::uint64_t) (juce::jlimit (10, 100, value) + 119); break;
            case 7: byte = (std::uint64_t) (juce::jlimit (1, 8, value) + 219); break;
            case 8: byte = (std::uint64_t) (juce::jlimit (1, 5, value) + 227); break;
            case 9: byte = (std::uint64_t) (juce::jlimit (0, 7, value) + 233); break;
            default: break;
        }

        word |= byte << (8 * i);
    }

    return word;
}

// Reverses matrixOverrideWord() by byte range. A gate of 50 is stored as 169 and read back as 169
// - 119. Destination 6 shares its range with 5 and so comes back as 5; bytes outside the ranges
// leave the pair as initialised.
std::array<MatrixOverride, PlaybackEngine::numMatrixOverrides> PlaybackEngine::unpackMatrixOverrides (std::uint64_t word) noexcept
{
    std::array<MatrixOverride, numMatrixOverrides> pairs {};

    for (size_t i = 0; i < pairs.size(); ++i)
    {
        const auto byte = (int) ((word >> (8 * i)) & 0xFF);
        auto& pair = pairs[i];

        if (byte >= 1 && byte <= 128)
        {
            pair.destinationId = 4;
            pair.value = byte - 1;
        }
        else if (byte >= 129 && byte <= 219)
        {
            pair.destinationId = 5;
            pair.value = byte - 119;
        }
        else if (byte >= 220 && byte <= 227)
        {
            pair.destinationId = 7;
            pair.value = byte - 219;
        }
        else if (byte >= 228 && byte <= 232)
        {
            pair.destinationId = 8;
            pair.value = byte - 227;
        }
        else if (byte >= 233 && byte <= 240)
        {
            pair.destinationId = 9;
            pair.value = byte - 233;
        }
    }

    return pairs;
}

[[gnu::hot]] void PlaybackEngine::applyMatrixOverrides (StepValues& values) const
{
    const auto word = config.matrixOverrides.load (std::memory_order_acquire);

    if (word == 0)   // no override set
        return;

    for (const auto& pair : unpackMatrixOverrides (word))
    {
        switch (pair.destinationId)
        {
            case 4:
                values.velocity = juce::jlimit (0, 127, pair.value);
                // Without this the step would still be marked as taking the trigger's velocity.
                values.useTriggerVelocity = false;
                break;

            case 5:
            case 6:
                values.gate = (float) juce::jlimit (10, 100, pair.value) * 0.01f;
                break;

            case 7: values.ratchetCount = juce::jlimit (1, 8, pair.value); break;
            case 8: values.ratchetTiming = juce::jlimit (1, 5, pair.value); break;
            // Destination 9 falls through here, as getStepLengthFactor() handles it.
            default: break;
        }
    }
}

// Returns the step's own duration unless duration overrides are enabled and a destination 9 pair
// is present; the last such pair wins. A value of 3 gives 0.5, and 0 gives a factor of 0.
[[gnu::hot]] float PlaybackEngine::getStepLengthFactor (const CompiledStep& step) const
{
    auto factor = step.duration;

    if (! config.durationOverrideEnabled.load (std::memory_order_acquire))
        return factor;

    const auto word = config.matrixOverrides.load (std::memory_order_acquire);

    if (word == 0)
        return factor;

    for (const auto& pair : unpackMatrixOverrides (word))
        if (pair.destinationId == 9)
            factor = (pair.value >= 1 && pair.value <= 7) ? durationFactors[pair.value] : 0.0f;

    return factor;
}
