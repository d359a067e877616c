/*
 * Puts a StepEffects panel on top of a pattern and checks that gestures, knob values and bank menu
 * results end up in that pattern's records. ShapingPanel owns both and counts the panel's change
 * calls; the tests act through the panel, then read the banks, the knobs and that counter. Knob
 * values are set with synchronous notification, so the records can be read on the next line, while
 * the timer and the popup menus need the message loop to run. The Shots test saves pictures and
 * compares none of them.
 */
#include "support/GuiTestSupport.h"

#include "Panels/StepEffects/StepEffects.h"

// The step effects panel shaping the records it was given: mouse gestures on
// the step knobs, the timer following the interval editor, and pictures of
// the rows with anchors and curves and of the bank and alternates menus.

namespace
{
    constexpr int right = juce::ModifierKeys::rightButtonModifier;

    /** Runs the message loop until `done` holds, or a generous time has passed. */
    bool runMessagesUntil (const std::function<bool()>& done)
    {
        return velto::test::runMessageLoopUntil (done);
    }

    // The callbacks given to the panel capture `this`, so a ShapingPanel must stay where it was
    // built and must not be copied or moved.
    struct ShapingPanel
    {
        explicit ShapingPanel (int steps)
        {
            // Step i gets (i * 5) % 12, which runs 0, 5, 10, 3, 8, and so on. Neighbouring steps
            // therefore differ, and the fifth is 8, the G# that the timer test expects.
            for (int i = 0; i < steps; ++i)
                intervalSteps.push_back ((i * 5) % 12);

            // Only bank 0 gets records here. A test that indexes another bank's entries has to
            // size that bank itself or paste into it first.
            pattern.banks[0].PatternEntries.resize ((size_t) steps);
            panel.setSize (600, 330);
            panel.onChanged = [this] { ++changes; };
            // The lambda reads the member at each call, so a test that resizes intervalSteps later
            // changes what the panel is told without setting the getter again.
            panel.setIntervalStepsGetter ([this] { return intervalSteps; });
            panel.setTab (StepFxTab::steps);
        }

        // The mouse driver is built on the panel, so the knob's own bounds are converted to panel
        // coordinates before the centre is taken.
        juce::Point<float> centreOf (StepEffects::Knob kind, int step)
        {
            auto& knob = panel.getStepKnob (kind, step);
            return panel.getLocalArea (&knob, knob.getLocalBounds()).getCentre().toFloat();
        }

        StepFxPattern pattern;
        std::vector<int> intervalSteps;
        // Declared after `pattern` because it takes its address: members are built in this order
        // and destroyed in reverse, so the pattern outlives the panel.
        StepEffects panel { &pattern };
        int changes = 0;
    };

    void saveShot (const juce::Image& image, const juce::String& name)
    {
        // A fatal assertion returns from this helper only; the calling test goes on to its next
        // picture.
        ASSERT_TRUE (velto::test::saveShotImage (image, name));
    }

    /** The panel with an open menu drawn below `target`, as one picture. */
    juce::Image panelWithMenu (juce::Component& panel, juce::Component& target, juce::PopupMenu menu)
    {
        // The menu opens as a desktop component of its own, so a count above this one shows that
        // it has arrived.
        const auto before = juce::Desktop::getInstance().getNumComponents();
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target));
        juce::Component* window = nullptr;

        runMessagesUntil ([&] {
            // The component with the highest index is taken to be the menu, so nothing else may
            // open a window during this wait.
            if (juce::Desktop::getInstance().getNumComponents() > before)
                window = juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);

            // Waiting for a width as well keeps the snapshot below from being taken of an empty
            // window.
            return window != nullptr && window->getWidth() > 0;
        });

        // If no menu appeared in time, this picture of the panel alone is what the caller gets.
        auto image = velto::test::paintOn (panel, juce::Colour (0xff2a2b30));

        if (window != nullptr)
        {
            const auto menuImage = window->createComponentSnapshot (window->getLocalBounds());
            const auto at = panel.getLocalPoint (&target, juce::Point<int> (0, target.getHeight()));
            // The picture grows only where the menu sticks out: with a 600 wide panel, a menu 150
            // wide at x = 500 makes it 650 wide.
            juce::Image wide (juce::Image::ARGB, juce::jmax (image.getWidth(), at.x + menuImage.getWidth()),
                              juce::jmax (image.getHeight(), at.y + menuImage.getHeight()), true);
            juce::Graphics g (wide);
            g.fillAll (juce::Colour (0xff2a2b30));
            g.drawImageAt (image, 0, 0);
            g.drawImageAt (menuImage, at.x, at.y);
            image = wide;
        }

        juce::PopupMenu::dismissAllActiveMenus();
        // Without this wait a closing menu could still be counted in the next call's `before`, and
        // that call would then miss its own window.
        runMessagesUntil ([&] { return juce::Desktop::getInstance().getNumComponents() <= before; });
        return image;
    }
}

TEST (StepShapingPanel, ARightDragOnAVelocityKnobSetsItsChance)
{
    ShapingPanel shown (4);
    // Declared after the panel's owner, so it is destroyed first, while the panel still exists.
    velto::test::OnDesktop onDesktop (shown.panel, { 0, 0, 600, 330 });
    velto::test::MouseDriver mouse (shown.panel);

    const auto p = shown.centreOf (StepEffects::Knob::velocity, 2);
    mouse.press (p, right);
    // Thirty-five pixels down take the chance from 100 to 65 percent, one point a pixel; the
    // record stores it as 0.65.
    mouse.drag (p.translated (0, 35));
    mouse.release (p.translated (0, 35));

    EXPECT_EQ (shown.panel.getStepKnob (StepEffects::Knob::velocity, 2).percentValue, 65);
    EXPECT_FLOAT_EQ (shown.pattern.banks[0].PatternEntries[2].probVelocity, 0.65f);
    // The neighbouring step keeps its chance and the dragged step its velocity of 100, and the
    // whole gesture counts as one change.
    EXPECT_FLOAT_EQ (shown.pattern.banks[0].PatternEntries[1].probVelocity, 1.0f);
    EXPECT_EQ (shown.pattern.banks[0].PatternEntries[2].velocity, 100);
    EXPECT_EQ (shown.changes, 1);

    // A click makes the follower its own step, a second click an anchor
    // whose followers the records then hold.
    mouse.click (shown.centreOf (StepEffects::Knob::velocity, 1));
    mouse.click (shown.centreOf (StepEffects::Knob::velocity, 1));
    EXPECT_EQ (shown.panel.getStepKnob (StepEffects::Knob::velocity, 1).colourStyle, 1);
    EXPECT_EQ (shown.pattern.banks[0].PatternEntries[1].velocityMode, 2);
}

TEST (StepShapingPanel, FollowsTheIntervalEditorThroughItsTimer)
{
    ShapingPanel shown (8);
    ASSERT_EQ (shown.panel.getStepCount(), 8);

    // Nothing tells the panel about the shorter list; it has to notice while the message loop
    // runs.
    shown.intervalSteps.resize (5);
    EXPECT_TRUE (runMessagesUntil ([&] { return shown.panel.getStepCount() == 5; }));
    // Shortening the intervals leaves all eight records in place, so the settings of the hidden
    // steps are not lost.
    EXPECT_EQ (shown.pattern.banks[0].PatternEntries.size(), 8u);
    EXPECT_EQ (shown.panel.getStepNames().back(), "5. G#");
}

TEST (StepShapingPanel, EditsTheRecordsAndTellsTheOwner)
{
    ShapingPanel shown (4);
    std::vector<std::pair<int, int>> pasted;
    shown.panel.onBankPasted = [&pasted] (int s, int t) { pasted.push_back ({ s, t }); };

    shown.panel.getStepKnob (StepEffects::Knob::gate, 0).setSliderValue (50, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (shown.pattern.banks[0].PatternEntries[0].noteLengthOverride, 0.5f);
    EXPECT_EQ (shown.changes, 1);

    // Copying changes no record and is not counted; the paste brings the count from 1 to 2 and
    // reports its source and target banks.
    shown.panel.getBankStrip().applyBankMenuResult (0, BankMenuId::copy);
    shown.panel.getBankStrip().applyBankMenuResult (2, BankMenuId::paste);
    EXPECT_EQ (pasted, (std::vector<std::pair<int, int>> { { 0, 2 } }));
    EXPECT_FLOAT_EQ (shown.pattern.banks[2].PatternEntries[0].noteLengthOverride, 0.5f);
    EXPECT_EQ (shown.changes, 2);

    shown.panel.setTab (StepFxTab::midi);
    shown.panel.setCcLaneCount (5);
    EXPECT_EQ (shown.pattern.banks[0].bankCcLanes[4].ccNumber, 74);
    EXPECT_TRUE (shown.panel.getStepKnob (StepEffects::Knob::lane5, 0).isVisible());

    // A lane's header knob: the controller, then after a click the slew.
    auto& header = shown.panel.getLaneControls().getLaneKnob (0);
    // Knob value 0 selects the matrix instead of a controller, and the header writes it to the
    // bank's lane and to the steps' own lanes.
    header.setSliderValue (0, juce::sendNotificationSync);
    EXPECT_EQ (shown.pattern.banks[0].bankCcLanes[0].ccNumber, MidiCcLane::matrixValue);
    EXPECT_EQ (shown.pattern.banks[0].PatternEntries[3].ccLanes[0].ccNumber, MidiCcLane::matrixValue);
    // The click switches what the same knob edits, so the 30 below goes to the slew and leaves the
    // controller alone.
    header.onClick();
    EXPECT_EQ (header.colourStyle, 1);
    header.setSliderValue (30, juce::sendNotificationSync);
    EXPECT_EQ (shown.pattern.banks[0].bankCcLanes[0].ccSlew, 30);
    EXPECT_EQ (shown.pattern.banks[0].PatternEntries[3].ccLanes[0].ccSlew, 30);
    // Lane 0's slew is expected at index 12 of the step's lanes too, not just at index 0.
    EXPECT_EQ (shown.pattern.banks[0].PatternEntries[3].ccLanes[12].ccSlew, 30);
    // A second click goes back to the controller, so the knob shows 0 again and not the slew's 30.
    header.onClick();
    EXPECT_EQ ((int) header.getValue(), 0);
}

TEST (Shots, StepShaping)
{
    ShapingPanel shown (10);
    velto::test::OnDesktop onDesktop (shown.panel, { 0, 0, 600, 330 });
    auto& rows = shown.panel.getKnobRows();
    auto& bank = shown.pattern.banks[0];
    bank.midiCcLaneCount = 3;
    bank.bankCcLanes[0].ccNumber = 74;
    bank.bankCcLanes[1].ccNumber = 1;
    bank.bankCcLanes[2].ccNumber = 11;

    for (int i = 0; i < 10; ++i)
    {
        auto& e = bank.PatternEntries[(size_t) i];
        // Steps 0, 3, 6 and 9 get the values 0, 3, 1 and 4; the others get -1 and mode 0.
        e.stackBankA = i % 3 == 0 ? i % 5 : -1;
        e.stackBankMode = e.stackBankA >= 0 ? 1 : 0;
    }

    bank.PatternEntries[2].alternateActiveMask = 0b0111;
    // The records above were written behind the panel's back, so it has to read them again before
    // any knob is used.
    shown.panel.reloadFromModel (false);

    // Velocity rises from an anchor along a linear curve, gate falls
    // exponentially, a ratchet delay anchor leads its followers.
    const auto edit = [&] (StepRow row, int step, int value, StepCurve curve, bool anchor) {
        // The cast relies on StepRow and Knob numbering their rows alike; reordering one of them
        // alone would edit the wrong row.
        shown.panel.getStepKnob ((StepEffects::Knob) row, step).setSliderValue (value, juce::sendNotificationSync);

        if (anchor)
        {
            // Each click moves the knob on to another state, so this clicks until the anchor comes
            // up. It would never end on a row that cannot become an anchor.
            while (rows.cell (row, step).state != StepKnobState::Anchor)
                shown.panel.getStepKnob ((StepEffects::Knob) row, step).onClick();

            rows.setCurve (row, step, curve);
        }
    };

    edit (StepRow::velocity, 1, 20, StepCurve::Linear, true);
    edit (StepRow::velocity, 7, 127, StepCurve::Off, false);
    edit (StepRow::gate, 0, 100, StepCurve::Exponential, true);
    edit (StepRow::gate, 9, 10, StepCurve::Off, false);
    edit (StepRow::ratchetCount, 4, 3, StepCurve::Off, true);
    edit (StepRow::ratchetType, 4, 5, StepCurve::Off, true);
    rows.applyDelaySyncMenuResult (4, 104);
    shown.panel.reloadFromModel (false);
    saveShot (velto::test::paintOn (shown.panel, juce::Colour (0xff2a2b30)), "step_shaping_steps");

    shown.panel.setTab (StepFxTab::stacks);
    saveShot (velto::test::paintOn (shown.panel, juce::Colour (0xff2a2b30)), "step_shaping_stacks");

    shown.panel.setTab (StepFxTab::midi);
    edit (laneRow (0), 0, 0, StepCurve::Logarithmic, true);
    edit (laneRow (0), 9, 127, StepCurve::Off, false);
    edit (laneRow (2), 2, 100, StepCurve::Off, true);
    saveShot (velto::test::paintOn (shown.panel, juce::Colour (0xff2a2b30)), "step_shaping_midi");

    shown.panel.setTab (StepFxTab::steps);
    shown.pattern.midiInputHandling = 1;
    // Copied before the menu for bank 1 is built, so that menu is made with a bank ready to paste.
    shown.panel.getBankStrip().applyBankMenuResult (0, BankMenuId::copy);
    saveShot (panelWithMenu (shown.panel, shown.panel.getBankStrip().getBankButton (1), shown.panel.getBankStrip().getBankMenu (1)), "step_shaping_bank_menu");

    saveShot (panelWithMenu (shown.panel, shown.panel.getStepKnob (StepEffects::Knob::alternative, 2),
                             rows.buildAlternatesMenu (2)),
              "step_shaping_alternates_menu");

    saveShot (panelWithMenu (shown.panel, shown.panel.getStepKnob (StepEffects::Knob::ratchetType, 4),
                             rows.buildDelaySyncMenu (4)),
              "step_shaping_delay_menu");
}

TEST (StepShapingPanel, TheBankMenuTellsTheOwnerWhatItDid)
{
    ShapingPanel shown (3);
    std::vector<std::string> heard;
    auto& p = shown.panel;
    p.onBankReset = [&heard] (int b) { heard.push_back ("reset " + std::to_string (b)); };
    p.onBanksSwapped = [&heard] (int a, int b) { heard.push_back ("swap " + std::to_string (a) + std::to_string (b)); };
    p.onBankActiveChanged = [&heard] (int b, bool on) { heard.push_back ("active " + std::to_string (b) + (on ? "+" : "-")); };
    p.onPrimeBankChanged = [&heard] (int a, int b, bool copied) { heard.push_back ("prime " + std::to_string (a) + " " + std::to_string (b) + (copied ? " copied" : "")); };

    auto& b = shown.pattern.banks[1];
    b.patternBankInitialised = true;
    // Sized to the panel's three steps, as the constructor gave records to bank 0 only.
    b.PatternEntries.resize (3);
    b.PatternEntries[0].velocity = 9;
    b.PatternEntries[0].velocityMode = 1;

    p.getStepKnob (StepEffects::Knob::velocity, 0).setSliderValue (55, juce::sendNotificationSync);
    p.getBankStrip().applyBankMenuResult (1, BankMenuId::swapFirst + 0);   // the shown bank A and bank B change places
    EXPECT_EQ (b.PatternEntries[0].velocity, 55);
    // The panel still shows bank 0, which now holds the 9 that bank 1 had, so the knob must have
    // been reloaded.
    EXPECT_EQ ((int) p.getStepKnob (StepEffects::Knob::velocity, 0).getValue(), 9);

    p.getBankStrip().applyBankMenuResult (2, BankMenuId::activate);
    p.getBankStrip().applyBankMenuResult (1, BankMenuId::reset);
    p.getBankStrip().applyBankMenuResult (3, BankMenuId::prime);
    // Choosing prime again on the prime bank clears it: the first call reports -1 to 3 with a
    // copy, the second 3 to -1 without one.
    p.getBankStrip().applyBankMenuResult (3, BankMenuId::prime);
    p.getBankStrip().applyBankMenuResult (2, 0);   // dismissed

    EXPECT_EQ (heard, (std::vector<std::string> { "swap 10", "active 2-", "reset 1", "prime -1 3 copied", "prime 3 -1" }));
    EXPECT_FALSE (shown.pattern.banks[2].patternBankActive);
    EXPECT_EQ (shown.pattern.primeBank, -1);
    // One knob edit plus five menu results: swap, activate, reset and prime twice. The dismissed
    // menu adds nothing.
    EXPECT_EQ (shown.changes, 1 + 5);
}
