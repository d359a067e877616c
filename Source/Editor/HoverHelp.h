#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

/*  Help under the mouse: the manual (manual.txt) is split into sections by lines
    "[Title]"; a control's tooltip, normalised, names the section that explains it.
    The index is built once per process and shared by every window. Message thread. */

struct HelpTopic
{
    juce::String title;
    juce::String text;
};

using HelpIndex = std::map<juce::String, HelpTopic>;

/** The key of a title or tooltip: trimmed, lower case, without white space and
    the characters _-/:#[](){}. */
juce::String normaliseHelpKey (const juce::String& text);

/** Stores one section under its title's key; a section without key, title or text is not stored. */
void addHelpSection (HelpIndex& index, const juce::String& title, const juce::String& text);

/** The sections of a manual text ("#" lines are comments, "[Title]" opens a section). */
HelpIndex buildHelpIndexFromText (const juce::String& manual);

/** The titles of a manual text's sections, in the order they come. */
juce::StringArray helpSectionTitles (const juce::String& manual);

/** The process-wide index of the embedded manual, built on first use. */
const HelpIndex& buildHelpIndex();

/** The key a tooltip's key stands for when it names no section itself; empty when none. */
juce::String helpTopicAlias (const juce::String& key);

/** Looks a tooltip up in the index (directly, then through its alias). */
bool findHelpTopic (const HelpIndex& index, const juce::String& tooltip, HelpTopic& found);

/** The same in the embedded manual. */
bool findHelpTopic (const juce::String& tooltip, HelpTopic& found);

//==============================================================================
/**
    Follows the tooltip under the mouse and asks for its manual section once the
    mouse has rested on it for the hover delay. It follows the text, not the
    control: two controls with one tooltip keep the running delay. The component
    under the mouse and the clock come through seams, so that a test drives both.
*/
class HoverHelpTracker
{
public:
    HoverHelpTracker();

    /** What the tracker shows and clears (the text display's help). */
    std::function<void (const HelpTopic&)> onShow;
    std::function<void()> onClear;

    /** The seams: the component under the main mouse and the time in milliseconds. */
    std::function<juce::Component*()> componentUnderMouse;
    std::function<double()> nowMs;

    /** The index looked in (the embedded manual unless a test gives another). */
    std::function<bool (const juce::String&, HelpTopic&)> lookUp;

    int hoverDelayMs = 3000;

    /** One tick: with the manual off everything is forgotten and the help cleared. */
    void update (bool manualOn);

    /** Forgets the hovered control and clears the help. */
    void reset();

    /** Whether a tick may still change what shows: a tooltip is hovered whose help has not
        been looked up yet. */
    bool waitsToShow (bool manualOn) const noexcept;

    const juce::String& getHoveredTooltip() const noexcept { return tooltip; }
    juce::Component* getHoveredComponent() const noexcept { return component; }

    /** The first non-blank tooltip from `c` up through its parents. */
    static juce::String tooltipAt (juce::Component* c);

private:
    void clear();

    juce::Component* component = nullptr;
    juce::String tooltip;
    double firstSeenMs = 0.0;
    bool answered = false;   // the hovered tooltip's help was looked up
};
