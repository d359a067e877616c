/*
 * Runs a PatternSettings pane on the desktop, inside a temporary home folder and with a sampler of
 * its own, and checks what a user's clicks lead to. Clicks and drags are aimed through the pane's
 * coordinates, and native choosers and boxes are answered by helpers. Results are read back from
 * the widgets, from the settings files and from the sampler's values. Outcomes that arrive later,
 * such as a chosen folder or a loaded sample, are awaited by running the message loop until a
 * callback, a warning or a sampler flag shows up.
 */
#include "support/GuiTestSupport.h"
#include "support/ToneFile.h"
#include "support/ModalAnswers.h"

#include "Engine/StandaloneSampler.h"
#include "Panels/Settings/PatternSettings.h"
#include "State/FileLocations.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

#include <vector>

// The settings pane driven by real mouse events: its switches and their file, the
// folder choices through the real chooser, the plug-in's disabled Playback tab and
// the preview sound's controls on that tab.

using namespace velto::test;

namespace
{
    // Holds all that one test needs, in an order that matters: the home folder is declared first,
    // so it exists before the pane is made in the constructor body and is the last member
    // destroyed. The pane and its desktop wrapper are unique_ptrs so that the destructor can drop
    // them while the home folder and the sampler still exist.
    struct PaneOnDesktop
    {
        PaneOnDesktop()
        {
            pane = std::make_unique<PatternSettings>();
            // Warnings are collected instead of shown, title and text joined by " | ", so that no
            // box blocks a test and one string comparison covers both. The lambda keeps this, so
            // the fixture has to stay where it was built.
            pane->showWarning = [this] (const juce::String& title, const juce::String& text) { warnings.add (title + " | " + text); };
            desktop = std::make_unique<OnDesktop> (*pane, juce::Rectangle<int> (100, 100, 320, 300));
        }

        ~PaneOnDesktop()
        {
            // The wrapper refers to the pane and so goes first. The message loop then runs
            // briefly, letting messages still queued be handled before the sampler and the home
            // folder go.
            desktop.reset();
            pane.reset();
            settleMessageLoop (20);
        }

        // Aims at the centre of c, converted from its own coordinates to the pane's, because the
        // driver works on the pane. Only the bounds count: neither visibility nor the enabled
        // state is looked at, which lets a test click a disabled tab.
        void click (juce::Component& c)
        {
            MouseDriver mouse (*pane);
            mouse.click (pane->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat());
        }

        juce::Point<float> centreOf (juce::Component& c) { return pane->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat(); }

        TemporaryHome home;
        StandaloneSampler sampler;
        std::unique_ptr<PatternSettings> pane;
        std::unique_ptr<OnDesktop> desktop;
        juce::StringArray warnings;
    };
}

TEST (PatternSettingsPane, SwitchesStartFromTheFileAndWriteItBeforeTheirCallback)
{
    PaneOnDesktop f;
    auto& pane = *f.pane;
    // With no settings file in the new home folder these are the defaults, in file order 1110.
    EXPECT_TRUE (pane.isManualOn());
    EXPECT_TRUE (pane.isTooltipsOn());
    EXPECT_TRUE (pane.isWarnDeleteMadrigalsOn());
    EXPECT_FALSE (pane.isPolyphonicOverlapHighlightingOn());

    std::vector<juce::String> heard;
    // Reads the file from inside the callback, which is what proves the order: had the pane called
    // back before writing, the entry would show the earlier state or "none". The four digits are
    // manual, tooltips, madrigals and overlap.
    const auto seeFile = [&heard] (const char* name, bool on) {
        const auto xml = juce::parseXML (getPatternSettingsFile());
        heard.push_back (juce::String (name) + (on ? " on" : " off") + " file "
                         + (xml == nullptr ? juce::String ("none")
                                           : xml->getStringAttribute ("manualOn") + xml->getStringAttribute ("tooltipsOn")
                                    + xml->getStringAttribute ("warnDeleteMadrigals")
                                    + xml->getStringAttribute ("polyphonicOverlapHighlighting")));
    };
    pane.onManualToggled = [&] (bool on) { seeFile ("manual", on); };
    pane.onTooltipsToggled = [&] (bool on) { seeFile ("tooltips", on); };
    pane.onWarnDeleteMadrigalsToggled = [&] (bool on) { seeFile ("madrigals", on); };
    pane.onPolyphonicOverlapToggled = [&] (bool on) { seeFile ("overlap", on); };

    // One click flips each switch once, so the digits go from 1110 to 0110, 0010, 0000 and finally
    // 0001, the last switch being the one that starts off.
    for (int i = 0; i < 4; ++i)
        f.click (pane.getSwitch (i));

    EXPECT_EQ (heard, (std::vector<juce::String> { "manual off file 0110", "tooltips off file 0010", "madrigals off file 0000", "overlap on file 0001" }));

    // A new pane reads what the clicks left.
    PatternSettings again;
    EXPECT_FALSE (again.isManualOn());
    EXPECT_FALSE (again.isTooltipsOn());
    EXPECT_FALSE (again.isWarnDeleteMadrigalsOn());
    EXPECT_TRUE (again.isPolyphonicOverlapHighlightingOn());
}

TEST (PatternSettingsPane, InThePlugInThePlaybackTabIsDisabledAndTheGeneralTabStays)
{
    PaneOnDesktop f;
    auto& pane = *f.pane;
    // The second argument says whether this is the standalone program; false disables the tab even
    // though a sampler is passed.
    pane.setPlaybackTarget (&f.sampler, false);
    auto& playback = pane.getTabButton (PatternSettings::playbackTab);

    EXPECT_FALSE (playback.isEnabled());
    EXPECT_NEAR (playback.getAlpha(), 0.35f, 0.01f);
    EXPECT_EQ (playback.getTooltip(), "Playback Settings (Standalone only)");

    // Pixels: the General tab drawn toggled on; the disabled Playback tab faded over the pane.
    {
        PatternSettings fresh;
        fresh.setSize (320, 300);
        fresh.setPlaybackTarget (&f.sampler, false);
        const auto background = juce::Colours::white;
        const auto image = paintOn (fresh, background);
        // Samples a point 6 px inside the button's left edge at half its height. The button's
        // position in its parent is used directly as a position in the pane's image.
        const auto at = [&image] (juce::Component& c) { return image.getPixelAt (c.getX() + 6, c.getBounds().getCentreY()); };
        // The expected colour is built in the order of painting: the wash at 0.22 over white gives
        // the pane, then the tab colour at 0.35, the alpha checked above, goes over that. The last
        // argument below allows for small rounding differences.
        const auto paneFill = over (background, Palette::panelWash.withAlpha (0.22f));
        EXPECT_TRUE (coloursMatch (at (fresh.getTabButton (PatternSettings::generalTab)), Palette::settingsButtonOn));
        EXPECT_TRUE (coloursMatch (at (fresh.getTabButton (PatternSettings::playbackTab)),
                                   over (paneFill, Palette::settingsTab.withAlpha (0.35f)), 4));
    }

    f.click (playback);
    // The tab is tried both by mouse and by a direct call, and neither may leave the General tab.
    pane.showTab (PatternSettings::playbackTab);
    EXPECT_EQ (pane.getCurrentTab(), PatternSettings::generalTab);
    EXPECT_TRUE (pane.getSwitch (0).isVisible());
    EXPECT_FALSE (pane.getSourceButton().isVisible());

    // In the standalone program the tab opens and shows the preview controls only.
    PaneOnDesktop g;
    g.pane->setPlaybackTarget (&g.sampler, true);
    EXPECT_FLOAT_EQ (g.pane->getTabButton (PatternSettings::playbackTab).getAlpha(), 1.0f);
    g.click (g.pane->getTabButton (PatternSettings::playbackTab));
    EXPECT_EQ (g.pane->getCurrentTab(), PatternSettings::playbackTab);
    EXPECT_FALSE (g.pane->getSwitch (0).isVisible());
    EXPECT_TRUE (g.pane->getSourceButton().isVisible());
    EXPECT_TRUE (g.pane->getKnob (PatternSettings::attackKnob).isVisible());
    EXPECT_FALSE (g.pane->getLoadSampleButton().isVisible()) << "sine source: no sample controls";
}

TEST (PatternSettingsPane, FoldersAreChosenResetAndShownUnderTheHomeFolder)
{
    PaneOnDesktop f;
    auto& pane = *f.pane;
    std::vector<juce::String> calls;
    pane.onPatternFolderChanged = [&] { calls.push_back ("patterns"); };
    pane.onPresetFolderChanged = [&] { calls.push_back ("presets"); };

    // The label shortens the home folder to "~", while the tooltip keeps the full path.
    EXPECT_EQ (pane.getPatternsLabel().getText(), "Patterns: ~/Documents/Marobellundi/Velto/Patterns");
    EXPECT_EQ (pane.getPresetsLabel().getTooltip(), getDefaultPresetsFolder().getFullPathName());

    const auto sets = f.home.folder.getChildFile ("Sets");
    sets.createDirectory();
    f.click (pane.getChoosePresetsButton());
    const auto shown = answerFileChooser (sets);
    EXPECT_EQ (shown.title, "Choose Preset Folder");
    EXPECT_EQ (shown.proposed, getDefaultPresetsFolder());
    // The choice reaches the pane through the message loop, so the test waits for the callback
    // before it reads the folder. Just one entry in calls shows that the Patterns callback stayed
    // silent.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.empty(); }));
    EXPECT_EQ (calls, std::vector<juce::String> { "presets" });
    EXPECT_EQ (getPresetsFolder(), sets);
    EXPECT_EQ (pane.getPresetsLabel().getText(), "Presets: ~/Sets");

    // A FileLocations.xml that cannot be written: the warning, no callback.
    calls.clear();
    const auto locations = getFileLocationsFile();
    ASSERT_TRUE (locations.deleteFile());
    // Creating a child also creates its parents, so a folder now stands at the path of
    // FileLocations.xml and the file cannot be written there.
    ASSERT_TRUE (locations.getChildFile ("in the way").create());
    const auto elsewhere = f.home.folder.getChildFile ("Elsewhere");
    elsewhere.createDirectory();
    f.click (pane.getChoosePatternsButton());
    EXPECT_EQ (answerFileChooser (elsewhere).title, "Choose Pattern Folder");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! f.warnings.isEmpty(); }));
    EXPECT_EQ (f.warnings[0], "File Location | Velto could not use that folder.");
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (getPatternsFolder(), getDefaultPatternsFolder());

    EXPECT_EQ (pane.getPatternsLabel().getText(), "Patterns: ~/Documents/Marobellundi/Velto/Patterns");
    // Removes the blocking folder and stores the presets choice directly, without the pane, so
    // that Reset has a file to delete and calls is still empty before the click.
    ASSERT_TRUE (locations.deleteRecursively());
    ASSERT_TRUE (writeFolderLocation ("presetsPath", sets, getDefaultPresetsFolder()));

    // Reset deletes the file; both callbacks, Patterns first.
    f.click (pane.getResetButton());
    EXPECT_FALSE (getFileLocationsFile().existsAsFile());
    // Patterns is reported too, although only the presets folder had been stored.
    EXPECT_EQ (calls, (std::vector<juce::String> { "patterns", "presets" }));
    EXPECT_EQ (pane.getPresetsLabel().getText(), "Presets: ~/Documents/Marobellundi/Velto/Presets");

    // The about box: the maker's web address and OK.
    f.click (pane.getAboutButton());
    const auto about = answerBox (0);
    EXPECT_EQ (about.title, "About Velto");
    EXPECT_EQ (about.buttons, 2);
}

TEST (PatternSettingsPane, PreviewControlsLoadFromTheSamplerAndWriteIntoIt)
{
    PaneOnDesktop f;
    auto& pane = *f.pane;
    // Set before the pane is given the sampler, so the release knob has to take its position from
    // this value.
    f.sampler.synthRelease = 7.0f;
    pane.setPlaybackTarget (&f.sampler, true);
    f.click (pane.getTabButton (PatternSettings::playbackTab));

    // Gives the text for the knob's present position through the knob's own converter, so the
    // checks compare what a user would read.
    const auto knobText = [&pane] (int k) { auto& knob = pane.getKnob (k); return knob.valueToText ((int) knob.getValue()); };
    EXPECT_EQ (pane.getKnob (PatternSettings::releaseKnob).getValue(), 100.0) << "7 s shows at the end of the travel";
    EXPECT_EQ (pane.getSourceButton().getButtonText(), "Sine Wave");
    EXPECT_EQ (pane.getVoiceLimitBox().getValue(), 128);

    // To the sampler: its default envelope, voice limit 32.
    f.click (pane.getSourceButton());
    EXPECT_EQ (f.sampler.useSample.load(), 1);
    EXPECT_EQ (pane.getSourceButton().getButtonText(), "Sampler");
    EXPECT_TRUE (pane.getSourceButton().getToggleState());
    EXPECT_EQ (pane.getVoiceLimitBox().getValue(), 32);
    EXPECT_EQ ((std::vector<juce::String> { knobText (0), knobText (1), knobText (2), knobText (3) }),
               (std::vector<juce::String> { "5", "97", "100%", "242" }));
    EXPECT_TRUE (pane.getLoadSampleButton().isVisible());
    EXPECT_EQ (pane.getLoadSampleButton().getButtonText(), "Load Sample");
    EXPECT_FALSE (pane.getClearSampleButton().isEnabled());
    EXPECT_NEAR (pane.getClearSampleButton().getAlpha(), 0.35f, 0.01f);

    // The voice limit by wheel and drag, clamped to the sample's 32; the sine limit keeps its value.
    MouseDriver mouse (pane);
    const auto voices = f.centreOf (pane.getVoiceLimitBox());
    // Half a wheel unit downwards takes one voice off, 32 to 31, which leaves the drag below one
    // step to climb before it meets the limit.
    mouse.wheel (voices, -0.5f);
    EXPECT_EQ (f.sampler.samplePolyphony.load(), 31);
    mouse.press (voices, juce::ModifierKeys::leftButtonModifier);
    mouse.drag (voices.translated (0, -60));
    mouse.release (voices.translated (0, -60));
    EXPECT_EQ (pane.getVoiceLimitBox().getValue(), 32);
    EXPECT_EQ (f.sampler.samplePolyphony.load(), 32);
    EXPECT_EQ (f.sampler.synthPolyphony.load(), 128);

    // The fundamental: 40 px up from 60 gives 70, into the sampler.
    const auto note = f.centreOf (pane.getFundamentalBox());
    mouse.press (note, juce::ModifierKeys::leftButtonModifier);
    mouse.drag (note.translated (0, -40));
    mouse.release (note.translated (0, -40));
    EXPECT_EQ (pane.getFundamentalBox().getValue(), 70);
    EXPECT_EQ (f.sampler.fundamental.load(), 70);
    // The drag above moved 10 notes in 40 px, 4 px a note. At that rate 4000 px would be 1000
    // notes, so the value has to stop at 127, the highest MIDI note.
    mouse.press (note, juce::ModifierKeys::leftButtonModifier);
    mouse.drag (note.translated (0, -4000));
    mouse.release (note.translated (0, -4000));
    EXPECT_EQ (pane.getFundamentalBox().getValue(), 127);

    // A knob writes the sample envelope, not the sine one.
    auto& attack = pane.getKnob (PatternSettings::attackKnob);
    // The synchronous notification runs the listeners before the call returns, so the sampler can
    // be read on the next line. Position 50 stands for 0.75 s, shown as "750" in milliseconds.
    attack.setSliderValue (50, juce::sendNotificationSync);
    EXPECT_NEAR (f.sampler.sampleAttack.load(), 0.75f, 1.0e-6f);
    EXPECT_NEAR (f.sampler.synthAttack.load(), 0.005f, 1.0e-6f);
    EXPECT_EQ (knobText (0), "750");
}

TEST (PatternSettingsPane, ASampleIsLoadedRememberedRefusedAndCleared)
{
    PaneOnDesktop f;
    auto& pane = *f.pane;
    // Chosen before the pane gets the sampler, because the Load Sample button is hidden while the
    // source is the sine wave.
    f.sampler.useSample = 1;
    pane.setPlaybackTarget (&f.sampler, true);
    f.click (pane.getTabButton (PatternSettings::playbackTab));

    const auto folder = f.home.folder.getChildFile ("Samples");
    folder.createDirectory();
    const auto wav = velto::test::writeToneWav (folder.getChildFile ("a_very_long_sample_name.wav"), 2000);

    f.click (pane.getLoadSampleButton());
    const auto shown = answerFileChooser (wav);
    EXPECT_EQ (shown.title, "Load Sample (WAV / AIFF)");
    // No sample folder is remembered yet, so the chooser starts in the patterns folder; after the
    // first load it starts in the sample's folder.
    EXPECT_EQ (shown.proposed, getPatternsFolder());
    // Loading ends some time after the chooser is answered, so the sampler's own flag is awaited
    // before the path and the button are checked.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return f.sampler.sampleLoaded.load(); }));
    EXPECT_EQ (f.sampler.getSamplePath(), wav.getFullPathName());
    // The 27-character file name is cut to its first 17 characters plus an ellipsis. The three
    // bytes are that ellipsis in UTF-8, hence the explicit CharPointer_UTF8.
    EXPECT_EQ (pane.getLoadSampleButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("a_very_long_sampl\xe2\x80\xa6")));
    EXPECT_TRUE (pane.getClearSampleButton().isEnabled());
    EXPECT_EQ (getLastSampleFolderFile().loadFileAsString(), folder.getFullPathName());

    // A file that is no audio: the warning, the sample stays.
    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    f.click (pane.getLoadSampleButton());
    EXPECT_EQ (answerFileChooser (broken).proposed, folder) << "the chooser opens where the last sample was";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! f.warnings.isEmpty(); }));
    EXPECT_EQ (f.warnings[0], "Load Sample | " + sampleLoadFailureText (broken));
    EXPECT_EQ (f.sampler.getSamplePath(), wav.getFullPathName());

    // Clearing drops the sample but leaves the sampler as the source. The last step needs this
    // state: sampler chosen, nothing loaded.
    f.click (pane.getClearSampleButton());
    EXPECT_FALSE (f.sampler.sampleLoaded.load());
    EXPECT_EQ (f.sampler.useSample.load(), 1);
    EXPECT_EQ (pane.getSourceButton().getButtonText(), "Sampler");
    EXPECT_EQ (pane.getLoadSampleButton().getButtonText(), "Load Sample");
    EXPECT_FALSE (pane.getClearSampleButton().isEnabled());

    // Refused without a sample to keep: the preview plays the sine wave, and the source button says so.
    f.click (pane.getLoadSampleButton());
    answerFileChooser (broken);
    // The earlier warning is still in the list, so the wait is for a second one. Unlike the first
    // refusal, this one also resets useSample to 0, as there is no sample to fall back on.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return f.warnings.size() == 2; }));
    EXPECT_EQ (f.sampler.useSample.load(), 0);
    EXPECT_EQ (pane.getSourceButton().getButtonText(), "Sine Wave");
    EXPECT_FALSE (pane.getSourceButton().getToggleState());
}
