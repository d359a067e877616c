#include "PlaybackEngine.h"

void PlaybackEngine::processBlockEvents (juce::AudioBuffer<float>&, int, juce::MidiBuffer*)
{
}
