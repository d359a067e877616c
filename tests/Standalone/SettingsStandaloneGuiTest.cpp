/*
 * Drives the settings pane with simulated mouse clicks in a fully started standalone program whose
 * files lie under a temporary home folder. A test sets up the home and the standalone run mode
 * first and starts the program last, so that what the program reads and writes stays in that home.
 * Start brings the window into a known layout; the test then clicks through it, answers the file
 * chooser in place of a user, and checks the processor, the editor or the files on disk. The
 * restart test builds Start twice over one home, which tells stored settings apart from state in
 * memory.
 */
#include "support/GuiTestSupport.h"
#include "support/ToneFile.h"
#include "support/ModalAnswers.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "Standalone/VeltoStandaloneApplication.h"
#include "Standalone/VeltoStandaloneWindow.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"
#include "support/RunMode.h"

// The settings pane in the running standalone program: a sample loaded on the
// Playback tab is what the preview sound plays, the switches change the window
// and are there after a restart, and a folder chosen here is where presets go.

using namespace velto::test;

namespace
{
    class TestApplication : public VeltoStandaloneApplication
    {
    protected:
        // Left empty so that a quit cannot end the test process.
        void quitNow() override {}
    };

    /** One start of the program; the home folder outlives it, so a second start sees its files. */
    struct Start
    {
        // When no preset editor comes up, editor stays null and the layout step is skipped. Tests
        // therefore assert on editor before they use pane(), processor() or click(), which
        // dereference it unchecked.
        Start()
        {
            app.initialise ({});
            editor = app.getPresetEditor();

            if (editor == nullptr)
                return;

            // The right column shows the settings alone, tall enough for all their rows.
            for (auto pane : { VeltoAudioProcessorEditor::dynamicDisplayPane, VeltoAudioProcessorEditor::textDisplayPane })
                if (editor->isPaneVisible (pane))
                    editor->toggleSection (pane);

            // toggleSection flips a pane, so its visibility is asked first; an unconditional call
            // would close settings that are already open.
            if (! editor->isPaneVisible (VeltoAudioProcessorEditor::settingsPane))
                editor->toggleSection (VeltoAudioProcessorEditor::settingsPane);
        }

        // The message loop runs briefly after shutdown, so that work still queued is handled while
        // app exists and, in the restart test, before the next start.
        ~Start()
        {
            app.shutdown();
            settleMessageLoop (20);
        }

        PatternSettings& pane() { return editor->getPatternSettings(); }
        VeltoAudioProcessor& processor() { return static_cast<VeltoAudioProcessor&> (*editor->getAudioProcessor()); }

        // Sends the click to the top-level window at the centre of c, not to c itself. The checks
        // first make sure that c is showing and that its centre lies inside the pane. A failed
        // ASSERT returns from this helper alone: the click is skipped, the test is marked failed,
        // and the caller carries on.
        void click (juce::Component& c)
        {
            ASSERT_TRUE (c.isShowing()) << c.getName();
            ASSERT_TRUE (pane().getLocalBounds().contains (pane().getLocalPoint (&c, c.getLocalBounds().getCentre())));
            auto& window = *editor->getTopLevelComponent();
            MouseDriver mouse (window);
            mouse.click (window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat());
        }

        TestApplication app;
        // Not owned: it comes from app and must not be used once app has shut down.
        VeltoAudioProcessorEditor* editor = nullptr;
    };
}

TEST (SettingsInTheProgram, ALoadedSampleIsWhatThePreviewSoundPlays)
{
    TemporaryHome home;
    ScopedStandaloneMode standalone;
    // Declared last and so destroyed first: the program shuts down while the run mode and the home
    // folder are still in place.
    Start program;
    ASSERT_NE (program.editor, nullptr);
    auto& pane = program.pane();
    auto& sampler = program.processor().getSampler();

    program.click (pane.getTabButton (PatternSettings::playbackTab));
    ASSERT_EQ (pane.getCurrentTab(), PatternSettings::playbackTab);
    program.click (pane.getSourceButton());
    ASSERT_EQ (sampler.useSample.load(), 1);

    const auto wav = velto::test::writeToneWav (home.folder.getChildFile ("tone.wav"), 22050);
    program.click (pane.getLoadSampleButton());
    EXPECT_EQ (answerFileChooser (wav).title, "Load Sample (WAV / AIFF)");
    // Loading can finish after the chooser has closed, so the loop runs until the flag is set. The
    // path and the button text are compared only after that.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sampler.sampleLoaded.load(); }));
    EXPECT_EQ (sampler.getSamplePath(), wav.getFullPathName());
    EXPECT_EQ (pane.getLoadSampleButton().getButtonText(), "tone");

    // The sampler's settings file names the sample, so the next start plays it too.
    const auto xml = juce::parseXML (StandaloneSampler::getSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("source"), "sample");
    ASSERT_NE (xml->getChildByName ("Slot"), nullptr);
    EXPECT_EQ (xml->getChildByName ("Slot")->getStringAttribute ("file"), wav.getFullPathName());

    // A note on the preview sound sounds the sample. A sampler of the same settings renders
    // it here, as no audio device runs the program's own under the test's display.
    StandaloneSampler listener;
    listener.loadSettings();
    ASSERT_TRUE (listener.sampleLoaded.load());
    listener.prepare (48000.0);
    listener.noteOn (nullptr, 60, 100);
    juce::AudioBuffer<float> out (2, 4800);
    // JUCE leaves a new buffer's samples undefined, so without this the level check below could
    // pass on leftover values. The 4800 samples are 0.1 s at 48000 Hz.
    out.clear();
    listener.renderNextBlock (out, out.getNumSamples());
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.05f);
}

TEST (SettingsInTheProgram, SwitchesChangeTheWindowAndOutliveARestart)
{
    TemporaryHome home;
    ScopedStandaloneMode standalone;

    {
        // The inner block ends the first program, shutdown included, before the second one starts
        // on the same home.
        Start program;
        ASSERT_NE (program.editor, nullptr);
        auto& editor = *program.editor;
        EXPECT_TRUE (editor.isManualOn());
        EXPECT_NE (editor.getTooltipLookAndFeel(), nullptr);

        program.click (program.pane().getSwitch (PatternSettings::manualSwitch));
        program.click (program.pane().getSwitch (PatternSettings::tooltipsSwitch));
        program.click (program.pane().getSwitch (PatternSettings::madrigalWarningSwitch));
        EXPECT_FALSE (editor.getXYLoader().warnDeleteMadrigals);
        EXPECT_FALSE (editor.isManualOn());
        EXPECT_FALSE (editor.areTooltipsOn());
        EXPECT_EQ (editor.getTooltipLookAndFeel(), nullptr);

        // Puts help text on the display first, so that the check after updateHoverHelp has
        // something to see removed.
        editor.getTextDisplayPattern().showHelp ("Cut", "shown before");
        editor.updateHoverHelp();
        EXPECT_FALSE (editor.getTextDisplayPattern().isShowingHelp()) << "with the manual off no help stays";
    }

    Start again;
    ASSERT_NE (again.editor, nullptr);
    EXPECT_FALSE (again.editor->isManualOn());
    EXPECT_FALSE (again.editor->areTooltipsOn());
    EXPECT_EQ (again.editor->getTooltipLookAndFeel(), nullptr);
    EXPECT_FALSE (again.pane().getSwitch (PatternSettings::manualSwitch).getToggleState());
    EXPECT_FALSE (again.editor->getXYLoader().warnDeleteMadrigals) << "the loader takes the stored warning switch at once";
}

TEST (SettingsInTheProgram, AFolderChosenHereIsWherePresetsAreSaved)
{
    TemporaryHome home;
    ScopedStandaloneMode standalone;
    Start program;
    ASSERT_NE (program.editor, nullptr);

    // The button has to end above the pane's lower edge, or its click would miss the visible pane.
    ASSERT_GT (program.pane().getHeight(), program.pane().getChoosePresetsButton().getBottom());

    const auto sets = home.folder.getChildFile ("Live Sets");
    sets.createDirectory();
    program.click (program.pane().getChoosePresetsButton());
    EXPECT_EQ (answerFileChooser (sets).title, "Choose Preset Folder");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return getPresetsFolder() == sets; }));

    program.editor->showSavePresetDialog();
    EXPECT_EQ (answerBox (1, "Song").title, "Save Preset") << "the Init preset asks for a name";
    const auto chooser = answerFileChooser (sets.getChildFile ("Song.vltp"));
    EXPECT_EQ (chooser.proposed, sets.getChildFile ("Song.vltp"));
    EXPECT_TRUE (sets.getChildFile ("Song.vltp").existsAsFile());
    // The default folder is looked at too, so a save that wrote to both places would fail here.
    EXPECT_FALSE (getDefaultPresetsFolder().getChildFile ("Song.vltp").existsAsFile());
}
