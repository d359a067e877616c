#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Panels/Settings/PreviewSoundControls.h"
#include "Widgets/CircleKnob.h"

#include <array>
#include <functional>
#include <memory>

class StandaloneSampler;

/** The four program switches kept in PatternSettings.xml. */
struct PatternSettingsSwitches
{
    bool manualOn = true;
    bool tooltipsOn = true;
    bool warnDeleteMadrigals = true;
    bool polyphonicOverlapHighlighting = false;
};

/** PatternSettings.xml in the data folder (created when missing). */
juce::File getPatternSettingsFile();

/** The switches a settings file holds; `defaults` where the file is missing, is
    not XML or has another root, and for each attribute it lacks. */
PatternSettingsSwitches readPatternSettingsFile (const juce::File& file, PatternSettingsSwitches defaults = {});

/** Writes all four switches as "1" or "0", replacing the file. */
bool writePatternSettingsFile (const juce::File& file, const PatternSettingsSwitches& switches);

/** Stores a chosen folder under `key` in FileLocations.xml, keeping the other keys;
    the default folder removes the key. The folder is created when missing. False
    when nothing was chosen, the folder cannot be made or the file not written. */
bool writeFolderLocation (const juce::String& key, const juce::File& chosen, const juce::File& defaultFolder);

/** A folder as the labels show it: "~" for the home folder, "~/..." inside it, else the full path. */
juce::String folderDisplayText (const juce::File& folder, const juce::File& home);

//==============================================================================
/** The look of the settings pane's text buttons. */
class PatternSettingsLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
};

//==============================================================================
/**
    The settings pane. "General" holds the four switches (written to
    PatternSettings.xml on every click, before the editor hears of it), the
    Patterns and Presets folders (FileLocations.xml), their reset and the about
    box. "Playback" edits the standalone program's preview sound; in the plug-in
    the tab is disabled.
*/
class PatternSettings : public juce::Component,
                        private juce::ScrollBar::Listener
{
public:
    enum Tab
    {
        generalTab = 0,
        playbackTab = 1
    };
    enum Switch
    {
        manualSwitch = 0,
        tooltipsSwitch = 1,
        madrigalWarningSwitch = 2,
        overlapSwitch = 3
    };
    enum Knob
    {
        attackKnob = 0,
        decayKnob = 1,
        sustainKnob = 2,
        releaseKnob = 3
    };

    PatternSettings();
    ~PatternSettings() override;

    // The switches and folder choices, announced to the editor.
    std::function<void (bool)> onManualToggled;
    std::function<void (bool)> onTooltipsToggled;
    std::function<void (bool)> onWarnDeleteMadrigalsToggled;
    std::function<void (bool)> onPolyphonicOverlapToggled;
    std::function<void()> onPatternFolderChanged;
    std::function<void()> onPresetFolderChanged;

    /** Shows a warning box ("File Location", "Load Sample"); a test may catch it instead. */
    std::function<void (const juce::String& title, const juce::String& message)> showWarning;

    /** The preview sound to edit, and whether this is the standalone program. */
    void setPlaybackTarget (StandaloneSampler* sampler, bool playbackAvailable);

    bool isManualOn() const noexcept { return switches[manualSwitch].getToggleState(); }
    bool isTooltipsOn() const noexcept { return switches[tooltipsSwitch].getToggleState(); }
    bool isWarnDeleteMadrigalsOn() const noexcept { return switches[madrigalWarningSwitch].getToggleState(); }
    bool isPolyphonicOverlapHighlightingOn() const noexcept { return switches[overlapSwitch].getToggleState(); }

    int getCurrentTab() const noexcept { return currentTab; }
    void showTab (int tab);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** How far the rows are scrolled up, in pixels: above 0 only while the pane is shorter than its rows. */
    int getScrollOffset() const noexcept { return scrollOffset; }

    // The controls, for the tests and the pictures.
    juce::TextButton& getTabButton (int tab) noexcept { return tab == generalTab ? generalTabButton : playbackTabButton; }
    juce::ToggleButton& getSwitch (int index) noexcept { return switches[(size_t) index]; }
    juce::Label& getPatternsLabel() noexcept { return patternsLabel; }
    juce::Label& getPresetsLabel() noexcept { return presetsLabel; }
    juce::TextButton& getChoosePatternsButton() noexcept { return choosePatternsButton; }
    juce::TextButton& getChoosePresetsButton() noexcept { return choosePresetsButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getAboutButton() noexcept { return aboutButton; }
    juce::TextButton& getSourceButton() noexcept { return sourceButton; }
    juce::TextButton& getLoadSampleButton() noexcept { return loadSampleButton; }
    juce::TextButton& getClearSampleButton() noexcept { return clearSampleButton; }
    FundamentalNoteBox& getFundamentalBox() noexcept { return fundamentalBox; }
    PolyphonyCountBox& getVoiceLimitBox() noexcept { return voiceLimitBox; }
    CircleKnob& getKnob (int index) noexcept { return *knobs[(size_t) index]; }

    /** The folders chosen or reset here, as the labels show them. */
    void refreshFolderLabels();

private:
    /** The General tab's switches and folder buttons, and the Playback tab's controls
        (hidden until it is shown). */
    void buildGeneralTab();
    void buildPlaybackTab();

    /** Places the rows of the tab shown from the top of `bounds`; returns where the last row ends. */
    int layoutRows (juce::Rectangle<int> bounds);
    void scrollTo (int offset);
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    static constexpr int margin = 8;
    static constexpr int unboundedHeight = 1 << 16;
    static constexpr int scrollBarWidth = 8;
    static constexpr int wheelStep = 80;

    void switchClicked (int index);
    void chooseFolder (bool patterns);
    void resetFolderLocations();
    void showAbout();
    void refreshControls();
    void refreshPlaybackControls();

    // Playback tab.
    void sourceClicked();
    /** Switches the preview to the sample player (1) or the sine voices (0), with that source's envelope and voice limit. */
    void useSource (int source);
    void loadSampleClicked();
    void clearSampleClicked();
    void fundamentalChanged (int value);
    void voiceLimitChanged (int value);
    void knobChanged();
    void loadKnobsFromSampler();
    void setVoiceLimitBoxFromSampler();
    bool isSampleSource() const;
    bool isSampleLoaded() const;
    void saveSamplerSettings();

    juce::TextButton generalTabButton { "General" }, playbackTabButton { "Playback" };
    int currentTab = generalTab;
    std::array<juce::ToggleButton, 4> switches;
    juce::Label patternsLabel, presetsLabel;
    juce::TextButton choosePatternsButton { "Choose..." }, choosePresetsButton { "Choose..." };
    juce::TextButton resetButton { "Reset directory locations" }, aboutButton { "About Velto" };
    juce::TextButton sourceButton, loadSampleButton, clearSampleButton;
    FundamentalNoteBox fundamentalBox;
    PolyphonyCountBox voiceLimitBox;
    std::array<std::unique_ptr<CircleKnob>, 4> knobs;

    StandaloneSampler* sampler = nullptr;
    bool playbackAvailable = false;
    std::unique_ptr<juce::FileChooser> chooser;
    PatternSettingsLookAndFeel lookAndFeel;
    juce::ScrollBar scrollBar { true };
    int scrollOffset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternSettings)
};
