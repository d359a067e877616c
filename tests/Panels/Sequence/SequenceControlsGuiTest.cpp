/*
 * Drives the sequence panel over real settings and checks what is stored, what the controls show
 * and which callbacks fire in which order. Most tests use Fixture, whose panel edits the block it
 * points to and whose recorder turns callbacks into strings; take() empties that log, so an
 * expectation covers the actions since the last take. Clicks made with triggerClick are delivered
 * by the message loop, so the loop has to run before results are read. Mouse tests put the panel
 * on the desktop, as their events go through its peer. The last test carries the edits through the
 * processor and back.
 */
#include "support/GuiTestSupport.h"

#include "Panels/Sequence/SequenceControls.h"
#include "Model/PatternBlockState.h"
#include "Model/PresetSnapshot.h"
#include "Processor/VeltoAudioProcessor.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

#include <string>
#include <vector>

namespace
{
    using velto::test::MouseDriver;
    using velto::test::OnDesktop;

    constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;

    /** A panel whose pop-up menus are kept for the test instead of shown. */
    class TestControls : public SequenceControls
    {
    public:
        using SequenceControls::SequenceControls;

        juce::PopupMenu shownMenu;
        // A test plays the user's answer by calling this with an item id, or with 0 for a
        // dismissed menu.
        std::function<void (int)> menuResult;

    protected:
        void showPopupMenu (juce::PopupMenu menu, std::function<void (int)> onResult) override
        {
            shownMenu = std::move (menu);
            menuResult = std::move (onResult);
        }
    };

    /** A panel on a real block, every callback recorded by name in order. */
    struct Fixture
    {
        // Starts in MIDI Transpose mode by default and in Fixed mode when fixed is true. The two
        // modes store their key offsets in different arrays.
        explicit Fixture (bool fixed = false)
        {
            // Settings are written before the panel is built because its constructor loads the
            // controls from them.
            block.seqSettings.midiTransposeActive = ! fixed;
            // Sixteen steps are also the upper limit for key offsets in the tests below, unless a
            // test sets another count or limit.
            block.runtimeState.stepCount = 16;
            panel = std::make_unique<TestControls> (&block.seqSettings, &block.runtimeState);
            // The callbacks exist from here on, so nothing the constructor might report can reach
            // the log.
            record();
            panel->setSize (180, 320);
            // The keyboard that the key tests click and drag is laid out on this page.
            panel->setPage (SequenceControls::transposePage);
        }

        void record()
        {
            auto& p = *panel;
            // Makes a callback that logs a fixed name. It captures this, so the fixture must stay
            // where it was built while the panel lives.
            const auto named = [this] (const char* name) { return [this, name] { calls.push_back (name); }; };
            p.onPitchSettingsChanged = named ("pitch");
            p.onLoopStateChanged = [this] (int s) { calls.push_back ("loop " + std::to_string (s)); };
            p.onClockModeChanged = [this] (int r) { calls.push_back ("clockMode " + std::to_string (r)); };
            p.onSequenceInputChanged = named ("sequenceInput");
            p.onDirectionBankChanged = named ("directionBank");
            p.onOffsetSettingsChanged = named ("offset");
            p.onApplyRequested = named ("apply");
            p.onControlsChanged = named ("controls");
            p.onStackSettingsChanged = named ("stack");
            p.onTransposeModeChanged = named ("transposeMode");
            p.onVelocityThroughChanged = [this] (bool v) { calls.push_back (v ? "velocity on" : "velocity off"); };
            p.onSustainModeChanged = named ("sustain");
            // The two names stand for the flag's value, so the log shows the state that was
            // reported and not just that a report came.
            p.onDurationLockChanged = [this] (bool l) { calls.push_back (l ? "locked" : "unlocked"); };
            p.onDirectionReadStateChanged = [this] (bool s) { calls.push_back (s ? "perStep" : "directionRead"); };
            p.onStepLayoutChanged = named ("stepLayout");
            p.onCommitRequested = named ("commit");
            p.onStopPatternRequested = named ("stop");
        }

        using Calls = std::vector<std::string>;
        // Returns the log so far and leaves it empty for the next action.
        Calls take()
        {
            auto c = calls;
            calls.clear();
            return c;
        }

        SequenceSettings& s() { return block.seqSettings; }

        // Declared before the panel, and so destroyed after it, because the panel keeps pointers
        // into this block.
        PatternBlockState block;
        std::unique_ptr<TestControls> panel;
        Calls calls;
    };

    /** A double click through the component's peer, as the windowing system sends it. */
    void doubleClick (juce::Component& top, juce::Point<float> p)
    {
        // A component has a peer only while it is on the desktop. A failed assertion leaves this
        // helper but not the calling test.
        auto* peer = top.getPeer();
        ASSERT_NE (peer, nullptr);
        // The events are stamped 100 seconds ahead, so that the first press cannot be counted
        // together with an earlier click.
        const auto t = juce::Time::currentTimeMillis() + 100000;
        const juce::ModifierKeys down (leftButton);

        for (int i = 0; i < 2; ++i)
        {
            juce::ModifierKeys::currentModifiers = down;
            // Presses come at 0 and 100 ms and releases at 20 and 120 ms, close enough for JUCE to
            // count two clicks as one double click.
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, down, 1.0f, 0.0f, t + i * 100);
            // JUCE keeps the current modifiers in a static, so the button has to be cleared there
            // too before the release is sent.
            juce::ModifierKeys::currentModifiers = {};
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {}, 1.0f, 0.0f, t + i * 100 + 20);
        }
    }
}

TEST (SequenceControls, SustainDisplayIndexMapsToStoredValueAndFiresTheStopOnlyAroundTriggers)
{
    struct Step
    {
        int display;
        int stored;
        int shownBack;
        Fixture::Calls calls;
    };
    // The display order and the stored values differ in the last two modes: display 3 is stored as
    // 4, and display 4 as 3. Input is limited to 0..4, so 9 acts as 4 and -2 as 0. "stop" is added
    // when the value changes and either the old or the new mode is a trigger mode, so repeating a
    // mode gives "sustain" alone.
    const Step steps[] = {
        { 1, 1, 1, { "sustain" } },           // Loop On -> Loop Off
        { 2, 2, 2, { "sustain", "stop" } },   // -> Trig Refresh
        { 3, 4, 3, { "sustain", "stop" } },   // -> Trig Cycle
        { 4, 3, 4, { "sustain", "stop" } },   // -> Trig Free
        { 4, 3, 4, { "sustain" } },           // unchanged
        { 9, 3, 4, { "sustain" } },
        { -2, 0, 0, { "sustain", "stop" } },
        { 0, 0, 0, { "sustain" } },
    };

    // One fixture serves all steps, so each starts from the mode left by the step before, and
    // their order matters.
    Fixture f;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.display);
        f.panel->setSustainMode (step.display);
        EXPECT_EQ (f.s().sustainState, step.stored);
        EXPECT_EQ (f.panel->getSustainDisplayIndex(), step.shownBack);
        EXPECT_EQ (f.take(), step.calls);
    }

    // A stored value out of range is limited before it is mapped: 7 counts as 4, which is shown at
    // position 3.
    f.s().sustainState = 7;
    EXPECT_EQ (f.panel->getSustainDisplayIndex(), 3);
    f.s().sustainState = -1;
    EXPECT_EQ (f.panel->getSustainDisplayIndex(), 0);

    // The panel's own button cycles through the display order.
    f.s().sustainState = 2;
    // Stored 2 is display position 2, and the next position, 3, is stored as 4. Adding one to the
    // stored value would give Trig Free instead.
    f.panel->getSustainButton().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (f.s().sustainState, 4);
    EXPECT_EQ (f.panel->getSustainButton().getButtonText(), "Sustain: Trig Cycle");
}

TEST (SequenceControls, OperationsFireTheirCallbacksInOrder)
{
    Fixture f;
    f.take();

    // The highest sync mode is 2, so 5 is stored as 2.
    f.panel->setClockSyncMode (5);
    EXPECT_EQ (f.s().clockSyncMode, 2);
    EXPECT_EQ (f.take(), (Fixture::Calls { "commit", "controls" }));

    f.panel->setVelocityThrough (true, true);
    EXPECT_TRUE (f.take().empty()) << "no change, no callback";
    f.panel->setVelocityThrough (false, true);
    EXPECT_EQ (f.take(), (Fixture::Calls { "velocity off" }));
    EXPECT_FALSE (f.s().midiVelocityEnabled);

    // Notes are limited to 0..127. The live note and the reference note together log a single
    // "commit", so one of the two calls stays silent.
    f.panel->setLiveNote (200, true);
    EXPECT_EQ (f.block.runtimeState.currentNote, 127);
    f.panel->setReferenceNote (-5);
    EXPECT_EQ (f.block.runtimeState.referenceNote, 0);
    EXPECT_EQ (f.take(), (Fixture::Calls { "commit" }));

    f.panel->notifySettingsChanged();
    EXPECT_EQ (f.take(), (Fixture::Calls { "commit" }));

    f.panel->getPatternMatrixButton().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (f.take(), (Fixture::Calls { "stepLayout" }));

    // A full refresh loads everything and reports only the two states it owns.
    f.panel->refreshTransposeModeAndSustain();
    // The current direction bank has a step knob and the current clock bank has a read, hence
    // "directionRead" and "locked".
    EXPECT_EQ (f.take(), (Fixture::Calls { "directionRead", "locked" }));

    // Fixed mode: the fundamental combo first announces the sequence input.
    f.s().fundamentalPC = -3;
    // The fundamental of -3 was stored just before this click, and the combo has to show it as C,
    // the lowest pitch class.
    f.panel->getTransposeButton().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_FALSE (f.s().midiTransposeActive);
    EXPECT_EQ (f.panel->getTransposeButton().getButtonText(), "Fixed");
    EXPECT_EQ (f.panel->getFundamentalCombo().getText(), "C");
    // The live note 127 set earlier is dropped when the mode changes; -1 means that no note is
    // held.
    EXPECT_EQ (f.block.runtimeState.currentNote, -1);
    EXPECT_TRUE (f.panel->getFundamentalCombo().isVisible());
    EXPECT_FALSE (f.panel->getShiftKnob().isVisible());
    EXPECT_EQ (f.take(), (Fixture::Calls { "transposeMode" }));

    // Combo ids are the pitch class plus one, since JUCE reserves id 0 for no selection. Id 8 is
    // therefore pitch class 7, G.
    f.panel->getFundamentalCombo().setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (f.s().fundamentalPC, 7);
    EXPECT_EQ (f.take(), (Fixture::Calls { "sequenceInput", "pitch" }));
    // The first holder belongs to the key one semitone above the fundamental, so its label moves
    // to G# when the fundamental becomes G.
    EXPECT_EQ (f.panel->getStartOffsetHolder (0).getLabel(), "G#");

    f.panel->getLoopButton().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (f.take(), (Fixture::Calls { "loop 1" }));
    EXPECT_EQ (f.s().dirBanks[0].loopState, 1);
}

TEST (SequenceControls, StepCountOfZeroBecomesOneAndClampsEveryOffset)
{
    Fixture f;
    f.s().savedStartOffsets.fill (9);
    f.s().midiTransposeStartOffsets.fill (12);
    f.s().rootStartOffset = 5;
    // Has to follow the fill, which would overwrite it. It puts one value below the range among
    // those above it.
    f.s().savedStartOffsets[3] = -4;
    f.take();

    // The count is raised to 1 and then serves as the upper limit of the offsets. Their lower
    // limit is 1 as well, so 9, 12, 5 and -4 all end at 1.
    f.panel->setStepCount (0);
    EXPECT_EQ (f.block.runtimeState.stepCount, 1);

    for (auto v : f.s().savedStartOffsets)
        EXPECT_EQ (v, 1);
    for (auto v : f.s().midiTransposeStartOffsets)
        EXPECT_EQ (v, 1);
    // The total is written to each clock bank and not just to the one being edited.
    for (const auto& bank : f.s().clkBanks)
        EXPECT_EQ (bank.clockTotalSteps, 1);

    EXPECT_EQ (f.s().rootStartOffset, 1);
    EXPECT_EQ (f.take(), (Fixture::Calls { "commit" }));

    // A positive limit bounds the offsets instead of the step count.
    f.panel->setStartOffsetLimit (6);
    f.s().savedStartOffsets.fill (9);
    // With the limit at 6 an offset of 9 becomes 6, although 32 steps would have allowed it.
    f.panel->setStepCount (32);
    EXPECT_EQ (f.s().savedStartOffsets[0], 6);
    EXPECT_EQ (f.block.runtimeState.stepCount, 32);
}

TEST (SequenceControls, OctaveKnobShowsMidiBankLettersAndFallsBackToThePinnedBank)
{
    Fixture f (true);
    auto& oct = f.panel->getOctaveKnob();
    EXPECT_EQ (f.s().savedStartingOctave, 9);
    // The knob's value 9 is shown as "MIDI", while lower values such as 4 read as octave numbers.
    EXPECT_EQ (oct.valueToText ((int) oct.getValue()), "MIDI");
    EXPECT_EQ (oct.valueToText (4), "4");

    // The synchronous notification runs the knob's callback before this call returns, so the
    // message loop is not needed here.
    oct.setSliderValue (3, juce::sendNotificationSync);
    EXPECT_EQ (f.s().savedStartingOctave, 3);
    EXPECT_EQ (f.take(), (Fixture::Calls { "pitch" }));

    // A click stores the octave, then switches to root-bank mode, which shows
    // the pinned bank while the root has none of its own.
    f.s().globalDirBankIdx = 2;
    // Bank 2 was pinned just before, and the root has no bank of its own yet, so the knob shows 2,
    // the letter "c".
    oct.onClick();
    EXPECT_EQ (f.s().savedStartingOctave, 3);
    // The style number tells the knob's two uses apart: 4 in root-bank mode and 0 when it shows
    // the octave.
    EXPECT_EQ (oct.colourStyle, 4);
    EXPECT_EQ ((int) oct.getValue(), 2);
    EXPECT_EQ (oct.valueToText (2), "c");
    EXPECT_TRUE (f.panel->isKeyBankMode (0));
    EXPECT_EQ (f.take(), (Fixture::Calls { "offset" }));

    oct.setSliderValue (1, juce::sendNotificationSync);
    EXPECT_EQ (f.s().rootDirectionBank, 1);
    EXPECT_EQ (f.take(), (Fixture::Calls { "offset" }));

    // The second click removes the root's bank by storing -1, and the knob returns to octave 3,
    // which was kept in its own field meanwhile.
    oct.onClick();
    EXPECT_EQ (f.s().rootDirectionBank, -1);
    EXPECT_EQ ((int) oct.getValue(), 3);
    EXPECT_EQ (oct.colourStyle, 0);

    // A stored root bank is shown as its letter after a reload.
    f.s().rootDirectionBank = 3;
    // Bank 3 was written behind the panel's back, so the settings are handed over again and the
    // controls reloaded.
    f.panel->setSequenceSettings (&f.s(), &f.block.runtimeState);
    f.panel->refreshTransposeModeAndSustain();
    EXPECT_EQ (oct.valueToText ((int) oct.getValue()), "d");
}

TEST (SequenceControls, RangeAndShiftToggleBetweenOctavesAndSemitones)
{
    Fixture f;
    f.s().rangeSemitones = 5;
    f.panel->refreshTransposeModeAndSustain();
    auto& range = f.panel->getRangeKnob();
    range.setSliderValue (6, juce::sendNotificationSync);
    EXPECT_EQ (f.s().rangeOctaves, 6);
    EXPECT_EQ (f.s().dirBanks[0].rangeOctaves, 6) << "the edited direction bank keeps the range";
    f.take();

    // Setting the flag alone tells the panel nothing. It has to be set before onToggle, whose
    // handler takes the new unit from it.
    range.toggled = true;
    range.onToggle();
    EXPECT_TRUE (f.s().rangeSemitoneMode);
    // Octaves and semitones live in separate fields, so 6 octaves stay stored while the knob shows
    // 5 semitones and its maximum becomes 11.
    EXPECT_EQ (f.s().rangeOctaves, 6);
    EXPECT_EQ ((int) range.getValue(), 5);
    EXPECT_EQ (range.getSlider().getMaximum(), 11.0);
    EXPECT_EQ (f.take(), (Fixture::Calls { "pitch" }));

    range.setSliderValue (11, juce::sendNotificationSync);
    EXPECT_EQ (f.s().rangeSemitones, 11);

    auto& shiftKnob = f.panel->getShiftKnob();
    shiftKnob.setSliderValue (-2, juce::sendNotificationSync);
    EXPECT_EQ (f.s().midiOctaveShift, -2);
    shiftKnob.toggled = true;
    shiftKnob.onToggle();
    EXPECT_TRUE (f.s().midiShiftSemitoneMode);
    shiftKnob.setSliderValue (7, juce::sendNotificationSync);
    EXPECT_EQ (f.s().midiSemitoneShift, 7);
    // Moving the shift by 7 semitones leaves the stored octave shift untouched, so switching units
    // loses neither value.
    EXPECT_EQ (f.s().midiOctaveShift, -2);
    EXPECT_EQ (shiftKnob.valueToText (7), "+7");
}

TEST (SequenceControls, KeyValuesInFixedAndTransposeModes)
{
    {
        SCOPED_TRACE ("MIDI Transpose: keys are absolute pitch classes");
        Fixture f;
        // Offsets are limited to 1..16 here, the upper end being the step count: 40 becomes 16,
        // and -3 further down becomes 1.
        f.panel->setKeyValue (4, 40);
        EXPECT_EQ (f.s().midiTransposeStartOffsets[4], 16);
        EXPECT_EQ (f.panel->keyValue (4), 16);
        f.panel->setKeyValue (4, -3);
        EXPECT_EQ (f.s().midiTransposeStartOffsets[4], 1);
        EXPECT_EQ (f.panel->getKeyLabel (4), "E") << "an offset of 1 shows only the name";
        EXPECT_EQ (f.take(), (Fixture::Calls { "offset", "offset" }));

        // Pins bank 1, which the key takes as its first value when it enters bank mode.
        f.s().globalDirBankIdx = 1;
        f.panel->toggleKeyBank (4);
        EXPECT_TRUE (f.panel->isKeyBankMode (4));
        EXPECT_EQ (f.panel->keyValue (4), 1);
        // In bank mode the same call sets a bank, limited to 0..3, so 7 becomes 3, the letter "d".
        f.panel->setKeyValue (4, 7);
        EXPECT_EQ (f.s().midiXposeDirBanks[4], 3);
        EXPECT_EQ (f.panel->getKeyLabel (4), "E\nd");
        EXPECT_EQ (f.panel->getTransposeBankHolder (4).getValue(), 3);
        f.panel->toggleKeyBank (4);
        EXPECT_FALSE (f.panel->isKeyBankMode (4));
        EXPECT_EQ (f.s().midiXposeDirBanks[4], -1) << "off stays off after a reload";
        // Loading the same settings again must not bring back the bank that the key had before it
        // was switched off.
        f.panel->setSequenceSettings (&f.s(), &f.block.runtimeState);
        EXPECT_FALSE (f.panel->isKeyBankMode (4));
    }

    {
        SCOPED_TRACE ("Fixed: keys count from the fundamental");
        Fixture f (true);
        // Fixed offsets are stored by distance from the root, and the index is that distance minus
        // one. With root 9, key 11 is two semitones up and uses index 1.
        f.s().fundamentalPC = 9;   // A
        f.panel->refreshTransposeModeAndSustain();
        f.panel->setKeyValue (11, 5);   // B: two above A
        EXPECT_EQ (f.s().savedStartOffsets[1], 5);
        EXPECT_EQ (f.panel->getStartOffsetHolder (1).getValue(), 5);
        EXPECT_EQ (f.panel->getKeyLabel (10), "A#\n1") << "a Fixed key shows its offset of 1";
        f.take();

        f.panel->setKeyValue (9, 4);   // the root
        // The root has no place in the offset array; its value has a field of its own, and a
        // change reports "pitch" before "offset".
        EXPECT_EQ (f.s().rootStartOffset, 4);
        EXPECT_EQ (f.take(), (Fixture::Calls { "pitch", "offset" }));

        f.panel->toggleKeyBank (0);   // C: three above A
        // Key 0 wraps round the octave: it lies three semitones above 9, so its bank is stored at
        // index 2.
        EXPECT_TRUE (f.panel->isKeyBankMode (0));
        EXPECT_EQ (f.s().fixedKnobDirBanks[2], 0);
        f.panel->setKeyValue (0, 2);
        EXPECT_EQ (f.panel->getStartOffsetHolder (2).getValue(), 2);
        // The holder is changed silently, so the settings do not hear of it yet. The next call,
        // despite its name, then carries the holder's 3 into them.
        f.panel->getStartOffsetHolder (2).setValue (3, juce::dontSendNotification);
        f.panel->refreshFromSettings();
        EXPECT_EQ (f.s().fixedKnobDirBanks[2], 3);
        EXPECT_EQ (f.s().savedStartOffsets[1], 5);
    }
}

TEST (SequenceControls, KeyDragsChangeOffsetsByEightPixelsAndClicksToggleBanks)
{
    Fixture f;
    OnDesktop onDesktop (*f.panel, { 60, 60, 180, 320 });
    MouseDriver mouse (*f.panel);
    f.s().midiTransposeStartOffsets[2] = 3;
    // Takes a point 3 px above the keyboard's lower edge, below the black keys, so that the press
    // is sure to hit D.
    const auto d = f.panel->getKeyBounds (2).getCentre().withY ((float) f.panel->getKeyboardBounds().getBottom() - 3.0f);
    f.take();

    mouse.press (d, leftButton);
    // Up is more, at 8 px a step: 40 px are 5 steps, which takes the offset from 3 to 8.
    mouse.drag (d - juce::Point<float> (0.0f, 40.0f));
    mouse.release (d - juce::Point<float> (0.0f, 40.0f));
    EXPECT_EQ (f.s().midiTransposeStartOffsets[2], 8);
    EXPECT_FALSE (f.panel->isKeyBankMode (2));

    f.take();
    mouse.press (d, leftButton);
    // Seven pixels are too few for a step of 8 px but too many for a click, so the value stays and
    // the key does not toggle.
    mouse.drag (d - juce::Point<float> (0.0f, 7.0f));
    mouse.release (d - juce::Point<float> (0.0f, 7.0f));
    EXPECT_EQ (f.s().midiTransposeStartOffsets[2], 8);
    EXPECT_EQ (f.take(), (Fixture::Calls { "offset" })) << "a 7 px drag changes nothing but reports";

    mouse.press (d, leftButton);
    mouse.drag (d + juce::Point<float> (0.0f, 2.0f));
    mouse.release (d + juce::Point<float> (0.0f, 2.0f));
    EXPECT_TRUE (f.panel->isKeyBankMode (2)) << "a press that moved no more than 3 px toggles the bank mode";

    // A Shift-drag moves every key of the pressed key's mode, each from its own value.
    f.s().midiTransposeStartOffsets[5] = 2;
    f.s().midiTransposeStartOffsets[7] = 10;
    const auto g = f.panel->getKeyBounds (5).getCentre().withY ((float) f.panel->getKeyboardBounds().getBottom() - 3.0f);
    mouse.press (g, leftButton, shift);
    // 16 px are two steps, added to each key's own start value: 2 becomes 4 and 10 becomes 12, so
    // the distance between them is kept.
    mouse.drag (g - juce::Point<float> (0.0f, 16.0f));
    mouse.release (g - juce::Point<float> (0.0f, 16.0f));
    EXPECT_EQ (f.s().midiTransposeStartOffsets[5], 4);
    EXPECT_EQ (f.s().midiTransposeStartOffsets[7], 12);
    EXPECT_EQ (f.s().midiTransposeStartOffsets[2], 8) << "the key in bank mode stays";

    // Black keys are hit in their upper part.
    const auto blackKey = f.panel->getKeyBounds (1);
    // The point lies 2 px below the top of C#. C must stay as it was, which shows that the black
    // key takes the press.
    mouse.click ({ blackKey.getCentreX(), blackKey.getY() + 2.0f });
    EXPECT_TRUE (f.panel->isKeyBankMode (1));
    EXPECT_FALSE (f.panel->isKeyBankMode (0));
}

TEST (SequenceControls, OptimizeOffsetThroughItsMenuResult)
{
    Fixture f;
    OnDesktop onDesktop (*f.panel, { 60, 60, 180, 320 });
    MouseDriver mouse (*f.panel);
    f.take();

    mouse.click (f.panel->getKeyBounds (4).getCentre(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (f.panel->menuResult != nullptr);
    juce::PopupMenu::MenuItemIterator items (f.panel->shownMenu);
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // used. Its failure further down proves that the menu has one entry.
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Optimize Offset");
    EXPECT_FALSE (items.getItem().isTicked);
    EXPECT_FALSE (items.next());
    EXPECT_FALSE (f.panel->isKeyBankMode (4)) << "the right button does not toggle the key";

    // A dismissed menu answers 0, which must neither change the setting nor report. The single
    // "offset" below comes from answer 1.
    f.panel->menuResult (0);
    EXPECT_FALSE (f.s().optimizeOffset);
    f.panel->menuResult (1);
    EXPECT_TRUE (f.s().optimizeOffset);
    EXPECT_EQ (f.take(), (Fixture::Calls { "offset" }));

    // The menu is built anew because its tick is set when it is made; the one shown earlier was
    // unticked.
    const auto menu = f.panel->makeOffsetMenu();
    juce::PopupMenu::MenuItemIterator ticked (menu);
    ASSERT_TRUE (ticked.next());
    EXPECT_TRUE (ticked.getItem().isTicked);

    // An answer that arrives after the panel is gone changes nothing.
    auto late = f.panel->menuResult;
    // The callback was copied first, as the panel takes its own copy with it when it is destroyed.
    f.panel.reset();
    late (1);
    // Answer 1 would have switched the setting back to false, so true shows that the late answer
    // was ignored. The block outlives the panel and can still be read.
    EXPECT_TRUE (f.s().optimizeOffset);
    EXPECT_TRUE (f.calls.empty());
}

TEST (SequenceControls, ClockReadsAddRemoveAndRefuseToLoseTheLastChoice)
{
    Fixture f;
    // A reference and not a copy, so the checks below see each change as the panel stores it.
    const auto& bank = f.s().clkBanks[0];
    EXPECT_EQ (f.panel->getClockReadCount(), 1);
    f.take();

    f.panel->setClockReadChoice (0, false);
    EXPECT_TRUE (bank.clockCircles[0]) << "the only clock read cannot be unchosen";
    EXPECT_TRUE (f.calls.empty());

    f.panel->addClockRead();
    // The log shows "locked" ahead of the commit, although the bank already had a read before this
    // one was added.
    EXPECT_EQ (f.take(), (Fixture::Calls { "locked", "commit", "controls" }));
    // With two reads both may be unchosen; the refusal above applies while there is a single one.
    f.panel->setClockReadChoice (0, false);
    f.panel->setClockReadChoice (1, false);
    EXPECT_FALSE (bank.clockCircles[0]);
    EXPECT_FALSE (bank.clockCircles[1]);
    f.panel->setClockReadChoice (2, true);
    // The two pairs belong to the two reads unchosen above. The call for index 2 logs nothing,
    // since two reads have the indices 0 and 1.
    EXPECT_EQ (f.take(), (Fixture::Calls { "commit", "controls", "commit", "controls" })) << "index 2 lies beyond the count";

    while (f.panel->getClockReadCount() < 32)
        f.panel->addClockRead();

    f.take();
    // 32 is the most a bank can hold, so a further read is refused without a callback.
    f.panel->addClockRead();
    EXPECT_EQ (bank.clockReadValue, 32);
    EXPECT_TRUE (f.calls.empty());

    // 9 reads lie in two rows of 8 and 1.
    while (f.panel->getClockReadCount() > 9)
        f.panel->removeClockRead();

    const auto first = f.panel->getClockReadButtonBounds (0);
    const auto ninth = f.panel->getClockReadButtonBounds (8);
    EXPECT_FALSE (first.isEmpty());
    // Eight buttons fill a row, so index 8 starts the second row at the x of index 0, one button
    // height and a gap of 2 px lower.
    EXPECT_EQ (ninth.getX(), first.getX());
    EXPECT_EQ (ninth.getY(), first.getY() + first.getHeight() + 2);
    // An index at or beyond the count gives an empty rectangle, and the same holds for index 0
    // once no read is left.
    EXPECT_TRUE (f.panel->getClockReadButtonBounds (9).isEmpty());
    EXPECT_EQ (f.panel->clockReadButtonAt (ninth.getCentre()), 8);

    while (f.panel->getClockReadCount() > 0)
        f.panel->removeClockRead();

    EXPECT_EQ (bank.clockReadValue, 0);
    // Removing the last read also unlocks the duration; removing from an empty bank afterwards
    // reports nothing.
    EXPECT_FALSE (bank.durationLocked);
    EXPECT_TRUE (f.panel->getClockReadButtonBounds (0).isEmpty());
    f.take();
    f.panel->removeClockRead();
    EXPECT_TRUE (f.calls.empty());
}

TEST (SequenceControls, ClockReadPaintDragSetsEveryButtonItCrosses)
{
    Fixture f;
    f.s().clkBanks[0].clockReadValue = 6;
    // The count was written straight into the bank, so the panel has to reload before it lays out
    // six buttons.
    f.panel->refreshTransposeModeAndSustain();
    OnDesktop onDesktop (*f.panel, { 60, 60, 180, 320 });
    MouseDriver mouse (*f.panel);
    const auto centreOf = [&] (int i) { return f.panel->getClockReadButtonBounds (i).getCentre().toFloat(); };
    ASSERT_EQ (f.panel->clockReadButtonAt (centreOf (1).toInt()), 1);
    f.take();

    // The press turns button 1 off, and that new state is what the rest of the drag gives to the
    // buttons it meets.
    mouse.press (centreOf (1), leftButton);
    mouse.drag (centreOf (2));
    // Still on button 2, which already has the painted state, so this movement must not report
    // again.
    mouse.drag (centreOf (2) + juce::Point<float> (1.0f, 0.0f));
    // Only the buttons under the reported positions are set. The pointer skips button 3 here, so
    // that one keeps its state.
    mouse.drag (centreOf (4));
    mouse.release (centreOf (4));

    const auto& circles = f.s().clkBanks[0].clockCircles;
    EXPECT_TRUE (circles[0]);
    EXPECT_FALSE (circles[1]);
    EXPECT_FALSE (circles[2]);
    EXPECT_TRUE (circles[3]) << "the drag jumped over it";
    EXPECT_FALSE (circles[4]);
    // One pair for each button that changed: 1, 2 and 4.
    EXPECT_EQ (f.take(), (Fixture::Calls { "commit", "controls", "commit", "controls", "commit", "controls" }));

    // Painting "chosen" from an unchosen button.
    mouse.press (centreOf (4), leftButton);
    // The press fell on button 4, which was off, so this time the drag paints "chosen".
    mouse.drag (centreOf (1));
    mouse.release (centreOf (1));
    EXPECT_TRUE (circles[4]);
    EXPECT_TRUE (circles[1]);
}

TEST (SequenceControls, ResolutionKnobMapsPositionsPerClockMode)
{
    // The two mappings must undo each other for the ten resolutions, or the knob would store
    // another value than it shows.
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ (SequenceControls::resolutionOfStepPosition (SequenceControls::stepPositionOfResolution (r)), r);

    // Knob positions are not the stored numbers: resolution 3 sits at position 6, 10 at position 1
    // and 8 at position 3.
    EXPECT_EQ (SequenceControls::stepPositionOfResolution (3), 6);
    EXPECT_EQ (SequenceControls::stepPositionOfResolution (10), 1);
    EXPECT_EQ (SequenceControls::resolutionOfStepPosition (3), 8);
    EXPECT_EQ (SequenceControls::resolutionText (ClockMode::noteValue, 1), "4 Bars");
    // The character lies in Unicode's private use area, so what it looks like depends on the font
    // it is drawn with.
    EXPECT_EQ (SequenceControls::resolutionText (ClockMode::noteValue, 6), juce::String::charToString ((juce::juce_wchar) 0xe1d5));
    EXPECT_EQ (SequenceControls::resolutionText (ClockMode::fit, 4), "1 Bar");
    EXPECT_EQ (SequenceControls::resolutionText (ClockMode::linesPerBeat, 1), juce::String::charToString ((juce::juce_wchar) 0xe1d2));

    Fixture f;
    auto& knob = f.panel->getResolutionKnob();
    EXPECT_EQ (knob.getValue(), 6);
    f.take();
    knob.setValue (3, juce::sendNotificationSync);
    EXPECT_EQ (f.s().clkBanks[0].clockResolutionValue, 8);
    // The callback carries the stored resolution 8 and not the knob position 3.
    EXPECT_EQ (f.take(), (Fixture::Calls { "clockMode 8", "commit", "controls" }));

    // LPB, then Fit: the knob takes each mode's range and value.
    f.panel->getClockModeButton().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (f.s().clkBanks[0].clockModeState, 1);
    EXPECT_EQ (knob.getMaximum(), 3);
    EXPECT_EQ (knob.getValue(), 3);
    // The stored note resolution, 8, is reported here too, although the knob now shows the value
    // of the new mode.
    EXPECT_EQ (f.take(), (Fixture::Calls { "commit", "clockMode 8", "controls" }));
    f.panel->getClockModeButton().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (knob.getValue(), 4);
    EXPECT_EQ (knob.getValueText(), "1 Bar");
    // Fit ends at 4, so 5 is limited and the stored value stays 4.
    knob.setValue (5, juce::sendNotificationSync);
    EXPECT_EQ (f.s().clkBanks[0].clockFitValue, 4);
}

TEST (SequenceControls, BanksLoadAndCommitRoundTrip)
{
    Fixture f;
    auto& s = f.s();
    s.dirBanks[2].rangeOctaves = 2;
    s.dirBanks[2].rangeSemitones = 7;
    s.dirBanks[2].directionState = 2;
    // A bank without step knobs has no direction to apply, which is why the direction button is
    // greyed out and "perStep" is reported once this bank is opened.
    s.dirBanks[2].stepKnobCount = 0;
    s.dirBanks[2].stepValues[0] = -5;
    s.rangeOctaves = 6;
    // Loads the panel with the first bank open and a main range of 6 octaves, which has to be
    // written into that bank when another is clicked.
    f.panel->refreshTransposeModeAndSustain();
    f.take();

    // A click edits bank "c", with its range; no callback but the read state.
    f.panel->clickDirectionBank (2);
    EXPECT_EQ (s.selectedDirBank, 2);
    EXPECT_EQ (s.rangeOctaves, 2);
    EXPECT_EQ (s.rangeSemitones, 7);
    EXPECT_EQ (f.panel->getDirectionButton().getButtonText(), "Pendulum");
    EXPECT_FALSE (f.panel->getDirectionButton().isEnabled());
    EXPECT_NEAR (f.panel->getDirectionButton().getAlpha(), 0.38f, 0.005f);
    EXPECT_EQ (f.take(), (Fixture::Calls { "perStep" }));
    EXPECT_EQ (s.dirBanks[0].rangeOctaves, 6) << "the bank left behind was committed";

    // Adding a knob brings back the value stored for the first step, -5, and makes the direction
    // button usable again.
    f.panel->getDirectionPlus().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (s.dirBanks[2].stepKnobCount, 1);
    EXPECT_EQ (s.dirBanks[2].stepValues[0], -5);
    EXPECT_TRUE (f.panel->getDirectionButton().isEnabled());
    EXPECT_EQ (f.take(), (Fixture::Calls { "directionRead", "offset" }));

    // A full refresh keeps the main range.
    s.rangeOctaves = 5;
    // The main range was set to 5 while bank "c" still holds 2. A refresh must not load the bank's
    // range over it, as a click on the bank does.
    f.panel->refreshTransposeModeAndSustain();
    EXPECT_EQ (s.rangeOctaves, 5);

    // Stack bank "b": five entries but three notes.
    auto& b = s.stkBanks[1];
    // The count is smaller than the list on purpose: the panel shows 3 notes, and committing cuts
    // the five entries down to those 3.
    b.knobCount = 3;
    b.entries = { { 4, false }, { -7, true }, { 12, false }, { 1, false }, { 2, false } };
    b.gateCount = 2;
    b.arpMs = 250;
    s.stkBanks[3].ratchetModeStack = 2;
    s.stkBanks[3].arpMs = -40;
    // Opens the bank in mode Ent first, where the arp knob is a direction and -40 reads "Dn". Bank
    // "b" must then show its full 250, free of the limits of that mode.
    f.panel->clickStackBank (3);
    EXPECT_EQ (f.panel->getArpKnob().getLabel(), "Dir");
    EXPECT_EQ (f.panel->getArpKnob().getValueText(), "Dn");
    f.panel->clickStackBank (1);
    EXPECT_EQ (f.panel->getStackNoteCount(), 3);
    EXPECT_TRUE (f.panel->getStackNoteKnob (1).toggled);
    EXPECT_EQ (f.panel->getArpKnob().getValue(), 250) << "mode Off after mode Ent shows the stored arp";
    EXPECT_EQ (f.panel->getArpKnob().getLabel(), "Arp");
    EXPECT_EQ (f.panel->getGateKnob().getValue(), 2);
    // Writes the working copy back with both parts of each note: the offset -7 and its semitone
    // flag.
    f.panel->commitStackBank();
    ASSERT_EQ (b.entries.size(), 3u);
    EXPECT_EQ (b.entries[1].offset, -7);
    EXPECT_TRUE (b.entries[1].isSemitone);

    // An empty bank commits gate -1; adding a note sets the gate to 1.
    f.panel->clickStackBank (5);
    f.panel->commitStackBank();
    EXPECT_EQ (s.stkBanks[5].gateCount, -1);
    f.panel->getStackPlus().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (s.stkBanks[5].gateCount, 1);
    EXPECT_EQ (s.stkBanks[5].entries.size(), 1u);
    // A note added to an empty bank starts with an offset of 1.
    EXPECT_EQ (s.stkBanks[5].entries[0].offset, 1);

    // Clock banks: the working copy goes back into the edited bank.
    s.clkBanks[0].clockReadValue = 0;
    // The bank's read count was set to 0 just before. It has to be loaded into the working copy
    // first, or the commit would write the old count back.
    f.panel->refreshTransposeModeAndSustain();
    f.panel->commitClockBank();
    EXPECT_FALSE (s.clkBanks[0].durationLocked);
    f.panel->addClockRead();
    f.panel->commitClockBank();
    // The lock follows the read count: it is off at 0 and on again after one read is added.
    EXPECT_TRUE (s.clkBanks[0].durationLocked);
    EXPECT_EQ (s.clkBanks[0].clockTotalSteps, 16);
}

TEST (SequenceControls, DoubleClickPinsABank)
{
    Fixture f;
    OnDesktop onDesktop (*f.panel, { 60, 60, 180, 320 });
    auto& button = f.panel->getDirectionBankButton (3);
    ASSERT_TRUE (button.isVisible());
    f.take();

    doubleClick (*f.panel, (button.getBounds().getCentre()).toFloat());

    EXPECT_EQ (f.s().globalDirBankIdx, 3);
    EXPECT_EQ (f.s().selectedDirBank, 3);
    const auto calls = f.take();
    // Only the last two calls are compared, because the single clicks inside the double click may
    // report before the bank is pinned.
    ASSERT_GE (calls.size(), 2u);
    EXPECT_EQ (calls[calls.size() - 2], "offset");
    EXPECT_EQ (calls.back(), "directionBank");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), Palette::pinnedFace);

    // A single click only edits: the pinned bank keeps its colour.
    velto::test::MouseDriver mouse (*f.panel);
    // Clicking another bank moves the selection to 1 and leaves the pin on 3, so the two indices
    // are independent.
    mouse.click (f.panel->getDirectionBankButton (1).getBounds().getCentre().toFloat());
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (f.s().selectedDirBank, 1);
    EXPECT_EQ (f.s().globalDirBankIdx, 3);
    EXPECT_EQ (f.panel->getDirectionBankButton (1).findColour (juce::TextButton::buttonColourId), Palette::editedFace.darker (0.2f));
}

TEST (SequenceControls, ConstructionWritesNothingOnceTheMessageLoopRuns)
{
    PatternBlockState block;
    block.seqSettings.fundamentalPC = 5;
    block.seqSettings.savedStartingOctave = 3;
    block.seqSettings.rangeOctaves = 2;
    block.seqSettings.clkBanks[0].clockResolutionValue = 9;
    block.seqSettings.dirBanks[0].stepValues[0] = -4;
    // A copy by value taken before the panel exists, so it cannot change along with the settings
    // the panel points to.
    const auto before = block.seqSettings;

    int calls = 0;
    SequenceControls panel (&block.seqSettings, &block.runtimeState);
    // The callbacks are set after construction, so they catch what the constructor may have left
    // pending in the message queue.
    panel.onPitchSettingsChanged = [&] { ++calls; };
    panel.onOffsetSettingsChanged = [&] { ++calls; };
    panel.onCommitRequested = [&] { ++calls; };
    panel.onClockModeChanged = [&] (int) { ++calls; };
    panel.onSequenceInputChanged = [&] { ++calls; };
    // Gives pending updates time to arrive. A control that notified late would write its value
    // back and raise the count.
    velto::test::settleMessageLoop (60);

    EXPECT_EQ (calls, 0);
    EXPECT_EQ (block.seqSettings.fundamentalPC, before.fundamentalPC);
    EXPECT_EQ (block.seqSettings.savedStartingOctave, 3);
    EXPECT_EQ (block.seqSettings.rangeOctaves, 2);
    EXPECT_EQ (block.seqSettings.clkBanks[0].clockResolutionValue, 9);
    EXPECT_EQ (block.seqSettings.dirBanks[0].stepValues[0], -4);
    // Resolution 9 is shown at position 2, which proves that the stored value was loaded and did
    // not just survive.
    EXPECT_EQ (panel.getResolutionKnob().getValue(), 2);
    EXPECT_EQ ((int) panel.getDirectionStepKnob (0).getValue(), -4);
}

TEST (SequenceControls, PagesPlaceTheirGroupsInsideThePanel)
{
    Fixture f;

    for (const int page : { 2, 4, 7 })
        for (const int height : { 320, 200, 90, 30 })
        {
            SCOPED_TRACE (juce::String (page) + " at " + juce::String (height));
            f.panel->setPage (page);
            // The heights go down to 30 px, far too little for the groups, and visible children
            // must still stay inside the panel.
            f.panel->setSize (180, height);
            const auto inner = f.panel->getLocalBounds();

            for (auto* child : f.panel->getChildren())
            {
                if (child->isVisible())
                {
                    EXPECT_TRUE (inner.contains (child->getBounds())) << child->getName() << " " << child->getBounds().toString();
                }
            }

            // The keyboard has an area on page 2 alone; the other pages have to report it as
            // empty.
            EXPECT_EQ (f.panel->getKeyboardBounds().isEmpty(), page != 2 || height < 16);
            EXPECT_EQ (f.panel->getStackBankButton (0).isVisible(), page == 4);
        }

    // The loop ended on page 7 at 30 px, so size and page are set again before single controls are
    // checked.
    f.panel->setSize (180, 320);
    f.panel->setPage (2);
    EXPECT_TRUE (f.panel->getDirectionStepKnob (0).isVisible());
    // The bank has one step knob by default, so the second knob is hidden even on its own page.
    EXPECT_FALSE (f.panel->getDirectionStepKnob (1).isVisible());
    EXPECT_FALSE (f.panel->getSustainButton().isVisible());
    EXPECT_FALSE (f.panel->getStartOffsetHolder (0).isVisible());
}

TEST (SequenceControls, PaintsKeysByModeAndChosenClockReads)
{
    Fixture f (true);
    f.s().fundamentalPC = 2;
    f.s().fixedKnobDirBanks[4] = 1;   // G, five above D, in bank mode
    f.s().midiXposeDirBanks[0] = 2;   // not shown in Fixed mode
    f.s().clkBanks[0].clockReadValue = 3;
    f.s().clkBanks[0].clockCircles[1] = false;
    // The fields above were changed after the panel was built, so it has to reload them before it
    // is painted.
    f.panel->refreshTransposeModeAndSustain();
    const auto image = velto::test::paintOn (*f.panel, juce::Colours::black);

    const auto lowerLeft = [&] (int pc) {
        const auto key = f.panel->getKeyBounds (pc);
        // Samples 5 px in from the lower left corner of the key, below the black keys that cover
        // the upper part.
        return image.getPixelAt ((int) key.getX() + 5, (int) key.getBottom() - 5);
    };

    EXPECT_TRUE (velto::test::coloursMatch (lowerLeft (2), Palette::rootKey.brighter (0.5f))) << "the Fixed root";
    // C has a bank stored for MIDI Transpose mode, but in Fixed mode it must be painted as a plain
    // white key.
    EXPECT_TRUE (velto::test::coloursMatch (lowerLeft (0), juce::Colours::white));
    EXPECT_TRUE (velto::test::coloursMatch (lowerLeft (7), Palette::bankKeyWhite)) << "a key in bank mode";
    EXPECT_TRUE (f.panel->isKeyBankMode (7));
    EXPECT_FALSE (f.panel->isKeyBankMode (0));

    const auto chosen = f.panel->getClockReadButtonBounds (0).getCentre();
    const auto unchosen = f.panel->getClockReadButtonBounds (1).getCentre();
    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (chosen.x, chosen.y), Palette::clockReadOn));
    EXPECT_FALSE (velto::test::coloursMatch (image.getPixelAt (unchosen.x, unchosen.y), Palette::clockReadOn, 40));

    // Page 7 paints nothing at all.
    f.panel->setPage (SequenceControls::emptyPage);
    // A transparent background lets any pixel the page paints show up in the blank test.
    EXPECT_TRUE (velto::test::isBlank (velto::test::paintOn (*f.panel, juce::Colours::transparentBlack)));
}

TEST (SequenceControls, ButtonsCycleTheirStatesIntoTheEditedBanks)
{
    Fixture f;
    f.panel->setPage (SequenceControls::stackPage);
    auto& s = f.s();
    // Clicks and then runs the message loop, so the button's handler has finished when the helper
    // returns.
    const auto click = [&] (juce::TextButton& b) { b.triggerClick(); velto::test::settleMessageLoop (15); };

    const char* const directions[] = { "Backward", "Pendulum", "Random", "Forward" };

    for (int i = 0; i < 4; ++i)
    {
        click (f.panel->getDirectionButton());
        EXPECT_EQ (f.panel->getDirectionButton().getButtonText(), directions[i]);
        // The cycle starts at Forward, state 0, so the first click gives 1 and the fourth wraps
        // back to 0.
        EXPECT_EQ (s.dirBanks[0].directionState, (i + 1) % 4);
    }

    EXPECT_EQ (f.take(), (Fixture::Calls { "offset", "offset", "offset", "offset" }));

    // Ratchet "Ent" turns "Arp" into a direction that keeps the sign of its value.
    f.panel->getArpKnob().setValue (-120, juce::sendNotificationSync);
    // Two clicks lead to mode 2, "Ent". The arp value of -120 set before becomes -1, a bare sign.
    click (f.panel->getRatchetButton());
    click (f.panel->getRatchetButton());
    EXPECT_EQ (f.panel->getRatchetButton().getButtonText(), "Rtch: Ent");
    EXPECT_EQ (f.panel->getArpKnob().getLabel(), "Dir");
    EXPECT_EQ (f.panel->getArpKnob().getValue(), -1);
    EXPECT_EQ (s.stkBanks[0].arpMs, -1);
    EXPECT_EQ (s.stkBanks[0].ratchetModeStack, 2);
    click (f.panel->getRatchetButton());
    EXPECT_EQ (f.panel->getArpKnob().getLabel(), "Arp");
    // The -120 was overwritten in the bank by the direction, so leaving the mode shows -1 and not
    // the old time.
    EXPECT_EQ (f.panel->getArpKnob().getValueText(), "-1");

    // "Reach*" comes only from the stored bank; going back to "Stay" clears it.
    s.stkBanks[4].method = 1;
    // The flag changes the label of method 1 from "Reach" to "Reach*". Two clicks lead back to
    // method 1, but with the flag cleared, so the plain label appears.
    s.stkBanks[4].reachIgnoresMethod = true;
    f.panel->clickStackBank (4);
    EXPECT_EQ (f.panel->getMethodButton().getButtonText(), "Reach*");
    click (f.panel->getMethodButton());
    EXPECT_EQ (f.panel->getMethodButton().getButtonText(), "Stay");
    EXPECT_FALSE (s.stkBanks[4].reachIgnoresMethod);
    click (f.panel->getMethodButton());
    EXPECT_EQ (f.panel->getMethodButton().getButtonText(), "Reach");

    // A stack note toggled to semitones is stored so.
    click (f.panel->getStackPlus());
    // The click on the plus button gave this bank its first note, which this knob edits.
    auto& note = f.panel->getStackNoteKnob (0);
    note.toggled = true;
    note.onToggle();
    EXPECT_TRUE (s.stkBanks[4].entries[0].isSemitone);

    // Pinning a stack bank colours it blue; the edited one turns goldenrod.
    f.panel->pinStackBank (6);
    // Editing bank 7 after pinning 6 leaves three kinds of button to compare: pinned, edited and
    // neither.
    f.panel->clickStackBank (7);
    EXPECT_EQ (s.globalStkBankIdx, 6);
    EXPECT_EQ (f.panel->getStackBankButton (6).findColour (juce::TextButton::buttonColourId), Palette::pinnedFace);
    EXPECT_EQ (f.panel->getStackBankButton (7).findColour (juce::TextButton::buttonColourId), Palette::editedFace.darker (0.2f));
    EXPECT_EQ (f.panel->getStackBankButton (0).findColour (juce::TextButton::buttonColourId), Palette::otherFace);

    // The grey knobs answer the tooltip window themselves (their sliders take no mouse).
    EXPECT_EQ (f.panel->getArpKnob().getTooltip(), "Stack Arp");
    EXPECT_EQ (f.panel->getGateKnob().getTooltip(), "Stack Bank Gate");
}

TEST (SequenceControls, EditsTheProcessorsBlockWhichKeepsThemThroughASnapshot)
{
    VeltoAudioProcessor processor;
    PresetSnapshot snapshot;
    processor.capturePresetSnapshot (snapshot);
    // A new processor must offer a block of its own, because the test edits the first one.
    ASSERT_FALSE (snapshot.blocks.empty());
    auto& block = snapshot.blocks.front();
    // Twelve steps are enough to store the offset of 9 below without it being limited.
    block.runtimeState.stepCount = 12;

    // The panel works on the block inside the snapshot. The processor sees none of the edits until
    // the snapshot is applied.
    SequenceControls panel (&block.seqSettings, &block.runtimeState);
    panel.setSize (180, 320);
    panel.setPage (SequenceControls::transposePage);
    panel.setKeyValue (7, 9);
    panel.toggleKeyBank (2);
    // Key 2 has just entered bank mode, so 3 is stored as its bank and not as an offset.
    panel.setKeyValue (2, 3);
    panel.setSustainMode (3);
    panel.clickDirectionBank (1);
    panel.getDirectionPlus().triggerClick();
    panel.addClockRead();
    // The click on the plus button is still waiting in the queue. It has to run before the
    // snapshot is applied, or the added step knob would be missing.
    velto::test::settleMessageLoop (20);
    panel.refreshFromSettings();

    // As the editor hands a block over: the settings shown are those of the
    // cued bank's layer, which an apply loads back into them.
    block.sequenceLayers[(size_t) block.stepFx.cueBank].assignKeepingPermanentFields (block.seqSettings);
    // The settings were copied into the cued layer first because applying loads that layer over
    // them, and the edits would otherwise be lost.
    processor.applyPresetSnapshot (snapshot);
    // Captured into a new snapshot, so the checks read what the processor holds and not the block
    // edited above.
    PresetSnapshot again;
    processor.capturePresetSnapshot (again);
    ASSERT_FALSE (again.blocks.empty());
    const auto& stored = again.blocks.front().seqSettings;
    EXPECT_EQ (stored.midiTransposeStartOffsets[7], 9);
    EXPECT_EQ (stored.midiXposeDirBanks[2], 3);
    // Display mode 3 comes back as its stored value, 4.
    EXPECT_EQ (stored.sustainState, 4);
    EXPECT_EQ (stored.selectedDirBank, 1);
    // The bank's default single knob plus the one added.
    EXPECT_EQ (stored.dirBanks[1].stepKnobCount, 2);
    EXPECT_EQ (stored.clkBanks[0].clockReadValue, 2);
    EXPECT_TRUE (stored.clkBanks[0].durationLocked);
}
