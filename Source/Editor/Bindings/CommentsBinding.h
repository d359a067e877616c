#pragma once

#include "Panels/Comments/UserCommentsComponent.h"

#include <functional>

class VeltoAudioProcessor;

/**
    The comments box's traffic with the processor: the text the user types goes into the
    focused block's comment while a pattern shows, and the box shows a block's comment
    without taking it as typed.
*/
class CommentsBinding
{
public:
    CommentsBinding (VeltoAudioProcessor& processor, UserCommentsComponent& panel);

    /** Writes the box's text into the focused block's comment. */
    void storeComment();

    /** Shows a comment without handing it back to the block. */
    void showComment (const juce::String& comment);

    /** True while the window shows no pattern: typing then changes no block. */
    std::function<bool()> isShowingNoPattern;

private:
    VeltoAudioProcessor& processor;
    UserCommentsComponent& panel;

    JUCE_DECLARE_NON_COPYABLE (CommentsBinding)
};
