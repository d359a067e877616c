/*
 * The fixture builds a SequenceControls panel on the focused block's own records, so a test can
 * act on the panel and read the outcome straight from the block. Rebuild requests are recorded in
 * calls by the test's focused pattern. The drag is made once normally and once with the loading
 * flag set, which separates the edit itself from the rebuild it asks for.
 */
#include "support/GuiTestSupport.h"

#include "Editor/Bindings/SequenceControlsBinding.h"
#include "Editor/FocusedPatternTestSupport.h"
#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <string>
#include <vector>

// The sequence controls bound to a processor alone: a key drag stores the settings into the
// bank layer before the rebuild, and the velocity button writes the focused block's intervals.

namespace
{
    struct BoundControls
    {
        BoundControls()
        {
            block().seqSettings.midiTransposeActive = true;
            block().runtimeState.stepCount = 16;
            panel = std::make_unique<SequenceControls> (&block().seqSettings, &block().runtimeState);
            panel->setSize (180, 320);
            panel->setPage (SequenceControls::transposePage);
            focused = std::make_unique<velto::test::TestFocusedPattern> (processor, calls, nullptr, panel.get());
            binding = std::make_unique<SequenceControlsBinding> (processor, *panel, **focused);
        }

        ~BoundControls()
        {
            // This reverses the order of construction: the binding was given the focused pattern
            // and the panel, and the focused pattern was given the panel.
            binding.reset();
            focused.reset();
            panel.reset();
        }

        PatternBlock& block() { return *processor.getBlock (processor.getFocusedBlock()); }

        VeltoAudioProcessor processor;
        std::unique_ptr<SequenceControls> panel;
        std::vector<std::string> calls;
        std::unique_ptr<velto::test::TestFocusedPattern> focused;
        std::unique_ptr<SequenceControlsBinding> binding;
    };
}

TEST (SequenceControlsBinding, AKeyDragStoresTheLayerThenRebuildsUnlessAPatternLoads)
{
    BoundControls f;
    velto::test::OnDesktop onDesktop (*f.panel, { 60, 60, 180, 320 });
    velto::test::MouseDriver mouse (*f.panel);
    const auto key = f.panel->getKeyBounds (2).getCentre().withY ((float) f.panel->getKeyboardBounds().getBottom() - 3.0f);
    const auto drag = [&] (float pixels) {
        mouse.press (key, juce::ModifierKeys::leftButtonModifier);
        // y grows downwards, so subtracting the pixels moves the pointer up by that amount.
        mouse.drag (key - juce::Point<float> (0.0f, pixels));
        mouse.release (key - juce::Point<float> (0.0f, pixels));
    };

    if (f.panel->isKeyBankMode (2))
        f.panel->toggleKeyBank (2);

    // Leaving bank mode above may record calls of its own; clearing here makes calls[0] the drag's
    // first.
    f.calls.clear();
    const auto start = f.block().seqSettings.midiTransposeStartOffsets[2];
    drag (40.0f);
    // The 40 pixels are expected to give 5 steps, 8 pixels each; the later 16 pixels add 2, which
    // makes start + 7.
    EXPECT_EQ (f.block().seqSettings.midiTransposeStartOffsets[2], start + 5);
    // The layer index is held to 0..3, so a cueBank of -1 reads layer 0.
    EXPECT_EQ (f.block().sequenceLayers[(size_t) juce::jlimit (0, 3, f.block().stepFx.cueBank)].midiTransposeStartOffsets[2], start + 5)
        << "the edited bank's layer keeps the drag";
    ASSERT_GE (f.calls.size(), 1u);
    EXPECT_EQ (f.calls[0], "apply");

    f.calls.clear();
    (*f.focused)->setLoading (true);
    drag (16.0f);
    EXPECT_EQ (f.block().seqSettings.midiTransposeStartOffsets[2], start + 7);
    EXPECT_TRUE (f.calls.empty());
}

TEST (SequenceControlsBinding, TheVelocityButtonWritesTheFocusedBlocksIntervalsAndRebuilds)
{
    BoundControls f;
    const auto before = f.block().intervalInput.midiVelocityEnabled;

    // No page shows the button (the step effects panel's own reaches it): a click as its
    // message comes.
    f.panel->getVelocityButton().triggerClick();
    velto::test::drainMessageQueue();

    EXPECT_NE (f.block().intervalInput.midiVelocityEnabled, before);
    // The block holds this flag in two records, and one click has to leave them equal as well as
    // changed.
    EXPECT_EQ (f.block().intervalInput.midiVelocityEnabled, f.block().seqSettings.midiVelocityEnabled);
    EXPECT_EQ (f.calls, (std::vector<std::string> { "apply" }));
}
