#pragma once

#include "Widgets/VeltoLookAndFeel.h"

#include <functional>

/** What the sequence panels' small knobs share: an invisible rotary slider that
    keeps an integer value in a range and is turned by the mouse events the knob
    hands it. A range without width holds its one value. */
class SequenceSliderKnob : public juce::Component
{
public:
    SequenceSliderKnob();
    ~SequenceSliderKnob() override;

    std::function<void (int)> onValueChange;

    void setRange (int minimum, int maximum);
    void setValue (int value, juce::NotificationType notification);
    int getValue() const { return (int) slider.getValue(); }
    int getMinimum() const noexcept { return rangeMin; }
    int getMaximum() const noexcept { return rangeMax; }

    juce::Slider& getSlider() noexcept { return slider; }

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void resized() override;

protected:
    using TransparentLF = TransparentSliderLookAndFeel;

    juce::SharedResourcePointer<TransparentLF> transparentLookAndFeel;
    juce::Slider slider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    int rangeMin = 0, rangeMax = 1;

    JUCE_DECLARE_NON_COPYABLE (SequenceSliderKnob)
};

/** A small grey round knob with an optional label above its value (the stack
    "Arp" and "Gate" knobs and the per-key value holders). A press released
    within 3 px of where it began is a click. Its tooltip is its inner
    slider's, which takes no mouse events itself. */
class SequenceGreyCircleKnob : public SequenceSliderKnob,
                               public juce::TooltipClient
{
public:
    SequenceGreyCircleKnob() = default;

    std::function<void()> onClick;
    std::function<juce::String (int)> valueToText;

    void setLabel (const juce::String& text)
    {
        label = text;
        repaint();
    }
    const juce::String& getLabel() const noexcept { return label; }
    juce::String getValueText() const;

    juce::String getTooltip() override { return slider.getTooltip(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::String label;
    juce::Point<float> pressPosition;
    bool moved = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequenceGreyCircleKnob)
};

/** A round knob with an optional label whose values may be music glyphs (the
    clock group's "Resolution"). Shift-click flips `toggled`. */
class SequenceKnobWithLabel : public SequenceSliderKnob,
                              public juce::SettableTooltipClient
{
public:
    SequenceKnobWithLabel (const juce::String& label, std::function<juce::String (int)> valueToText);

    bool toggled = false;
    std::function<void()> onToggle;

    void setValueToText (std::function<juce::String (int)> f)
    {
        valueToText = std::move (f);
        repaint();
    }
    juce::String getValueText() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::String label;
    std::function<juce::String (int)> valueToText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequenceKnobWithLabel)
};

/** A bank button that also reports double-clicks (which pin the bank). */
class SequenceBankButton : public juce::TextButton   // a button is already a settable tooltip client
{
public:
    SequenceBankButton() = default;

    std::function<void()> onDoubleClick;

    void mouseDoubleClick (const juce::MouseEvent&) override
    {
        if (onDoubleClick)
            onDoubleClick();
    }
};

/** The raised, warm-toned buttons and combo boxes of the sequence panels. */
class VeltoVintageControlsLookAndFeel : public VeltoLookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
};
