/*
 * Renders the editor and the preset header into images and saves them under fixed names. The
 * editor pictures share one helper that builds a temporary home with two presets, opens the
 * window, lets the test arrange it and takes the snapshot. The tests check that the images are
 * saved, not what they look like.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "Panels/Header/PresetHeader.h"
#include "State/TemporaryHome.h"
#include "support/RunMode.h"
#include "Widgets/Palette.h"

// Pictures of the editor and its preset bar, written to build/shots/ with the
// other pictures of the window's parts (tools/velto.sh shots).

namespace
{
    void saveShot (const juce::Image& image, const juce::String& name)
    {
        // ASSERT_TRUE needs a function that returns void, and a failure leaves just this helper.
        ASSERT_TRUE (velto::test::saveShotImage (image, name));
    }

    void shootEditor (const juce::String& name, std::function<void (VeltoAudioProcessorEditor&)> arrange = {})
    {
        // The temporary home comes before the processor and editor, so it is in place when they
        // are made and is removed after they are gone.
        TemporaryHome home;

        for (auto* preset : { "Warm Strings", "Live/Deep Bass" })
        {
            const auto file = getPresetsFolder().getChildFile (juce::String (preset) + ".vltp");
            // The parent folder is made first, because "Live/Deep Bass" lies in a subfolder of the
            // presets folder.
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<Preset/>");
        }

        VeltoAudioProcessor processor;
        std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
        editor->getPresetHeader().setCurrentPresetName ("Warm Strings");
        editor->getTextDisplayStats().onPaneButtonClicked (TextDisplayStats::comments);
        editor->getCommentsBox().setText ("A comment with a #hashtag, and #more.");
        velto::test::OnDesktop onDesktop (*editor, { 0, 0, 937, 659 });

        // The default argument is an empty function, and calling one would throw.
        if (arrange)
            arrange (*editor);

        saveShot (editor->createComponentSnapshot (editor->getLocalBounds()), name);
    }
}

TEST (Shots, EditorInThePlugIn)
{
    shootEditor ("editor_plugin");
}

TEST (Shots, EditorInTheStandaloneProgram)
{
    // The mode is set before the helper creates the processor and editor, and lasts until the test
    // ends.
    velto::test::ScopedStandaloneMode standalone;
    shootEditor ("editor_standalone");
}

TEST (Shots, EditorWithThePatternMatrixTab)
{
    shootEditor ("editor_matrix_tab", [] (VeltoAudioProcessorEditor& editor) {
        auto& panel = editor.getStepEffects();
        panel.setTab (StepFxTab::patternMatrix);
        auto& row = panel.getPatternMatrix().getMatrixRowControls (0);
        row.source.setSelectedId (2, juce::sendNotificationSync);
        row.detail2.setSelectedId (8, juce::sendNotificationSync);
        row.destination.setSelectedId (4, juce::sendNotificationSync);
        auto& second = panel.getPatternMatrix().getMatrixRowControls (1);
        second.source.setSelectedId (10, juce::sendNotificationSync);
        second.destination.setSelectedId (15, juce::sendNotificationSync);
    });
}

TEST (Shots, PresetHeaderAtThreeWidths)
{
    TemporaryHome home;
    velto::test::ScopedStandaloneMode standalone;
    // Three strips of 64 pixels hold headers 52 high, drawn at y 6, 70 and 134, which leaves gaps
    // of 12 between them.
    juce::Image sheet (juce::Image::ARGB, 917, 3 * 64, true);
    juce::Graphics g (sheet);
    g.fillAll (Palette::windowBackground);
    int y = 6;

    for (auto width : { 917, 480, 240 })
    {
        PresetHeader header;
        header.setBounds (0, 0, width, 52);
        header.setCurrentPresetName ("Warm Strings");
        const auto image = velto::test::paintOn (header, Palette::windowBackground);
        g.drawImageAt (image, 0, y);
        y += 64;
    }

    saveShot (sheet, "preset_header_widths");
}
