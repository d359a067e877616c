#pragma once

#include <juce_graphics/juce_graphics.h>

/** Paints an aged sheet of manuscript paper (parchment, stains, hand-drawn
    staves with bar lines and slurs, ink specks) into `area`. Every irregularity
    comes from the seed, so a seed and a size always give the same picture.
    Nothing is drawn into an area 2 pixels wide or high, or less. */
void drawManuscriptBackground (juce::Graphics& g, juce::Rectangle<float> area, bool rounded, int seed);

/** One wavering horizontal ink stroke from x1 to x2 about y. */
void drawInkStroke (juce::Graphics& g, float x1, float x2, float y, int seed, int lineIndex,
                    juce::Colour colour, float thickness);

/** The paper's hash: a number in 0..1 for any integer. */
float manuscriptHash (int k);
