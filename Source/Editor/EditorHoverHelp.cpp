#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/EditorPanels.h"

// Help under the mouse: the manual's section for the hovered control's tooltip,
// shown in the text display after the hover delay (see HoverHelp.h).

void VeltoAudioProcessorEditor::installHoverHelp()
{
    hoverHelp.hoverDelayMs = hoverDelayMs;
    hoverHelp.onShow = [this] (const HelpTopic& topic) { textDisplayPattern->showHelp (topic.title, topic.text); };
    hoverHelp.onClear = [this] { textDisplayPattern->clearHelp(); };
    applyManualSetting();
}

void VeltoAudioProcessorEditor::updateHoverHelp()
{
    hoverHelp.update (manualOn);
}

void VeltoAudioProcessorEditor::applyManualSetting()
{
    hoverHelp.reset();
    wakePollForPointer();   // the control under the pointer may have help to show now
}
