/*
 * Turns a list of intervals and a root into a walk of points and paints it as a ring diagram with
 * the pitch-class names round the hub. setIntervals rebuilds the points and takes the length of
 * the walk from the interval sequence, so the sequence has to be set first. Paint computes one
 * Layout from the current size and points and hands it to both pictures, which therefore agree on
 * centre and radii.
 */
#include "Panels/Displays/MandalaDisplay.h"

#include "Panels/Displays/DisplayText.h"
#include "Widgets/KeyboardGeometry.h"
#include "Widgets/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace
{
    constexpr float pictureScale = 1.55f;

    // Angle 0 points straight up and angles grow clockwise, as in addCentredArc; the cosine is
    // subtracted because y grows downwards.
    juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    // Rounds down rather than towards zero, so that values below the root's octave get a ring of
    // their own: -1 gives octave -1, where integer division would give 0.
    int octaveOf (int value) { return (int) std::floor (value / 12.0); }
}

MandalaDisplay::MandalaDisplay()
{
    setPaintingIsUnclipped (true);
    setSize (400, 400);
}

void MandalaDisplay::setIntervalSequence (IntervalSequence* sequence)
{
    // Not owned, and may be null. Nothing is rebuilt here: the sequence is read at the next
    // setIntervals with a non-empty list and must still exist then.
    intervalSequence = sequence;
}

void MandalaDisplay::setIntervals (const std::vector<int>& newIntervals, int root)
{
    const auto oldPoints = points;
    const auto oldRoot = rootPitchClass;

    intervals = newIntervals;
    rootPitchClass = pitchClassOf (root);
    rebuildPoints();

    // The root is compared as well because an empty interval list leaves no points to differ, yet
    // a new root still turns the names round the hub.
    if (points != oldPoints || rootPitchClass != oldRoot)
        repaint();
}

void MandalaDisplay::resized()
{
    repaint();
}

// Walks the intervals from the root, starting the list again when it runs out, and adds one
// closing point. Intervals 4, 3, 5 from root 0 with a cycle of 3 give the values 0, 4, 7 as steps
// 1 to 3 and 12 as closing step 4.
void MandalaDisplay::rebuildPoints()
{
    points.clear();

    if (intervals.empty())
        return;

    const auto k = (int) intervals.size();
    auto n = intervalSequence != nullptr ? (int) intervalSequence->getPitchClasses().size() : 0;

    // Without a sequence, or with an empty cycle, the walk goes once through the list: k intervals
    // join k + 1 points.
    if (n == 0)
        n = k + 1;

    auto v = rootPitchClass;
    points.push_back ({ v, 1, false });

    for (int i = 1; i < n; ++i)
    {
        v += intervals[(size_t) ((i - 1) % k)];
        points.push_back ({ v, i + 1, false });
    }

    points.push_back ({ v + intervals[(size_t) ((n - 1) % k)], n + 1, true });
}

float MandalaDisplay::directionOf (int pitchClass) const noexcept
{
    return juce::degreesToRadians ((float) pitchClassOf (pitchClass - rootPitchClass) * 30.0f);
}

MandalaDisplay::Layout MandalaDisplay::computeLayout() const
{
    Layout layout;
    const auto w = juce::roundToInt ((float) getWidth() * pictureScale);
    const auto h = juce::roundToInt ((float) getHeight() * pictureScale);
    layout.picture = { juce::roundToInt ((getWidth() - w) / 2.0), juce::roundToInt ((getHeight() - h) / 2.0), w, h };
    layout.cx = (float) w / 2.0f;
    layout.cy = (float) h / 2.0f;
    layout.radius = juce::jmin (layout.cx, layout.cy);

    if (! points.empty())
    {
        const auto [lo, hi] = std::minmax_element (points.begin(), points.end(),
                                                   [] (const auto& a, const auto& b) { return a.value < b.value; });
        // Counts the octaves touched, not the distance: the values 11 and 12 are a semitone apart
        // but need two rings. Without points the default of one ring stays.
        layout.rings = juce::jmax (1, octaveOf (hi->value) - octaveOf (lo->value) + 1);
    }

    // Up to 10 rings get the full width; beyond that they become thinner, so that together they
    // take 0.9 of the radius. With 20 rings the width is halved.
    layout.ringWidth = layout.radius * 0.09f * juce::jmin (1.0f, 10.0f / (float) layout.rings);
    layout.hub = layout.radius * 0.18f;
    layout.innerRadius = layout.hub + layout.ringWidth / 2.0f;
    return layout;
}

juce::Image MandalaDisplay::makeBackground (const Layout& layout) const
{
    juce::Image image (juce::Image::ARGB, layout.picture.getWidth(), layout.picture.getHeight(), true);

    {
        // This Graphics ends with its block, so that its drawing is finished before the pixels are
        // opened directly.
        juce::Graphics g (image);
        g.setColour (Palette::mandalaHub);
        g.fillEllipse (layout.cx - layout.radius, layout.cy - layout.radius, layout.radius * 2.0f, layout.radius * 2.0f);
    }

    if (layout.radius <= 0.0f)
        return image;

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto d = std::hypot ((float) x - layout.cx, (float) y - layout.cy) / layout.radius;

            if (d >= 0.9f)
            {
                pixels.setPixelColour (x, y, juce::Colours::transparentBlack);
            }
            else if (d > 0.55f)
            {
                // The fade starts slowly because f is squared: at 0.725 of the radius f is 0.5 and
                // three quarters of the alpha remain, at 0.9 nothing does.
                const auto f = (d - 0.55f) / 0.35f;
                const auto c = pixels.getPixelColour (x, y);
                pixels.setPixelColour (x, y, c.withMultipliedAlpha (1.0f - f * f));
            }
        }
    }

    return image;
}

juce::Image MandalaDisplay::makeForeground (const Layout& layout) const
{
    juce::Image image (juce::Image::ARGB, layout.picture.getWidth(), layout.picture.getHeight(), true);
    juce::Graphics g (image);
    const auto cx = layout.cx, cy = layout.cy;
    drawRingsAndSpokes (g, layout);

    // Cells: (ring, pitch class) to the points in it, in walk order.
    std::map<std::pair<int, int>, std::vector<const MandalaPoint*>> cells;
    std::array<bool, 12> usedPitchClass {};

    if (! points.empty())
    {
        const auto lowest = std::min_element (points.begin(), points.end(),
                                              [] (const auto& a, const auto& b) { return a.value < b.value; })
                                ->value;

        for (const auto& p : points)
        {
            const auto ring = juce::jlimit (0, layout.rings - 1, octaveOf (p.value) - octaveOf (lowest));
            cells[{ ring, pitchClassOf (p.value) }].push_back (&p);
            usedPitchClass[(size_t) pitchClassOf (p.value)] = true;
        }
    }

    for (const auto& [cell, cellPoints] : cells)
        drawCell (g, layout, cell.first, cell.second, cellPoints);

    g.setFont (juce::Font (juce::jlimit (7.0f, 13.0f, layout.hub * 0.45f), juce::Font::bold));

    for (int p = 0; p < 12; ++p)
    {
        const auto at = pointAt (cx, cy, layout.hub, directionOf (p));
        // The root is tested first because, as the first point of the walk, it also counts as used
        // and would otherwise turn white.
        g.setColour (p == rootPitchClass              ? Palette::mandalaRoot
                         : usedPitchClass[(size_t) p] ? juce::Colours::white
                                                      : Palette::mandalaUnusedPitch);
        g.drawText (noteNameOf (p), juce::Rectangle<int> ((int) (at.x - 14.0f), (int) (at.y - 10.0f), 28, 20),
                    juce::Justification::centred, false);
    }

    g.setColour (Palette::mandalaRoot.withAlpha (0.7f));
    g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);
    return image;
}

void MandalaDisplay::drawRingsAndSpokes (juce::Graphics& g, const Layout& layout) const
{
    const auto cx = layout.cx, cy = layout.cy;
    const auto disc = [&] (float radius, juce::Colour colour) {
        g.setColour (colour);
        g.fillEllipse (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f);
    };

    // Each ring a band of its own colour: the discs go from the outermost ring
    // inwards, so that no ring's inner disc covers the rings inside it.
    for (int i = layout.rings - 1; i >= 0; --i)
        disc (layout.innerRadius + (float) (i + 1) * layout.ringWidth, i % 2 == 0 ? Palette::mandalaRingEven : Palette::mandalaRingOdd);

    disc (layout.innerRadius, Palette::mandalaHub);

    g.setColour (Palette::mandalaSpoke.withAlpha (0.6f));
    const auto spokeLength = layout.innerRadius + (float) layout.rings * layout.ringWidth;

    // The spokes need no turning by the root, which shifts directions by multiples of 30 degrees
    // and so lands on the same twelve lines.
    for (int i = 0; i < 12; ++i)
        g.drawLine (juce::Line<float> ({ cx, cy }, pointAt (cx, cy, spokeLength, juce::degreesToRadians (30.0f * (float) i))), 0.7f);
}

/** The points of one cell, (ring, pitch class), as sectors side by side across the ring in walk order. */
void MandalaDisplay::drawCell (juce::Graphics& g, const Layout& layout, int ring, int pitchClass,
                               const std::vector<const MandalaPoint*>& cellPoints) const
{
    constexpr float halfCell = juce::MathConstants<float>::pi / 12.0f;
    const auto cx = layout.cx, cy = layout.cy;
    const auto phi = directionOf (pitchClass);
    const auto count = (float) cellPoints.size();
    // The points share the ring's width equally, the earliest innermost. Intervals 4, -4 from root
    // 0 without a sequence give the values 0, 4, 0 and closing 4, so steps 1 and 3 each get half
    // the cell of pitch class 0. A cell is created together with its first point, so count is not
    // 0.
    const auto band = layout.ringWidth / count;

    for (size_t j = 0; j < cellPoints.size(); ++j)
    {
        const auto& p = *cellPoints[j];
        const auto a = layout.innerRadius + (float) ring * layout.ringWidth + (float) j * band;
        const auto b = a + band;
        const auto mid = (a + b) / 2.0f;

        juce::Path sector;
        // The outer arc runs clockwise and the inner one back, joined into one outline. The 0.02
        // radians taken off each side leave a gap between neighbouring directions.
        sector.addCentredArc (cx, cy, b, b, 0.0f, phi - halfCell + 0.02f, phi + halfCell - 0.02f, true);
        sector.addCentredArc (cx, cy, a, a, 0.0f, phi + halfCell - 0.02f, phi - halfCell + 0.02f, false);
        sector.closeSubPath();

        const auto colour = p.closing ? Palette::mandalaClosingStep : p.step == 1 ? Palette::mandalaRoot
                                                                                  : Palette::mandalaStep;
        g.setColour (colour.withAlpha (0.82f));
        g.fillPath (sector);
        g.setColour (colour.brighter (0.4f).withAlpha (0.5f));
        g.strokePath (sector, juce::PathStrokeType (0.8f));

        const auto centre = pointAt (cx, cy, mid, phi);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (juce::jlimit (6.0f, 13.0f, band * 0.55f), juce::Font::bold));
        g.drawText (p.closing ? juce::String ("*") : juce::String (p.step),
                    juce::Rectangle<int> ((int) (centre.x - 12.0f), (int) (centre.y - 10.0f), 24, 20),
                    juce::Justification::centred, false);
    }
}

void MandalaDisplay::paint (juce::Graphics& g)
{
    if (getWidth() < 4 || getHeight() < 4)
        return;

    const auto layout = computeLayout();
    const auto origin = layout.picture.getPosition();
    g.drawImageAt (makeBackground (layout), origin.x, origin.y);
    g.drawImageAt (makeForeground (layout), origin.x, origin.y);
}
