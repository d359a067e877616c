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
    const auto& counts = VeltoAudioProcessor::hostNoteStartCounts();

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
