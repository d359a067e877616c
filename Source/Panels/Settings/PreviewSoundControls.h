#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The Playback tab's controls for the standalone program's preview sound: the
    two drag boxes, the texts and value mappings of the envelope knobs, and the
    file that remembers where the last sample came from. Message thread only. */

/** A knob value 0..100 as the time it means, n^2 of the full scale (n = value / 100). */
double previewKnobMilliseconds (int knobValue, double fullScaleMs);

/** The knob's text for a time knob: "0", "750", "1.9s", "2.43s", "3s". */
juce::String previewTimeText (int knobValue, double fullScaleMs);

/** The sustain knob's text: "64%". */
juce::String previewSustainText (int knobValue);

/** The knob position (0..100) that shows a stored time. */
int previewKnobFromSeconds (double seconds, double fullScaleMs);

/** The load button's caption for a sample name: at most 18 characters, longer
    names cut to 17 and an ellipsis. */
juce::String shortSampleName (const juce::String& name);

/** The text of the "Load Sample" box for a file that could not be read. */
juce::String sampleLoadFailureText (const juce::File& file);

/** A voice limit brought into what the source allows: 1..32 for the sample, 1..128 for sine. */
int clampVoiceLimit (int value, bool sampleSource);

/** The note name with sharps and octave, middle C (60) "C4". */
juce::String noteNameWithOctave (int note);

/** last_dir.txt in the data folder (created when missing). */
juce::File getLastSampleFolderFile();

/** Where the sample chooser opens: the folder last_dir.txt names when it exists,
    else the Patterns folder. */
juce::File sampleChooserStartFolder();

/** Remembers the folder of a chosen sample in last_dir.txt. */
bool rememberSampleFolder (const juce::File& sampleFile);

//==============================================================================
/** The sample's fundamental note, changed by dragging up or down (4 pixels a semitone). */
class FundamentalNoteBox : public juce::Component,
                           public juce::SettableTooltipClient
{
public:
    FundamentalNoteBox();

    std::function<void (int)> onChange;

    int getValue() const noexcept { return value; }
    /** Sets the value (clamped to 0..127) without calling onChange; repaints when it changed. */
    void setValue (int newValue);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    int value = 60;
    int dragStartValue = 60;
};

/** A voice limit, changed by dragging (3 pixels a step) or by the mouse wheel. */
class PolyphonyCountBox : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    PolyphonyCountBox();

    std::function<void (int)> onChange;

    int getValue() const noexcept { return value; }
    int getMinimum() const noexcept { return minimum; }
    int getMaximum() const noexcept { return maximum; }

    /** Sets the limits; the value is brought inside them (repainting when it changed). */
    void setRange (int newMinimum, int newMaximum);
    /** Sets the value (clamped to the limits) without calling onChange. */
    void setValue (int newValue);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    void changeTo (int newValue);

    int minimum = 1;
    int maximum = 128;
    int value = 128;
    int dragStartValue = 128;
};
