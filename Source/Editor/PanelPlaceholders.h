#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  Stand-ins for the panels and displays that are still being built. Each one
    is an empty component under the panel's own name with only the members the
    editor shell calls, so that the shell can own, place and show it now. When a
    panel arrives, delete its class here and include its header in
    EditorPanels.h; its factory in EditorPanels.cpp stays as it is. */

class IntervalInputComponent : public juce::Component
{
public:
    IntervalInputComponent() { setInterceptsMouseClicks (false, false); }
};

/** The step-effects panel frames the interval editor or the sequence controls. */
class StepEffects : public juce::Component
{
public:
    StepEffects() { setInterceptsMouseClicks (false, false); }

    /** Which embedded panel shows: 1 the interval editor, 2..6 a page of the
        sequence controls, anything else none. */
    int getSequenceControlsPage() const noexcept        { return 1; }

    /** Whether the panel shows a "Void Pattern", which embeds no panel. */
    bool isVoidPatternView() const noexcept             { return false; }

    /** Where the embedded panel goes, in the editor's (the parent's) coordinates. */
    juce::Rectangle<int> getEmbeddedPanelBounds() const { return getBounds().withTrimmedTop (juce::jmin (getHeight(), 34)); }
};

class SequenceControls : public juce::Component
{
public:
    SequenceControls() { setInterceptsMouseClicks (false, false); }
    void setPage (int newPage) noexcept { page = newPage; }
    int getPage() const noexcept        { return page; }

private:
    int page = 7;
};

class TextDisplayPattern : public juce::Component
{
public:
    TextDisplayPattern() { setInterceptsMouseClicks (false, false); }
};

/** The statistics line, which also carries the four pane buttons. */
class TextDisplayStats : public juce::Component
{
public:
    enum PaneButton { dynamicDisplay = 0, textDisplay = 1, comments = 2, settings = 3 };

    TextDisplayStats() { setInterceptsMouseClicks (false, false); }

    std::function<void (PaneButton)> onPaneButtonClicked;

    void setPaneStates (bool dynamic, bool text, bool commentsShown, bool settingsShown)
    {
        paneStates = { dynamic, text, commentsShown, settingsShown };
    }

    std::array<bool, 4> paneStates { true, true, false, false };
};

class KbDisplayIdentity : public juce::Component
{
public:
    KbDisplayIdentity() { setInterceptsMouseClicks (false, false); }
};

class KbDisplayPiano : public juce::Component
{
public:
    KbDisplayPiano() { setInterceptsMouseClicks (false, false); }
};

class XYLoader : public juce::Component
{
public:
    XYLoader() { setInterceptsMouseClicks (false, false); }
};

/** The settings pane; the switches keep their defaults until the real pane reads them. */
class PatternSettings : public juce::Component
{
public:
    PatternSettings() { setInterceptsMouseClicks (false, false); }

    bool isManualOn() const noexcept                           { return true; }
    bool isTooltipsOn() const noexcept                         { return true; }
    bool isWarnDeleteMadrigalsOn() const noexcept              { return true; }
    bool isPolyphonicOverlapHighlightingOn() const noexcept    { return false; }
};

class KbDisplayDynamic : public juce::Component
{
public:
    KbDisplayDynamic() { setInterceptsMouseClicks (false, false); }
    void setDisplayWidth (int width)   { setSize (juce::jmax (0, width), juce::jmax (getHeight(), 1)); }
};

class MandalaDisplay : public juce::Component
{
public:
    MandalaDisplay() { setInterceptsMouseClicks (false, false); }
};
