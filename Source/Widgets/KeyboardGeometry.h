#pragma once

#include <juce_graphics/juce_graphics.h>

/** True for the black keys (pitch classes 1, 3, 6, 8, 10); negative notes work. */
bool isBlackKey (int note) noexcept;

/** The number of white keys below the note counted from note 0; a black key
    gets the index of the white key just above it. 21 gives 12, 109 gives 64. */
int keyboardWhiteKeyIndex (int note) noexcept;

/** The pitch class 0..11 of any note, negative ones included. */
inline int pitchClassOf (int note) noexcept { return ((note % 12) + 12) % 12; }

/**
    The keys of the 88-key strip (notes 21..108) laid over a component of a
    given size: 52 white keys side by side, the black keys 0.62 of the height
    long and centred on the border of the white keys around them.
*/
struct PianoKeyboardGeometry
{
    static constexpr int lowestNote = 21;
    static constexpr int highestNote = 108;
    static constexpr int whiteKeyCount = 52;
    static constexpr float blackLength = 0.62f;

    PianoKeyboardGeometry (float width, float height) noexcept;

    float width, height;
    float whiteWidth, keyHeight, blackWidth, blackHeight, bevel;

    /** The left edge of a white key, or the centre of a black key. */
    float keyX (int note) const noexcept;

    /** The white key's full rectangle, or the black key's rectangle. */
    juce::Rectangle<float> keyBounds (int note) const noexcept;

    /** How far a white key's face is narrowed above blackHeight on each side. */
    float leftNotch (int note) const noexcept;
    float rightNotch (int note) const noexcept;

    /** The visible face: a white key without the parts under its black
        neighbours, a black key without its bevel. */
    juce::Path keyOutline (int note) const;

    /** The note under a point, -1 outside the keys. */
    int noteAtPosition (float x, float y) const noexcept;

    /** 127 at the top edge of the key down to 1 at its bottom edge. */
    int velocityAtPosition (float y, int note) const noexcept;
};
