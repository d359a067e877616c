#include "StandaloneSampler.h"

StandaloneSampler::StandaloneSampler()
{
    formatManager.registerBasicFormats();
}

void StandaloneSampler::loadSettings() {}

void StandaloneSampler::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
}

void StandaloneSampler::renderNextBlock (juce::AudioBuffer<float>&, int) {}

void StandaloneSampler::allNotesOff() {}

void StandaloneSampler::pushEvent (const SamplerEvent&) {}

void StandaloneSampler::noteOn (PlaybackEngine*, int, int) {}
