#include "support/GuiTestSupport.h"

#include "Editor/Bindings/StepEffectsBinding.h"
#include "Editor/FocusedPatternTestSupport.h"
#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <string>
#include <vector>

// The step effects panel bound to a processor alone: what a click does to the focused block,
// and which of the window's connections an edit calls, in order.

namespace
{
    struct BoundStepEffects
    {
        explicit BoundStepEffects (bool voidPattern)
        {
            block().patternType = voidPattern ? patternTypeVoid : patternTypeOrdinary;
            panel = std::make_unique<StepEffects> (&block().stepFx);
            panel->setSize (600, 300);
            panel->setVoidPatternMode (voidPattern);
            controls = std::make_unique<SequenceControls> (&block().seqSettings, &block().runtimeState);
            focused = std::make_unique<velto::test::TestFocusedPattern> (processor, calls, nullptr, controls.get(), panel.get());
            binding = std::make_unique<StepEffectsBinding> (processor, *panel, **focused);

            binding->refreshPianoDisplay = [this] { calls.push_back ("piano"); };
            binding->rebuildRoutingPages = [this] { calls.push_back ("routing"); };
            binding->commitIntervals = [this] { calls.push_back ("intervals"); };
            binding->setVelocityThrough = [this] (bool on) { calls.push_back (on ? "velocity on" : "velocity off"); };
        }

        ~BoundStepEffects()
        {
            binding.reset();
            focused.reset();
            panel.reset();
            controls.reset();
        }

        PatternBlock& block() { return *processor.getBlock (processor.getFocusedBlock()); }

        VeltoAudioProcessor processor;
        std::unique_ptr<StepEffects> panel;
        std::unique_ptr<SequenceControls> controls;
        std::vector<std::string> calls;
        std::unique_ptr<velto::test::TestFocusedPattern> focused;
        std::unique_ptr<StepEffectsBinding> binding;
    };

    /** Two presses close together, as a double click comes. */
    void doubleClick (juce::Component& onDesktop, juce::Point<float> p)
    {
        auto* peer = onDesktop.getPeer();
        ASSERT_NE (peer, nullptr);
        auto time = juce::Time::currentTimeMillis() + 5000000;
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

        for (int i = 0; i < 2; ++i)
        {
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
    EXPECT_EQ (f.calls, (std::vector<std::string> { "piano", "routing", "intervals", "apply" }));
    EXPECT_EQ (f.block().stepFx.liveBank, 0);

    f.calls.clear();
    (*f.focused)->setLoading (true);
    doubleClick (*f.panel, centreOf (2));
    EXPECT_EQ (f.block().stepFx.liveBank, 2) << "the panel edits its record";
    EXPECT_TRUE (f.calls.empty()) << "while a pattern loads, nothing is rebuilt";
}
