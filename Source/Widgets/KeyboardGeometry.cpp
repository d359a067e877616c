/*
 * Turns notes into key shapes and positions back into notes and velocities. The base is a gapless
 * numbering of the white keys; keyX scales a key's distance from lowestNote in it by the white key
 * width. Bounds, outlines and the black key hit test start from keyX, so they agree on where a key
 * lies.
 */
#include "Widgets/KeyboardGeometry.h"

#include <cmath>

bool isBlackKey (int note) noexcept
{
    switch (pitchClassOf (note))
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

int keyboardWhiteKeyIndex (int note) noexcept
{
    // White pitch classes below each pitch class (a black key counts the white key above it).
    static constexpr int whitesBelow[12] = { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
    // floor keeps negative notes in the octave below: -1 gives octave -1, where integer division
    // would give 0.
    const auto octave = (int) std::floor (note / 12.0);
    return octave * 7 + whitesBelow[pitchClassOf (note)];
}

PianoKeyboardGeometry::PianoKeyboardGeometry (float w, float h) noexcept
    : width (w), height (h),
      whiteWidth (w / (float) whiteKeyCount),
      keyHeight (h),
      blackWidth (whiteWidth * 0.6f),
      blackHeight (h * blackLength),
      bevel (juce::jlimit (2.0f, 7.0f, blackHeight * 0.13f))
{
}

// For a white key this is its left edge. A black key shares the index of the white key above it,
// so for it this is the line between its two neighbours, on which it is centred.
float PianoKeyboardGeometry::keyX (int note) const noexcept
{
    return (float) (keyboardWhiteKeyIndex (note) - keyboardWhiteKeyIndex (lowestNote)) * whiteWidth;
}

juce::Rectangle<float> PianoKeyboardGeometry::keyBounds (int note) const noexcept
{
    const auto x = keyX (note);

    if (isBlackKey (note))
        return { x - blackWidth / 2.0f, 0.0f, blackWidth, blackHeight };

    return { x, 0.0f, whiteWidth, keyHeight };
}

// White keys with a black key just below them give up half its width at the top left; pitch
// classes 0 and 5 have none there.
float PianoKeyboardGeometry::leftNotch (int note) const noexcept
{
    switch (pitchClassOf (note))
    {
        case 2:
        case 4:
        case 7:
        case 9:
        case 11: return blackWidth / 2.0f;
        default: return 0.0f;
    }
}

float PianoKeyboardGeometry::rightNotch (int note) const noexcept
{
    switch (pitchClassOf (note))
    {
        case 0:
        case 2:
        case 5:
        case 7:
        case 9: return blackWidth / 2.0f;
        default: return 0.0f;
    }
}

juce::Path PianoKeyboardGeometry::keyOutline (int note) const
{
    juce::Path p;
    const auto x = keyX (note);

    if (isBlackKey (note))
    {
        // The outline stops short of the key's bounds by the bevel, and never gets a negative
        // height.
        p.addRectangle (x - blackWidth / 2.0f, 0.0f, blackWidth, juce::jmax (0.0f, blackHeight - bevel));
        return p;
    }

    const auto w = whiteWidth;
    const auto left = leftNotch (note);
    const auto right = rightNotch (note);
    // Runs clockwise from the top left: the narrow part between the black keys down to
    // blackHeight, then the full width below. Where a notch is 0, that side is straight.
    p.startNewSubPath (x + left, 0.0f);
    p.lineTo (x + w - right, 0.0f);
    p.lineTo (x + w - right, blackHeight);
    p.lineTo (x + w, blackHeight);
    p.lineTo (x + w, keyHeight);
    p.lineTo (x, keyHeight);
    p.lineTo (x, blackHeight);
    p.lineTo (x + left, blackHeight);
    p.closeSubPath();
    return p;
}

int PianoKeyboardGeometry::noteAtPosition (float x, float y) const noexcept
{
    if (x < 0.0f || y < 0.0f || x >= width || y >= height)
        return -1;

    // Black keys lie over the white ones, so in the upper part they are tried first; a miss falls
    // through to the white keys.
    if (y < height * blackLength)
        for (int n = lowestNote; n <= highestNote; ++n)
            if (isBlackKey (n))
            {
                const auto left = keyX (n) - blackWidth / 2.0f;

                if (x >= left && x < left + blackWidth)
                    return n;
            }

    if (whiteWidth <= 0.0f)
        return -1;

    const auto whiteKey = (int) std::floor (x / whiteWidth);

    // Black keys must be skipped here, since each shares its index with the white key above it.
    for (int n = lowestNote; n <= highestNote; ++n)
        if (! isBlackKey (n) && keyboardWhiteKeyIndex (n) - keyboardWhiteKeyIndex (lowestNote) == whiteKey)
            return n;

    return -1;
}

int PianoKeyboardGeometry::velocityAtPosition (float y, int note) const noexcept
{
    if (note < lowestNote || note > highestNote)
        return 1;

    const auto h = isBlackKey (note) ? keyHeight * blackLength : keyHeight;

    if (h <= 0.0f)
        return 1;

    // A position beyond the key counts as its nearer end. The top gives 127, the middle 64 and the
    // bottom 1, measured over the key's own length, so a black key covers the full range too.
    const auto clamped = juce::jlimit (0.0f, h, y);
    return juce::jlimit (1, 127, juce::roundToInt (1.0f + 126.0f * (1.0f - clamped / h)));
}
