/*
 * Paints three settings panes and one help display into a single sheet image and saves it. Each
 * component is sized, given its state and then handed to place(), which paints it at a sheet
 * position with a caption below. The only checks are that the sample loads, the help topic is
 * found and the image is saved; the look itself is left to the viewer.
 */
#include "support/GuiTestSupport.h"
#include "support/ToneFile.h"

#include "Engine/StandaloneSampler.h"
#include "Editor/HoverHelp.h"
#include "Panels/Displays/TextDisplayPattern.h"
#include "Panels/Settings/PatternSettings.h"
#include "State/TemporaryHome.h"

// Pictures of the settings pane (both tabs, and the plug-in's disabled Playback tab)
// and of a manual section in the text display, for a person to look at
// (tools/velto.sh shots runs them).

namespace
{
    const juce::Colour sheetBackground (0xff1e1f24);
    const juce::Colour paneBackground (0xffb8b4ac);
    const juce::Colour captionColour = juce::Colours::white.withAlpha (0.75f);
}

TEST (Shots, SettingsPaneAndHelp)
{
    TemporaryHome home;
    StandaloneSampler sampler;
    sampler.useSample = 1;
    ASSERT_TRUE (sampler.loadSampleFile (velto::test::writeToneWav (home.folder.getChildFile ("Marimba C4 soft.wav"), 4410)));

    juce::Image sheet (juce::Image::ARGB, 1060, 330, true);
    juce::Graphics g (sheet);
    g.fillAll (sheetBackground);

    const auto place = [&] (juce::Component& c, int x, int y, const juce::String& caption) {
        {
            // Origin and clip are moved for the component only. The inner block ends before the
            // caption is drawn, so x and y there count from the sheet's corner again, and the
            // caption is not clipped away.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, y);
            g.reduceClipRegion (c.getLocalBounds());
            g.fillAll (paneBackground);
            c.paintEntireComponent (g, true);
        }

        g.setColour (captionColour);
        g.setFont (11.0f);
        g.drawText (caption, x, y + c.getHeight() + 4, 330, 14, juce::Justification::left);
    };

    PatternSettings general;
    general.setSize (320, 260);
    general.setPlaybackTarget (&sampler, true);
    place (general, 10, 10, "General tab (standalone)");

    PatternSettings playback;
    playback.setSize (320, 260);
    playback.setPlaybackTarget (&sampler, true);
    playback.showTab (PatternSettings::playbackTab);
    place (playback, 350, 10, "Playback tab: sampler with a sample loaded");

    PatternSettings plugIn;
    plugIn.setSize (320, 160);
    // The sampler is the same as in the other panes; only the false flag disables the Playback
    // tab.
    plugIn.setPlaybackTarget (&sampler, false);
    place (plugIn, 690, 10, "in the plug-in: Playback disabled");

    TextDisplayPattern display;
    display.setSize (320, 110);
    HelpTopic topic;
    ASSERT_TRUE (findHelpTopic ("Sampler Fundamental", topic));
    display.showHelp (topic.title, topic.text);
    place (display, 690, 190, "help: the tooltip \"Sampler Fundamental\"");

    ASSERT_TRUE (velto::test::saveShotImage (sheet, "settings-pane"));
}
