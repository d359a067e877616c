#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Gives the keyboard back to a window when one of the program's dialogs (a file
    chooser, a message box) has closed. A window manager does that by itself; without
    one the focus stays nowhere, and keys the window listens for go nowhere too.

    It follows the focus: while it lies in the window it remembers the component that
    has it; when it moves into a modal window of the program, and from there to
    nothing once no modal window is left, that component takes it back (the window
    itself when that component is gone). Focus that leaves for another program is
    left alone.
*/
class DialogFocusReturn : private juce::FocusChangeListener
{
public:
    explicit DialogFocusReturn (juce::Component& window);
    ~DialogFocusReturn() override;

    /** Whether the focus is in a dialog now, to come back when it closes. */
    bool isAwayInDialog() const noexcept { return awayInDialog; }

private:
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component& window;
    juce::Component::SafePointer<juce::Component> lastFocused;
    bool awayInDialog = false;

    JUCE_DECLARE_NON_COPYABLE (DialogFocusReturn)
};
