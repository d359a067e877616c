/*
 * The fixture joins the step effects panel to a processor, an interval panel, sequence controls
 * and a loader, and gives each outgoing hook a handler that appends a word to calls. The focused
 * pattern records its rebuilds in the same list, so one comparison checks both which parts an edit
 * reached and in what order. Clicks go through the desktop window, while the settings test invokes
 * the panel's callbacks directly. What the edit stored is read from the focused block.
 */
#include "support/GuiTestSupport.h"

#include "Editor/Bindings/StepEffectsBinding.h"
#include "Editor/FocusedPatternTestSupport.h"
#include "Editor/PatternRoutes.h"
#include "Model/PlaybackModes.h"
#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <functional>
#include <string>
#include <vector>

// The step effects panel bound to a processor alone: what a click does to the focused block,
// and what an edit reaches (the piano, the routing pages, the intervals, the sequence
// controls, the rebuild), in order.

namespace
{
    struct BoundStepEffects
    {
        explicit BoundStepEffects (bool voidPattern)
        {
            // The block's kind and the panel's mode are separate states; both are set from the one
            // flag so that they agree.
            block().patternType = voidPattern ? patternTypeVoid : patternTypeOrdinary;
            panel = std::make_unique<StepEffects> (&block().stepFx);
            panel->setSize (600, 300);
            panel->setVoidPatternMode (voidPattern);
            controls = std::make_unique<SequenceControls> (&block().seqSettings, &block().runtimeState);
            intervals.inputState = &block().intervalInput;
            focused = std::make_unique<velto::test::TestFocusedPattern> (processor, calls, &intervals, controls.get(), panel.get());
            routes = std::make_unique<PatternRoutes> (processor, loader, *panel, **focused);
            binding = std::make_unique<StepEffectsBinding> (processor, *panel, **focused, *routes);

            binding->refreshPianoDisplay = [this] { calls.push_back ("piano"); };
            // The loader asks for its routes through this hook, so the request itself is the sign
            // that the routing was refreshed. The empty list is enough, as no test here reads a
            // route.
            loader.getPatternIoRoutes = [this] {
                calls.push_back ("routing");
                return std::vector<XYLoader::PatternIoRoute>();
            };
            intervals.onSequenceChanged = [this] { calls.push_back ("intervals"); };
            // This handler only records, so a velocity click that goes to the sequence controls
            // shows up in calls and leaves the block's settings alone.
            controls->onVelocityThroughChanged = [this] (bool on) { calls.push_back (on ? "velocity on" : "velocity off"); };
        }

        ~BoundStepEffects()
        {
            // The binding and the routes hold on to objects handed to them at construction, so
            // they go first and the panels last.
            binding.reset();
            routes.reset();
            focused.reset();
            panel.reset();
            controls.reset();
        }

        PatternBlock& block() { return *processor.getBlock (processor.getFocusedBlock()); }

        VeltoAudioProcessor processor;
        std::unique_ptr<StepEffects> panel;
        std::unique_ptr<SequenceControls> controls;
        IntervalInputComponent intervals;
        XYLoader loader;
        std::vector<std::string> calls;
        std::unique_ptr<velto::test::TestFocusedPattern> focused;
        std::unique_ptr<PatternRoutes> routes;
        std::unique_ptr<StepEffectsBinding> binding;
    };

    /** Two presses close together, as a double click comes. */
    void doubleClick (juce::Component& onDesktop, juce::Point<float> p)
    {
        auto* peer = onDesktop.getPeer();
        // A fatal assertion returns from this helper only; the test that called it carries on
        // after the failure is recorded.
        ASSERT_NE (peer, nullptr);
        auto time = juce::Time::currentTimeMillis() + 5000000;
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

        // Each event comes 20 ms after the one before: presses at +20 and +60, releases at +40 and
        // +80. The presses are thus 40 ms apart, close enough to count as a double click.
        for (int i = 0; i < 2; ++i)
        {
            // The global modifier state is set to match the event, so code that reads it instead
            // of the event also sees the button held.
            juce::ModifierKeys::currentModifiers = left;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, left,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 20);
            juce::ModifierKeys::currentModifiers = {};
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 20);
        }
    }
}

TEST (StepEffectsBinding, TheVelocityButtonOfAVoidPatternWritesItsBlockAnOrdinaryOneAsksTheSequenceControls)
{
    for (const auto voidPattern : { true, false })
    {
        BoundStepEffects f (voidPattern);
        velto::test::OnDesktop onDesktop (*f.panel, { 0, 0, 600, 300 });
        velto::test::MouseDriver mouse (*f.panel);
        const auto before = f.block().seqSettings.voidVelocityEnabled;

        mouse.click (f.panel->getPlayControls().getVelocityButton().getBounds().getCentre().toFloat());

        if (voidPattern)
        {
            EXPECT_NE (f.block().seqSettings.voidVelocityEnabled, before);
            EXPECT_TRUE (f.calls.empty());
        }
        else
        {
            EXPECT_EQ (f.block().seqSettings.voidVelocityEnabled, before);
            ASSERT_EQ (f.calls.size(), 1u);
            // The expected word follows the button's state after the click, so the test holds
            // whichever state the button started in.
            EXPECT_EQ (f.calls[0], f.panel->getPlayControls().getVelocityButton().getToggleState() ? "velocity on" : "velocity off");
        }
    }
}

TEST (StepEffectsBinding, AnEditReachesThePianoTheRoutingTheIntervalsAndTheRebuildInOrderUnlessAPatternLoads)
{
    BoundStepEffects f (false);
    f.panel->setTab (StepFxTab::steps);
    velto::test::OnDesktop onDesktop (*f.panel, { 0, 0, 600, 300 });
    const auto centreOf = [&f] (int bank) { return f.panel->getBankStrip().getBankButton (bank).getBounds().getCentre().toFloat(); };

    // A double click plays the bank: an edit of the pattern.
    doubleClick (*f.panel, centreOf (0));
    // The whole list is compared, so the two presses together must cause exactly one round of
    // updates.
    EXPECT_EQ (f.calls, (std::vector<std::string> { "piano", "routing", "intervals", "apply" }));
    EXPECT_EQ (f.block().stepFx.liveBank, 0);

    f.calls.clear();
    (*f.focused)->setLoading (true);
    // Bank 2 differs from the live bank 0 left by the first edit, so the change can be seen
    // although calls stays empty.
    doubleClick (*f.panel, centreOf (2));
    EXPECT_EQ (f.block().stepFx.liveBank, 2) << "the panel edits its record";
    EXPECT_TRUE (f.calls.empty()) << "while a pattern loads, nothing is rebuilt";
}

TEST (StepEffectsBinding, TheSequenceSettingsThePanelShowsReachTheFocusedBlockThroughTheSequenceControls)
{
    // Each case pairs an edit made through a panel callback with the one settings field it should
    // change and the stored code expected there.
    struct Case
    {
        const char* name;
        std::function<void (StepEffects&)> edit;
        std::function<int (const SequenceSettings&)> read;
        int expected;
    };
    const auto sustain = [] (const SequenceSettings& s) { return s.sustainState; };
    const auto sync = [] (const SequenceSettings& s) { return s.clockSyncMode; };
    const Case cases[] = {
        { "sustain trig free", [] (StepEffects& p) { p.onSustainModeChanged (PlayMode::trigFree); }, sustain, SustainState::codeOf (PlayMode::trigFree) },
        { "sustain trig cycle", [] (StepEffects& p) { p.onSustainModeChanged (PlayMode::trigCycle); }, sustain, SustainState::codeOf (PlayMode::trigCycle) },
        { "sync 2", [] (StepEffects& p) { p.onPatternSyncChanged (2); }, sync, 2 },
        { "sync out of range", [] (StepEffects& p) { p.onPatternSyncChanged (9); }, sync, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case gets a new fixture: the last two both expect 2, so with a shared block the 2
        // left by the first would hide a sync value of 9 that was ignored.
        BoundStepEffects f (false);
        c.edit (*f.panel);
        EXPECT_EQ (c.read (f.block().seqSettings), c.expected);
    }
}
