#pragma once

#include "Model/XYLoaderBlock.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>

/**
    Where the loader's parts lie for a loader of a given size: the header along the
    bottom, the body above it with the zone strip on top of the four lanes, the keys
    21..108 spread across the body's width, a block's rectangle in its lane and the
    header's buttons. A plain value: the loader and its pages make one from the
    loader's bounds whenever they need a rectangle.
*/
class LoaderGeometry
{
public:
    static constexpr int lowestNote = 21;
    static constexpr int highestNote = 108;
    static constexpr int numLanes = 4;
    static constexpr int laneHeight = 26;
    static constexpr int headerHeight = 22;

    enum class HeaderButton
    {
        select,
        draw,
        matrix,
        midiIo,
        pools,
        removeMadrigal,
        madrigal,
        addMadrigal
    };

    explicit LoaderGeometry (juce::Rectangle<int> loaderBounds) noexcept : bounds (loaderBounds) {}

    juce::Rectangle<int> getHeaderBounds() const;
    juce::Rectangle<int> getBodyBounds() const;
    juce::Rectangle<int> getZoneStripBounds() const;
    juce::Rectangle<int> getLaneAreaBounds() const;

    /** A key as the block map spreads the keys over the body: black keys narrower and shorter. */
    juce::Rectangle<float> getKeyBounds (int note) const;
    float getNoteLeft (int note) const;
    float getNoteRight (int note) const;
    /** The key under x (black keys first), else the key whose centre lies nearest. */
    int getNoteAtX (int x) const;

    juce::Rectangle<float> getBlockBounds (const XYLoaderBlock& block) const;

    /** A header button with `madrigalCount` madrigals shown; empty when it is not shown. */
    juce::Rectangle<int> getHeaderButtonBounds (HeaderButton button, int madrigalCount, int madrigal = 0) const;

    /** The type box in a block rectangle of whole pixels; empty up to 91 px. */
    static juce::Rectangle<int> getTypeBoxBounds (juce::Rectangle<int> block);

    /** The "MIDI In" and "MIDI Out" selector rectangles in a block rectangle of whole pixels; both empty when they do not fit. */
    static std::pair<juce::Rectangle<int>, juce::Rectangle<int>> getRouteSelectorBounds (juce::Rectangle<int> block);

private:
    juce::Rectangle<int> bounds;
};
