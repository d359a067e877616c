#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A flat button that shows one icon as a near-black silhouette, a little
    smaller under the mouse and smaller still while pressed. */
class IconActionButton : public juce::Button
{
public:
    IconActionButton();

    /** Replaces the icon and repaints. */
    void setImage (juce::Image newImage);
    const juce::Image& getImage() const noexcept { return icon; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconActionButton)
};
