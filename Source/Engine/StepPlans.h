#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "Model/PlaybackModes.h"

/**
    Timing arithmetic shared by the two step players: the timer player works in
    milliseconds, the block scheduler in beats; both lay out ratchet hits, strummed
    chords and delayed repeats the same way.
*/
namespace StepPlans
{
    constexpr int maxRatchetHits = 8;
    constexpr double twoThirds = 0.6666666666666666;
    constexpr double oneThird = 0.3333333333333333;

    struct RatchetPlan
    {
        int count = 1;
        std::array<double, maxRatchetHits> start {};
        std::array<double, maxRatchetHits> length {};
    };

    /** The start and length of every hit of a ratcheted step lasting `total` (ms or beats).
        `nextUniform` returns a number in [0, 1); it is called once per hit for the jitter timing only. */
    template <typename UniformSource>
    RatchetPlan makeRatchetPlan (int ratchetCount, int timing, double total, UniformSource&& nextUniform)
    {
        RatchetPlan plan;
        const auto n = ratchetCount <= 0 ? 1 : std::min (ratchetCount, maxRatchetHits);
        plan.count = n;

        if (n == 1)
        {
            plan.length[0] = total;
            return plan;
        }

        switch (timing)
        {
            case RatchetTiming::longFirst:
            {
                const auto first = total * twoThirds;
                const auto rest = (total - first) / (double) (n - 1);
                plan.length[0] = first;

                for (int i = 1; i < n; ++i)
                {
                    plan.start[(size_t) i] = first + (double) (i - 1) * rest;
                    plan.length[(size_t) i] = rest;
                }
                break;
            }

            case RatchetTiming::alternating:
            {
                const auto pair = total / (double) ((n + 1) / 2);
                double at = 0.0;

                for (int i = 0; i < n; ++i)
                {
                    plan.start[(size_t) i] = at;
                    plan.length[(size_t) i] = pair * ((i % 2) == 0 ? twoThirds : oneThird);
                    at += plan.length[(size_t) i];
                }
                break;
            }

            case RatchetTiming::jitter:
            {
                const auto even = total / (double) n;

                for (int i = 0; i < n; ++i)
                {
                    const auto r = nextUniform();
                    plan.start[(size_t) i] = (double) i * even;
                    plan.length[(size_t) i] = std::max (0.2 * even, even + (2.0 * r - 1.0) * 0.15 * even);
                }
                break;
            }

            default:   // even, repeats and unknown timings
            {
                const auto even = total / (double) n;

                for (int i = 0; i < n; ++i)
                {
                    plan.start[(size_t) i] = (double) i * even;
                    plan.length[(size_t) i] = even;
                }
                break;
            }
        }

        return plan;
    }

    /** Length in beats of a synced repeat delay: codes 1..8 are 4, 2, 1, 1/2, 1/4, 1/8, 1/16 and 8 beats,
        codes 9..16 their triplet values (times 2/3); codes above 16 act as 16. */
    inline double syncedDelayBeats (int syncValue)
    {
        static constexpr double beats[] = { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 8.0 };
        const auto code = std::min (std::max (syncValue, 1), 16);
        const auto k = code > 8 ? code - 8 : code;
        return beats[k - 1] * (code > 8 ? twoThirds : 1.0);
    }

    /** Sorts a chord for strumming: ascending for a positive spacing, descending for a negative one.
        An insertion sort: chords are tiny, and it never allocates (the block scheduler uses it). */
    template <typename Iterator>
    void sortForStrum (Iterator begin, Iterator end, int arpMs)
    {
        if (arpMs == 0 || begin == end)
            return;

        const auto before = [arpMs] (int a, int b) { return arpMs > 0 ? a < b : a > b; };

        for (auto i = begin + 1; i != end; ++i)
        {
            const auto value = *i;
            auto j = i;

            for (; j != begin && before (value, *(j - 1)); --j)
                *j = *(j - 1);

            *j = value;
        }
    }
}
