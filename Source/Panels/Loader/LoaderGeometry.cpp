/*
 * Computes the loader's layout from its bounds on demand: a header along the bottom, and above it
 * a body whose lower part holds the lanes and whose upper part is the zone strip. Horizontal
 * positions all come from getKeyBounds, so keys, blocks and the note under the mouse agree at any
 * width. Parts that don't fit are shortened or returned as empty rectangles.
 */
#include "Panels/Loader/LoaderGeometry.h"

#include "Model/MadrigalState.h"
#include "Widgets/KeyboardGeometry.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr int laneAreaHeight = LoaderGeometry::numLanes * LoaderGeometry::laneHeight;
}

juce::Rectangle<int> LoaderGeometry::getHeaderBounds() const
{
    // removeFromBottom alters the rectangle it is called on, so it works on a copy of bounds.
    auto area = bounds;
    return area.removeFromBottom (juce::jmin (area.getHeight(), headerHeight));
}

juce::Rectangle<int> LoaderGeometry::getBodyBounds() const
{
    auto area = bounds;
    area.removeFromBottom (juce::jmin (area.getHeight(), headerHeight));
    return area;
}

juce::Rectangle<int> LoaderGeometry::getZoneStripBounds() const
{
    const auto body = getBodyBounds();
    // The lanes are served first; in a body lower than the lane area the strip has no height.
    return body.withHeight (juce::jmax (body.getHeight() - laneAreaHeight, 0));
}

juce::Rectangle<int> LoaderGeometry::getLaneAreaBounds() const
{
    const auto body = getBodyBounds();
    // Starts where the zone strip ends, using the same subtraction, so the two meet without a gap.
    const auto top = body.getY() + juce::jmax (body.getHeight() - laneAreaHeight, 0);
    return { body.getX(), top, body.getWidth(), juce::jmin (body.getHeight(), laneAreaHeight) };
}

juce::Rectangle<float> LoaderGeometry::getKeyBounds (int note) const
{
    const auto body = getBodyBounds();
    const auto a = keyboardWhiteKeyIndex (lowestNote);
    // Taken one note past the highest, so that the last key is included in the width being shared
    // out.
    const auto b = keyboardWhiteKeyIndex (highestNote + 1);

    if (b - a <= 0 || body.getWidth() <= 0 || body.getHeight() <= 0)
        return {};

    const auto unit = (float) body.getWidth() / (float) (b - a);
    const auto left = (float) (keyboardWhiteKeyIndex (note) - a) * unit + (float) body.getX();
    const auto top = (float) bounds.getY();

    // A black key is centred on the edge that left marks: with a unit of 20 it starts 6 before the
    // edge and is 12 wide.
    if (isBlackKey (note))
        return { left - 0.3f * unit, top, 0.6f * unit, 0.62f * (float) body.getHeight() };

    return { left, top, unit, (float) body.getHeight() };
}

float LoaderGeometry::getNoteLeft (int note) const { return getKeyBounds (note).getX(); }
float LoaderGeometry::getNoteRight (int note) const { return getKeyBounds (note).getRight(); }

int LoaderGeometry::getNoteAtX (int x) const
{
    const auto body = getBodyBounds();
    // Half the body's height lies within the 62 percent that black keys cover, so the point can
    // hit both kinds. Black keys are tested first because they overlap the white ones.
    const juce::Point<float> point ((float) x, (float) (body.getY() + body.getHeight() / 2));

    for (const auto black : { true, false })
        for (int note = lowestNote; note <= highestNote; ++note)
            if (isBlackKey (note) == black && getKeyBounds (note).contains (point))
                return note;

    // Reached when x lies beside the keyboard: the key with the nearest centre wins, and the lower
    // note on a tie.
    int nearest = lowestNote;
    auto bestDistance = std::numeric_limits<float>::max();

    for (int note = lowestNote; note <= highestNote; ++note)
    {
        const auto distance = std::abs (getKeyBounds (note).getCentreX() - (float) x);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            nearest = note;
        }
    }

    return nearest;
}

juce::Rectangle<float> LoaderGeometry::getBlockBounds (const XYLoaderBlock& block) const
{
    const auto x = getNoteLeft (block.lowNote);
    // Keeps a block on very narrow keys at least 8 wide, even if it then extends past its highest
    // note.
    const auto width = juce::jmax (8.0f, getNoteRight (block.highNote) - x);
    const auto y = (float) (getLaneAreaBounds().getY() + laneHeight * block.lane + 2);
    return { x, y, width, 22.0f };
}

juce::Rectangle<int> LoaderGeometry::getTypeBoxBounds (juce::Rectangle<int> block)
{
    const auto w = block.getWidth();

    // Blocks up to 91 wide have no type box. At 100 the box is 42 wide, starts at 51 and ends 7
    // before the right edge.
    if (w <= 91)
        return {};

    const auto width = juce::jmin (w - 14, 42);
    return { block.getX() + w - 7 - width, block.getY() + 1, width, juce::jmax (block.getHeight() - 2, 0) };
}

std::pair<juce::Rectangle<int>, juce::Rectangle<int>> LoaderGeometry::getRouteSelectorBounds (juce::Rectangle<int> block)
{
    const auto w = block.getWidth();

    if (w - 14 <= 121)
        return {};

    const auto x = block.getX();
    const auto y = block.getY() + 2;
    const auto h = juce::jmax (block.getHeight() - 4, 0);

    // Reserves 58: a margin of 7 at both ends, 42 for the type box and a gap of 2. In a block 136
    // wide, out spans 55 to 85 and in spans 11 to 53, with the type box starting at 87.
    const auto d = w - 58;
    const auto outWidth = juce::jmin (d, 30);
    const juce::Rectangle<int> out (x + 7 + d - outWidth, y, outWidth, h);

    const auto d2 = (d - outWidth) - 2;
    const auto inWidth = juce::jmin (d2, 42);
    const juce::Rectangle<int> in (x + 7 + d2 - inWidth, y, inWidth, h);

    // The selectors are given as a pair or not at all; a block too low for them has a height of 0
    // here.
    if (in.isEmpty() || out.isEmpty())
        return {};

    return { in, out };
}

juce::Rectangle<int> LoaderGeometry::getHeaderButtonBounds (HeaderButton button, int madrigalCount, int madrigal) const
{
    const auto header = getHeaderBounds();
    // Leaves a margin of 5 on both sides; the offsets below count from the left one.
    const auto W = juce::jmax (bounds.getWidth() - 10, 0);
    const auto count = madrigalCount;

    int offset = 0, width = 0;
    bool shown = true;

    switch (button)
    {
        case HeaderButton::select:
            offset = 0;
            width = 30;
            break;
        case HeaderButton::draw:
            offset = 34;
            width = 30;
            break;
        case HeaderButton::matrix:
            offset = 68;
            width = 76;
            break;
        case HeaderButton::midiIo:
            offset = 148;
            width = 76;
            break;
        case HeaderButton::pools:
            offset = 228;
            width = 48;
            break;
        case HeaderButton::removeMadrigal:
            offset = 280;
            width = 24;
            shown = count > 0;
            break;
        case HeaderButton::madrigal:
            offset = 308 + 86 * madrigal;
            width = 82;
            shown = juce::isPositiveAndBelow (madrigal, count);
            break;
        case HeaderButton::addMadrigal:
            // Follows the last madrigal button, so two madrigals put it at 480. With none, it
            // takes the place of the hidden remove button.
            offset = count > 0 ? 308 + 86 * count : 280;
            width = 24;
            shown = count < maxMadrigals;
            break;
    }

    if (! shown)
        return {};

    // Buttons are cut off at the right margin: with 290 available, the one at 280 gets a width of
    // 10, and those beyond get 0.
    const auto start = juce::jmin (W, offset);
    const auto rest = W - start;
    return { bounds.getX() + 5 + start, header.getY() + 3, juce::jmin (rest, width),
             juce::jmax (header.getHeight() - 6, 0) };
}
