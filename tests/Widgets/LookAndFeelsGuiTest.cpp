/*
 * Paints look-and-feel objects into off-screen images and checks single pixels, whole pictures,
 * fonts and label colours. Combo tests share one fixture that puts a real box on the desktop, so
 * hover comes from a driven mouse, while the pressed state is passed in as an argument. Expected
 * colours are blended by hand over an opaque backdrop; drawings on a transparent image are judged
 * by their alpha instead. Each look-and-feel is declared before the component that uses it and is
 * detached again before either is destroyed.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/IntervalEditorLookAndFeels.h"
#include "Widgets/Palette.h"
#include "Panels/StepEffects/StepFxLookAndFeels.h"
#include "Widgets/VeltoFileBrowser.h"

namespace
{
    using velto::test::coloursMatch;
    using velto::test::over;

    // Opaque, so a translucent wash drawn on it gives one predictable colour, which over() works
    // out for the comparison.
    const auto paper = juce::Colour (0xffe8d6b0);

    juce::Image blankImage (int w, int h, juce::Colour background = juce::Colours::transparentBlack)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), background);
        return image;
    }

    /** A combo box on the desktop with three items, the first selected. */
    struct ComboOnDesktop
    {
        // The members are initialised before this body runs, so the box is already on the desktop
        // when its items arrive. The selection sends no notification.
        explicit ComboOnDesktop (juce::LookAndFeel& lookAndFeel)
        {
            box.addItemList ({ "one", "two", "three" }, 1);
            box.setSelectedId (1, juce::dontSendNotification);
            box.setLookAndFeel (&lookAndFeel);
        }

        // A component does not own its look-and-feel, so the box lets go of it here while both
        // still exist.
        ~ComboOnDesktop() { box.setLookAndFeel (nullptr); }

        // Calls drawComboBox directly rather than painting the component, so the box's text label
        // never appears in the picture. The size is fixed at 80 x 24 whatever size the box has,
        // and the button area passed in covers the whole box.
        juce::Image draw (bool buttonDown = false)
        {
            auto image = blankImage (80, 24, paper);
            juce::Graphics g (image);
            box.getLookAndFeel().drawComboBox (g, 80, 24, buttonDown, 0, 0, 80, 24, box);
            return image;
        }

        // Must stay first: the two members below take a reference to the box, and they are
        // destroyed before it.
        juce::ComboBox box;
        velto::test::OnDesktop onDesktop { box, { 200, 200, 80, 24 } };
        velto::test::MouseDriver mouse { box };
    };
}

TEST (PanelLookAndFeels, ManuscriptHighlightIsAFaintInkWashWithAnUnderline)
{
    const struct
    {
        // Pressed outranks hovered: the last two rows expect the same result whether or not the
        // mouse is over.
        bool hovered, down;
        // Alphas of the ink. Of the line value, the loop uses just whether it is zero, to choose
        // between a bare row and a darker one.
        float wash, line;
    } cases[] {
        { false, false, 0.0f, 0.0f },
        { true, false, 0.05f, 0.115f },
        { false, true, 0.085f, 0.2f },
        { true, true, 0.085f, 0.2f },
    };

    for (const auto& c : cases)
    {
        auto image = blankImage (60, 24, paper);
        {
            // The inner scope ends the Graphics before the pixels are read.
            juce::Graphics g (image);
            drawManuscriptHighlight (g, { 0.0f, 0.0f, 60.0f, 24.0f }, c.hovered, c.down);
        }

        // Row 8 lies inside the wash and clear of the underline, so it shows the wash alone. With
        // alpha 0 the expected colour is the bare paper.
        EXPECT_TRUE (coloursMatch (image.getPixelAt (30, 8), over (paper, Palette::ink.withAlpha (c.wash)), 1));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (30, 1), paper, 0)) << "the wash starts 2.5 pixels down";

        // The line at y = h - 2, 0.65 pixels wide, over the wash.
        const auto lineRow = image.getPixelAt (30, 21);
        // For a 24 pixel height the line is centred on y = 22 and spans about 21.7 to 22.3. Row 21
        // gets roughly a third of its strength, so the check asks for darker than the wash, not
        // for an exact colour.
        if (c.line == 0.0f)
            EXPECT_TRUE (coloursMatch (lineRow, paper, 0));
        else
            EXPECT_LT (lineRow.getBrightness(), image.getPixelAt (30, 8).getBrightness());
    }
}

TEST (PanelLookAndFeels, IntervalComboShowsItsHighlightOnlyWhileEnabled)
{
    NoArrowComboLookAndFeel lookAndFeel;
    ComboOnDesktop combo (lookAndFeel);

    // Has to come before the mouse is moved, because the highlight follows the box's own hover
    // state.
    EXPECT_TRUE (velto::test::sameImages (combo.draw(), blankImage (80, 24, paper))) << "no fill, outline or arrow";

    combo.mouse.move ({ 40.0f, 12.0f });
    const auto hovered = combo.draw();
    EXPECT_TRUE (coloursMatch (hovered.getPixelAt (40, 8), over (paper, Palette::ink.withAlpha (0.05f)), 1));
    EXPECT_TRUE (coloursMatch (combo.draw (true).getPixelAt (40, 8), over (paper, Palette::ink.withAlpha (0.085f)), 1));

    // The mouse is still over the box and the button is passed as down, so this shows that being
    // disabled overrides both.
    combo.box.setEnabled (false);
    EXPECT_TRUE (velto::test::sameImages (combo.draw (true), blankImage (80, 24, paper)));

    // Its label: bold, at most 12.5 high, the box's text colour at 42 % alpha when disabled.
    combo.box.setColour (juce::ComboBox::textColourId, Palette::ink);
    // A free-standing label, not the box's own child, which receives whatever positionComboBoxText
    // sets: one pixel of inset on each side, so 80 x 24 becomes 78 x 22.
    juce::Label label;
    lookAndFeel.positionComboBoxText (combo.box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 78, 22));
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getAlpha(), Palette::ink.withMultipliedAlpha (0.42f).getAlpha());
    EXPECT_TRUE (label.getFont().isBold());
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.5f);

    combo.box.setEnabled (true);
    // The colour is stored in the label by this call, so it must be repeated after the enabled
    // state changes.
    lookAndFeel.positionComboBoxText (combo.box, label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), Palette::ink);

    // At 16 pixels high the font is 10.0, below the 12.5 limit that applied at 24.
    combo.box.setSize (80, 16);
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (combo.box).getHeight(), 10.0f);
}

TEST (PanelLookAndFeels, OttavaComboDrawsTheSignOfItsChoiceInPlaceOfItsText)
{
    OttavaLookAndFeel lookAndFeel;
    ComboOnDesktop combo (lookAndFeel);
    combo.box.setColour (juce::ComboBox::textColourId, Palette::ink);

    // Item 1 draws "-", never the item's own text.
    const auto dash = combo.draw();
    // The item keeps its id and stays selected, so an unchanged picture proves that the sign
    // depends on the choice and not on the wording.
    combo.box.changeItemText (1, "something else entirely");
    EXPECT_TRUE (velto::test::sameImages (combo.draw(), dash));

    // Without the direction property the upward signs are drawn.
    combo.box.setSelectedId (2, juce::dontSendNotification);
    // Reference picture taken before the property exists. Setting it to true must change nothing,
    // and setting it to false must give a different sign.
    const auto absent = combo.draw();
    combo.box.getProperties().set ("ottavaDirUp", true);
    EXPECT_TRUE (velto::test::sameImages (combo.draw(), absent));
    combo.box.getProperties().set ("ottavaDirUp", false);
    EXPECT_FALSE (velto::test::sameImages (combo.draw(), absent));
    EXPECT_FALSE (velto::test::sameImages (absent, dash));

    juce::Label label;
    lookAndFeel.positionComboBoxText (combo.box, label);
    // The label is made fully transparent, otherwise the item's text would show on top of the
    // drawn sign.
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getAlpha(), 0);
}

TEST (PanelLookAndFeels, DirectionButtonDrawsItsArrowsAsLines)
{
    ManuscriptTextButtonLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (24, 30);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);

    // Draws the text layer alone on a transparent image, so the alpha of a pixel tells directly
    // how much of it the arrow covers.
    const auto draw = [&] (const juce::String& text) {
        button.setButtonText (text);
        auto image = blankImage (24, 30);
        juce::Graphics g (image);
        lookAndFeel.drawButtonText (g, button, false, false);
        return image;
    };

    // w' = 16, h' = 26: shaft at x = 12 from y = 7.2 to 22.8, head 0.23 h' from the tip.
    const auto up = draw (juce::String::charToString (0x2191));
    const auto down = draw (juce::String::charToString (0x2193));
    // A shaft centred on x = 12 straddles columns 11 and 12, so their alphas are added.
    EXPECT_GT (up.getPixelAt (11, 15).getAlpha() + up.getPixelAt (12, 15).getAlpha(), 200);
    EXPECT_GT (down.getPixelAt (11, 15).getAlpha() + down.getPixelAt (12, 15).getAlpha(), 200);
    // Rows 10 and 19 mirror each other about the middle, y = 15. Column 10 is beside the shaft, so
    // ink there belongs to the head, near the top for up and near the bottom for down.
    EXPECT_GT (up.getPixelAt (10, 10).getAlpha(), 60);
    EXPECT_EQ (up.getPixelAt (10, 19).getAlpha(), 0);
    EXPECT_GT (down.getPixelAt (10, 19).getAlpha(), 60);
    EXPECT_EQ (down.getPixelAt (10, 10).getAlpha(), 0);

    button.setLookAndFeel (nullptr);
}

TEST (PanelLookAndFeels, StepEffectsCombosAndButtons)
{
    StepFxNoArrowComboLookAndFeel comboLook;
    ComboOnDesktop combo (comboLook);
    const auto fill = juce::Colour (0xff3a6f8f);
    combo.box.setColour (juce::ComboBox::backgroundColourId, fill);

    const auto image = combo.draw();
    EXPECT_TRUE (coloursMatch (image.getPixelAt (40, 12), fill, 0));
    // The wide tolerance allows a trace of fill from the smoothed corner, while a square corner
    // would show the full fill colour.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (0, 0), paper, 40)) << "rounded corners";
    EXPECT_TRUE (coloursMatch (image.getPixelAt (76, 12), fill, 1)) << "no arrow";

    EXPECT_FLOAT_EQ (comboLook.getComboBoxFont (combo.box).getHeight(), 12.0f);
    EXPECT_FALSE (comboLook.getComboBoxFont (combo.box).isBold());
    combo.box.setSize (80, 16);
    // 0.62 * 16 = 9.92. At 24 pixels the same factor would give 14.88, which the limit of 12 cuts
    // off.
    EXPECT_FLOAT_EQ (comboLook.getComboBoxFont (combo.box).getHeight(), 0.62f * 16.0f);

    // The menu-hit buttons and the title button draw no background.
    StepFxMatrixLaneMenuHitLookAndFeel hitLook;
    StepFxPatternTitleBrowserLookAndFeel titleLook;
    juce::TextButton hit ("Lane"), title;
    hit.setLookAndFeel (&hitLook);
    title.setLookAndFeel (&titleLook);
    hit.setSize (60, 20);
    title.setSize (60, 20);

    auto hitImage = blankImage (60, 20);
    {
        juce::Graphics g (hitImage);
        hit.paintEntireComponent (g, true);
    }
    // This button does have a text, "Lane", so a blank image means that its text is left out as
    // well as its background.
    EXPECT_TRUE (velto::test::isBlank (hitImage));

    auto titleImage = blankImage (60, 20);
    {
        juce::Graphics g (titleImage);
        title.paintEntireComponent (g, true);
    }
    EXPECT_TRUE (velto::test::isBlank (titleImage)) << "a title without text shows nothing";

    hit.setLookAndFeel (nullptr);
    title.setLookAndFeel (nullptr);
}

TEST (PanelLookAndFeels, TitleButtonsDrawOnlyTheirTitleInsetTwelvePixelsInTheirOwnColour)
{
    PresetHeaderBrowserLookAndFeel presetLook;
    StepFxPatternTitleBrowserLookAndFeel patternLook;

    const struct
    {
        juce::LookAndFeel* look;
        juce::Colour colour;
        float alpha, disabledAlpha;
    } cases[] {
        { &presetLook, juce::Colours::black, 0.88f, 0.38f },
        { &patternLook, juce::Colours::white, 0.94f, 0.42f },
    };

    for (const auto& c : cases)
    {
        // Deliberately too long for the 56 pixels between the insets, so the text has to be
        // limited at both ends. The upright strokes also give pixels of full coverage, whose alpha
        // is that of the text colour.
        juce::TextButton button ("IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII");
        button.setLookAndFeel (c.look);
        button.setSize (80, 20);

        const auto draw = [&button] {
            auto image = blankImage (80, 20);
            juce::Graphics g (image);
            button.paintEntireComponent (g, true);
            return image;
        };

        for (const auto enabled : { true, false })
        {
            button.setEnabled (enabled);
            const auto image = draw();

            // The text fills the inset (12 .. 68) and nothing outside it.
            int first = -1, last = -1;
            // Columns are scanned from left to right, so first keeps the earliest inked column and
            // last the latest. With no ink at all first stays -1 and the checks below fail.
            juce::Colour strongest = juce::Colours::transparentBlack;
            for (int x = 0; x < 80; ++x)
                for (int y = 0; y < 20; ++y)
                    if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 0)
                    {
                        first = first < 0 ? x : first;
                        last = x;
                        strongest = p.getAlpha() > strongest.getAlpha() ? p : strongest;
                    }

            EXPECT_GE (first, 12);
            EXPECT_LE (first, 14);
            EXPECT_LT (last, 68);
            // For example 0.88 gives 224 when enabled and 0.38 gives 97 when disabled.
            EXPECT_NEAR ((int) strongest.getAlpha(), juce::roundToInt (255.0f * (enabled ? c.alpha : c.disabledAlpha)), 2);
            // Alpha has been checked above, so it is set to opaque here and the hue is compared by
            // itself. The tolerance absorbs rounding in translucent pixels.
            EXPECT_TRUE (coloursMatch (strongest.withAlpha ((juce::uint8) 255), c.colour, 2));
        }

        button.setLookAndFeel (nullptr);
    }
}
