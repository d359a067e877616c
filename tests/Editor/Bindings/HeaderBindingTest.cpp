#include <gtest/gtest.h>

#include "Editor/Bindings/HeaderBinding.h"
#include "Model/PresetSnapshot.h"
#include "Processor/VeltoAudioProcessor.h"

// The preset header bound to a processor alone: its knobs set the processor's tempo and
// transpose, and a preset's tempo beyond the knob's travel widens the knob.

TEST (HeaderBinding, TheKnobsSetTheProcessorAndAPresetsTempoWidensTheKnob)
{
    VeltoAudioProcessor processor;
    PresetHeader header;
    HeaderBinding binding (processor, header);
    int panics = 0;
    binding.panicked = [&panics] { ++panics; };

    header.tempoKnob.setValue (133.0, juce::sendNotificationSync);
    header.transposeKnob.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getTempo(), 133.0);
    EXPECT_EQ (processor.transpose, 4);

    header.onPanicClicked();
    EXPECT_EQ (panics, 1);

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    snapshot->tempo = 250.0;
    snapshot->name = "Wide";
    binding.showPreset (*snapshot);
    EXPECT_EQ (header.tempoKnob.getSlider().getMaximum(), 250.0);
    EXPECT_EQ (header.tempoKnob.getValue(), 250.0);
    EXPECT_EQ (processor.getTempo(), 133.0) << "showing a preset's tempo sets nothing";
}
