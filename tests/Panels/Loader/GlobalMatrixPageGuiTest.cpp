#include "Panels/Loader/XYLoaderTestSupport.h"

#include "Model/MatrixVocabulary.h"
#include "Panels/Loader/GlobalMatrixRowControls.h"

#include <gtest/gtest.h>

using namespace velto::test;

namespace
{
    /** A loader on the desktop, its matrix page open, with two patterns ("Lead" over
        60..72 and "Bass" over 36..48) and four rows of different kinds on the first page. */
    struct MatrixPage : ::testing::Test
    {
        TestLoader loader;
        int changes = 0;

        MatrixPage()
        {
            loader.setRanges ({ { 60, 72 }, { 36, 48 } });
            loader.onGlobalMatrixChanged = [this] { ++changes; };

            std::array<MatrixRow, PresetSnapshot::numGlobalRows> rows {};
            rows[0].sourceId = MatrixSource::modWheel;            // a plain source
            rows[0].destinationId = MatrixDestination::velocity;
            rows[1].sourceId = MatrixSource::roundRobin;          // a stepping source
            rows[1].destinationId = MatrixDestination::velocity;
            rows[2].sourceId = MatrixSource::firstPatternNote;    // an event choice row
            rows[2].sourceDetailId = 1;
            rows[2].destinationId = MatrixDestination::velocity;
            rows[3].sourceId = MatrixSource::modWheel;            // an octave-shift route on "Lead"
            rows[3].destinationId = MatrixDestination::octShift;
            rows[3].targetTypeId = 1;
            rows[3].targetBlockId = loader.getBlocks()[0].id;
            rows[4].sourceId = MatrixSource::midiCc;
            rows[4].sourceDetailId = 8;
            rows[4].enabled = false;
            loader.setGlobalMatrixRows (rows);
            loader.toggleMatrixPage();
        }

        GlobalMatrixRowControls& row (int k) { return *loader.getMatrixRowControls (k); }
        const MatrixRow& stored (int k) { return loader.getGlobalMatrixRows()[(size_t) (loader.getMatrixPage() * 8 + k)]; }

        OnDesktop desktop { loader, { 40, 40, 1000, 160 } };
    };

    std::vector<int> widthsOf (std::initializer_list<juce::Component*> components)
    {
        std::vector<int> widths;

        for (auto* component : components)
            widths.push_back (component->isVisible() ? component->getWidth() : 0);

        return widths;
    }
}

TEST_F (MatrixPage, EachRowKindLaysOutItsOwnControls)
{
    ASSERT_TRUE (loader.isMatrixPageOpen());

    // source, detail, cadence, amount (inset), target, range knobs (inset), "Choose"
    auto& plain = row (0);
    EXPECT_EQ (widthsOf ({ &plain.sourceBox, &plain.sourceDetailBox, &plain.sourceDetail1Box, &plain.amountKnob,
                           &plain.targetBox, &plain.rangeMinKnob, &plain.rangeMaxKnob, &plain.chooseButton }),
               (std::vector<int> { 62, 48, 0, 18, 78, 20, 20, 0 }));

    auto& stepping = row (1);
    EXPECT_EQ (widthsOf ({ &stepping.sourceBox, &stepping.sourceDetail1Box, &stepping.sourceDetailBox,
                           &stepping.amountKnob, &stepping.targetBox }),
               (std::vector<int> { 62, 54, 30, 18, 78 }));

    auto& events = row (2);
    EXPECT_EQ (widthsOf ({ &events.sourceBox, &events.sourceDetailBox, &events.sourceDetail2Box, &events.amountKnob,
                           &events.targetBox, &events.chooseButton, &events.rangeMinKnob }),
               (std::vector<int> { 48, 20, 62, 0, 78, 46, 0 }));

    auto& octave = row (3);
    EXPECT_EQ (widthsOf ({ &octave.chooseButton, &octave.rangeMinKnob, &octave.rangeMaxKnob }),
               (std::vector<int> { 46, 0, 0 }));
    EXPECT_EQ (octave.chooseButton.getRight(), plain.rangeMaxKnob.getRight() + 1) << "the range block's place";

    for (int k = 0; k < 8; ++k)
        EXPECT_FALSE (row (k).selectionMethodBox.isVisible());

    // The second column starts where the first ends.
    EXPECT_GT (row (4).sourceBox.getX(), plain.destinationBox.getRight());
}

TEST_F (MatrixPage, ADisabledRowFadesAndTheRowMenuTogglesIt)
{
    for (auto* component : row (4).all())
        EXPECT_NEAR (component->getAlpha(), component == &row (4).rowMenuButton ? 1.0f : 0.42f, 1.0f / 255.0f);

    MouseDriver mouse (loader);
    const auto button = row (0).rowMenuButton.getBounds().getCentre().toFloat();
    mouse.click (button);
    ASSERT_EQ (loader.menus.size(), 1u);
    EXPECT_EQ (std::get<1> (itemsOf (loader.menus.back().menu)[0]), "Deactivate");

    loader.answerMenu (1);
    EXPECT_FALSE (stored (0).enabled);
    EXPECT_NEAR (row (0).sourceBox.getAlpha(), 0.42f, 1.0f / 255.0f);
    EXPECT_EQ (changes, 1);

    // Copy row 1 and paste it over row 0.
    mouse.click (row (1).rowMenuButton.getBounds().getCentre().toFloat());
    loader.answerMenu (3);
    mouse.click (row (0).rowMenuButton.getBounds().getCentre().toFloat());
    loader.answerMenu (4);
    EXPECT_EQ (stored (0).sourceId, MatrixSource::roundRobin);
    EXPECT_TRUE (stored (0).enabled);
}

TEST_F (MatrixPage, PagingMovesTheLabelAndDisarmsLearn)
{
    EXPECT_EQ (loader.getMatrixPageText(), "1-8 / 64");
    EXPECT_FALSE (loader.getMatrixPageButton (false)->isEnabled());

    row (4).sourceDetailBox.setSelectedId (MatrixSource::ccDetailLearn, juce::sendNotificationSync);
    EXPECT_EQ (loader.getMatrixLearnRow(), 4);
    EXPECT_EQ (stored (4).sourceDetailId, 8) << "arming changes nothing in the row";

    MouseDriver mouse (loader);

    for (int page = 1; page < 8; ++page)
        mouse.click (loader.getMatrixPageButton (true)->getBounds().getCentre().toFloat());

    EXPECT_EQ (loader.getMatrixPage(), 7);
    EXPECT_EQ (loader.getMatrixPageText(), "57-64 / 64");
    EXPECT_FALSE (loader.getMatrixPageButton (true)->isEnabled());
    EXPECT_EQ (loader.getMatrixLearnRow(), -1);
    EXPECT_FALSE (loader.applyLearnedCc (20));
}

TEST_F (MatrixPage, LearningAControllerFillsTheArmedRow)
{
    row (4).sourceDetailBox.setSelectedId (MatrixSource::ccDetailLearn, juce::sendNotificationSync);
    ASSERT_TRUE (loader.applyLearnedCc (127));

    EXPECT_EQ (stored (4).sourceDetailId, 128);
    EXPECT_EQ (row (4).sourceDetailBox.getText(), "CC127");
    EXPECT_EQ (loader.getMatrixLearnRow(), -1);
    EXPECT_GE (changes, 1);
    EXPECT_FALSE (loader.applyLearnedCc (5)) << "nothing armed";
}

TEST_F (MatrixPage, ChoosingADestinationFitsTheRowAndTellsTheEditor)
{
    auto& octave = row (0);
    octave.targetBox.setSelectedId (1000, juce::sendNotificationSync);   // "Pattern: B0"
    octave.destinationBox.setSelectedId (MatrixDestination::octShift, juce::sendNotificationSync);

    EXPECT_EQ (stored (0).destinationId, MatrixDestination::octShift);
    EXPECT_EQ (stored (0).eventChoiceCount, 49);
    EXPECT_EQ (stored (0).amount, 100);
    EXPECT_TRUE (octave.chooseButton.isVisible());
    EXPECT_GE (changes, 2);

    // "MIDI In" of a pattern clears the target.
    auto ports = std::vector<MatrixPort> (2);
    ports[1].index = 1;
    ports[1].blockId = loader.getBlocks()[1].id;
    ports[1].label = "Bass";
    ports[1].takesMatrixInput = true;
    loader.getMatrixPorts = [ports] { return ports; };
    loader.buildGlobalMatrixPage();
    row (0).destinationBox.setSelectedId (30001, juce::sendNotificationSync);
    EXPECT_EQ (stored (0).targetTypeId, 0);
    EXPECT_EQ (stored (0).destinationBlockId, loader.getBlocks()[1].id);
    EXPECT_EQ (row (0).targetBox.getSelectedId(), 1);
    EXPECT_FALSE (row (0).targetBox.isEnabled());
}

TEST_F (MatrixPage, SlotsPaintTheirFrameAroundTheControls)
{
    const auto image = paintOn (loader, juce::Colours::black);
    const auto lanes = loader.getLaneAreaBounds();
    const auto column = (lanes.getWidth() - 23) / 2;
    const auto pitch = (lanes.getHeight() - 8) / 4;
    const auto fill = over (juce::Colour (0xff161717), juce::Colour (0xff202326).withAlpha (0.88f));

    // Between the last control and the slot's outline, in the middle of the first row.
    const auto x = lanes.getX() + column + 6;
    const auto y = lanes.getY() + 4 + pitch / 2;
    EXPECT_TRUE (coloursMatch (image.getPixelAt (x, y), fill));
    // Between the slots of the two columns: the page's own background.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (lanes.getX() + column + 11, y), juce::Colour (0xff161717)));
}
