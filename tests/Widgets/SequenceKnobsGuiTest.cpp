/*
 * Plays mouse and wheel input into the sequence knobs and checks what comes out as counters, value
 * texts and painted pixels. Input tests set the range first, put the component on the desktop and
 * only then drive it with a MouseDriver, whose positions are relative to the component it was
 * given. Painting tests need no desktop: they draw into images and compare the results.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/SequenceKnobs.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

namespace
{
    using velto::test::MouseDriver;
    using velto::test::OnDesktop;
}

TEST (SequenceKnobs, GreyKnobClicksOnlyWithoutMovingMoreThanThreePixels)
{
    // Two travels either side of the limit: 2 px still counts as a click, 5 px does not.
    for (const auto& [move, clicks] : { std::pair<float, int> { 2.0f, 1 }, { 5.0f, 0 } })
    {
        SCOPED_TRACE (move);
        SequenceGreyCircleKnob knob;
        knob.setRange (-500, 500);
        int clicked = 0;
        knob.onClick = [&] { ++clicked; };
        // Declared after the knob, so it is destroyed before the knob it refers to.
        OnDesktop onDesktop (knob, { 80, 80, 40, 40 });
        MouseDriver mouse (knob);
        mouse.press ({ 20.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier);
        mouse.drag ({ 20.0f, 20.0f + move });
        mouse.release ({ 20.0f, 20.0f + move });
        EXPECT_EQ (clicked, clicks);
    }
}

TEST (SequenceKnobs, AWheelAKnobCannotTakeGoesOnToItsParent)
{
    // The panel the knob lies on counts the wheels that reach it.
    struct Panel : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };

    // A range without width leaves the knob nothing to turn.
    for (const auto& [low, high, turns] : { std::tuple { -5, 5, true }, { 1, 1, false } })
    {
        SCOPED_TRACE (high);
        Panel panel;
        SequenceGreyCircleKnob knob;
        knob.setRange (low, high);
        // 1 lies in both ranges, so a different value at the end can only come from the wheel.
        knob.setValue (1, juce::dontSendNotification);
        panel.addAndMakeVisible (knob);
        knob.setBounds (10, 10, 40, 40);
        OnDesktop onDesktop (panel, { 80, 80, 60, 60 });
        MouseDriver mouse (panel);
        // The knob covers 10 to 50 of the panel on both axes, so (30, 30) is its centre.
        mouse.move ({ 30.0f, 30.0f });
        mouse.wheel ({ 30.0f, 30.0f }, 0.5f);
        EXPECT_EQ (knob.getValue() != 1, turns);
        // Just one of the two takes the wheel: the knob by turning or the panel by counting.
        EXPECT_EQ (panel.wheels, turns ? 0 : 1);
    }
}

TEST (SequenceKnobs, ValueTextsAndArcs)
{
    SequenceGreyCircleKnob arp;
    arp.setRange (-500, 500);
    arp.setValue (0, juce::dontSendNotification);
    EXPECT_EQ (arp.getValueText(), "0");
    arp.setValue (120, juce::dontSendNotification);
    EXPECT_EQ (arp.getValueText(), "+120");
    // A custom text function replaces the signed default, so 120 now reads "Up" and not "+120".
    arp.valueToText = [] (int v) { return v > 0 ? juce::String ("Up") : juce::String ("Dn"); };
    EXPECT_EQ (arp.getValueText(), "Up");

    // A range without width draws no arc: it paints as a knob at its minimum.
    SequenceGreyCircleKnob single, atMinimum;
    single.setRange (1, 1);
    single.setValue (1, juce::dontSendNotification);
    // Same value and size as the other knob, so only the range can make the images differ.
    atMinimum.setRange (1, 8);
    atMinimum.setValue (1, juce::dontSendNotification);

    for (auto* k : { &single, &atMinimum })
        k->setSize (30, 30);

    EXPECT_TRUE (velto::test::sameImages (velto::test::paintOn (single, juce::Colours::black),
                                          velto::test::paintOn (atMinimum, juce::Colours::black)));

    // A Shift press flips a labelled knob's toggle instead of moving it.
    SequenceKnobWithLabel resolution ({}, [] (int v) { return juce::String (v); });
    resolution.setRange (1, 10);
    int toggles = 0;
    resolution.onToggle = [&] { ++toggles; };
    OnDesktop onDesktop (resolution, { 80, 80, 32, 32 });
    MouseDriver mouse (resolution);
    mouse.click ({ 16.0f, 16.0f }, juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (resolution.toggled);
    EXPECT_EQ (toggles, 1);
}

TEST (SequenceKnobs, VintageLookFontsAndArrow)
{
    VeltoVintageControlsLookAndFeel lf;
    juce::TextButton button;
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 8).getHeight(), 9.0f);
    // 11.6 is 0.58 of the height 20. The same factor would give 4.64 for 8 and 23.2 for 40, so 9
    // and 13.5 pin the lower and upper bounds.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 20).getHeight(), 11.6f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 40).getHeight(), 13.5f);
    EXPECT_TRUE (lf.getTextButtonFont (button, 20).isBold());

    juce::ComboBox box;
    box.setSize (60, 30);
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 12.5f);

    // The arrow: none in a 28 px box, a pale triangle in a 48 x 20 one.
    const auto arrowPixel = [&lf] (int width) {
        juce::ComboBox c;
        c.setColour (juce::ComboBox::backgroundColourId, Palette::controlFace);
        c.setSize (width, 20);
        juce::Image image (juce::Image::ARGB, width, 20, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        lf.drawComboBox (g, width, 20, false, 0, 0, width, 20, c);
        // Finds a pixel inside the arrow. For 48: w = 47, a = 11.28, x0 = 40.22, so column 41. For
        // 28: a = 6.48, x0 = 25.02, so column 24, still inside the image.
        const auto w = (float) width - 1.0f;
        const auto a = juce::jmin (0.24f * w, 13.0f, w);
        const auto x0 = w + 4.5f - a;
        return image.getPixelAt ((int) (x0 + (a - 8.0f) / 2.0f), 7);
    };

    const auto withArrow = arrowPixel (48);
    const auto without = arrowPixel (28);
    EXPECT_GT (withArrow.getBrightness(), without.getBrightness() + 0.1f);
}
