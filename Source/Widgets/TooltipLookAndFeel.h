#pragma once

#include "Widgets/VeltoLookAndFeel.h"

struct TooltipManager
{
    /** Owns the editor's one tooltip window and draws its tooltips as rounded,
        translucent teal boxes. While none exists, no tooltips show. */
    class VeltoTooltipLookAndFeel : public VeltoLookAndFeel
    {
    public:
        VeltoTooltipLookAndFeel (juce::Component* parent, int delayMs);

        /** Detaches itself from the window before the window goes. */
        ~VeltoTooltipLookAndFeel() override;

        void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

        juce::TooltipWindow& getWindow() noexcept { return window; }

    private:
        juce::TooltipWindow window;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoTooltipLookAndFeel)
    };

    TooltipManager() = delete;
};
