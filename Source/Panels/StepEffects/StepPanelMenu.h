#pragma once

#include "Engine/Realtime/StateLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Shows a menu of the step panel at `target`; its answer is applied under the
    lock of the records, when there is one, and only while `panel` exists. */
inline void showStepPanelMenu (juce::PopupMenu menu, juce::Component& target, juce::Component& panel,
                               const StateLock* recordLock, std::function<void (int)> apply)
{
    if (menu.getNumItems() == 0)
        return;

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safe = juce::Component::SafePointer<juce::Component> (&panel), recordLock, apply = std::move (apply)] (int id) {
        // The lock belongs to the processor of the panel's window: taken only while the panel exists.
        if (safe == nullptr || id == 0)
            return;

        const StateLock::ScopedLockIfAny records (recordLock);
        apply (id);
    });
}
