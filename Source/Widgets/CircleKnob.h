#pragma once

#include "Widgets/VeltoLookAndFeel.h"

#include <functional>

/** The round value knob of every panel: a shaded disc with a value arc and a
    centred text or music glyph. Besides its main value (held and dragged by an
    inner rotary slider) it can carry a percent value (0..100, right button or
    Alt) and an auxiliary value (right button), and it serves as a click button
    or a two-state toggle. The owner chooses the roles through the members. */
class CircleKnob : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    /** The inner slider's look-and-feel: it draws nothing, the knob paints. One
        object is shared by all knobs. */
    using TransparentLF = TransparentSliderLookAndFeel;

    CircleKnob (const juce::String& knobName, std::function<juce::String (int)> textOfValue);
    ~CircleKnob() override;

    std::function<juce::String (int)> valueToText;
    std::function<void (int)> onValueChange;
    std::function<void (int)> onPercentChange;
    std::function<void (int)> onAuxChange;
    std::function<void()> onAuxClick;
    std::function<void()> onToggle;
    std::function<void()> onClick;
    std::function<void()> onRightClick;
    std::function<juce::String (int)> auxValueToText;

    bool toggled = false;
    int colourStyle = 0;
    bool rightClickEnabled = false;
    bool percentEnabled = false;
    int percentValue = 100;
    bool auxEnabled = false;
    int auxMin = 0;
    int auxMax = 1000;
    int auxValue = 0;
    int auxDragStep = 5;

    /** A knob that is not interactive ignores the mouse and is drawn dimmed.
        Changing it ends any gesture in progress. */
    void setInteractive (bool shouldBeInteractive);
    bool isInteractive() const noexcept { return interactive; }

    void setRange (double min, double max, double interval);
    void setSliderValue (double value, juce::NotificationType notification);
    double getValue() const { return slider.getValue(); }
    juce::Slider& getSlider() noexcept { return slider; }

    void setPercentValue (int newValue);
    void setAuxValue (int newValue);

    /** The body colour of the current colour style and toggle state. */
    juce::Colour getBaseColour() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void sliderValueChanged();
    void paintText (juce::Graphics& g, juce::Rectangle<float> disc, float diameter);
    void paintGlyphText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> disc, float diameter);
    static void paintArrow (juce::Graphics& g, juce::Rectangle<float> disc, float diameter, bool up);

    juce::SharedResourcePointer<TransparentLF> transparentLookAndFeel;
    juce::Slider slider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };

    bool interactive = true;
    bool singleValue = false;
    bool moved = false;
    bool clickConsumed = false;
    bool percentDragging = false;
    int percentAtPress = 100;
    bool auxDragging = false;
    int auxAtPress = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleKnob)
};

/** Sets the tooltip of a component that takes one (such as a CircleKnob). */
void setTooltipIfSettable (juce::Component& component, const juce::String& tooltip);

/** A short text for a music glyph ("1/8" for the eighth note or rest, "8va"...),
    empty for code points without one. */
juce::String glyphFallbackText (juce::juce_wchar codepoint);
