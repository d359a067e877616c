#include "Processor/VeltoAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltoAudioProcessor();
}

/** For a host's diagnostics: of the host note-ons that reached a pattern in real time, in every
    instance in this process, how many there were and how many started their patterns at their
    own sample from builds made ahead. */
extern "C" __attribute__ ((visibility ("default"))) void veltoHostNoteStarts (long long* triggers, long long* startedAhead)
{
    const auto& counts = AheadStartService::hostNoteStartCounts();

    if (triggers != nullptr)
        *triggers = (long long) counts.triggers.load();

    if (startedAhead != nullptr)
        *startedAhead = (long long) counts.startedAhead.load();
}

/** For a host's benchmark of the built plug-in: how long the audio threads of every Velto
    instance in the process waited for their processors' audio locks since the last call,
    which starts the figures again. `figures` receives the blocks that took the lock, the
    waits among them, the longest wait in nanoseconds and the waits longer than 200 us.
    Found with dlsym in the loaded bundle; any thread. */
extern "C" __attribute__ ((visibility ("default"))) void veltoTakeAudioLockWaits (unsigned long long figures[4])
{
    const auto taken = AudioLockWaits::wholeProcess().take();
    figures[0] = taken.blocks;
    figures[1] = taken.waits;
    figures[2] = taken.longestNanoseconds;
    figures[3] = taken.overLimit;
}

/** For a host's benchmark of the built plug-in: the longest holds of the processors' audio locks
    by threads other than the audio thread, in every instance in the process, since the last call,
    which starts them again. Fills up to `maxHolds` entries, longest first: where the lock was taken
    (`files`, static strings of the loaded bundle, and `lines`), how long it was held and the
    holding thread's CPU time within it, both in nanoseconds. Returns how many it filled. Found
    with dlsym in the loaded bundle; any thread. */
extern "C" __attribute__ ((visibility ("default"))) int veltoTakeAudioLockHolds (const char** files, unsigned* lines, unsigned long long* nanoseconds,
                                                                                 unsigned long long* cpuNanoseconds, int maxHolds)
{
    std::array<AudioLockHolds::Hold, AudioLockHolds::kept> holds;
    const auto count = AudioLockHolds::wholeProcess().take (holds.data(), juce::jmin (maxHolds, AudioLockHolds::kept));

    for (int i = 0; i < count; ++i)
    {
        files[i] = holds[(size_t) i].file;
        lines[i] = holds[(size_t) i].line;
        nanoseconds[i] = holds[(size_t) i].nanoseconds;
        cpuNanoseconds[i] = holds[(size_t) i].cpuNanoseconds;
    }

    return count;
}
