/*
 * Passes requests, queued notes and events to the requests member, which also does the serving
 * when handleAsyncUpdate or serveQueuedWork is called.
 */
#include "Processor/VeltoAudioProcessor.h"

// The request hub (Processor/RequestHub.h) keeps the requests, their queues and the
// editor's hook calls; the processor's own names for them pass through.

void VeltoAudioProcessor::postRequest (int bit) { requests.postRequest (bit); }
[[gnu::hot]] void VeltoAudioProcessor::notifyValuesChanged() { requests.notifyValuesChanged(); }
// The mask is ignored: whatever its value, the same request bit is posted.
void VeltoAudioProcessor::requestModulationPass (juce::uint64) { requests.postRequest (RequestModulationPass); }

void VeltoAudioProcessor::queueNoteInput (bool on, int note, int velocity, int channel, double position,
                                          juce::int64 sample)
{
    requests.queueNoteInput (on, note, velocity, channel, position, sample);
}

void VeltoAudioProcessor::queuePoolEvent (const PoolEvent& event) { requests.queuePoolEvent (event); }
// The event is passed by non-const reference, unlike a pool event, so the caller should not count
// on it being unchanged afterwards.
void VeltoAudioProcessor::queueChainedNote (ChainedNoteEvent& event) { requests.queueChainedNote (event); }

void VeltoAudioProcessor::queuePoolNoteOutput (bool on, int channel, int note, int velocity)
{
    requests.queuePoolNoteOutput (on, channel, note, velocity);
}

// JUCE calls this on the message thread, and several triggers may be merged into one call.
void VeltoAudioProcessor::handleAsyncUpdate() { requests.handleAsyncUpdate(); }
void VeltoAudioProcessor::serveQueuedWork() { requests.serveQueuedWork(); }
