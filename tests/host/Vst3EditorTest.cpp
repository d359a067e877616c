#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"
#include "support/PluginState.h"
#include "support/WindowManagerAtoms.h"

// The editor as a host opens it: the built bundle through JUCE's VST3 hosting,
// its view embedded in a window of the host's, opened and closed twice.

namespace
{
    juce::MemoryBlock pluginStateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }
}

TEST (Vst3Editor, OpensAtItsNaturalSizeAndReopensOnTheSameState)
{
    velto::test::WindowManagerAtoms atoms;
    ASSERT_TRUE (atoms.ok()) << "the editor test needs an X display (run it under xvfb-run)";

    TemporaryHome home;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, juce::File (VELTO_VST3_BUNDLE).getFullPathName());
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    auto plugin = formats.createPluginInstance (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    // A preset with a comment and a tempo of its own.
    ASSERT_TRUE (velto::test::editPluginState (*plugin, [] (juce::ValueTree& state) {
        state.setProperty ("tempo", 97.0, nullptr);
        velto::test::findNode (state, "Patch").setProperty ("userComment", "kept across #windows", nullptr);
    }));

    juce::MemoryBlock afterFirst;

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        velto::test::runMessageLoopUntil ([&] { return editor->getWidth() == 937 && editor->getHeight() == 659; });
        velto::test::settleMessageLoop (300);

        EXPECT_EQ (editor->getWidth(), 937) << round;
        EXPECT_EQ (editor->getHeight(), 659) << round;

        // Deleting the window takes its view off the desktop with it, as hosts do.
        editor.reset();
        velto::test::settleMessageLoop (50);

        const auto state = pluginStateOf (*plugin);

        if (round == 0)
            afterFirst = state;
        else
            EXPECT_EQ (juce::ValueTree::readFromData (state.getData(), state.getSize()).toXmlString(),
                       juce::ValueTree::readFromData (afterFirst.getData(), afterFirst.getSize()).toXmlString())
                << "the second window changed the state";
    }

    // What the windows left in the state is what the preset held.
    juce::ValueTree saved;
    ASSERT_TRUE (velto::test::editPluginState (*plugin, [&saved] (juce::ValueTree& state) { saved = state.createCopy(); }));
    EXPECT_DOUBLE_EQ ((double) saved.getProperty ("tempo"), 97.0);
    EXPECT_EQ (velto::test::findNode (saved, "Patch").getProperty ("userComment").toString(), "kept across #windows");
}
