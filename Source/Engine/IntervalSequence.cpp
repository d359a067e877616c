/*
 * Works out how many steps a list of intervals needs to bring the pitch class back to its start,
 * and builds that cycle by adding the intervals in turn. The class only holds a finished list,
 * names its notes and notifies its listeners.
 */
#include "Engine/IntervalSequence.h"

#include <cstdint>

namespace
{
    int greatestCommonDivisor (int a, int b)
    {
        while (b != 0)
        {
            const int t = a % b;
            a = b;
            b = t;
        }

        return a;
    }
}   // namespace

int computeIntervalCycleLength (const std::vector<int>& intervals)
{
    const int n = (int) intervals.size();

    if (n == 0)
        return 0;

    // Wrapping 32-bit sum; only its remainder mod 12 matters.
    std::uint32_t sum = 0;

    for (auto interval : intervals)
        sum += (std::uint32_t) interval;

    const auto signedSum = (std::int32_t) sum;
    // Negating in unsigned arithmetic is defined even for the lowest int. The sign can be dropped
    // because it does not change the gcd.
    const int r = (int) (signedSum < 0 ? (0u - sum) % 12u : sum % 12u);

    if (r == 0)
        return n;

    // Intervals 4 and 3 sum to 7, and gcd(12, 7) is 1, so the cycle takes 2 x 12 = 24 steps.
    return n * (12 / greatestCommonDivisor (12, r));
}

int intervalCycleLength (const std::vector<int>& intervals)
{
    return computeIntervalCycleLength (intervals);
}

std::vector<int> pitchClassesFromIntervals (const std::vector<int>& intervals, int startPitchClass)
{
    std::vector<int> result;

    if (intervals.empty())
        return result;

    const int count = computeIntervalCycleLength (intervals);
    const auto n = intervals.size();
    result.reserve ((size_t) count);
    result.push_back (startPitchClass);

    for (int i = 1; i < count; ++i)
    {
        const auto previous = (std::int64_t) result.back();
        const auto step = (std::int64_t) intervals[(size_t) (i - 1) % n];
        // The 64-bit sum cannot overflow, and adding 12 lifts a negative remainder: 0 with a step
        // of -5 gives 7.
        result.push_back ((int) ((((previous + step) % 12) + 12) % 12));
    }

    return result;
}

//==============================================================================
std::vector<int> IntervalSequence::getPitchClasses() const
{
    return pitchClasses;
}

juce::StringArray IntervalSequence::getNoteNames() const
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::StringArray result;
    result.ensureStorageAllocated ((int) pitchClasses.size());

    for (auto value : pitchClasses)
    {
        const int index = value % 12;   // keeps the sign of the value
        result.add (names[index < 0 ? 0 : index]);
    }

    return result;
}

void IntervalSequence::setPitchClasses (const std::vector<int>& newPitchClasses)
{
    if (&newPitchClasses != &pitchClasses)
        pitchClasses = newPitchClasses;

    sendChangeMessage();
}
