/*
 * Drives a round knob with simulated mouse input and compares its painted pixels with colours
 * worked out by hand. The gesture test runs a table of cases, each on a fresh knob that sits on
 * the desktop, and reads both the knob's values and counters fed by its callbacks. Other tests
 * call the setters directly to see what is limited and what is reported. The painting tests render
 * the knob over a known panel colour and sample single points, so their coordinates depend on the
 * 60 x 60 size and on the proportions used to draw the body.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/CircleKnob.h"
#include "Widgets/Palette.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
    using velto::test::MouseDriver;
    using velto::test::OnDesktop;

    constexpr int left = juce::ModifierKeys::leftButtonModifier;
    constexpr int right = juce::ModifierKeys::rightButtonModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;

    /** What a knob's callbacks saw during one gesture. */
    struct Seen
    {
        // These count calls, not amounts: a drag of 30 pixels handled in one move adds one change.
        int clicks = 0, toggles = 0, rightClicks = 0, auxClicks = 0;
        int valueChanges = 0, percentChanges = 0, auxChanges = 0;
    };

    /** A knob of 60 x 60 on the desktop, range 0..100 in steps of 1 at 50. */
    struct KnobOnDesktop
    {
        // The starting values are in place before the callbacks are attached, so the counters
        // begin at 0. The percent and auxiliary values are set but not enabled here; a gesture
        // that needs them switches them on.
        KnobOnDesktop()
        {
            knob.setRange (0.0, 100.0, 1.0);
            knob.setSliderValue (50.0, juce::dontSendNotification);
            knob.percentValue = 50;
            knob.auxValue = 100;
            // These callbacks hold the address of this object, so it has to stay where it was
            // built and must not be copied or moved.
            knob.onValueChange = [this] (int) { ++seen.valueChanges; };
            knob.onPercentChange = [this] (int) { ++seen.percentChanges; };
            knob.onAuxChange = [this] (int) { ++seen.auxChanges; };
        }

        // Click callbacks are attached one by one, on request, because their presence changes what
        // the knob does: with both onClick and onToggle set, a click no longer toggles. Attaching
        // them all in the constructor would alter the behaviour being tested.
        void countClicks()
        {
            knob.onClick = [this] { ++seen.clicks; };
        }
        void countToggles()
        {
            knob.onToggle = [this] { ++seen.toggles; };
        }
        void countRightClicks()
        {
            knob.onRightClick = [this] { ++seen.rightClicks; };
        }
        void countAuxClicks()
        {
            knob.onAuxClick = [this] { ++seen.auxClicks; };
        }

        // The knob is declared before the two helpers that take it, so it is built first and
        // destroyed after them.
        CircleKnob knob { "knob", [] (int v) { return juce::String (v); } };
        OnDesktop onDesktop { knob, { 100, 100, 60, 60 } };
        MouseDriver mouse { knob };
        Seen seen;
    };

    // The middle of the 60 x 60 knob. At namespace scope the gestures can use it without capturing
    // anything.
    const juce::Point<float> centre { 30.0f, 30.0f };

    // The three steps run in this order on one knob: setUp configures it and attaches callbacks,
    // perform sees just the mouse, and check reads the outcome without being able to change it.
    struct Gesture
    {
        std::string name;
        std::function<void (KnobOnDesktop&)> setUp;
        std::function<void (MouseDriver&)> perform;
        std::function<void (const KnobOnDesktop&)> check;
    };
}

TEST (CircleKnob, AnswersEachMouseGestureWithItsOwnRole)
{
    // Up is negative y, so a right drag of -30 takes the percent value from 50 to 80. The
    // auxiliary value moves 5 per pixel unless told otherwise: 3 pixels take 100 to 115. On the
    // wheel, 0.2 x 0.15 x 100 = 3 takes the main value from 50 to 53, while 0.01 would give just
    // 0.15 and is raised to one whole interval, so it ends at 49. With Alt, 0.5 x 20 = 10 takes
    // the percent value to 60, and with the right button held 0.2 x 50 = 10 takes the auxiliary
    // value to 110.
    const std::vector<Gesture> gestures {
        { "a click calls onClick",
          [] (auto& k) { k.countClicks(); },
          [] (auto& m) { m.click (centre); },
          [] (const auto& k) { EXPECT_EQ (k.seen.clicks, 1); EXPECT_EQ (k.knob.getValue(), 50.0); } },

        { "a click that moves 3 pixels is still a click",
          [] (auto& k) { k.countClicks(); },
          [] (auto& m) { m.press (centre, left); m.drag (centre.translated (0, 3)); m.release (centre.translated (0, 3)); },
          [] (const auto& k) { EXPECT_EQ (k.seen.clicks, 1); } },

        { "a press that moves more than 3 pixels is a drag, not a click",
          [] (auto& k) { k.countClicks(); k.countToggles(); },
          [] (auto& m) { m.press (centre, left); m.drag (centre.translated (0, -4)); m.release (centre.translated (0, -4)); },
          [] (const auto& k) { EXPECT_EQ (k.seen.clicks, 0); EXPECT_EQ (k.seen.toggles, 0); EXPECT_FALSE (k.knob.toggled); } },

        { "a click on a toggle flips it before onToggle",
          [] (auto& k) { k.knob.onToggle = [&k] { EXPECT_TRUE (k.knob.toggled); ++k.seen.toggles; }; },
          [] (auto& m) { m.click (centre); },
          [] (const auto& k) { EXPECT_EQ (k.seen.toggles, 1); EXPECT_TRUE (k.knob.toggled); } },

        { "with onClick and onToggle a click only clicks",
          [] (auto& k) { k.countClicks(); k.countToggles(); },
          [] (auto& m) { m.click (centre); },
          [] (const auto& k) { EXPECT_EQ (k.seen.clicks, 1); EXPECT_EQ (k.seen.toggles, 0); EXPECT_FALSE (k.knob.toggled); } },

        { "dragging up raises the main value through the slider",
          [] (auto& k) { k.countClicks(); },
          [] (auto& m) { m.press (centre, left); m.drag (centre.translated (0, -25)); m.drag (centre.translated (0, -50));
                         // The exact value depends on the slider's own drag handling, so the check
                         // asks for a rise and at least one report, not for a number.
                         m.release (centre.translated (0, -50)); },
          [] (const auto& k) { EXPECT_GT (k.knob.getValue(), 50.0); EXPECT_GT (k.seen.valueChanges, 0); EXPECT_EQ (k.seen.clicks, 0); } },

        { "a right drag moves the percent value one per pixel",
          [] (auto& k) { k.knob.percentEnabled = true; },
          [] (auto& m) { m.press (centre, right); m.drag (centre.translated (0, -30)); m.release (centre.translated (0, -30)); },
          [] (const auto& k) { EXPECT_EQ (k.knob.percentValue, 80); EXPECT_EQ (k.seen.percentChanges, 1); EXPECT_EQ (k.knob.getValue(), 50.0); } },

        { "an Alt drag moves the percent value and stops at 0",
          [] (auto& k) { k.knob.percentEnabled = true; },
          [] (auto& m) { m.press (centre, left, alt); m.drag (centre.translated (0, 20)); m.drag (centre.translated (0, 70));
                         // The first move takes 50 down to 30 and the second would pass 0 and is
                         // held there, which makes two reported changes.
                         m.release (centre.translated (0, 70)); },
          [] (const auto& k) { EXPECT_EQ (k.knob.percentValue, 0); EXPECT_EQ (k.seen.percentChanges, 2); EXPECT_EQ (k.knob.getValue(), 50.0); } },

        { "an Alt drag without the percent value goes to the slider",
          [] (auto&) {},
          [] (auto& m) { m.press (centre, left, alt); m.drag (centre.translated (0, -40)); m.release (centre.translated (0, -40)); },
          [] (const auto& k) { EXPECT_EQ (k.knob.percentValue, 50); EXPECT_NE (k.knob.getValue(), 50.0); } },

        { "a right drag moves the auxiliary value by its step per pixel and takes precedence",
          [] (auto& k) { k.knob.auxEnabled = true; k.knob.percentEnabled = true; k.countAuxClicks(); },
          [] (auto& m) { m.press (centre, right); m.drag (centre.translated (0, -3)); m.release (centre.translated (0, -3)); },
          [] (const auto& k) { EXPECT_EQ (k.knob.auxValue, 115); EXPECT_EQ (k.seen.auxClicks, 0); EXPECT_EQ (k.knob.percentValue, 50); } },

        { "the auxiliary value stays within its range",
          [] (auto& k) { k.knob.auxEnabled = true; k.knob.auxMin = 10; k.knob.auxMax = 120; },
          [] (auto& m) { m.press (centre, right); m.drag (centre.translated (0, -20)); m.release (centre.translated (0, -20)); },
          [] (const auto& k) { EXPECT_EQ (k.knob.auxValue, 120); } },

        { "a right click without movement is an auxiliary click",
          [] (auto& k) { k.knob.auxEnabled = true; k.countAuxClicks(); },
          [] (auto& m) { m.click (centre, right); },
          [] (const auto& k) { EXPECT_EQ (k.seen.auxClicks, 1); EXPECT_EQ (k.knob.auxValue, 100); } },

        { "an auxiliary press that moves one pixel is no click",
          [] (auto& k) { k.knob.auxEnabled = true; k.countAuxClicks(); },
          [] (auto& m) { m.press (centre, right); m.drag (centre.translated (1, 0)); m.release (centre.translated (1, 0)); },
          [] (const auto& k) { EXPECT_EQ (k.seen.auxClicks, 0); } },

        { "a right press on a red knob calls onRightClick at once and nothing else",
          [] (auto& k) { k.knob.colourStyle = 1; k.countRightClicks(); k.countClicks(); k.knob.percentEnabled = true; },
          [] (auto& m) { m.press (centre, right); m.drag (centre.translated (0, -30)); m.release (centre.translated (0, -30)); },
          [] (const auto& k) { EXPECT_EQ (k.seen.rightClicks, 1); EXPECT_EQ (k.seen.clicks, 0); EXPECT_EQ (k.knob.percentValue, 50);
                               // The percent value is enabled in this case, so an unchanged 50
                               // shows that the press was used up by onRightClick and that the
                               // drag after it started nothing.
                               EXPECT_EQ (k.knob.getValue(), 50.0); } },

        { "rightClickEnabled sends right presses to onRightClick in any style",
          [] (auto& k) { k.knob.rightClickEnabled = true; k.countRightClicks(); },
          [] (auto& m) { m.click (centre, right); },
          [] (const auto& k) { EXPECT_EQ (k.seen.rightClicks, 1); } },

        { "with Alt held a right press on a red knob starts a percent drag instead",
          [] (auto& k) { k.knob.colourStyle = 1; k.countRightClicks(); k.knob.percentEnabled = true; },
          [] (auto& m) { m.press (centre, right, alt); m.drag (centre.translated (0, -10)); m.release (centre.translated (0, -10)); },
          [] (const auto& k) { EXPECT_EQ (k.seen.rightClicks, 0); EXPECT_EQ (k.knob.percentValue, 60); } },

        { "a knob that is not interactive ignores every gesture",
          [] (auto& k) { k.countClicks(); k.knob.percentEnabled = true; k.knob.setInteractive (false); },
          [] (auto& m) { m.click (centre); m.press (centre, right); m.drag (centre.translated (0, -30)); m.release (centre);
                         // The wheel comes last, so this one case covers a click, a right drag and
                         // a wheel turn on a knob that is switched off.
                         m.wheel (centre, 0.5f); },
          [] (const auto& k) { EXPECT_EQ (k.seen.clicks, 0); EXPECT_EQ (k.knob.percentValue, 50); EXPECT_EQ (k.knob.getValue(), 50.0); } },

        { "the wheel moves the main value by 0.15 of the range per unit",
          [] (auto&) {},
          [] (auto& m) { m.wheel (centre, 0.2f); },
          [] (const auto& k) { EXPECT_EQ (k.knob.getValue(), 53.0); EXPECT_EQ (k.seen.valueChanges, 1); } },

        { "a small wheel step moves at least one interval",
          [] (auto&) {},
          [] (auto& m) { m.wheel (centre, -0.01f); },
          [] (const auto& k) { EXPECT_EQ (k.knob.getValue(), 49.0); } },

        { "a reversed wheel turns the other way",
          [] (auto&) {},
          [] (auto& m) { m.wheel (centre, 0.2f, 0.0f, true); },
          [] (const auto& k) { EXPECT_EQ (k.knob.getValue(), 47.0); } },

        { "a sideways wheel counts against its direction",
          [] (auto&) {},
          [] (auto& m) { m.wheel (centre, 0.0f, -0.2f); },
          [] (const auto& k) { EXPECT_EQ (k.knob.getValue(), 53.0); } },

        { "the wheel with Alt moves the percent value by 20 per unit",
          [] (auto& k) { k.knob.percentEnabled = true; },
          [] (auto& m) { m.wheel (centre, 0.5f, 0.0f, false, alt); },
          [] (const auto& k) { EXPECT_EQ (k.knob.percentValue, 60); EXPECT_EQ (k.knob.getValue(), 50.0); } },

        { "the wheel with the right button held moves the auxiliary value by 50 per unit",
          [] (auto& k) { k.knob.auxEnabled = true; },
          [] (auto& m) { m.press (centre, right); m.wheel (centre, 0.2f); m.release (centre); },
          [] (const auto& k) { EXPECT_EQ (k.knob.auxValue, 110); EXPECT_EQ (k.knob.getValue(), 50.0); } },

        { "the provisional grey turns blue at the first value change",
          [] (auto& k) { k.knob.colourStyle = 2; },
          [] (auto& m) { m.wheel (centre, 0.2f); },
          [] (const auto& k) { EXPECT_EQ (k.knob.colourStyle, 0); } },
    };

    // The trace adds the gesture's name to a failure message, since the failing line in a shared
    // loop would not tell which case it was.
    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        // A new knob for each gesture keeps counters, values and the toggled state from leaking
        // into the next case. It also has to outlive perform, because a callback from setUp may
        // refer to it.
        KnobOnDesktop k;
        gesture.setUp (k);
        gesture.perform (k.mouse);
        gesture.check (k);
    }
}

TEST (CircleKnob, ProvisionalGreyTurnsBlueOnANotifiedValueOnly)
{
    CircleKnob knob ("knob", {});
    knob.setRange (0.0, 10.0, 1.0);
    knob.colourStyle = 2;

    // Setting the value silently, as when a stored state is loaded, must leave the provisional
    // style alone.
    knob.setSliderValue (3.0, juce::dontSendNotification);
    EXPECT_EQ (knob.colourStyle, 2);

    int reported = -1;
    knob.onValueChange = [&] (int v) { reported = v; };
    // The synchronous notification runs the callback before the call returns, so the checks can
    // follow directly without a running message loop.
    knob.setSliderValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.colourStyle, 0);
    EXPECT_EQ (reported, 4);
}

TEST (CircleKnob, PercentAndAuxiliarySettersClampAndReportOnlyChanges)
{
    CircleKnob knob ("knob", {});
    std::vector<int> percents, auxes;
    knob.onPercentChange = [&] (int v) { percents.push_back (v); };
    knob.onAuxChange = [&] (int v) { auxes.push_back (v); };
    // The limits are written straight into the fields and report nothing themselves; they take
    // effect at the next setAuxValue.
    knob.auxMin = -5;
    knob.auxMax = 20;

    // 120 is limited to 100, which is where the value already stands, so it reports nothing, and
    // neither does 100. Then -3 becomes 0 and is reported, the following 0 is no change, and 42 is
    // reported.
    for (auto v : { 120, 100, -3, 0, 42 })
        knob.setPercentValue (v);

    // The comparison uses the limited value: 30 is reported as 20, so the 20 after it is no
    // change. -10 is reported as -5.
    for (auto v : { 30, 20, -10, 7 })
        knob.setAuxValue (v);

    EXPECT_EQ (percents, (std::vector<int> { 0, 42 }));
    EXPECT_EQ (auxes, (std::vector<int> { 20, -5, 7 }));
}

TEST (CircleKnob, GlyphFallbackTextsAndTooltips)
{
    // Two different code points may share one text, as both of the first two give 1/8. A code
    // point without a fallback gives an empty text and not the character itself, whether it lies
    // close to the others or is a plain letter.
    EXPECT_EQ (glyphFallbackText (0xe1d7), "1/8");
    EXPECT_EQ (glyphFallbackText (0xe4e6), "1/8");
    EXPECT_EQ (glyphFallbackText (0xe1dd), "1/64");
    EXPECT_EQ (glyphFallbackText (0xe516), "15mb");
    EXPECT_EQ (glyphFallbackText (0xe1d1), "");
    EXPECT_EQ (glyphFallbackText ('A'), "");

    CircleKnob knob ("knob", {});
    juce::Label label;
    setTooltipIfSettable (knob, "Velocity");
    setTooltipIfSettable (label, "ignored");
    EXPECT_EQ (knob.getTooltip(), "Velocity");
}

//==============================================================================
namespace
{
    using velto::test::coloursMatch;
    using velto::test::over;

    // An opaque background, so that expected colours can be worked out by laying translucent ones
    // over it.
    const auto panel = juce::Colour (0xff202428);

    // The size is set here because these knobs are not placed on the desktop. It has to stay 60 x
    // 60 for the sampled points to fit.
    juce::Image paintKnob (CircleKnob& knob)
    {
        knob.setSize (60, 60);
        return velto::test::paintOn (knob, panel);
    }

    /** The point of the body where its gradient passes through the base colour. */
    juce::Point<int> baseColourPoint()
    {
        // Bounds 58 x 58 from (1, 1): D = 58, disc from 1 + 0.09 D, d = 0.82 D.
        const auto D = 58.0f, d = 0.82f * D, discX = 1.0f + 0.09f * D;
        // The gradient runs from (0.28, 0.2) to (0.82, 0.88) of the disc's diameter and has the
        // base colour at 0.52 of the way. With d = 47.56 and the disc starting at 6.22, x is 6.22
        // + 0.5608 x 47.56 = 32.9 and y is 6.22 + 0.5536 x 47.56 = 32.5, so the point is (33, 33).
        // If the drawing's proportions change, these numbers must follow.
        const auto x = discX + (0.28f + 0.52f * (0.82f - 0.28f)) * d;
        const auto y = discX + (0.2f + 0.52f * (0.88f - 0.2f)) * d;
        return { juce::roundToInt (x), juce::roundToInt (y) };
    }
}

TEST (CircleKnob, PaintsItsBodyInTheColourOfItsStyle)
{
    // The faces are translucent, so the shadow beneath shows through. The expected pixel is
    // therefore built in three layers: panel, shadow, face.
    const auto shadow = over (panel, juce::Colours::black.withAlpha (0.42f));
    // Toggling style 0 gives the red face at the default opacity of 0.85, which differs from the
    // 0.9 of style 1. The unknown style 9 falls back to the default face.
    const struct
    {
        int style;
        bool toggled;
        juce::Colour base;
    } styles[] {
        { 0, false, Palette::knobFaceDefault.withAlpha (0.85f) },
        { 0, true, Palette::knobFaceRed.withAlpha (0.85f) },
        { 1, false, Palette::knobFaceRed.withAlpha (0.9f) },
        { 2, false, Palette::knobFaceGrey.withAlpha (0.7f) },
        { 3, false, Palette::knobFaceBone.withAlpha (0.9f) },
        { 4, false, Palette::knobFaceTeal.withAlpha (0.88f) },
        { 5, false, Palette::knobFaceViolet.withAlpha (0.88f) },
        { 9, false, Palette::knobFaceDefault.withAlpha (0.85f) },
    };

    for (const auto& s : styles)
    {
        SCOPED_TRACE ("style " + std::to_string (s.style));
        CircleKnob knob ("knob", {});
        knob.colourStyle = s.style;
        knob.toggled = s.toggled;
        const auto image = paintKnob (knob);
        const auto p = baseColourPoint();
        EXPECT_TRUE (coloursMatch (image.getPixelAt (p.x, p.y), over (shadow, s.base), 6));

        // Outside the round shadow the panel shows.
        EXPECT_TRUE (coloursMatch (image.getPixelAt (1, 1), panel, 1));
    }
}

TEST (CircleKnob, FillsFromTheBottomWhileAPercentDragShowsAndDimsWhenNotInteractive)
{
    KnobOnDesktop k;
    k.knob.percentEnabled = true;
    k.knob.colourStyle = 4;
    // The same knob painted at rest is the reference for the comparisons below.
    const auto before = velto::test::paintOn (k.knob, panel);

    // Percent 50: the lower half of the disc is green, the upper half as before.
    k.mouse.press (centre, right);
    // The button is still down while this is painted, because the fill shows during the gesture.
    const auto during = velto::test::paintOn (k.knob, panel);
    k.mouse.release (centre);

    const auto lower = during.getPixelAt (30, 45);
    EXPECT_GT (lower.getGreen(), before.getPixelAt (30, 45).getGreen() - 10);
    // The expected colour starts from the same pixel at rest, so the body's gradient at that point
    // needs no calculation of its own.
    EXPECT_TRUE (coloursMatch (lower, over (before.getPixelAt (30, 45), Palette::knobPercentFill.withAlpha (0.72f)), 6));
    EXPECT_TRUE (coloursMatch (during.getPixelAt (20, 18), before.getPixelAt (20, 18), 2));

    // The dimmed picture is compared with the one at rest, not with the one during the drag. The
    // sample at (33, 33) lies in the lower half, where a fill left over after the release would
    // show.
    k.knob.setInteractive (false);
    const auto dimmed = velto::test::paintOn (k.knob, panel);
    const auto p = baseColourPoint();
    EXPECT_TRUE (coloursMatch (dimmed.getPixelAt (p.x, p.y),
                               over (before.getPixelAt (p.x, p.y), Palette::knobAuxWell.withAlpha (0.62f)), 4));
}

TEST (CircleKnob, DrawsItsValueArcFromLowerLeftToLowerRight)
{
    CircleKnob knob ("knob", {});
    knob.setRange (0.0, 10.0, 1.0);

    // On the arc's circle (radius 0.47 d about the centre), at 7:30 and 4:30.
    const auto radius = 0.47f * 0.82f * 58.0f;
    // Angles run clockwise from the top, so 1.3 pi is 234 degrees, lower left, and 0.7 pi is 126
    // degrees, lower right. With a radius of 22.35 the sampled pixels are (11, 43) and (48, 43).
    const auto at = [radius] (float angle) {
        return juce::Point<float> (30.0f, 30.0f).getPointOnCircumference (radius, angle).toInt();
    };
    const auto start = at (1.3f * juce::MathConstants<float>::pi);
    const auto end = at (0.7f * juce::MathConstants<float>::pi);

    // At the minimum there is no arc and at the maximum it is complete, so both ends must become
    // clearly brighter. The knob has no text function, so no changing value text can disturb the
    // comparison.
    knob.setSliderValue (0.0, juce::dontSendNotification);
    const auto empty = paintKnob (knob);
    knob.setSliderValue (10.0, juce::dontSendNotification);
    const auto full = paintKnob (knob);

    EXPECT_GT (full.getPixelAt (start.x, start.y).getBrightness(), empty.getPixelAt (start.x, start.y).getBrightness() + 0.1f);
    EXPECT_GT (full.getPixelAt (end.x, end.y).getBrightness(), empty.getPixelAt (end.x, end.y).getBrightness() + 0.1f);

    // A range without width draws no arc at all, and its one value stays.
    knob.setRange (5.0, 5.0, 0.0);
    EXPECT_TRUE (velto::test::sameImages (paintKnob (knob), empty));
    EXPECT_EQ (knob.getValue(), 5.0);

    // Going back to a normal range has to bring the full arc back, which shows that the range
    // without width left nothing behind.
    knob.setRange (0.0, 10.0, 1.0);
    knob.setSliderValue (10.0, juce::dontSendNotification);
    EXPECT_TRUE (velto::test::sameImages (paintKnob (knob), full));
}

TEST (CircleKnob, AKnobWithASingleValueLetsTheWheelPassOn)
{
    // Stands in for a scrolling container: a wheel event that the knob does not use travels up to
    // its parent and is counted there.
    struct Parent : public juce::Component
    {
        int wheels = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    } parent;

    CircleKnob knob ("knob", {});
    knob.setRange (3.0, 3.0, 1.0);
    // The parent does not own the knob. The knob is declared later, so it is destroyed first and
    // takes itself out of the parent.
    parent.addAndMakeVisible (knob);
    // The knob covers the whole parent, so an event aimed at the parent's middle reaches the knob
    // first.
    knob.setBounds (0, 0, 60, 60);
    velto::test::OnDesktop onDesktop (parent, { 100, 100, 60, 60 });
    velto::test::MouseDriver mouse (parent);

    mouse.wheel (centre, 0.5f);
    // A drag on a knob with a single value must not move it either; 40 pixels would be enough to
    // change an ordinary one.
    mouse.press (centre, left);
    mouse.drag (centre.translated (0, -40));
    mouse.release (centre.translated (0, -40));

    EXPECT_EQ (parent.wheels, 1);
    EXPECT_EQ (knob.getValue(), 3.0);
}

TEST (CircleKnob, DrawsArrowTextsAsLinesAndNothingWithoutATextFunction)
{
    // Without a text function the knob paints just its body, which serves as the baseline for
    // finding the pixels that an arrow adds.
    CircleKnob plain ("plain", {});
    CircleKnob up ("up", [] (int) { return juce::String::charToString (0x2191); });
    CircleKnob down ("down", [] (int) { return juce::String::charToString (0x2193); });

    const auto none = paintKnob (plain);
    const auto upImage = paintKnob (up);
    const auto downImage = paintKnob (down);

    // The shaft runs down the middle; the head sits at the top for up, at the
    // bottom for down, its strokes reaching a quarter of the box back from the tip.
    const auto lit = [&none] (const juce::Image& image, int x, int y) {
        // Two neighbouring pixels are tried because a thin antialiased line may fall on either of
        // them or be shared between both. Brightness is compared with the plain knob at the same
        // place, since the body itself is shaded.
        return image.getPixelAt (x, y).getBrightness() > none.getPixelAt (x, y).getBrightness() + 0.1f
            || image.getPixelAt (x + 1, y).getBrightness() > none.getPixelAt (x + 1, y).getBrightness() + 0.1f;
    };

    EXPECT_TRUE (lit (upImage, 29, 30));
    EXPECT_TRUE (lit (downImage, 29, 30));
    // The points at x = 25 lie left of the shaft, so just the head can light them. Checking the
    // opposite end as well tells an up arrow from a down arrow, which share the same shaft.
    EXPECT_TRUE (lit (upImage, 25, 20));
    EXPECT_FALSE (lit (upImage, 25, 40));
    EXPECT_TRUE (lit (downImage, 25, 40));
    EXPECT_FALSE (lit (downImage, 25, 20));
}
