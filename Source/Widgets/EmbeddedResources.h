#pragma once

#include <juce_graphics/juce_graphics.h>

/** The bytes of the embedded file of that name ("save_icon.png"), or null with
    size 0 when the program was built without it. */
const void* embeddedResource (const juce::String& fileName, size_t& size);

/** The embedded image of that name, decoded once and then shared through JUCE's
    image cache; a null image when it is missing. */
juce::Image embeddedImage (const juce::String& fileName);

/** The embedded text file of that name, read as UTF-8; empty when it is missing. */
juce::String embeddedText (const juce::String& fileName);
