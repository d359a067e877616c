#include "Engine/PlaybackEngine.h"

// The per-block entry. In the standalone program it renders the engine's sine
// voices; the host-driven path only keeps the queues flowing so far and
// produces no steps yet.

void PlaybackEngine::processBlockEvents (juce::AudioBuffer<float>& audio, int numSamples, juce::MidiBuffer* midiOut)
{
    if (! hostDriven)
    {
        sineSynth.renderNextBlock (audio, 0, juce::jmin (numSamples, audio.getNumSamples()));
        return;
    }

    if (midiOut == nullptr || numSamples < 1)
        return;

    applyPendingResets();

    EngineMidiEvent event;

    while (popOutputEvent (event))
    {
    }

    while (popNoteEvent (event))
    {
    }
}
