/*
 * Builds a real StepEffects panel on a StepFxPattern and checks it from outside: bounds,
 * visibility, painted pixels, and callbacks fired by mouse events. The fixture sets the size on
 * which the expected rectangles rest, and useSteps() supplies the rows. Some tests write to the
 * pattern directly, and then switch tab, resize or reload so that the panel takes the change up.
 * The mouse tests first put the panel on the desktop, because events are sent through its native
 * window.
 */
#include "support/GuiTestSupport.h"

#include "Panels/StepEffects/StepEffects.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

// The step-effects panel on screen: where its controls sit, what shows on
// each tab and in Void mode, the colours it paints, and the bank buttons
// under a real mouse.

namespace
{
    using R = juce::Rectangle<int>;

    // The panel keeps a pointer to the pattern, so the pattern is declared before it and is
    // destroyed after it.
    struct PanelOnScreen : ::testing::Test
    {
        StepFxPattern pattern;
        std::unique_ptr<StepEffects> panel;
        std::vector<int> intervalSteps;

        void SetUp() override
        {
            panel = std::make_unique<StepEffects> (&pattern);
            panel->setSize (600, 300);
        }

        // Fills the steps in sevens modulo 12: four steps give 0, 7, 2, 9. Installing the getter
        // again is also what makes the panel take up a new count, so changing intervalSteps alone
        // would not be the same.
        void useSteps (int count)
        {
            intervalSteps.clear();

            for (int i = 0; i < count; ++i)
                intervalSteps.push_back ((i * 7) % 12);

            panel->setIntervalStepsGetter ([this] { return intervalSteps; });
        }
    };

    /** Sends presses and releases close together, as a double click comes. */
    void doubleClick (juce::Component& onDesktop, juce::Point<float> p)
    {
        auto* peer = onDesktop.getPeer();
        // In a helper, ASSERT_NE leaves only the helper; the calling test goes on.
        ASSERT_NE (peer, nullptr);
        // Later than any event sent before, so that only these two presses pair up.
        static juce::int64 offset = 1000000;
        offset += 100000;
        // Each event comes 20 ms after the one before, so the two presses are 40 ms apart and
        // count as one double click, whatever the speed of the machine.
        auto time = juce::Time::currentTimeMillis() + offset;
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

        for (int i = 0; i < 2; ++i)
        {
            // Set along with the event's own modifiers, so that code asking for the current
            // modifiers sees the same button. Cleared again before the release, or the button
            // would still seem to be held afterwards.
            juce::ModifierKeys::currentModifiers = left;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, left,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 20);
            juce::ModifierKeys::currentModifiers = {};
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 20);
        }
    }
}

TEST_F (PanelOnScreen, RectanglesOfA600By300PanelOnTheStepsTab)
{
    useSteps (4);
    panel->setTab (StepFxTab::steps);

    // Two kinds of absence occur here. An empty rectangle marks a control that this state gives no
    // room, while step knobs of another tab or past the last step are parked at -10000 with a size
    // of 10 by 10. Step knobs count from the row content's corner, not the panel's: row 3 starts 3
    // * 31 = 93 lower, so its knob is at y = 4 + 93 = 97.
    const std::vector<std::pair<juce::Component*, R>> expected {
        { &panel->getMidiRouting().getMidiInBox(), { 522, 7, 68, 16 } },
        { &panel->getPlayControls().getStepResetButton(), { 500, 7, 20, 16 } },
        { &panel->getPlayControls().getPlayModeBox(), { 416, 7, 82, 16 } },
        { &panel->getMidiRouting().getMidiOutBox(), { 522, 25, 68, 16 } },
        { &panel->getPlayControls().getSyncBox(), { 456, 25, 64, 16 } },
        { &panel->getPlayControls().getVelocityButton(), { 428, 25, 26, 16 } },
        { &panel->getMidiRouting().getClockMultiplierBox(), {} },
        { &panel->getPlayControls().getShiftKnob(), {} },
        { &panel->getPatternTitle().getSaveButton(), { 288, 9, 26, 30 } },
        { &panel->getPatternTitle().getLoadButton(), { 258, 9, 26, 30 } },
        { &panel->getPatternTitle().getTitleLabel(), { 172, 9, 74, 30 } },
        { &panel->getPatternTitle().getPatternBrowser(), { 10, 9, 150, 30 } },
        { &panel->getTabStrip().getTabButton (StepFxTab::intervals), { 4, 48, 68, 22 } },
        { &panel->getTabStrip().getTabButton (StepFxTab::steps), { 92, 48, 52, 22 } },
        { &panel->getTabStrip().getTabButton (StepFxTab::stacks), { 146, 48, 48, 22 } },
        { &panel->getTabStrip().getTabButton (StepFxTab::midi), { 196, 48, 42, 22 } },
        { &panel->getTabStrip().getTabButton (StepFxTab::patternMatrix), { 240, 48, 56, 22 } },
        { &panel->getCutFoldKnobs().getCutKnob(), { 385, 48, 22, 22 } },
        { &panel->getCutFoldKnobs().getFoldKnob(), { 408, 48, 22, 22 } },
        { &panel->getMonoPolyBox(), { 432, 49, 82, 20 } },
        { &panel->getBankStrip().getBankButton (0), { 516, 48, 20, 22 } },
        { &panel->getBankStrip().getBankButton (3), { 576, 48, 20, 22 } },
        { &panel->getViewport(), { 4, 92, 418, 204 } },
        { &panel->getStepKnob (StepEffects::Knob::velocity, 0), { 84, 4, 26, 26 } },
        { &panel->getStepKnob (StepEffects::Knob::alternative, 3), { 270, 97, 26, 26 } },
        { &panel->getStepKnob (StepEffects::Knob::stackBank, 0), { -10000, -10000, 10, 10 } },
        { &panel->getStepKnob (StepEffects::Knob::velocity, 4), { -10000, -10000, 10, 10 } },
    };

    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // The header ends where the Save button does: 10 + 304 = 288 + 26 = 314.
    EXPECT_EQ (panel->getHeaderBounds(), R (10, 9, 304, 30));
    EXPECT_EQ (panel->getEmbeddedPanelBounds(), R (426, 74, 170, 222));

    // The owner's coordinates: the panel's own position is added.
    panel->setTopLeftPosition (30, 20);
    // 426 + 30 = 456 and 74 + 20 = 94. The size is unchanged, and the panel goes back to the
    // origin for the checks that follow.
    EXPECT_EQ (panel->getEmbeddedPanelBounds(), R (456, 94, 170, 222));
    panel->setTopLeftPosition (0, 0);

    panel->setTab (StepFxTab::intervals);
    // The interval tab gives the embedded panel the full width less 4 px on either side: 600 - 8 =
    // 592. The step rows lose their place entirely.
    EXPECT_EQ (panel->getEmbeddedPanelBounds(), R (4, 74, 592, 222));
    EXPECT_TRUE (panel->getViewport().getBounds().isEmpty());
    EXPECT_EQ (panel->getStepKnob (StepEffects::Knob::velocity, 0).getX(), -10000);

    panel->setTab (StepFxTab::midi);
    EXPECT_TRUE (panel->getEmbeddedPanelBounds().isEmpty());
    EXPECT_EQ (panel->getLaneControls().getRemoveLaneButton().getBounds(), R (430, 78, 18, 18));
    EXPECT_EQ (panel->getLaneControls().getAddLaneButton().getBounds(), R (451, 78, 18, 18));
    // No lanes have been set up yet, so only the two buttons that change their number have a
    // place.
    EXPECT_TRUE (panel->getLaneControls().getLaneKnob (0).getBounds().isEmpty());

    pattern.banks[0].midiCcLaneCount = 5;
    // The lane count was written straight to the model; setting the tab again, even to the one
    // already shown, makes the panel lay itself out anew.
    panel->setTab (StepFxTab::midi);
    EXPECT_EQ (panel->getLaneControls().getLaneKnob (0).getBounds(), R (430, 102, 37, 37));
    EXPECT_EQ (panel->getLaneControls().getLaneKnob (1).getBounds(), R (471, 102, 37, 37));
    // Lane knobs are 41 px apart both ways. Lane 4 starts the second row, at y = 102 + 41 = 143,
    // and lane 5 does not exist with a count of 5.
    EXPECT_EQ (panel->getLaneControls().getLaneKnob (4).getBounds(), R (430, 143, 37, 37));
    EXPECT_TRUE (panel->getLaneControls().getLaneKnob (5).getBounds().isEmpty());
    EXPECT_EQ (panel->getStepKnob (StepEffects::Knob::lane3, 1).getBounds(), R (144, 35, 26, 26));
    // The alternative knobs move left on this tab, from x = 270 on the steps tab to 234; row 1
    // puts y at 4 + 31 = 35.
    EXPECT_EQ (panel->getStepKnob (StepEffects::Knob::alternative, 1).getBounds(), R (234, 35, 26, 26));

    // Another pattern's notes as the input widen the header's right part for the clock multiplier.
    pattern.midiInChannel = MidiChannelCode::internalBlock;
    pattern.internalMidiSourceBlock = 2;
    panel->setTab (StepFxTab::steps);
    EXPECT_TRUE (panel->getMidiRouting().getClockMultiplierBox().isVisible());
    EXPECT_EQ (panel->getMidiRouting().getMidiInBox().getBounds(), R (522, 7, 68, 16));
    // The multiplier box takes 38 px and a gap of 2, so the reset button moves 40 px left, from
    // 500 to 460.
    EXPECT_EQ (panel->getMidiRouting().getClockMultiplierBox().getBounds(), R (482, 7, 38, 16));
    EXPECT_EQ (panel->getPlayControls().getStepResetButton().getBounds(), R (460, 7, 20, 16));

    // A panel whose tab strip the tabs fill leaves the right group no room, and
    // a title area under 95 px has no title label.
    pattern.midiInChannel = 0;
    panel->setSize (300, 300);

    for (auto* c : std::initializer_list<juce::Component*> { &panel->getCutFoldKnobs().getCutKnob(), &panel->getCutFoldKnobs().getFoldKnob(), &panel->getMonoPolyBox(),
                                                             &panel->getBankStrip().getBankButton (0), &panel->getBankStrip().getBankButton (3), &panel->getPatternTitle().getTitleLabel() })
        EXPECT_TRUE (c->getBounds().isEmpty()) << c->getName() << " " << c->getBounds().toString();

    // The last tab ends at 240 + 56 = 296, which leaves just the 4 px margin of a 300 px panel.
    EXPECT_EQ (panel->getTabStrip().getTabButton (StepFxTab::patternMatrix).getBounds(), R (240, 48, 56, 22));
    EXPECT_EQ (panel->getPatternTitle().getPatternBrowser().getBounds(), R (10, 9, 46, 30));
}

TEST_F (PanelOnScreen, TenStepsScrollInThreeHundredPixels)
{
    useSteps (10);
    panel->setTab (StepFxTab::steps);

    auto& content = panel->getRowContent();
    // Each row takes 31 px, with 3 px more at the edge: 313 px for ten steps.
    EXPECT_EQ (content.getHeight(), 31 * 10 + 3);
    EXPECT_EQ (content.getWidth(), 418);
    EXPECT_TRUE (panel->getViewport().canScrollVertically());
    EXPECT_FALSE (panel->getViewport().canScrollHorizontally());

    panel->getViewport().setViewPosition (0, 500);
    // The requested 500 is held at the furthest position that still fills the viewport, 313 - 204
    // = 109.
    EXPECT_EQ (panel->getViewport().getViewPositionY(), 313 - 204);

    // Few steps: the content fills the viewport.
    useSteps (3);
    // Three rows need only 31 * 3 + 3 = 96 px, so the viewport's height decides instead.
    EXPECT_EQ (content.getHeight(), 204);

    // A narrow panel scrolls sideways, and the content leaves room for the bar.
    panel->setPerStepDirectionActive (true);
    panel->setSize (420, 300);
    EXPECT_GT (content.getWidth(), panel->getViewport().getWidth());
    EXPECT_TRUE (panel->getViewport().canScrollHorizontally());
    // The content does not shrink along with the panel any further; it keeps 333 px and the
    // viewport scrolls over it.
    EXPECT_EQ (content.getWidth(), 333);
}

TEST_F (PanelOnScreen, VoidPatternShowsOnlyItsFourControls)
{
    useSteps (6);
    panel->setTab (StepFxTab::steps);
    panel->setVoidPatternMode (true);

    // Only direct children are gathered. The list has to match in number and each expected control
    // has to be visible, which together rule out any extra one.
    std::vector<juce::Component*> shown;

    for (auto* child : panel->getChildren())
        if (child->isVisible())
            shown.push_back (child);

    const std::vector<juce::Component*> expected { &panel->getMidiRouting().getMidiInBox(), &panel->getMidiRouting().getMidiOutBox(), &panel->getPlayControls().getVelocityButton(),
                                                   &panel->getPlayControls().getShiftKnob(), &panel->getPatternTitle().getVoidLabel() };
    EXPECT_EQ (shown.size(), expected.size());

    for (auto* c : expected)
        EXPECT_TRUE (c->isVisible());

    EXPECT_EQ (panel->getMidiRouting().getMidiInBox().getBounds(), R (522, 7, 68, 16));
    // With the sync box, play mode box and reset button hidden, the shift knob and the velocity
    // button move up against the MIDI boxes.
    EXPECT_EQ (panel->getPlayControls().getShiftKnob().getBounds(), R (496, 4, 22, 22));
    EXPECT_EQ (panel->getMidiRouting().getMidiOutBox().getBounds(), R (522, 25, 68, 16));
    EXPECT_EQ (panel->getPlayControls().getVelocityButton().getBounds(), R (494, 25, 26, 16));
    EXPECT_EQ (panel->getPatternTitle().getVoidLabel().getBounds(), R (18, 9, 134, 30));
    // The header shrinks from 304 to 150 px, as the Load and Save buttons and the title label no
    // longer belong to it.
    EXPECT_EQ (panel->getHeaderBounds(), R (10, 9, 150, 30));
    EXPECT_FALSE (panel->getViewport().isVisible());

    // The body paints nothing: below the header only the panel's own wash.
    const auto background = juce::Colour (0xff101010);
    const auto image = velto::test::paintOn (*panel, background);
    // The expected colour is the wash at 8 per cent blended over the same background that the
    // panel was painted on.
    const auto wash = velto::test::over (background, Palette::panelWash.withAlpha (0.08f));

    // The points lie where the rows, the embedded panel and, at (50, 60), the tab strip would
    // otherwise be drawn.
    for (auto p : { juce::Point<int> (100, 120), juce::Point<int> (300, 200), juce::Point<int> (550, 280), juce::Point<int> (50, 60) })
        EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (p.x, p.y), wash)) << p.toString();

    // Leaving Void mode has to bring the steps tab back without another setTab() call, and hide
    // the shift knob again.
    panel->setVoidPatternMode (false);
    EXPECT_TRUE (panel->getViewport().isVisible());
    EXPECT_FALSE (panel->getPlayControls().getShiftKnob().isVisible());
    EXPECT_TRUE (panel->getPatternTitle().getPatternBrowser().isVisible());
}

TEST_F (PanelOnScreen, TheShownTabIsPaintedInItsColour)
{
    const auto background = juce::Colour (0xff101010);

    // Each tab is shown once while all the buttons are examined, so a button that keeps the
    // highlight after its tab is left would be caught too.
    for (auto tab : stepFxTabsInOrder)
    {
        panel->setTab (tab);
        const auto image = velto::test::paintOn (*panel, background);

        for (auto other : stepFxTabsInOrder)
        {
            // The raised face shades the button's colour from top to bottom: at its middle
            // the shown tab is cornflower blue, every other one a neutral grey.
            const auto b = panel->getTabStrip().getTabButton (other).getBounds();
            const auto pixel = image.getPixelAt (b.getX() + 4, b.getCentreY());
            const auto blueOverRed = (int) pixel.getBlue() - (int) pixel.getRed();

            if (other == tab)
                EXPECT_GT (blueOverRed, 60) << "tab " << other << " while " << tab << " shows";
            else
                EXPECT_LT (std::abs (blueOverRed), 12) << "tab " << other << " while " << tab << " shows";

            // The pixel shows what was painted, this the colour the button was given; both are
            // checked because the shading lies between them.
            EXPECT_EQ (panel->getTabStrip().getTabButton (other).findColour (juce::TextButton::buttonColourId),
                       other == tab ? Palette::pinnedFace : Palette::otherFace);
            EXPECT_EQ (panel->getTabStrip().getTabButton (other).findColour (juce::TextButton::textColourOffId),
                       other == tab ? Palette::pinnedText : Palette::otherText);
        }
    }
}

TEST_F (PanelOnScreen, PlayingStepTenOfEightHighlightsRowTwo)
{
    useSteps (8);
    panel->setTab (StepFxTab::steps);
    // Playing steps count on past the end of the list, so the row is 10 % 8 = 2.
    panel->setPlayingStep (10);

    auto& content = panel->getRowContent();
    const auto base = Palette::stepRowsBand;
    juce::Image image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
    {
        // paint() is called directly, which draws the content's own bands without its child knobs,
        // so x = 200 cannot hit a knob. The bands are translucent; the fill supplies the colour
        // that normally lies behind them.
        juce::Graphics g (image);
        g.fillAll (base);
        content.paint (g);
    }

    // Even rows carry a faint white stripe. Row 2 is even, so its highlight is blended over the
    // stripe and not over the bare band.
    const auto stripe = velto::test::over (base, juce::Colours::white.withAlpha (0.04f));
    const auto highlighted = velto::test::over (stripe, Palette::playingStepRow.withAlpha (0.105f));
    // The middle of a row: for row 2 that is 31 * 2 + 3 + 14 = 79.
    const auto middle = [] (int row) { return 31 * row + 3 + 14; };

    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (200, middle (2)), highlighted));
    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (200, middle (0)), stripe));
    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (200, middle (3)), base));
    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (200, middle (4)), stripe));
}

TEST_F (PanelOnScreen, BankButtonsChooseUnderTheMouse)
{
    pattern.banks[0].PatternEntries.resize (4);
    pattern.banks[0].PatternEntries[1].velocity = 77;
    pattern.banks[0].PatternEntries[1].velocityMode = 1;   // its own value, not a follower's
    useSteps (4);
    panel->setTab (StepFxTab::steps);

    struct Choice
    {
        int previous, next;
        bool copied;
    };
    std::vector<Choice> choices;
    int changes = 0;
    // Two separate signals are recorded: a choice reports which bank is shown for editing, while
    // onChanged stays silent for that and fires when the playing bank changes.
    panel->onCurrentBankChanged = [&choices] (int a, int b, bool copied) { choices.push_back ({ a, b, copied }); };
    panel->onChanged = [&changes] { ++changes; };

    // The panel needs a native window before any mouse event can be sent. It sits at the origin,
    // so its own coordinates serve as mouse positions.
    velto::test::OnDesktop onDesktop (*panel, { 0, 0, 600, 300 });
    velto::test::MouseDriver mouse (*panel);
    const auto centreOf = [this] (int bank) { return panel->getBankStrip().getBankButton (bank).getBounds().getCentre().toFloat(); };

    // A click shows bank B for editing; the first time it starts as a copy of A.
    mouse.click (centreOf (1));
    ASSERT_EQ (choices.size(), 1u);
    EXPECT_EQ (choices[0].previous, 0);
    EXPECT_EQ (choices[0].next, 1);
    EXPECT_TRUE (choices[0].copied);
    // cueBank is the bank being edited and liveBank the one playing; a single click moves only the
    // first.
    EXPECT_EQ (pattern.cueBank, 1);
    EXPECT_EQ (pattern.liveBank, 0);
    // 77 was set in bank A alone, so seeing it here proves that the copy was made and that the
    // knobs were reloaded from bank B.
    EXPECT_EQ ((int) panel->getStepKnob (StepEffects::Knob::velocity, 1).getValue(), 77);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (panel->getBankStrip().getBankButton (1).findColour (juce::TextButton::buttonColourId), Palette::stepBankCue.withAlpha (0.2f));

    // Clicking the shown bank again changes nothing and tells no one.
    mouse.click (centreOf (1));
    EXPECT_EQ (choices.size(), 1u);
    EXPECT_EQ (changes, 0);

    // The right button never chooses.
    mouse.click (centreOf (2), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (pattern.cueBank, 1);
    EXPECT_EQ (choices.size(), 1u);

    // A double click on the shown bank plays it, without a new choice.
    doubleClick (*panel, centreOf (1));
    EXPECT_EQ (pattern.liveBank, 1);
    EXPECT_EQ (pattern.cueBank, 1);
    EXPECT_EQ (choices.size(), 1u);
    // The first of the two presses lands on the bank already shown and so reports nothing; only
    // the change of the playing bank is counted.
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (panel->getBankStrip().getBankButton (1).findColour (juce::TextButton::buttonColourId), Palette::stepBankLive);

    // A double click on another bank shows and plays it; the copy happens once only.
    doubleClick (*panel, centreOf (3));
    EXPECT_EQ (pattern.liveBank, 3);
    EXPECT_EQ (pattern.cueBank, 3);
    // One choice comes from the first press, and the second press adds none. The count of changes
    // rises by one as well, not once for each press.
    ASSERT_EQ (choices.size(), 2u);
    EXPECT_EQ (choices[1].previous, 1);
    EXPECT_EQ (choices[1].next, 3);
    EXPECT_EQ (changes, 2);

    mouse.click (centreOf (1));
    ASSERT_EQ (choices.size(), 3u);
    // Bank B was filled on its first visit; copying again would overwrite edits made since.
    EXPECT_FALSE (choices[2].copied);
}

TEST_F (PanelOnScreen, AStepAlternateHeldByTheUserIsLeftAlone)
{
    useSteps (3);
    panel->setTab (StepFxTab::steps);
    auto& entry = pattern.banks[0].PatternEntries[0];
    // Bits 0 and 1 are set, so the entry has more than one alternate to move between during
    // playback.
    entry.alternateActiveMask = 0b0011;
    entry.alternatePlaybackMode = 1;
    // The entry was changed behind the panel's back and has to be read in before the knob can show
    // it.
    panel->reloadFromModel (false);

    velto::test::OnDesktop onDesktop (*panel, { 0, 0, 600, 300 });
    velto::test::MouseDriver mouse (*panel);
    auto& knob = panel->getStepKnob (StepEffects::Knob::alternative, 0);
    // The knob lies inside the scrolled row content, so its centre is converted to the panel's
    // coordinates, in which the mouse driver is given its points.
    const auto centre = panel->getLocalPoint (&knob, knob.getLocalBounds().getCentre()).toFloat();

    mouse.press (centre, juce::ModifierKeys::leftButtonModifier);
    // Without a press that really reached the knob, the check below would say nothing about a held
    // one.
    ASSERT_TRUE (knob.isMouseButtonDown());
    panel->showStepAlternate (0, 2);
    EXPECT_EQ (panel->getShownAlternate (0), 1);
    mouse.release (centre);

    // The same call as before now takes effect, which shows that the held button was what stopped
    // it.
    panel->showStepAlternate (0, 2);
    EXPECT_EQ (panel->getShownAlternate (0), 2);
}

TEST_F (PanelOnScreen, TheEmbeddedPanelsMoveWithTheTabs)
{
    // The embedded panels are children of the editor, not of the step panel, so their bounds are
    // in the editor's coordinates and include the step panel's offset.
    juce::Component editor, intervalEditor, sequenceControls;
    editor.setSize (900, 400);
    editor.addAndMakeVisible (*panel);
    editor.addAndMakeVisible (intervalEditor);
    editor.addAndMakeVisible (sequenceControls);
    panel->setBounds (20, 10, 600, 300);

    panel->setEmbeddedPanels (&intervalEditor, &sequenceControls);
    EXPECT_TRUE (intervalEditor.isVisible());
    EXPECT_FALSE (sequenceControls.isVisible());
    // Applied at once, for the tab the panel starts on: x = 20 + 4 = 24 and y = 10 + 74 = 84.
    EXPECT_EQ (intervalEditor.getBounds(), R (24, 84, 592, 222));

    // Each row holds a tab, whether the interval editor shows, and whether the sequence controls
    // do. The intervals tab comes last, so returning to it is tested as well.
    const std::vector<std::tuple<int, bool, bool>> tabs { { StepFxTab::steps, false, true }, { StepFxTab::stacks, false, true }, { StepFxTab::midi, false, false }, { StepFxTab::patternMatrix, false, true }, { StepFxTab::intervals, true, false } };

    for (const auto& [tab, intervalsShown, controlsShown] : tabs)
    {
        panel->setTab (tab);
        EXPECT_EQ (intervalEditor.isVisible(), intervalsShown) << "tab " << tab;
        EXPECT_EQ (sequenceControls.isVisible(), controlsShown) << "tab " << tab;

        if (controlsShown)
        {
            // The place from the rectangle test, moved by the panel's position: 426 + 20 = 446 and
            // 74 + 10 = 84.
            EXPECT_EQ (sequenceControls.getBounds(), R (446, 84, 170, 222)) << "tab " << tab;
        }
    }

    // A resize of the panel follows.
    panel->setTab (StepFxTab::steps);
    panel->setBounds (20, 10, 700, 340);
    // Compared with the panel's own answer rather than fixed numbers, as getEmbeddedPanelBounds()
    // already includes the panel's position.
    EXPECT_EQ (sequenceControls.getBounds(), panel->getEmbeddedPanelBounds());

    panel->setVoidPatternMode (true);
    EXPECT_FALSE (sequenceControls.isVisible());
    EXPECT_FALSE (intervalEditor.isVisible());

    // The step panel belongs to the fixture and outlives this local editor, so it is detached
    // before the editor goes.
    editor.removeAllChildren();
}

TEST_F (PanelOnScreen, LoadingWithoutAHandlerShowsThePlaceholderBox)
{
    // Searches the top-level windows on the desktop, since the box is not a child of the panel.
    // The pointers found are good only while the boxes are open, so the list is gathered afresh
    // for each check.
    const auto boxesOnScreen = [] {
        std::vector<juce::AlertWindow*> boxes;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                boxes.push_back (box);

        return boxes;
    };

    int loads = 0, saves = 0;
    panel->onSavePatternClicked = [&saves] { ++saves; };
    velto::test::OnDesktop onDesktop (*panel, { 0, 0, 600, 300 });
    velto::test::MouseDriver mouse (*panel);
    const auto before = pattern.banks[0].PatternEntries.size();

    // onLoadPatternClicked is still unset, which is the case that brings up the box; the pattern
    // itself must stay as it was.
    mouse.click (panel->getPatternTitle().getLoadButton().getBounds().getCentre().toFloat());
    const auto boxes = boxesOnScreen();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0]->getName(), "Load Pattern");
    EXPECT_EQ (pattern.banks[0].PatternEntries.size(), before);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Cancelling only asks the box to close; it goes away once the message loop has run. It also
    // has to be gone before the next clicks, as an open modal box would keep them from the panel.
    velto::test::settleMessageLoop (50);
    EXPECT_TRUE (boxesOnScreen().empty());

    // With a handler set, the click goes to it and no box appears.
    panel->onLoadPatternClicked = [&loads] { ++loads; };
    mouse.click (panel->getPatternTitle().getLoadButton().getBounds().getCentre().toFloat());
    mouse.click (panel->getPatternTitle().getSaveButton().getBounds().getCentre().toFloat());
    EXPECT_EQ (loads, 1);
    EXPECT_EQ (saves, 1);
    EXPECT_TRUE (boxesOnScreen().empty());
}
