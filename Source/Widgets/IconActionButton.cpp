/*
 * Paints the icon in a drawing area that depends on the mouse state, or a rounded outline while no
 * valid icon is set. The colour comes from the ink, not from the image.
 */
#include "Widgets/IconActionButton.h"

#include "Widgets/Palette.h"

IconActionButton::IconActionButton()
    : juce::Button ("IconAction")
{
    setButtonText ("IconAction");
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
}

void IconActionButton::setImage (juce::Image newImage)
{
    icon = std::move (newImage);
    repaint();
}

void IconActionButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto ink = Palette::iconInk;

    juce::Rectangle<float> area;
    auto colour = ink;

    // Pressed is tested first because a pressed button is usually highlighted too. Its area also
    // shifts: at a width of 40 it runs from 4.75 to 37.75, so its centre lies 1.25 right of the
    // middle, and likewise downwards.
    if (shouldDrawButtonAsDown)
    {
        area = { bounds.getX() + 4.75f, bounds.getY() + 4.75f,
                 juce::jmax (bounds.getWidth() - 7.0f, 0.0f), juce::jmax (bounds.getHeight() - 7.0f, 0.0f) };
        colour = ink.withAlpha (0.78f);
    }
    else if (shouldDrawButtonAsHighlighted)
    {
        area = { bounds.getX() + 2.0f, bounds.getY() + 2.0f,
                 juce::jmax (bounds.getWidth() - 4.0f, 0.0f), juce::jmax (bounds.getHeight() - 4.0f, 0.0f) };
    }
    else
    {
        area = { bounds.getX() + 1.0f, bounds.getY() + 1.0f,
                 juce::jmax (bounds.getWidth() - 2.0f, 0.0f), juce::jmax (bounds.getHeight() - 2.0f, 0.0f) };
    }

    g.setColour (colour);

    if (icon.isValid())
    {
        // The last argument fills the image's alpha channel with the current colour. Small icons
        // are not enlarged, and the casts drop fractions, so 4.75 becomes 4.
        g.drawImageWithin (icon, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                           true);
        return;
    }

    const auto outline = area.reduced (4.0f);
    g.drawRoundedRectangle (outline, 4.0f, 3.0f);
}
