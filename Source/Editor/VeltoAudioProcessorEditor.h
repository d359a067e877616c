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

    // The standalone program's "File" menu: save the preset, load one, start
    // again from "Init". The preset commands fill these in.
    void menuSavePreset() {}
    void menuLoadPreset() {}
    void menuInitialisePreset() {}

private:
    VeltoAudioProcessor& veltoProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoAudioProcessorEditor)
};
