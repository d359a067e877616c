/*
 * Listens to desktop focus changes for its whole lifetime and keeps two things from them: the last
 * focused component in the window, and whether the focus went on to a modal window. Only a change
 * to no focus at all acts on them.
 */
#include "Widgets/DialogFocusReturn.h"

DialogFocusReturn::DialogFocusReturn (juce::Component& windowToWatch) : window (windowToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

DialogFocusReturn::~DialogFocusReturn()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void DialogFocusReturn::globalFocusChanged (juce::Component* focused)
{
    auto* top = window.getTopLevelComponent();

    if (focused != nullptr)
    {
        if (focused->getTopLevelComponent() == top)
        {
            lastFocused = focused;
            awayInDialog = false;
        }
        else
        {
            // A window of the program's own that holds the others back is a dialog of it.
            awayInDialog = juce::Component::getCurrentlyModalComponent() != nullptr;
        }

        return;
    }

    // No focus while a modal window is still up leaves the flag set, so a later change can still
    // act on it.
    if (! awayInDialog || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;

    awayInDialog = false;

    if (! window.isShowing())
        return;

    auto* target = lastFocused != nullptr && lastFocused->isShowing() ? lastFocused.getComponent() : &window;
    target->grabKeyboardFocus();
}
