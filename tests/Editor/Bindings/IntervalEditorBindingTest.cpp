/*
 * Both tests edit a real interval panel and then read the block's rows, the processor's interval
 * sequence and what the callbacks recorded. Rebuild requests land in applies through the test's
 * focused pattern; intervals sent for display land in shown, and shows counts those deliveries.
 * The fixture loads the panel from the block before a test edits it.
 */
#include <gtest/gtest.h>

#include "Editor/Bindings/IntervalEditorBinding.h"
#include "Editor/FocusedPatternTestSupport.h"
#include "Engine/IntervalSequence.h"
#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"
#include "support/MessageLoop.h"

#include <string>
#include <vector>

// The interval editor bound to a processor alone: an added interval reaches the processor's
// interval sequence and asks for the rebuild; a Void pattern shows no intervals.

namespace
{
    struct BoundIntervals
    {
        BoundIntervals()
        {
            block().seqSettings.midiTransposeActive = false;
            // The first test passes the same 5 to pitchClassesFromIntervals, so the two have to
            // change together.
            block().seqSettings.fundamentalPC = 5;
            panel.setSize (600, 300);
            focused = std::make_unique<velto::test::TestFocusedPattern> (processor, applies, &panel);
            binding = std::make_unique<IntervalEditorBinding> (processor, panel, **focused);
            binding->showIntervals = [this] (const std::vector<int>& intervals, int) { shown = intervals; ++shows; };

            panel.inputState = &block().intervalInput;
            panel.loadingFromModel = true;
            panel.loadFromModel();
            panel.loadingFromModel = false;
        }

        ~BoundIntervals()
        {
            // The binding's callback writes to shown and shows, which are declared after it and
            // would be destroyed first; resetting here ends the binding while they still exist.
            binding.reset();
            focused.reset();
        }

        PatternBlock& block() { return *processor.getBlock (processor.getFocusedBlock()); }

        VeltoAudioProcessor processor;
        IntervalInputComponent panel;
        std::vector<std::string> applies;
        std::unique_ptr<velto::test::TestFocusedPattern> focused;
        std::unique_ptr<IntervalEditorBinding> binding;
        std::vector<int> shown;
        int shows = 0;
    };
}

TEST (IntervalEditorBinding, AnAddedIntervalReachesTheProcessorsSequenceAndAsksForTheRebuild)
{
    BoundIntervals f;
    const auto rows = f.block().intervalInput.rows.size();

    f.panel.addInterval();
    f.panel.getIntervalCombo (f.panel.getIntervalCount()).setSelectedId (7, juce::sendNotificationSync);
    velto::test::settleMessageLoop (30);

    ASSERT_EQ (f.block().intervalInput.rows.size(), rows + 1);
    const auto intervals = collectEntryIntervals (intervalEntriesFromInput (f.block().intervalInput));
    EXPECT_EQ (f.processor.getIntervalSequence().getPitchClasses(), pitchClassesFromIntervals (intervals, 5));
    ASSERT_FALSE (f.applies.empty());
    // The expected list takes its length from applies, so two rebuilds compare with two "apply"
    // entries. An empty list would match as well, which the assertion above rules out.
    EXPECT_EQ (f.applies, std::vector<std::string> (f.applies.size(), "apply")) << "the rebuild keeps the position";
    EXPECT_FALSE (f.shown.empty());
}

TEST (IntervalEditorBinding, AVoidPatternShowsNoIntervals)
{
    BoundIntervals f;
    f.block().patternType = patternTypeVoid;

    f.panel.commitToModel();

    // shown starts empty, so an empty list alone could also mean that showIntervals never ran.
    EXPECT_GE (f.shows, 1);
    EXPECT_TRUE (f.shown.empty());
}
