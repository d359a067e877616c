/*
 * Lays two panels it does not own over the step panel's body according to the tab. The pointers
 * turn null when their component is deleted, so place may still be called after that.
 */
#include "Panels/StepEffects/StepEmbeddedPanels.h"

#include "Panels/StepEffects/StepFxRules.h"

void StepEmbeddedPanels::set (juce::Component* newIntervalEditor, juce::Component* newSequenceControls)
{
    intervalEditor = newIntervalEditor;
    sequenceControls = newSequenceControls;
}

void StepEmbeddedPanels::place (const juce::Component& host, int tab, juce::Rectangle<int> bounds)
{
    const auto place = [&host, &bounds] (juce::Component* panel, bool shown) {
        if (panel == nullptr)
            return;

        // A panel being hidden keeps its old bounds; it is moved when it is next shown.
        if (shown)
        {
            // The bounds are in the host's parent's coordinates; the panel may live elsewhere.
            auto* ours = host.getParentComponent();
            auto* theirs = panel->getParentComponent();
            // If either parent is absent there is nothing to convert between, and the bounds are
            // used as given.
            panel->setBounds (ours == theirs || ours == nullptr || theirs == nullptr ? bounds
                                                                                     : theirs->getLocalArea (ours, bounds));
        }

        panel->setVisible (shown);
    };

    place (intervalEditor.getComponent(), tab == StepFxTab::intervals);
    place (sequenceControls.getComponent(), tab == StepFxTab::steps || tab == StepFxTab::stacks || tab == StepFxTab::patternMatrix);
}
