#pragma once

#include "support/GuiTestSupport.h"

namespace velto::test
{
    /** The first component of type `Type` in the tree under `parent` (itself included). */
    template <typename Type>
    Type* findChild (juce::Component* parent)
    {
        if (parent == nullptr)
            return nullptr;

        if (auto* found = dynamic_cast<Type*> (parent))
            return found;

        for (auto* child : parent->getChildren())
            if (auto* found = findChild<Type> (child))
                return found;

        return nullptr;
    }

    /** The pop-up menu window that is open now, if any. */
    inline juce::Component* openMenu() { return juce::Component::getCurrentlyModalComponent(); }

    /** A click as a hand makes it: the menu's own polling (20 times a second, after its first
        quarter second) sees the button held and then released over the item. */
    inline void clickAsAHandDoes (MouseDriver& mouse, juce::Point<float> p)
    {
        mouse.move (p);
        settleMessageLoop (300);
        mouse.press (p, juce::ModifierKeys::leftButtonModifier);
        settleMessageLoop (150);
        mouse.release (p);
        settleMessageLoop (150);
    }
}
