/*
 * Renders the manuscript background and single ink strokes into transparent images and checks that
 * they are repeatable, that staves appear when there is height for them, and that too small an
 * area or stroke leaves nothing. Staff lines are found by comparing the mean brightness of whole
 * rows, so a single stain or speck counts for little.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/ManuscriptPaper.h"
#include "Widgets/Palette.h"

namespace
{
    juce::Image paper (int w, int h, int seed, bool rounded = true)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        drawManuscriptBackground (g, { 0.0f, 0.0f, (float) w, (float) h }, rounded, seed);
        return image;
    }

    /** The mean brightness of a row, away from the edges. */
    float rowBrightness (const juce::Image& image, int y)
    {
        float sum = 0.0f;
        int n = 0;

        // Brightness is weighted by alpha because the paper is translucent. The image must be
        // wider than 40 pixels, or no column is counted and the division has n = 0.
        for (int x = 20; x < image.getWidth() - 20; ++x, ++n)
            sum += image.getPixelAt (x, y).getPerceivedBrightness() * image.getPixelAt (x, y).getFloatAlpha();

        return sum / (float) n;
    }
}

TEST (ManuscriptPaper, TheHashIsOneXorshiftStep)
{
    // 1 -> 0x00042021; 0x2021 / 65535.
    EXPECT_FLOAT_EQ (manuscriptHash (1), (float) 0x2021 / 65535.0f);
    // Shifts and exclusive-ors of zero stay zero.
    EXPECT_EQ (manuscriptHash (0), 0.0f);

    // Negative inputs must also land in the range, whose upper end 1 is included because 65535 /
    // 65535 is possible.
    for (int k = -1000; k < 1000; k += 37)
    {
        EXPECT_GE (manuscriptHash (k), 0.0f);
        EXPECT_LE (manuscriptHash (k), 1.0f);
    }
}

TEST (ManuscriptPaper, TheSameSeedAndSizeGiveTheSamePicture)
{
    const auto first = paper (320, 180, 1907);
    EXPECT_TRUE (velto::test::sameImages (paper (320, 180, 1907), first));
    // Even neighbouring seeds must give different pictures.
    EXPECT_FALSE (velto::test::sameImages (paper (320, 180, 1908), first));

    // The paper's own colour: the parchment gradient, give or take a faint stain.
    const auto corner = Palette::manuscriptLight.withAlpha (0.47f);
    EXPECT_TRUE (velto::test::coloursMatch (first.getPixelAt (8, 8), corner, 10));
}

TEST (ManuscriptPaper, StavesNeedRoomAndTinyAreasStayEmpty)
{
    EXPECT_TRUE (velto::test::isBlank (paper (2, 100, 1907)));
    EXPECT_TRUE (velto::test::isBlank (paper (100, 2, 1907)));

    // 46 pixels high: one staff whose first line lies on y = 13.5.
    const auto oneStaff = paper (300, 46, 1907, false);
    // Rows 13 and 33 carry staff lines, while 10 and 36 lie 3 pixels outside the staff and serve
    // as bare paper.
    EXPECT_LT (rowBrightness (oneStaff, 13), rowBrightness (oneStaff, 10) - 0.01f);
    EXPECT_LT (rowBrightness (oneStaff, 33), rowBrightness (oneStaff, 36) - 0.01f);

    // 20 pixels high: paper, stains and specks, no staff.
    const auto noStaff = paper (300, 20, 1907, false);
    EXPECT_FALSE (velto::test::isBlank (noStaff));
    // The same two rows as above, now equally bright because no line falls on row 13.
    EXPECT_NEAR (rowBrightness (noStaff, 13), rowBrightness (noStaff, 10), 0.01f);
}

TEST (ManuscriptPaper, AnInkStrokeNeedsMoreThanOnePixel)
{
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (image);
        // From x = 10 to 11 is a length of exactly 1, which still draws nothing.
        drawInkStroke (g, 10.0f, 11.0f, 10.0f, 3, 0, juce::Colours::black, 1.0f);
    }
    EXPECT_TRUE (velto::test::isBlank (image));

    {
        juce::Graphics g (image);
        // Reuses the image just shown to be blank, so whatever appears comes from this stroke of
        // 30 pixels.
        drawInkStroke (g, 5.0f, 35.0f, 10.0f, 3, 0, juce::Colours::black, 1.0f);
    }
    EXPECT_FALSE (velto::test::isBlank (image));
}
