/*
 * Draws a sheet of old music paper in layers: a translucent gradient, then stains, staves and
 * specks inside an optional rounded clip, and last a border on top. The irregularities come from
 * hashing the seed plus per-item offsets, not from a random generator, so no state is kept between
 * calls and a repaint gives the same picture. Changing an offset or a stride changes what an
 * existing seed looks like.
 */
#include "Widgets/ManuscriptPaper.h"

#include "Widgets/Palette.h"

#include <cmath>

float manuscriptHash (int k)
{
    // One xorshift round on the unsigned bits, so negative integers work too; the low 16 bits over
    // 65535 give 0 to 1, both ends included. 1 becomes 0x42021, whose low half 8225 gives about
    // 0.1255, and 0 stays 0.
    auto x = (juce::uint32) k;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return (float) (x & 0xffffu) / 65535.0f;
}

void drawInkStroke (juce::Graphics& g, float x1, float x2, float y, int seed, int lineIndex,
                    juce::Colour colour, float thickness)
{
    if (x2 <= x1 + 1.0f)
        return;

    juce::Path stroke;

    for (int p = 0; p <= 24; ++p)
    {
        const auto u = (float) p / 24.0f;
        const auto x = x1 + (x2 - x1) * u;
        // The amplitudes add up to 0.87, so the path stays within 0.87 px of y. Only the smallest
        // term depends on lineIndex, so lines that share a seed run almost parallel.
        const auto wave = 0.22f * std::sin (6.1f * u + 1.7f * (0.37f * (float) seed))
            + 0.55f * std::sin (2.7f * u + 0.37f * (float) seed)
            + 0.1f * std::sin (9.3f * u + 2.1f * (float) lineIndex);

        if (p == 0)
            stroke.startNewSubPath (x, y + wave);
        else
            stroke.lineTo (x, y + wave);
    }

    g.setColour (colour);
    g.strokePath (stroke, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

namespace
{
    float hashAt (int k) { return manuscriptHash (k); }

    void drawStains (juce::Graphics& g, juce::Rectangle<float> area, int s)
    {
        const auto X = area.getX(), Y = area.getY(), W = area.getWidth(), H = area.getHeight();

        for (int i = 0; i < 10; ++i)
        {
            const auto sw = (0.1f + 0.22f * hashAt (s + 7 + 41 * i)) * W;
            const auto sh = (0.08f + 0.2f * hashAt (s + 53 * i)) * H;
            // Takes the same hash as the width, so the wider a stain is, the denser it is.
            g.setColour (Palette::manuscriptStain.withAlpha (0.018f + 0.022f * hashAt (s + 7 + 41 * i)));
            // The offset is scaled by the room left beside the stain, which keeps the ellipse
            // inside the area.
            g.fillEllipse (X + juce::jmax (W - sw, 1.0f) * hashAt (s + 17 * i), Y + juce::jmax (H - sh, 1.0f) * hashAt (s + 3 + 29 * i),
                           sw, sh);
        }
    }

    /** Staff i: five ink lines with a fainter margin rule on some, bar lines, and a slur on every other staff. */
    void drawStaff (juce::Graphics& g, juce::Rectangle<float> area, int s, int i, float t)
    {
        const auto X = area.getX(), W = area.getWidth();
        const auto left = X + 8.0f;
        const auto right = X + W - 8.0f;
        const auto c1 = Palette::staffLine.withAlpha (0.122f);
        const auto c2 = Palette::staffMarginRule.withAlpha (0.038f);
        // Shifts the staff by up to 1.5 px either way; the right end takes only 0.35 of it, so
        // lengths vary slightly as well.
        const auto j = (hashAt (s + 37 * i) - 0.5f) * 3.0f;
        const auto x1 = left + j;
        const auto x2 = right + 0.35f * j;
        const auto strokeSeed = s + 23 * i;

        for (int k = 0; k < 5; ++k)
        {
            const auto y = t + 5.0f * (float) k;

            if ((i + k) % 3 == 0)
                drawInkStroke (g, x1, x2, y + 0.6f, strokeSeed, k, c2, 0.62f);

            drawInkStroke (g, x1, x2, y, strokeSeed, k, c1, 0.72f);
        }

        const auto m = i % 2 == 0 ? 4 : 5;
        g.setColour (Palette::manuscriptNotes.withAlpha (0.05f));

        // Only the inner borders of the 4 or 5 bars are drawn, each moved by at most 0.0225 of the
        // staff length.
        for (int b = 1; b < m; ++b)
        {
            const auto x = x1 + (x2 - x1) * ((float) b / (float) m + (hashAt (s + 71 * i + 11 * b) - 0.5f) * 0.045f);
            g.drawLine (x, t - 1.0f, x + (hashAt (s + 97 * b) - 0.5f) * 1.6f, t + 21.0f, 0.65f);
        }

        if (i % 2 == 0)
        {
            const auto sx = x1 + (0.1f + 0.2f * hashAt (s + 13 * i)) * W;
            const auto ex = sx + (0.13f + 0.2f * hashAt (s + 19 * i)) * W;
            const auto sy = t + 5.0f * (1.0f + 2.6f * hashAt (s + 9 * i));
            juce::Path slur;
            slur.startNewSubPath (sx, sy);
            slur.cubicTo (sx + 0.25f * (ex - sx), sy - 8.0f, sx + 0.75f * (ex - sx), sy - 8.0f, ex, sy + 0.5f);
            g.setColour (Palette::manuscriptSlur.withAlpha (0.06f));
            g.strokePath (slur, juce::PathStrokeType (0.72f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    void drawStaves (juce::Graphics& g, juce::Rectangle<float> area, int s)
    {
        const auto top = area.getY() + 13.0f;
        const auto A = area.getHeight() - 26.0f;

        if (A < 20.0f)
            return;

        // n is the number of gaps of at least 33 px between staves 20 px tall. For a height of
        // 200, A is 174 and 154 / 33 gives n = 4: five staves 38.5 px apart, the last ending 13 px
        // above the bottom. With n = 0 one staff remains and the spacing avoids a division by
        // zero.
        const auto n = (int) std::floor ((A - 20.0f) / 33.0f);
        const auto staves = juce::jmax (n + 1, 1);
        const auto spacing = n >= 1 ? (A - 20.0f) / (float) n : 0.0f;

        for (int i = 0; i < staves; ++i)
            drawStaff (g, area, s, i, std::floor (top + (float) i * spacing) + 0.5f);
    }

    void drawSpecks (juce::Graphics& g, juce::Rectangle<float> area, int s)
    {
        const auto X = area.getX(), Y = area.getY(), W = area.getWidth(), H = area.getHeight();

        for (int i = 0; i < 42; ++i)
        {
            const auto d = 0.45f + 1.25f * hashAt (s + 900 + 19 * i);
            g.setColour (Palette::manuscriptSpeck.withAlpha (0.035f + 0.035f * hashAt (s + i)));
            g.fillEllipse (X + W * hashAt (s + 400 + 7 * i), Y + H * hashAt (s + 700 + 13 * i), d, 0.72f * d);
        }
    }
}

void drawManuscriptBackground (juce::Graphics& g, juce::Rectangle<float> area, bool rounded, int s)
{
    if (area.getWidth() <= 2.0f || area.getHeight() <= 2.0f)
        return;

    const auto X = area.getX(), Y = area.getY(), W = area.getWidth(), H = area.getHeight();

    g.setGradientFill (juce::ColourGradient (Palette::manuscriptLight.withAlpha (0.47f), X, Y,
                                             Palette::manuscriptDark.withAlpha (0.38f), X + W, Y + H, false));

    if (rounded)
        g.fillRoundedRectangle (area, 6.0f);
    else
        g.fillRect (area);

    {
        // Limits the rounded clip to the three textures; the border below is drawn after it is
        // restored.
        juce::Graphics::ScopedSaveState state (g);

        if (rounded)
        {
            juce::Path clip;
            clip.addRoundedRectangle (area, 6.0f);
            g.reduceClipRegion (clip);
        }

        drawStains (g, area, s);
        drawStaves (g, area, s);
        drawSpecks (g, area, s);
    }

    if (rounded)
    {
        g.setColour (juce::Colours::black.withAlpha (0.115f));
        g.drawRoundedRectangle (X + 0.5f, Y + 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 6.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.035f));
        // Inset by one more pixel, with a radius one smaller, to run just inside the dark edge.
        // The width can be between 2 and 3 here, hence the clamp at 0.
        g.drawRoundedRectangle (X + 1.5f, Y + 1.5f, juce::jmax (W - 3.0f, 0.0f), juce::jmax (H - 3.0f, 0.0f), 5.0f, 1.0f);
    }
}
