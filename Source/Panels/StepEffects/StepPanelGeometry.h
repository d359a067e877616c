#pragma once

#include <juce_graphics/juce_graphics.h>

/** Cutting the step panel's rows of controls into slots. */
namespace StepPanelGeometry
{
    /** Cuts up to `width` from the left of `row`, then a gap. */
    inline juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int width, int gap)
    {
        auto piece = row.removeFromLeft (juce::jmin (width, row.getWidth()));
        row.removeFromLeft (juce::jmin (gap, row.getWidth()));
        return piece;
    }

    /** Cuts up to `width` from the right of `row`, then a gap. */
    inline juce::Rectangle<int> takeRight (juce::Rectangle<int>& row, int width, int gap)
    {
        auto piece = row.removeFromRight (juce::jmin (width, row.getWidth()));
        row.removeFromRight (juce::jmin (gap, row.getWidth()));
        return piece;
    }
}
