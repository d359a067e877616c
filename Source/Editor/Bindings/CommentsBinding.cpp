/*
 * Carries the text typed in the comments box to the focused block under the records lock, and
 * shows a stored comment by the reverse path.
 */
#include "Editor/Bindings/CommentsBinding.h"

#include "Editor/Bindings/BindingSupport.h"

CommentsBinding::CommentsBinding (VeltoAudioProcessor& processorToUse, UserCommentsComponent& panelToBind)
    : processor (processorToUse), panel (panelToBind)
{
    panel.onTextChanged = [this] {
        const Binding::RecordsLock records (processor);
        if (! Binding::ask (isShowingNoPattern, false))
            storeComment();
    };
}

void CommentsBinding::storeComment()
{
    if (processor.isValidBlockIndex (processor.getFocusedBlock()))
        processor.setBlockUserComment (processor.getFocusedBlock(), panel.getText());
}

void CommentsBinding::showComment (const juce::String& comment)
{
    // The handler is off the panel while the text is set: a change reported by setText would
    // otherwise write the shown comment into whichever block has the focus.
    auto commentChanged = std::move (panel.onTextChanged);
    panel.setText (comment);
    panel.onTextChanged = std::move (commentChanged);
}
