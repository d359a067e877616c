#pragma once

#include "Editor/Bindings/CommentsBinding.h"
#include "Editor/FocusedPattern.h"
#include "Panels/Intervals/IntervalInputComponent.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <memory>
#include <string>
#include <vector>

namespace velto::test
{
    /** The focused pattern over a processor's focused block, for a binding's test: the panels
        the test makes itself are handed in, the others it makes. Every rebuild the focused
        pattern asks of the processor is written into `applies` ("apply" keeps the position). */
    class TestFocusedPattern
    {
    public:
        TestFocusedPattern (VeltoAudioProcessor& processor, std::vector<std::string>& applies,
                            IntervalInputComponent* intervals = nullptr, SequenceControls* controls = nullptr,
                            StepEffects* steps = nullptr)
        {
            auto& block = *processor.getBlock (processor.getFocusedBlock());

            if (intervals == nullptr)
                intervals = (ownIntervals = std::make_unique<IntervalInputComponent>()).get();

            if (controls == nullptr)
                controls = (ownControls = std::make_unique<SequenceControls> (&block.seqSettings, &block.runtimeState)).get();

            if (steps == nullptr)
                steps = (ownSteps = std::make_unique<StepEffects> (&block.stepFx)).get();

            commentsBinding = std::make_unique<CommentsBinding> (processor, comments);
            panels = std::make_unique<FocusedPattern::Panels> (FocusedPattern::Panels { *intervals, *controls, *steps, *commentsBinding });
            focused = std::make_unique<FocusedPattern> (processor, *panels);
            focused->changed = [&applies] (bool keep) { applies.push_back (keep ? "apply" : "apply anew"); };
        }

        FocusedPattern& operator*() noexcept { return *focused; }
        FocusedPattern* operator->() noexcept { return focused.get(); }
        /** The panels it fills, for the objects that fill them with it. */
        FocusedPattern::Panels getPanels() const noexcept { return *panels; }

    private:
        std::unique_ptr<IntervalInputComponent> ownIntervals;
        std::unique_ptr<SequenceControls> ownControls;
        std::unique_ptr<StepEffects> ownSteps;
        UserCommentsComponent comments;
        std::unique_ptr<CommentsBinding> commentsBinding;
        std::unique_ptr<FocusedPattern::Panels> panels;
        std::unique_ptr<FocusedPattern> focused;
    };
}
