#include "Editor/Bindings/HeaderBinding.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Model/PresetSnapshot.h"

#include <cmath>

using Binding::call;

HeaderBinding::HeaderBinding (VeltoAudioProcessor& processorToUse, PresetHeader& panelToBind)
    : processor (processorToUse), panel (panelToBind)
{
    panel.onSavePresetClicked = [this] { call (showSavePresetDialog); };
    panel.onLoadPresetClicked = [this] { call (showLoadPresetChooser); };
    panel.onInitialisePreset = [this] { call (initialisePreset); };
    panel.onPresetFileChosen = [this] (const juce::File& file) { call (loadPresetFromBrowser, file); };
    panel.onPanicClicked = [this] {
        processor.panic();
        call (panicked);
    };
    panel.onTransposeChanged = [this] (int value) { processor.setTranspose (value); };
    panel.onTempoChanged = [this] { processor.setTempo ((int) panel.tempoKnob.getValue()); };
    panel.onComputerKeyboardToggled = [this] (bool on) { call (computerKeyboardToggled, on); };
}

void HeaderBinding::showTempo (double tempo)
{
    // The knob turns over 40..200, the processor keeps 1..999: a preset's tempo beyond
    // the knob's travel widens it for as long as that preset shows, rather than being
    // cut to the knob's end and saved so the next time.
    auto& slider = panel.tempoKnob.getSlider();
    slider.setRange (juce::jmin (40.0, std::floor (tempo)), juce::jmax (200.0, std::ceil (tempo)), 1.0);
    panel.tempoKnob.setValue (tempo, juce::dontSendNotification);
}

void HeaderBinding::showPreset (const PresetSnapshot& snapshot)
{
    showTempo (snapshot.tempo);
    panel.transposeKnob.setValue (processor.transpose, juce::dontSendNotification);
    panel.updatePresetFolder();
    panel.setCurrentPresetName (snapshot.name);
}
