#include <gtest/gtest.h>

#include "Editor/Bindings/CommentsBinding.h"
#include "Processor/VeltoAudioProcessor.h"
#include "support/MessageLoop.h"

// The comments box bound to a processor alone: typing writes the focused block's comment
// while a pattern shows; a comment shown by the window is not written back.

namespace
{
    void type (juce::TextEditor& editor, const juce::String& text)
    {
        for (auto c : text)
            editor.keyPressed (juce::KeyPress (c, 0, c));

        velto::test::drainMessageQueue();
    }
}

TEST (CommentsBinding, TypingWritesTheFocusedBlocksCommentWhileAPatternShows)
{
    VeltoAudioProcessor processor;
    UserCommentsComponent box;
    box.setSize (300, 120);
    CommentsBinding binding (processor, box);
    bool noPattern = false;
    binding.isShowingNoPattern = [&noPattern] { return noPattern; };
    const auto focused = processor.getFocusedBlock();

    type (box.getEditor(), "first");
    EXPECT_EQ (processor.getBlockUserComment (focused), "first");

    binding.showComment ("shown only");
    velto::test::drainMessageQueue();
    EXPECT_EQ (box.getText(), "shown only");
    EXPECT_EQ (processor.getBlockUserComment (focused), "first");

    noPattern = true;
    type (box.getEditor(), "!");
    EXPECT_EQ (processor.getBlockUserComment (focused), "first");
}
