#pragma once

#include "Panels/Header/PresetHeader.h"

#include <functional>

class VeltoAudioProcessor;
struct PresetSnapshot;

/**
    The preset header's traffic with the processor: tempo, transpose and panic go straight
    to it, and the header shows the preset the processor holds (showPreset). The preset
    commands (save, load, initialise) and the computer keyboard are the editor's, reached
    through the connections below; unset, they do nothing.
*/
class HeaderBinding
{
public:
    HeaderBinding (VeltoAudioProcessor& processor, PresetHeader& panel);

    /** Shows the preset's name, tempo and folder and the processor's transpose. */
    void showPreset (const PresetSnapshot& snapshot);

    /** The knob turns over 40..200, the processor keeps 1..999: a preset's tempo beyond the
        knob's travel widens it for as long as that preset shows. */
    void showTempo (double tempo);

    std::function<void()> showSavePresetDialog;
    std::function<void()> showLoadPresetChooser;
    std::function<void()> initialisePreset;
    std::function<void (const juce::File&)> loadPresetFromBrowser;
    std::function<void (bool on)> computerKeyboardToggled;
    /** After the processor's panic: the window forgets the notes it showed. */
    std::function<void()> panicked;

private:
    VeltoAudioProcessor& processor;
    PresetHeader& panel;

    JUCE_DECLARE_NON_COPYABLE (HeaderBinding)
};
