#include "VeltoAudioProcessorEditor.h"

#include "../Processor/VeltoAudioProcessor.h"

VeltoAudioProcessorEditor::VeltoAudioProcessorEditor (VeltoAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), veltoProcessor (owner)
{
    setSize (937, 659);
}

VeltoAudioProcessorEditor::~VeltoAudioProcessorEditor()
{
    veltoProcessor.clearEditorHooks();
}

void VeltoAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f24));
}
