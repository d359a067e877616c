/*
 * Checks the music typeface and its glyph outlines, the images and texts built into the program,
 * and the icon button's drawing. A build may lack the font, so a lookup of its bytes decides which
 * typeface expectations apply. Glyph tests look at path bounds and at what a failed call does to
 * the path. Button tests paint into a transparent image with the mouse state passed as flags, then
 * sample single pixels for ink or emptiness.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/EmbeddedResources.h"
#include "Widgets/IconActionButton.h"
#include "Widgets/MusicTypeface.h"
#include "Widgets/Palette.h"

namespace
{
    bool builtWithMusicFont()
    {
        size_t size = 0;
        return embeddedResource ("BravuraText.ttf", size) != nullptr;
    }
}

TEST (MusicTypeface, ComesFromTheEmbeddedFontOrFromTheSystemByName)
{
    const auto typeface = musicTypeface();
    ASSERT_NE (typeface, nullptr);
    // Comparing addresses, not names, shows that both calls return the same object.
    EXPECT_EQ (musicTypeface().get(), typeface.get()) << "one typeface for the whole process";

    if (builtWithMusicFont())
    {
        EXPECT_EQ (typeface->getName(), "VeltoFM Text");

        juce::Path eighth;
        ASSERT_TRUE (glyphPathForCodepoint (0xe1d7, eighth));
        const auto bounds = eighth.getBounds();
        EXPECT_GT (bounds.getHeight(), 0.5f) << "a note with its stem, in units of the font height";
        EXPECT_LT (bounds.getWidth(), bounds.getHeight());

        // Two glyphs side by side: the second starts at the first one's advance.
        juce::Path dotted;
        ASSERT_TRUE (glyphPathForText (juce::String::charToString (0xe1d7) + juce::String::charToString (0xe1e7), dotted));
        EXPECT_GT (dotted.getBounds().getRight(), bounds.getRight());
    }
    else
    {
        // Built without the registry: whatever the system gives for the family.
        EXPECT_EQ (typeface->getName(), makeMusicTypeface (nullptr, 0)->getName());
    }
}

TEST (MusicTypeface, FallsBackToTheFamilyNameWithoutUsableFontBytes)
{
    // Serves as the reference: unusable bytes must end up with the same family name as no bytes.
    const auto byName = makeMusicTypeface (nullptr, 0);
    ASSERT_NE (byName, nullptr);

    // Bytes that are no font, or a font cut short after its header.
    const char notAFont[] = "these bytes are no font at all, whatever their length";
    const unsigned char cutShort[] = { 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00,
                                       'h', 'e', 'a', 'd' };

    // The first element spells out the pair type so that the list's type can be deduced; the
    // second can then be plain braces.
    for (const auto& [data, size] : { std::pair<const void*, size_t> { notAFont, sizeof (notAFont) },
                                      { cutShort, sizeof (cutShort) } })
    {
        const auto fallback = makeMusicTypeface (data, size);
        ASSERT_NE (fallback, nullptr);
        EXPECT_EQ (fallback->getName(), byName->getName());
    }

    // The same call with the real bytes must not fall back; without this, a function that ignores
    // its data would pass the checks above.
    if (builtWithMusicFont())
    {
        size_t size = 0;
        const auto* data = embeddedResource ("BravuraText.ttf", size);
        EXPECT_EQ (makeMusicTypeface (data, size)->getName(), "VeltoFM Text");
    }
}

TEST (MusicTypeface, LeavesThePathAloneWhenNothingIsLaidOut)
{
    juce::Path path;
    // A known 3 x 3 rectangle stands in the path, so a call that clears it or adds to it shows up
    // in the bounds. The later checks reuse the path, which has to survive each of them up to the
    // spaces case.
    path.addRectangle (0.0f, 0.0f, 3.0f, 3.0f);

    EXPECT_FALSE (glyphPathForText ("", path));
    EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 3.0f, 3.0f));

    EXPECT_FALSE (glyphPathForText (nullptr, "x", path));
    EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 3.0f, 3.0f));

    // A code point that the font has no glyph for lays nothing out, in the
    // music font and in whatever stands in for it.
    for (auto typeface : { musicTypeface(), makeMusicTypeface (nullptr, 0) })
    {
        EXPECT_FALSE (glyphPathForText (typeface.get(), juce::String::charToString (0x10fffd), path));
        EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 3.0f, 3.0f));
    }

    if (builtWithMusicFont())
    {
        // Spaces have glyphs without outlines: the path is cleared, nothing is added.
        EXPECT_FALSE (glyphPathForText ("   ", path));
        // So false does not by itself promise an unchanged path: text that is laid out but draws
        // nothing still clears it.
        EXPECT_TRUE (path.isEmpty());
    }
}

TEST (EmbeddedResources, HoldTheIconsAndTheNotices)
{
    const char* oneColourIcons[] { "comments_icon.png", "displays_icon.png", "draw_icon.png", "global_icon.png",
                                   "keyboard_icon.png", "load_icon.png", "panic_icon.png", "save_icon.png",
                                   "select_icon.png", "settings_icon.png", "text_icon.png" };

    for (auto* name : oneColourIcons)
    {
        SCOPED_TRACE (name);
        const auto image = embeddedImage (name);
        // Ends the test at the first icon that fails to load, since size and pixels mean nothing
        // for an invalid image; the trace names the icon.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 48);
        EXPECT_EQ (image.getHeight(), 48);

        // Black on transparent: only the alpha channel carries the shape.
        int opaque = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // The channels are added as ints, so the sum is zero only when each channel is.
                EXPECT_EQ (pixel.getRed() + pixel.getGreen() + pixel.getBlue(), 0);
                opaque += pixel.getAlpha() == 255 ? 1 : 0;
            }

        // 48 * 48 / 10 is 230: more than that many pixels must be fully opaque and more than that
        // many not, which rejects an empty image as well as a filled square. Partly transparent
        // edge pixels count as not opaque.
        EXPECT_GT (opaque, 48 * 48 / 10);
        EXPECT_GT (48 * 48 - opaque, 48 * 48 / 10);
    }

    EXPECT_TRUE (embeddedImage ("velto_header_app_icon.png").isValid());
    EXPECT_TRUE (embeddedImage ("velto_header_signature.png").isValid());
    EXPECT_FALSE (embeddedImage ("missing.png").isValid());

    const auto notices = embeddedText ("third_party_licenses.txt");
    for (auto* component : { "JUCE 7.0.5", "VST3 SDK", "Bravura", "SIL Open Font License", "GNU General Public License" })
        EXPECT_TRUE (notices.contains (component)) << component;
}

//==============================================================================
namespace
{
    using velto::test::coloursMatch;

    juce::Image paintIconButton (IconActionButton& button, bool highlighted, bool down)
    {
        // Cleared to transparent, so an alpha of 0 later means that the button drew nothing there.
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        button.paintButton (g, highlighted, down);
        return image;
    }

    const auto ink = Palette::iconInk;
}

TEST (IconActionButton, DrawsAnOutlineThatShrinksUnderTheMouseAndWhilePressed)
{
    IconActionButton button;
    button.setSize (24, 24);
    EXPECT_EQ (button.getName(), "IconAction");
    EXPECT_EQ (button.getButtonText(), "IconAction");
    EXPECT_FALSE (button.getWantsKeyboardFocus());

    // Outline 3 pixels wide along the left edge of (5, 5, 14, 14), (6, 6, 12, 12), (8.75, 8.75, 9, 9).
    const auto idle = paintIconButton (button, false, false);
    // A 3 px line centred on x = 5 covers 3.5 to 6.5, so pixels 4 and 5 are fully inked and 8 lies
    // in the hollow middle. Hovered, it covers 4.5 to 7.5; pressed, 7.25 to 10.25, which fills
    // pixel 8 and leaves 5 and 12 clear. Pixels that the line's edge cuts are not sampled, as they
    // are only partly covered.
    EXPECT_TRUE (coloursMatch (idle.getPixelAt (4, 12), ink, 2));
    EXPECT_TRUE (coloursMatch (idle.getPixelAt (5, 12), ink, 2));
    EXPECT_EQ (idle.getPixelAt (8, 12).getAlpha(), 0);

    const auto hovered = paintIconButton (button, true, false);
    EXPECT_TRUE (coloursMatch (hovered.getPixelAt (6, 12), ink, 2));
    EXPECT_EQ (hovered.getPixelAt (3, 12).getAlpha(), 0);

    const auto pressed = paintIconButton (button, true, true);
    EXPECT_TRUE (coloursMatch (pressed.getPixelAt (8, 13), ink.withAlpha (0.78f), 3));
    EXPECT_EQ (pressed.getPixelAt (5, 13).getAlpha(), 0);
    EXPECT_EQ (pressed.getPixelAt (12, 13).getAlpha(), 0);
}

TEST (IconActionButton, ShowsAnyIconAsANearBlackSilhouetteNeverEnlarged)
{
    // Red shows that the icon's own colour is dropped and only its shape is kept.
    juce::Image red (juce::Image::ARGB, 10, 10, true);
    red.clear (red.getBounds(), juce::Colours::red);

    IconActionButton button;
    button.setSize (40, 40);
    button.setImage (red);

    const auto idle = paintIconButton (button, false, false);
    // Centred in 40 x 40, the icon spans 15 to 25: pixel (15, 15) is its corner, and column 13
    // would be inked if it were enlarged to fill the button.
    EXPECT_TRUE (coloursMatch (idle.getPixelAt (20, 20), ink, 2));
    EXPECT_TRUE (coloursMatch (idle.getPixelAt (15, 15), ink, 2));
    EXPECT_EQ (idle.getPixelAt (13, 20).getAlpha(), 0) << "10 x 10 stays 10 x 10, centred";

    const auto pressed = paintIconButton (button, false, true);
    EXPECT_TRUE (coloursMatch (pressed.getPixelAt (20, 20), ink.withAlpha (0.78f), 3));

    // A button too small to hold anything when pressed draws nothing, and does not fail.
    button.setSize (6, 6);
    EXPECT_TRUE (velto::test::isBlank (paintIconButton (button, true, true)));
    button.setSize (40, 40);

    // A large icon is reduced into the area.
    juce::Image large (juce::Image::ARGB, 200, 100, true);
    large.clear (large.getBounds(), juce::Colours::green);
    button.setImage (large);
    const auto reduced = paintIconButton (button, false, false);
    // The 2:1 shape is kept: an icon at most 40 px wide is at most 20 high, so it stays within y =
    // 10 to 30 and row 8 is clear, while column 2 is inked.
    EXPECT_TRUE (coloursMatch (reduced.getPixelAt (2, 20), ink, 2));
    EXPECT_EQ (reduced.getPixelAt (20, 8).getAlpha(), 0);
}
