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
