#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VeltoAudioProcessor;

/** The instrument's window. */
class VeltoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VeltoAudioProcessorEditor (VeltoAudioProcessor& owner);
    ~VeltoAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    VeltoAudioProcessor& veltoProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoAudioProcessorEditor)
};
