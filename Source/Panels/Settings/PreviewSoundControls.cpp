/*
 * Converts preview-sound settings between stored numbers, knob positions and display text,
 * remembers the folder of the last sample, and implements two small boxes whose numbers are
 * changed by dragging. Times go through a square law one way and its square root the other, so
 * those two functions must change together. Both boxes follow one pattern: setValue clamps and
 * repaints silently, while a user gesture that really alters the value also calls onChange. The
 * remembered folder is a plain path in a text file, checked again on each read.
 */
#include "Panels/Settings/PreviewSoundControls.h"

#include "State/FileLocations.h"
#include "Widgets/Palette.h"

#include <cmath>

namespace
{
    // Colours of the two boxes.
    const juce::Colour fundamentalBoxFill = juce::Colours::white.withAlpha (0.13f);
    const juce::Colour fundamentalBoxEdge = juce::Colours::black.withAlpha (0.25f);
    const juce::Colour fundamentalBoxText = juce::Colours::black.withAlpha (0.78f);
    const juce::Colour voiceBoxEdge = juce::Colours::black.withAlpha (0.3f);
    const juce::Colour voiceBoxText = juce::Colours::white.withAlpha (0.9f);

    constexpr int maxShownNameLength = 18;

    void paintBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour edge,
                   juce::Colour textColour, const juce::String& text)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (edge);
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
        g.setColour (textColour);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (text, area, juce::Justification::centred, false);
    }
}

// The square gives short times finer steps: with a 2000 ms full scale, knob 50 gives 0.5 * 0.5 *
// 2000 = 500 ms and knob 10 only 20 ms.
double previewKnobMilliseconds (int knobValue, double fullScaleMs)
{
    const auto n = juce::jlimit (0.0, 1.0, knobValue / 100.0);
    return n * n * fullScaleMs;
}

juce::String previewTimeText (int knobValue, double fullScaleMs)
{
    const auto ms = previewKnobMilliseconds (knobValue, fullScaleMs);

    if (ms < 0.5)
        return "0";

    if (ms < 1000.0)
        return juce::String (juce::roundToInt (ms));

    // One decimal place here, so 1500 ms reads "1.5s".
    if (ms < 2000.0)
        return juce::String (ms / 1000.0, 1) + "s";

    return juce::String (ms / 1000.0) + "s";
}

juce::String previewSustainText (int knobValue)
{
    return juce::String (knobValue) + "%";
}

// Inverse of previewKnobMilliseconds, rounded to a whole knob step: 0.5 s on a 2000 ms scale gives
// 100 * sqrt (0.25) = 50. fullScaleMs must be above zero because it is the divisor.
int previewKnobFromSeconds (double seconds, double fullScaleMs)
{
    const auto ms = seconds * 1000.0;

    if (ms <= 0.0)
        return 0;

    return juce::jlimit (0, 100, juce::roundToInt (100.0 * std::sqrt (ms / fullScaleMs)));
}

juce::String shortSampleName (const juce::String& name)
{
    if (name.length() <= maxShownNameLength)
        return name;

    // The ellipsis takes one place, so a 19-character name becomes 17 characters plus the
    // ellipsis, 18 in all.
    return name.substring (0, maxShownNameLength - 1) + juce::String::charToString ((juce::juce_wchar) 0x2026);
}

juce::String sampleLoadFailureText (const juce::File& file)
{
    return "Couldn't read \"" + file.getFileName() + "\" as a WAV or AIFF file.\nPlayback stays on the sine wave.";
}

// The upper limit depends on the source: a request for 100 voices stays 100 for the sine but
// becomes 32 for the sample player.
int clampVoiceLimit (int value, bool sampleSource)
{
    return juce::jlimit (1, sampleSource ? 32 : 128, value);
}

juce::String noteNameWithOctave (int note)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Clamping keeps the table index from going negative. Note 60 gives 60 % 12 = 0 and 60 / 12 -
    // 1 = 4, so "C4"; note 0 is "C-1".
    const auto clamped = juce::jlimit (0, 127, note);
    return juce::String (names[clamped % 12]) + juce::String (clamped / 12 - 1);
}

juce::File getLastSampleFolderFile()
{
    const auto folder = getUserDataFolder();

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile ("last_dir.txt");
}

juce::File sampleChooserStartFolder()
{
    const auto remembered = getLastSampleFolderFile();

    if (remembered.existsAsFile())
    {
        const auto path = remembered.loadFileAsString().trim();

        // The absolute-path test comes first because juce::File expects a full path. A folder
        // deleted since it was stored falls through to the patterns folder.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path);
    }

    migrateLegacyUserFolders();
    return getConfiguredFolder ("patternsPath", getDefaultPatternsFolder());
}

bool rememberSampleFolder (const juce::File& sampleFile)
{
    return getLastSampleFolderFile().replaceWithText (sampleFile.getParentDirectory().getFullPathName());
}

//==============================================================================
FundamentalNoteBox::FundamentalNoteBox()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void FundamentalNoteBox::setValue (int newValue)
{
    const auto clamped = juce::jlimit (0, 127, newValue);

    if (clamped != value)
    {
        value = clamped;
        repaint();
    }
}

void FundamentalNoteBox::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = value;
}

void FundamentalNoteBox::mouseDrag (const juce::MouseEvent& e)
{
    // Y grows downwards, so the distance is subtracted: 8 pixels up raises the note by 2. Counting
    // from the value at mouse-down keeps the division's remainders from adding up over the drag.
    const auto next = juce::jlimit (0, 127, dragStartValue - e.getDistanceFromDragStartY() / 4);

    if (next != value)
    {
        value = next;
        repaint();

        if (onChange)
            onChange (value);
    }
}

void FundamentalNoteBox::paint (juce::Graphics& g)
{
    paintBox (g, getLocalBounds().toFloat().reduced (0.5f), fundamentalBoxFill, fundamentalBoxEdge,
              fundamentalBoxText, noteNameWithOctave (value));
}

//==============================================================================
PolyphonyCountBox::PolyphonyCountBox()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// The limits are set before the value is clamped again. Narrowing 1-128 to 1-32 turns 100 into 32
// without calling onChange, so the caller has to pick up the new value itself.
void PolyphonyCountBox::setRange (int newMinimum, int newMaximum)
{
    minimum = newMinimum;
    maximum = juce::jmax (newMinimum, newMaximum);
    setValue (value);
}

void PolyphonyCountBox::setValue (int newValue)
{
    const auto clamped = juce::jlimit (minimum, maximum, newValue);

    if (clamped != value)
    {
        value = clamped;
        repaint();
    }
}

// Shared by drag and wheel. The value is stored before onChange runs, and pushing against a limit
// reports nothing.
void PolyphonyCountBox::changeTo (int newValue)
{
    const auto clamped = juce::jlimit (minimum, maximum, newValue);

    if (clamped == value)
        return;

    value = clamped;
    repaint();

    if (onChange)
        onChange (value);
}

void PolyphonyCountBox::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = value;
}

void PolyphonyCountBox::mouseDrag (const juce::MouseEvent& e)
{
    changeTo (dragStartValue - e.getDistanceFromDragStartY() / 3);
}

void PolyphonyCountBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each event moves one voice whatever the size of its delta; a purely horizontal scroll
    // changes nothing.
    if (wheel.deltaY > 0.0f)
        changeTo (value + 1);
    else if (wheel.deltaY < 0.0f)
        changeTo (value - 1);
}

void PolyphonyCountBox::paint (juce::Graphics& g)
{
    paintBox (g, getLocalBounds().toFloat().reduced (0.5f), Palette::previewVoiceBox, voiceBoxEdge, voiceBoxText, juce::String (value));
}
