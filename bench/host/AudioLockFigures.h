#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <dlfcn.h>
#include <optional>
#include <vector>

// What the loaded Velto bundle measured itself of its audio lock, read through the functions
// it exports for the benchmarks.

/** The plug-in's own count of its audio thread's lock waits (veltoTakeAudioLockWaits in the
    loaded bundle): blocks, waits, longest in nanoseconds, waits over 200 us. Each call
    starts the count again. Empty when the bundle offers no such count. */
inline std::optional<std::array<unsigned long long, 4>> takeAudioLockWaits (const juce::String& bundle)
{
    const auto library = juce::File (bundle).getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile ("Velto.so");
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_NOLOAD);

    if (handle == nullptr)
        return {};

    using Take = void (*) (unsigned long long*);
    auto* take = reinterpret_cast<Take> (dlsym (handle, "veltoTakeAudioLockWaits"));
    std::optional<std::array<unsigned long long, 4>> figures;

    if (take != nullptr)
    {
        figures.emplace();
        take (figures->data());
    }

    dlclose (handle);
    return figures;
}

/** The plug-in's record of the longest holds of its audio lock by threads other than the audio
    thread (veltoTakeAudioLockHolds in the loaded bundle), longest first: where each was
    taken, its time on the clock and the holding thread's CPU time in it. Each call starts the
    record again. */
struct LockHold
{
    juce::String site;
    double microseconds = 0.0, cpuMicroseconds = 0.0;
};

inline std::vector<LockHold> takeAudioLockHolds (const juce::String& bundle)
{
    const auto library = juce::File (bundle).getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile ("Velto.so");
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_NOLOAD);
    std::vector<LockHold> holds;

    if (handle == nullptr)
        return holds;

    using Take = int (*) (const char**, unsigned*, unsigned long long*, unsigned long long*, int);

    if (auto* take = reinterpret_cast<Take> (dlsym (handle, "veltoTakeAudioLockHolds")))
    {
        constexpr int room = 16;
        std::array<const char*, room> files {};
        std::array<unsigned, room> lines {};
        std::array<unsigned long long, room> nanoseconds {}, cpuNanoseconds {};
        const auto count = take (files.data(), lines.data(), nanoseconds.data(), cpuNanoseconds.data(), room);

        for (int i = 0; i < count; ++i)
            holds.push_back ({ juce::File (files[(size_t) i]).getFileName() + ":" + juce::String (lines[(size_t) i]),
                               (double) nanoseconds[(size_t) i] * 1.0e-3, (double) cpuNanoseconds[(size_t) i] * 1.0e-3 });
    }

    dlclose (handle);
    return holds;
}
