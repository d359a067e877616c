#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  Stand-ins for the panels that are still being built (the settings pane). Each one
    is an empty component under the panel's own name with only the members the
    editor shell calls, so that the shell can own, place and show it now. When a
    panel arrives, delete its class here and include its header in
    EditorPanels.h; its factory in EditorPanels.cpp stays as it is. */

/** The settings pane; the switches keep their defaults until the real pane reads them. */
class PatternSettings : public juce::Component
{
public:
    PatternSettings() { setInterceptsMouseClicks (false, false); }

    bool isManualOn() const noexcept                           { return true; }
    bool isTooltipsOn() const noexcept                         { return true; }
    bool isWarnDeleteMadrigalsOn() const noexcept              { return true; }
    bool isPolyphonicOverlapHighlightingOn() const noexcept    { return false; }

    // The switches and folder choices, announced to the editor.
    std::function<void (bool)> onManualToggled;
    std::function<void (bool)> onTooltipsToggled;
    std::function<void (bool)> onWarnDeleteMadrigalsToggled;
    std::function<void (bool)> onPolyphonicOverlapToggled;
    std::function<void()> onPatternFolderChanged;
    std::function<void()> onPresetFolderChanged;
};
