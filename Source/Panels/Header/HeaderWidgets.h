#pragma once

#include "Widgets/VeltoLookAndFeel.h"

#include <functional>

/** The look of the header's knobs: a dark well, a grey body and a thin value arc. */
class PresetTempoLookAndFeel : public VeltoLookAndFeel
{
public:
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider& slider) override;
};

/** A small rotary knob with a label under it that shows its name, or its value
    while the mouse is over it (or always, when asked to). */
class PresetTempoKnob : public juce::Component,
                        private juce::Slider::Listener
{
public:
    PresetTempoKnob();
    ~PresetTempoKnob() override;

    std::function<void (int)> onValueChanged;

    void setup (const juce::String& name, std::function<juce::String (int)> formatter, bool showValueAlways);

    double getValue() const { return slider.getValue(); }
    /** Sets the value; without notification only the label follows. */
    void setValue (double value, juce::NotificationType notification);

    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getLabel() noexcept { return label; }

    /** The formatter's text for the slider's value taken as a whole number. */
    juce::String getValueText() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override;
    void showRestingText();

    PresetTempoLookAndFeel lookAndFeel;
    juce::Slider slider;
    juce::Label label;
    juce::String name { "Tempo" };
    std::function<juce::String (int)> formatter;
    bool showValueAlways = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetTempoKnob)
};

/** The previous/next preset arrow: a brass gradient with a black triangle. */
class PresetNavButton : public juce::Button
{
public:
    explicit PresetNavButton (bool isNext);
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    const bool next;
};

/** Draws an image within an area, centred and never enlarged, with its alpha filled with `colour`. */
void drawIconSilhouette (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, juce::Colour colour);

class PanicIconButton : public juce::Button
{
public:
    explicit PanicIconButton (const juce::String& buttonName) : juce::Button (buttonName) {}
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    juce::Image image;
};

class KeyboardIconButton : public juce::Button
{
public:
    explicit KeyboardIconButton (const juce::String& buttonName) : juce::Button (buttonName) {}
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    juce::Image image;
};

/** Transparent over the emblem; only hovering and pressing show. */
class ExternalQuoteIconButton : public juce::Button
{
public:
    explicit ExternalQuoteIconButton (const juce::String& buttonName) : juce::Button (buttonName) {}
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
