/*
 * Opens the editor twice in turn on one processor, paints it at its natural size and checks that
 * closing it clears the processor's hook.
 */
#include <gtest/gtest.h>

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"

TEST (EditorShell, OpensAtItsNaturalSizeAndComesAndGoes)
{
    VeltoAudioProcessor processor;

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 937);
        EXPECT_EQ (editor->getHeight(), 659);

        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_EQ (image.getWidth(), 937);
        EXPECT_EQ (image.getHeight(), 659);

        // Setting the hook here guarantees there is something to clear, whatever the editor had
        // put there.
        processor.onStateReplaced = [] {};
        editor.reset();

        // The editor took its hooks with it.
        EXPECT_FALSE (processor.onStateReplaced);
    }
}
