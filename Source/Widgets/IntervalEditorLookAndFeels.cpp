/*
 * Paints the combo and the button of an interval row in one flat ink style. Both look-and-feels
 * draw the shared highlight first and their sign or text over it, and mask hover and press with
 * the enabled state beforehand. The combo turns its selected id and direction property into a
 * music glyph, with plain text as the fallback. Disabled widgets keep 36 percent of their text
 * colour's alpha.
 */
#include "Widgets/IntervalEditorLookAndFeels.h"

#include "Widgets/MusicTypeface.h"
#include "Widgets/CircleKnob.h"
#include "Widgets/Palette.h"

void drawManuscriptHighlight (juce::Graphics& g, juce::Rectangle<float> r, bool hovered, bool down)
{
    if (! hovered && ! down)
        return;

    // Pressed wins over hovered. The wash ends 2.5 above the bottom edge and the underline lies 2
    // above it, so the line sits just below the wash.
    g.setColour (Palette::ink.withAlpha (down ? 0.085f : 0.05f));
    g.fillRoundedRectangle (r.getX() + 1.0f, r.getY() + 2.5f,
                            juce::jmax (r.getWidth() - 2.0f, 0.0f), juce::jmax (r.getHeight() - 5.0f, 0.0f), 3.0f);

    g.setColour (Palette::ink.withAlpha (down ? 0.2f : 0.115f));
    g.drawLine (r.getX() + 3.0f, r.getBottom() - 2.0f, r.getRight() - 3.0f, r.getBottom() - 2.0f, 0.65f);
}

namespace
{
    void drawComboHighlight (juce::Graphics& g, int width, int height, bool isButtonDown, juce::ComboBox& box)
    {
        const auto enabled = box.isEnabled();
        // The label covers nearly the whole box, so hovering has to count child components as
        // well.
        drawManuscriptHighlight (g, { 0.0f, 0.0f, (float) width, (float) height },
                                 enabled && box.isMouseOverOrDragging (true), enabled && isButtonDown);
    }

    void drawOttavaGlyph (juce::Graphics& g, int width, int height, juce::ComboBox& box)
    {
        auto colour = box.findColour (juce::ComboBox::textColourId);

        if (! box.isEnabled())
            colour = colour.withMultipliedAlpha (0.36f);

        g.setColour (colour);

        // Ids start at 1. With nothing selected the id is 0, which gives -1 and is limited to 0,
        // the "-" sign; ids above 3 draw like 3.
        const auto index = juce::jlimit (0, 2, box.getSelectedId() - 1);
        const auto up = (bool) box.getProperties().getWithDefault ("ottavaDirUp", true);
        const juce::Rectangle<float> r (0.0f, 0.0f, (float) width, (float) height);

        if (index == 0)
        {
            g.setFont (juce::Font (13.0f, juce::Font::bold));
            g.drawFittedText ("-", r.toNearestInt(), juce::Justification::centred, 1);
            return;
        }

        // Id 2 gives 8va or 8vb and id 3 gives 15ma or 15mb, the first of each pair when the
        // direction is up.
        const auto codepoint = (juce::juce_wchar) (index == 1 ? (up ? 0xe511 : 0xe512) : (up ? 0xe515 : 0xe516));
        juce::Path glyph;
        const auto innerWidth = juce::jmax (r.getWidth() - 8.0f, 0.0f);
        const auto innerHeight = juce::jmax (r.getHeight() - 8.0f, 0.0f);

        if (glyphPathForCodepoint (codepoint, glyph))
        {
            const auto b = glyph.getBounds();

            // An outline without width or height would make the scale divide by zero, so it goes
            // on to the text fallback.
            if (b.getWidth() >= 0.001f && b.getHeight() >= 0.001f)
            {
                // The smaller ratio decides, so the glyph keeps its proportions and fits both
                // ways. A 48 by 28 box leaves 40 by 20 inside; a glyph of 10 by 10 is then scaled
                // by 0.8 * 2 = 1.6.
                const auto scale = 0.8f * juce::jmin (innerHeight / b.getHeight(), innerWidth / b.getWidth());
                // The order matters: the glyph's centre moves to the origin, is scaled there, and
                // then goes to the middle of the box.
                g.fillPath (glyph, juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY()).scaled (scale).translated (4.0f + innerWidth / 2.0f, 4.0f + innerHeight / 2.0f));
                return;
            }
        }

        auto text = glyphFallbackText (codepoint);

        // With no short text either, the character itself is drawn.
        if (text.isEmpty())
            text = juce::String::charToString (codepoint);

        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawFittedText (text, 2, 0, juce::jmax (width - 4, 0), height, juce::Justification::centred, 1);
    }
}

//==============================================================================
void OttavaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                      int, int, int, int, juce::ComboBox& box)
{
    drawComboHighlight (g, width, height, isButtonDown, box);
    drawOttavaGlyph (g, width, height, box);
}

void OttavaLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setBorderSize ({});
    // The label still holds the item's text; it is made transparent so that only the drawn sign
    // shows.
    label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
}

//==============================================================================
void ManuscriptTextButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                            bool, bool)
{
    // The highlight and press arguments are left unused; the button is asked directly, so a
    // disabled one shows neither.
    const auto enabled = button.isEnabled();
    drawManuscriptHighlight (g, button.getLocalBounds().toFloat(), enabled && button.isMouseOver (true),
                             enabled && button.isDown());
}

void ManuscriptTextButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);

    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.36f);

    g.setColour (colour);

    const auto text = button.getButtonText();
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    // Only a text that is exactly one arrow character is drawn as lines; a longer text containing
    // one goes to the font below.
    if (text == juce::String::charToString (0x2191) || text == juce::String::charToString (0x2193))
    {
        const auto innerWidth = juce::jmax (w - 8.0f, 0.0f);
        const auto innerHeight = juce::jmax (h - 4.0f, 0.0f);
        const auto c = 4.0f + innerWidth / 2.0f;
        const auto top = 2.0f + 0.2f * innerHeight;
        const auto bottom = 2.0f + 0.8f * innerHeight;
        // The head spreads a fifth of the inner width to each side, but at least 2.2, so it stays
        // readable on narrow buttons. On a 28 by 24 button the shaft runs from y 6 to y 18 at x
        // 14, and the head reaches 4 sideways and 4.6 along the shaft.
        const auto spread = juce::jmax (0.2f * innerWidth, 2.2f);
        const auto head = 0.23f * innerHeight;

        if (text[0] == 0x2191)
        {
            g.drawLine (c, bottom, c, top, 1.4f);
            g.drawLine (c, top, c - spread, top + head, 1.4f);
            g.drawLine (c, top, c + spread, top + head, 1.4f);
        }
        else
        {
            g.drawLine (c, top, c, bottom, 1.4f);
            g.drawLine (c, bottom, c - spread, bottom - head, 1.4f);
            g.drawLine (c, bottom, c + spread, bottom - head, 1.4f);
        }

        return;
    }

    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawFittedText (text, 1, 0, juce::jmax ((int) w - 2, 0), (int) h, juce::Justification::centred, 1);
}
