/*
 * Builds and runs a settings pane with a general tab, for four switches and two folder locations,
 * and a playback tab that edits a sampler's source, envelope and voice limit. The switches and
 * folder paths are kept in two XML files, read and written by the free functions at the top. The
 * playback tab has no store of its own: controls are filled from the sampler passed to
 * setPlaybackTarget, and edits go back to it. A change of tab or source runs refreshControls for
 * visibility, then resized for positions, as the layout depends on both. File dialogs answer
 * asynchronously, so their callbacks check that the pane still exists.
 */
#include "Panels/Settings/PatternSettings.h"

#include "Engine/StandaloneSampler.h"
#include "State/FileLocations.h"
#include "State/StateStreams.h"
#include "Widgets/Palette.h"

namespace
{
    // Colours of the pane and its buttons.
    const juce::Colour paneFill = Palette::panelWash.withAlpha (0.22f);
    const juce::Colour paneEdge = juce::Colours::black.withAlpha (0.35f);
    const juce::Colour tabLine = juce::Colours::black.withAlpha (0.24f);
    const juce::Colour aboutColour = juce::Colours::black.withAlpha (0.16f);
    const juce::Colour aboutOnColour = juce::Colours::black.withAlpha (0.22f);
    const juce::Colour buttonText = juce::Colours::white.withAlpha (0.86f);
    const juce::Colour buttonOnText = juce::Colours::white.withAlpha (0.96f);
    const juce::Colour fallbackButtonText = juce::Colours::white.withAlpha (0.9f);
    const juce::Colour toggledEdge = Palette::settingsToggledEdge.withAlpha (0.72f);
    const juce::Colour buttonEdge = juce::Colours::black.withAlpha (0.28f);
    const juce::Colour switchText = juce::Colours::black.withAlpha (0.78f);
    const juce::Colour folderText = juce::Colours::black.withAlpha (0.72f);
    const juce::Colour captionText = juce::Colours::black.withAlpha (0.55f);

    // Dims controls that are visible but cannot be used.
    constexpr float disabledAlpha = 0.35f;
    // The same full scale must be used for a knob's text, for storing its value and for loading it
    // back. Otherwise the time shown would differ from the time in the sampler.
    constexpr double attackDecayFullScaleMs = 3000.0;
    constexpr double releaseFullScaleMs = 5000.0;

    const char* const settingsRoot = "VeltoPatternSettings";
    const char* const locationsRoot = "VeltoFileLocations";
    const char* const makerName = "Marobellundi";
    const char* const webAddress = "https://velto.example";
    const char* const supportAddress = "support@velto.example";

    // Attribute names in the settings file, in the same order as the value arrays and the switch
    // buttons. Changing a name makes existing files fall back to the default for that switch.
    const std::array<const char*, 4> switchAttributes { "manualOn", "tooltipsOn", "warnDeleteMadrigals",
                                                        "polyphonicOverlapHighlighting" };

    // The button keeps a pointer to the look and feel without owning it, so the destructor has to
    // detach it. Clicks do not toggle the button by themselves: its lit state is set in code to
    // show the current tab or source.
    void setUpButton (juce::TextButton& button, juce::LookAndFeel& lookAndFeel, juce::Colour off, juce::Colour on,
                      const juce::String& tooltip)
    {
        button.setLookAndFeel (&lookAndFeel);
        button.setColour (juce::TextButton::buttonColourId, off);
        button.setColour (juce::TextButton::buttonOnColourId, on);
        button.setColour (juce::TextButton::textColourOffId, buttonText);
        button.setColour (juce::TextButton::textColourOnId, buttonOnText);
        button.setClickingTogglesState (false);
        button.setTooltip (tooltip);
    }

    /** The top `height` pixels of `area` (never more than it has), taken off it. */
    juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, int height)
    {
        return area.removeFromTop (juce::jmin (height, area.getHeight()));
    }

    void takeGap (juce::Rectangle<int>& area, int height) { takeRow (area, height); }
}

//==============================================================================
juce::File getPatternSettingsFile()
{
    // Creates the folder if it is missing, so that even asking for the path prepares a place for a
    // later write.
    const auto folder = getUserDataFolder();

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile ("PatternSettings.xml");
}

// A missing, unreadable or foreign file gives the defaults passed in, so callers need no error
// handling.
PatternSettingsSwitches readPatternSettingsFile (const juce::File& file, PatternSettingsSwitches defaults)
{
    if (! file.existsAsFile())
        return defaults;

    const auto xml = juce::parseXML (readStateTextFile (file));

    if (xml == nullptr || ! xml->hasTagName (settingsRoot))
        return defaults;

    // Each attribute falls back on its own: a file that lacks one switch still supplies the other
    // three.
    auto read = defaults;
    read.manualOn = xml->getBoolAttribute (switchAttributes[0], defaults.manualOn);
    read.tooltipsOn = xml->getBoolAttribute (switchAttributes[1], defaults.tooltipsOn);
    read.warnDeleteMadrigals = xml->getBoolAttribute (switchAttributes[2], defaults.warnDeleteMadrigals);
    read.polyphonicOverlapHighlighting = xml->getBoolAttribute (switchAttributes[3], defaults.polyphonicOverlapHighlighting);
    return read;
}

// Writes all four switches anew, as "1" and "0", which getBoolAttribute reads back as true and
// false. Returns false if the file could not be written.
bool writePatternSettingsFile (const juce::File& file, const PatternSettingsSwitches& switches)
{
    juce::XmlElement xml (settingsRoot);
    const std::array<bool, 4> values { switches.manualOn, switches.tooltipsOn, switches.warnDeleteMadrigals,
                                       switches.polyphonicOverlapHighlighting };

    for (size_t i = 0; i < values.size(); ++i)
        xml.setAttribute (switchAttributes[i], values[i] ? "1" : "0");

    return xml.writeTo (file);
}

// Stores one folder path and keeps the other entries of the locations file. Returns false for an
// empty choice, a folder that cannot be created or a failed write.
bool writeFolderLocation (const juce::String& key, const juce::File& chosen, const juce::File& defaultFolder)
{
    if (chosen == juce::File())
        return false;

    // A folder that does not exist yet is created before its path is stored, so a path that cannot
    // be used is not recorded.
    if (! chosen.isDirectory() && ! chosen.createDirectory().wasOk())
        return false;

    const auto file = getFileLocationsFile();
    std::unique_ptr<juce::XmlElement> xml;

    // The existing document is reused so that saving the pattern path does not lose the preset
    // path. If it cannot be parsed or has another root tag, a new document takes its place.
    if (file.existsAsFile())
        if (auto existing = juce::parseXML (readStateTextFile (file)); existing != nullptr && existing->hasTagName (locationsRoot))
            xml = std::move (existing);

    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (locationsRoot);

    // The default is recorded by leaving the attribute out, so the lookup finds no entry and uses
    // the default folder it is given.
    if (chosen == defaultFolder)
        xml->removeAttribute (key);
    else
        xml->setAttribute (key, chosen.getFullPathName());

    return xml->writeTo (file);
}

// Shortens paths under the home folder for display: with home /home/u, the folder /home/u/Music
// becomes "~/Music". A sibling such as /home/u2 is not a child of it and keeps its full path.
juce::String folderDisplayText (const juce::File& folder, const juce::File& home)
{
    if (folder == home)
        return "~";

    if (folder.isAChildOf (home))
        return "~" + folder.getFullPathName().substring (home.getFullPathName().length());

    return folder.getFullPathName();
}

//==============================================================================
void PatternSettingsLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                                       bool highlighted, bool down)
{
    // A button this small has no room for an outline, so nothing is drawn.
    if (button.getWidth() <= 1 || button.getHeight() <= 1)
        return;

    // Half a pixel of inset puts the one-pixel outline on whole pixels and inside the button.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    auto colour = background.isTransparent() ? Palette::settingsButton : background;

    if (down)
        colour = colour.darker (0.16f);
    else if (highlighted)
        colour = colour.brighter (0.08f);

    // The corner radius grows with the height up to 4: a button 20 high gets 0.18 * 19 = 3.42, and
    // one 24 high is capped at 4.
    const auto radius = juce::jmin (0.18f * (float) (button.getHeight() - 1), 4.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (area, radius);
    g.setColour (button.getToggleState() ? toggledEdge : buttonEdge);
    g.drawRoundedRectangle (area, radius, 1.0f);
}

juce::Font PatternSettingsLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height, kept between 10 and 13: a button 24 high gets 12, and one 28 high
    // gets 13 instead of 14.
    return juce::Font (juce::jlimit (10.0f, 13.0f, 0.5f * (float) buttonHeight), juce::Font::bold);
}

void PatternSettingsLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool down)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);

    if (colour.isTransparent())
        colour = fallbackButtonText;

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour);
    // The text drops by one pixel while the button is held, which makes it look pressed.
    g.drawFittedText (button.getButtonText(), 4, down ? 2 : 1, button.getWidth() - 8, button.getHeight() - 2,
                      juce::Justification::centred, 1, 0.0f);
}

//==============================================================================
PatternSettings::PatternSettings()
{
    // Held in a replaceable function, so a host can show warnings in another way. Callers test it
    // before use, so it may also be emptied.
    showWarning = [] (const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    setUpButton (generalTabButton, lookAndFeel, Palette::settingsTab, Palette::settingsButtonOn, "General Settings");
    setUpButton (playbackTabButton, lookAndFeel, Palette::settingsTab, Palette::settingsButtonOn, "Playback Settings");
    generalTabButton.onClick = [this] { showTab (generalTab); };
    playbackTabButton.onClick = [this] { showTab (playbackTab); };
    addAndMakeVisible (generalTabButton);
    addAndMakeVisible (playbackTabButton);
    scrollBar.setAutoHide (false);
    scrollBar.addListener (this);
    // Added hidden, because resized decides whether the rows need scrolling.
    addChildComponent (scrollBar);

    // Both tabs must be built before showTab runs, since refreshing and laying out the pane
    // dereferences the knobs that buildPlaybackTab creates.
    buildGeneralTab();
    buildPlaybackTab();
    showTab (generalTab);
}

void PatternSettings::buildGeneralTab()
{
    const std::array<const char*, 4> texts { "Manual on/off", "Tooltips on/off", "Warn when deleting madrigals",
                                             "Set Polyphonic Highlighting to Overlap" };
    const std::array<const char*, 4> tooltips { "Manual On / Off", "Tooltips On / Off",
                                                "Warn before deleting a Madrigal and all Patterns inside it",
                                                "Use full-key overlap shading instead of fixed A-D quarter sections" };
    const PatternSettingsSwitches defaults;
    const std::array<bool, 4> initial { defaults.manualOn, defaults.tooltipsOn, defaults.warnDeleteMadrigals,
                                        defaults.polyphonicOverlapHighlighting };

    // The index ties each button to its text, its attribute and its callback, so these arrays and
    // the switch constants must stay in one order.
    for (size_t i = 0; i < switches.size(); ++i)
    {
        auto& toggle = switches[i];
        toggle.setButtonText (texts[i]);
        toggle.setTooltip (tooltips[i]);
        toggle.setToggleState (initial[i], juce::dontSendNotification);
        toggle.setColour (juce::ToggleButton::textColourId, switchText);
        toggle.onClick = [this, i] { switchClicked ((int) i); };
        addAndMakeVisible (toggle);
    }

    for (auto* label : { &patternsLabel, &presetsLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, folderText);
        label->setFont (juce::Font (10.5f));
        addAndMakeVisible (*label);
    }

    setUpButton (choosePatternsButton, lookAndFeel, Palette::settingsButton, Palette::settingsButtonOn,
                 "Choose the folder used to save and load .vlt Pattern files");
    setUpButton (choosePresetsButton, lookAndFeel, Palette::settingsButton, Palette::settingsButtonOn,
                 "Choose the folder used to save and load .vltp Preset files");
    setUpButton (resetButton, lookAndFeel, Palette::settingsButton, Palette::settingsButtonOn,
                 "Reset Pattern and Preset directory locations to Documents/Marobellundi/Velto");
    setUpButton (aboutButton, lookAndFeel, aboutColour, aboutOnColour, "About Velto");
    choosePatternsButton.onClick = [this] { chooseFolder (true); };
    choosePresetsButton.onClick = [this] { chooseFolder (false); };
    resetButton.onClick = [this] { resetFolderLocations(); };
    aboutButton.onClick = [this] { showAbout(); };

    for (auto* button : { &choosePatternsButton, &choosePresetsButton, &resetButton, &aboutButton })
        addAndMakeVisible (*button);

    refreshFolderLabels();

    // The stored values replace the defaults set above. They are applied without notification, so
    // opening the pane neither rewrites the file nor calls the toggle callbacks.
    const auto read = readPatternSettingsFile (getPatternSettingsFile());
    const std::array<bool, 4> stored { read.manualOn, read.tooltipsOn, read.warnDeleteMadrigals, read.polyphonicOverlapHighlighting };

    for (size_t i = 0; i < switches.size(); ++i)
        switches[i].setToggleState (stored[i], juce::dontSendNotification);
}

void PatternSettings::buildPlaybackTab()
{
    setUpButton (sourceButton, lookAndFeel, Palette::settingsButton, Palette::settingsButtonOn, "Sound Source");
    setUpButton (loadSampleButton, lookAndFeel, Palette::settingsButton, Palette::settingsButtonOn, "Load Sample");
    setUpButton (clearSampleButton, lookAndFeel, Palette::settingsClearButton, Palette::settingsClearButtonOn, "Clear Sample");
    // This code point is the multiplication sign, which serves as a cross on the button.
    clearSampleButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00d7));
    sourceButton.onClick = [this] { sourceClicked(); };
    loadSampleButton.onClick = [this] { loadSampleClicked(); };
    clearSampleButton.onClick = [this] { clearSampleClicked(); };
    fundamentalBox.setTooltip ("Sampler Fundamental");
    fundamentalBox.onChange = [this] (int value) { fundamentalChanged (value); };
    voiceLimitBox.setTooltip ("Maximum voices for the selected standalone sound source");
    voiceLimitBox.onChange = [this] (int value) { voiceLimitChanged (value); };

    // These start hidden, and refreshControls shows those that suit the current tab and source.
    for (auto* c : std::initializer_list<juce::Component*> { &sourceButton, &loadSampleButton, &clearSampleButton,
                                                             &fundamentalBox, &voiceLimitBox })
        addChildComponent (*c);

    const std::array<const char*, 4> knobNames { "Attack", "Decay", "Sustain", "Release" };
    const std::array<std::function<juce::String (int)>, 4> knobTexts {
        [] (int v) { return previewTimeText (v, attackDecayFullScaleMs); },
        [] (int v) { return previewTimeText (v, attackDecayFullScaleMs); },
        [] (int v) { return previewSustainText (v); },
        [] (int v) { return previewTimeText (v, releaseFullScaleMs); }
    };

    // The order attack, decay, sustain, release must match the knob index constants, because later
    // code picks knobs by those indices.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto knob = std::make_unique<CircleKnob> (knobNames[i], knobTexts[i]);
        knob->colourStyle = 0;
        knob->percentEnabled = false;
        knob->setRange (0.0, 100.0, 1.0);
        knob->setTooltip (knobNames[i]);
        // One handler serves the four knobs: a change to any of them stores the whole envelope.
        knob->onValueChange = [this] (int) { knobChanged(); };
        addChildComponent (*knob);
        knobs[i] = std::move (knob);
    }
}

// JUCE expects no component to point at a look and feel that is being destroyed. Detaching here
// makes that hold whatever order the members are destroyed in.
PatternSettings::~PatternSettings()
{
    for (auto* button : { &generalTabButton, &playbackTabButton, &choosePatternsButton, &choosePresetsButton,
                          &resetButton, &aboutButton, &sourceButton, &loadSampleButton, &clearSampleButton })
        button->setLookAndFeel (nullptr);
}

//==============================================================================
void PatternSettings::showTab (int tab)
{
    // Without playback the tab cannot be opened, even by a call from code, and the current tab
    // stays as it was.
    if (tab == playbackTab && ! playbackAvailable)
        return;

    currentTab = tab;
    generalTabButton.setToggleState (tab == generalTab, juce::dontSendNotification);
    playbackTabButton.setToggleState (tab == playbackTab, juce::dontSendNotification);
    // Visibility comes first, then layout and painting. The layout is run again because the two
    // tabs have different rows and heights.
    refreshControls();
    resized();
    repaint();
}

// The sampler may be null and is not owned here. Availability is a separate matter: with a sampler
// but no playback its values are displayed, while handlers such as knobChanged refuse to act.
void PatternSettings::setPlaybackTarget (StandaloneSampler* newSampler, bool isPlaybackAvailable)
{
    sampler = newSampler;
    playbackAvailable = isPlaybackAvailable;
    playbackTabButton.setEnabled (playbackAvailable);
    playbackTabButton.setAlpha (playbackAvailable ? 1.0f : disabledAlpha);

    if (! playbackAvailable)
        playbackTabButton.setTooltip ("Playback Settings (Standalone only)");

    // Values are loaded before the refresh, so the pane repaints with the new sampler's state.
    if (sampler != nullptr)
    {
        fundamentalBox.setValue (sampler->fundamental.load());
        loadKnobsFromSampler();
        setVoiceLimitBoxFromSampler();
    }

    refreshControls();
    resized();
    repaint();
}

// Saves the four switches together, as the file is written whole, and then reports just the one
// that was clicked. The file is already up to date when the callback runs.
void PatternSettings::switchClicked (int index)
{
    const PatternSettingsSwitches current { isManualOn(), isTooltipsOn(), isWarnDeleteMadrigalsOn(),
                                            isPolyphonicOverlapHighlightingOn() };
    writePatternSettingsFile (getPatternSettingsFile(), current);

    const auto on = switches[(size_t) index].getToggleState();
    // Pointers are used so that the functions are not copied, and the one called is whatever is
    // assigned at the moment of the click.
    const std::array<std::function<void (bool)>*, 4> callbacks { &onManualToggled, &onTooltipsToggled,
                                                                 &onWarnDeleteMadrigalsToggled, &onPolyphonicOverlapToggled };

    if (auto& callback = *callbacks[(size_t) index])
        callback (on);
}

//==============================================================================
void PatternSettings::refreshFolderLabels()
{
    // Migration runs ahead of each lookup, so the paths read are those that hold after it.
    migrateLegacyUserFolders();
    const auto patterns = getConfiguredFolder ("patternsPath", getDefaultPatternsFolder());
    migrateLegacyUserFolders();
    const auto presets = getConfiguredFolder ("presetsPath", getDefaultPresetsFolder());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The label shows the shortened path, and the tooltip gives the full one for paths that do not
    // fit.
    patternsLabel.setText ("Patterns: " + folderDisplayText (patterns, home), juce::dontSendNotification);
    patternsLabel.setTooltip (patterns.getFullPathName());
    presetsLabel.setText ("Presets: " + folderDisplayText (presets, home), juce::dontSendNotification);
    presetsLabel.setTooltip (presets.getFullPathName());
}

// One routine serves both buttons, with the flag choosing the start folder, the stored key, the
// default and the callback. These must change together, or one folder's choice would end up under
// the other's key.
void PatternSettings::chooseFolder (bool patterns)
{
    juce::File start;

    if (patterns)
    {
        start = getPatternsFolder();
    }
    else
    {
        migrateLegacyUserFolders();
        start = getConfiguredFolder ("presetsPath", getDefaultPresetsFolder());
    }

    // JUCE needs the chooser to stay alive until its callback has run, so it is a member and not a
    // local variable.
    chooser = std::make_unique<juce::FileChooser> (patterns ? "Choose Pattern Folder" : "Choose Preset Folder", start, "*", false);
    // The dialog can outlive the pane. The safe pointer becomes null in that case, and the
    // callback returns before using it.
    juce::Component::SafePointer<PatternSettings> safeThis (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safeThis, patterns] (const juce::FileChooser& chosen) {
        if (safeThis == nullptr)
            return;

        const auto folder = chosen.getResult();

        // Cancelling the dialog gives an empty file, which leaves the stored location unchanged.
        if (folder == juce::File())
            return;

        const auto written = patterns ? writeFolderLocation ("patternsPath", folder, getDefaultPatternsFolder())
                                      : writeFolderLocation ("presetsPath", folder, getDefaultPresetsFolder());

        if (! written)
        {
            if (safeThis->showWarning)
                safeThis->showWarning ("File Location", "Velto could not use that folder.");

            return;
        }

        // The labels read the stored location again, so they show what was really written. The
        // listener is called last, when the file and the pane already agree.
        safeThis->refreshFolderLabels();
        safeThis->resized();
        safeThis->repaint();

        if (auto& callback = patterns ? safeThis->onPatternFolderChanged : safeThis->onPresetFolderChanged)
            callback();
    });
}

// Removes the whole locations file instead of single entries, so later lookups find nothing and
// use the defaults. Both listeners are told, whether or not their folder really changed.
void PatternSettings::resetFolderLocations()
{
    const auto file = getFileLocationsFile();

    if (file.existsAsFile())
        file.deleteFile();

    // The default folders may not exist yet if custom ones were in use, so they are created before
    // anything looks there.
    getDefaultPatternsFolder().createDirectory();
    getDefaultPresetsFolder().createDirectory();
    refreshFolderLabels();

    if (onPatternFolderChanged)
        onPatternFolderChanged();

    if (onPresetFolderChanged)
        onPresetFolderChanged();

    resized();
    repaint();
}

void PatternSettings::showAbout()
{
    // Starting with a juce::String makes the + operators join text. Two plain literals cannot be
    // added in C++.
    const auto message = juce::String ("Velto\n")
        + "MIDI Composition Instrument\n"
        + "Version 1.0.1\n"
        + "\n"
        + "Written by the Velto developers\n"
        + makerName + "\n"
        + "Copyright (c) 2026 " + makerName + "\n"
        + "\n"
        + "Support: " + supportAddress;

    juce::Component::SafePointer<PatternSettings> safeThis (this);
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle ("About Velto")
                             .withMessage (message)
                             .withButton (webAddress)
                             .withButton ("OK")
                             .withAssociatedComponent (this);

    juce::AlertWindow::showAsync (options, [safeThis] (int result) {
        // Result 1 is the first button, which carries the web address. Any other result just
        // closes the box.
        if (safeThis != nullptr && result == 1)
            juce::URL (webAddress).launchInDefaultBrowser();
    });
}

//==============================================================================
void PatternSettings::refreshControls()
{
    // Sets the visibility of the tab controls from the current tab and source. It moves nothing,
    // so callers follow it with resized.
    const auto general = currentTab == generalTab;
    const auto playback = currentTab == playbackTab;

    for (auto& toggle : switches)
        toggle.setVisible (general);

    for (auto* c : std::initializer_list<juce::Component*> { &patternsLabel, &presetsLabel, &choosePatternsButton,
                                                             &choosePresetsButton, &resetButton, &aboutButton })
        c->setVisible (general);

    sourceButton.setVisible (playback);
    voiceLimitBox.setVisible (playback);

    for (auto& knob : knobs)
        knob->setVisible (playback);

    // The sample controls need both the playback tab and the sample source. layoutRows gives them
    // a row on the same test of the source, so the two must agree.
    const auto sampleControls = playback && isSampleSource();
    loadSampleButton.setVisible (sampleControls);
    clearSampleButton.setVisible (sampleControls);
    fundamentalBox.setVisible (sampleControls);

    refreshPlaybackControls();
}

void PatternSettings::refreshPlaybackControls()
{
    const auto sample = isSampleSource();
    sourceButton.setButtonText (sample ? "Sampler" : "Sine Wave");
    sourceButton.setToggleState (sample, juce::dontSendNotification);

    const auto loaded = isSampleLoaded();
    // The sampler can be dereferenced here because isSampleLoaded is false when it is null.
    loadSampleButton.setButtonText (loaded ? shortSampleName (sampler->getSampleName()) : juce::String ("Load Sample"));
    loadSampleButton.setToggleState (loaded, juce::dontSendNotification);
    clearSampleButton.setEnabled (loaded);
    clearSampleButton.setAlpha (loaded ? 1.0f : disabledAlpha);
}

bool PatternSettings::isSampleSource() const
{
    // Without a sampler this is false, so the pane then describes itself as using the sine wave.
    return sampler != nullptr && sampler->useSample.load() == 1;
}

bool PatternSettings::isSampleLoaded() const
{
    return sampler != nullptr && sampler->sampleLoaded.load();
}

// Lets callers such as useSource change the sampler's live state when playback is unavailable
// without writing that state to its settings.
void PatternSettings::saveSamplerSettings()
{
    if (sampler != nullptr && playbackAvailable)
        sampler->saveSettings();
}

void PatternSettings::sourceClicked()
{
    if (sampler == nullptr)
        return;

    useSource (isSampleSource() ? 0 : 1);
}

// Switches the sampler between sine wave (0) and sample (1). The caller must have checked that
// there is a sampler.
void PatternSettings::useSource (int source)
{
    // Has to come first: the knob and voice-limit loaders below ask isSampleSource which set of
    // values to show, and would otherwise load those of the source being left.
    sampler->useSample = source;
    sampler->collectRetiredSamples();
    loadKnobsFromSampler();
    setVoiceLimitBoxFromSampler();
    saveSamplerSettings();
    refreshControls();
    // The sample row exists for one source only, so the knobs below it move when the source
    // changes.
    resized();
    repaint();
}

void PatternSettings::loadSampleClicked()
{
    if (sampler == nullptr || ! playbackAvailable)
        return;

    // Shares the member with the folder dialogs, so opening this one replaces any earlier chooser.
    chooser = std::make_unique<juce::FileChooser> ("Load Sample (WAV / AIFF)", sampleChooserStartFolder(),
                                                   "*.wav;*.aif;*.aiff", false);
    juce::Component::SafePointer<PatternSettings> safeThis (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis] (const juce::FileChooser& chosen) {
        // The sampler is checked again because setPlaybackTarget may have taken it away while the
        // dialog was open.
        if (safeThis == nullptr || safeThis->sampler == nullptr)
            return;

        const auto file = chosen.getResult();

        if (file == juce::File())
            return;

        getUserDataFolder().createDirectory();
        // The folder is remembered before loading, so the next dialog starts there even if this
        // file turns out to be unusable.
        rememberSampleFolder (file);

        // A failed load does not by itself mean there is no sample. If one is still loaded, the
        // source stays as it is and just the warning appears.
        if (safeThis->sampler->loadSampleFile (file))
        {
            safeThis->saveSamplerSettings();
        }
        else
        {
            // Without a sample the preview plays the sine wave, and the source button says so.
            if (! safeThis->isSampleLoaded())
                safeThis->useSource (0);

            if (safeThis->showWarning)
                safeThis->showWarning ("Load Sample", sampleLoadFailureText (file));
        }

        safeThis->refreshControls();
        safeThis->resized();
        safeThis->repaint();
    });
}

void PatternSettings::clearSampleClicked()
{
    if (sampler == nullptr || ! playbackAvailable)
        return;

    // The all-off event is queued before the sample is taken away, so the request to stop the
    // notes comes ahead of the change of data. The sampler's settings are saved last, with the
    // sample already cleared.
    SamplerEvent allOff;
    allOff.type = SamplerEvent::allOffEvent;
    allOff.owner = 0;
    allOff.note = -1;
    allOff.velocity = 100;
    allOff.fundamental = 60;
    sampler->pushEvent (allOff);
    sampler->setSampleData (nullptr);
    sampler->saveSettings();
    refreshControls();
    resized();
    repaint();
}

// Stores the new fundamental and also queues an event with it. It works without playback being
// available, in which case saveSamplerSettings skips the save.
void PatternSettings::fundamentalChanged (int value)
{
    if (sampler == nullptr)
        return;

    // Kept within the MIDI note range. The event below reads the value back from the sampler, so
    // it carries the clamped number and not the raw one.
    sampler->fundamental = juce::jlimit (0, 127, value);

    SamplerEvent event;
    event.type = SamplerEvent::fundamentalChangeEvent;
    event.owner = 0;
    event.note = -1;
    event.velocity = 100;
    event.fundamental = sampler->fundamental.load();
    sampler->pushEvent (event);
    saveSamplerSettings();
    repaint();
}

void PatternSettings::voiceLimitChanged (int value)
{
    if (sampler == nullptr || ! playbackAvailable)
        return;

    // Each source has its own voice limit, so the source decides both how the value is clamped and
    // which field receives it.
    const auto sample = isSampleSource();
    const auto limit = clampVoiceLimit (value, sample);

    if (sample)
        sampler->samplePolyphony = limit;
    else
        sampler->synthPolyphony = limit;

    sampler->saveSettings();
}

// Converts the four knobs to sampler units and stores them for the current source, leaving the
// other source's envelope alone.
void PatternSettings::knobChanged()
{
    if (sampler == nullptr || ! playbackAvailable)
        return;

    const auto valueOf = [this] (int knob) { return (int) knobs[(size_t) knob]->getValue(); };
    // The conversion gives milliseconds and the sampler takes seconds, so 1500 becomes 1.5. The
    // limits of 5 seconds here and 10 for the release lie above the knobs' full scales of 3 and 5
    // seconds.
    const auto attack = (float) juce::jlimit (0.0, 5.0, previewKnobMilliseconds (valueOf (attackKnob), attackDecayFullScaleMs) / 1000.0);
    const auto decay = (float) juce::jlimit (0.0, 5.0, previewKnobMilliseconds (valueOf (decayKnob), attackDecayFullScaleMs) / 1000.0);
    // Sustain is a level and not a time: knob position 75 is stored as 0.75.
    const auto sustain = (float) juce::jlimit (0.0, 1.0, knobs[sustainKnob]->getValue() / 100.0);
    const auto release = (float) juce::jlimit (0.0, 10.0, previewKnobMilliseconds (valueOf (releaseKnob), releaseFullScaleMs) / 1000.0);

    if (isSampleSource())
    {
        sampler->sampleAttack = attack;
        sampler->sampleDecay = decay;
        sampler->sampleSustain = sustain;
        sampler->sampleRelease = release;
    }
    else
    {
        sampler->synthAttack = attack;
        sampler->synthDecay = decay;
        sampler->synthSustain = sustain;
        sampler->synthRelease = release;
    }

    sampler->saveSettings();
}

// The inverse of knobChanged, for whichever source is selected.
void PatternSettings::loadKnobsFromSampler()
{
    if (sampler == nullptr)
        return;

    const auto sample = isSampleSource();
    const auto attack = (sample ? sampler->sampleAttack : sampler->synthAttack).load();
    const auto decay = (sample ? sampler->sampleDecay : sampler->synthDecay).load();
    const auto sustain = (sample ? sampler->sampleSustain : sampler->synthSustain).load();
    const auto release = (sample ? sampler->sampleRelease : sampler->synthRelease).load();

    // Set without notification, and this matters: knobChanged stores all four knobs at once, so a
    // callback after the first would overwrite the sampler's other three values with old knob
    // positions.
    knobs[attackKnob]->setSliderValue (previewKnobFromSeconds (attack, attackDecayFullScaleMs), juce::dontSendNotification);
    knobs[decayKnob]->setSliderValue (previewKnobFromSeconds (decay, attackDecayFullScaleMs), juce::dontSendNotification);
    knobs[sustainKnob]->setSliderValue (juce::roundToInt (100.0f * sustain), juce::dontSendNotification);
    knobs[releaseKnob]->setSliderValue (previewKnobFromSeconds (release, releaseFullScaleMs), juce::dontSendNotification);
}

void PatternSettings::setVoiceLimitBoxFromSampler()
{
    if (sampler == nullptr)
        return;

    const auto sample = isSampleSource();
    // The limit is 32 voices for samples and 128 for the sine wave. The range is set before the
    // value, so a sine limit of 100 is not set while the range still ends at 32.
    voiceLimitBox.setRange (1, sample ? 32 : 128);
    voiceLimitBox.setValue ((sample ? sampler->samplePolyphony : sampler->synthPolyphony).load());
}

//==============================================================================
void PatternSettings::resized()
{
    // Laid out as tall as its rows need, the pane scrolls what its height cannot show.
    const auto width = getWidth();
    // A trial layout with ample height, made for its return value: the bounds it sets are replaced
    // by the second pass below. The result includes the top margin, so only the bottom one is
    // added. The general tab's rows and gaps come to 233 pixels, so it needs 233 plus two margins.
    const auto needed = layoutRows ({ 0, 0, width, unboundedHeight }) + margin;
    const auto scrolls = needed > getHeight() && getHeight() > 0;

    scrollBar.setVisible (scrolls);

    if (! scrolls)
    {
        // When everything fits, the offset is dropped, so the pane starts at the top if it has to
        // scroll again later.
        scrollOffset = 0;
        layoutRows (getLocalBounds());
        return;
    }

    const auto barWidth = juce::jmin (scrollBarWidth, width);
    // The content or the pane may have changed size since the last scroll. With 260 needed and 200
    // available, the offset is kept between 0 and 60.
    scrollOffset = juce::jlimit (0, needed - getHeight(), scrollOffset);
    scrollBar.setBounds (width - barWidth, 2, barWidth, juce::jmax (0, getHeight() - 4));
    // Updating the bar without notification keeps it from calling scrollBarMoved, which would lead
    // back into this method.
    scrollBar.setRangeLimits (0.0, (double) needed, juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) scrollOffset, (double) getHeight(), juce::dontSendNotification);
    // The negative top moves the rows up by the scroll offset. Narrowing them for the bar does not
    // invalidate the measured height, because the row heights do not depend on the width.
    layoutRows ({ 0, -scrollOffset, width - barWidth, needed });
}

// Accepts any offset and leaves the clamping to resized, so callers such as the wheel handler need
// not know the limits.
void PatternSettings::scrollTo (int offset)
{
    if (offset == scrollOffset)
        return;

    scrollOffset = offset;
    resized();
    repaint();
}

void PatternSettings::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    scrollTo (juce::roundToInt (newRangeStart));
}

void PatternSettings::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel move the pane cannot use goes to the base class, which passes it to the parent, so
    // an enclosing view can still scroll.
    if (! scrollBar.isVisible() || wheel.deltaY == 0.0f)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // Turning the wheel up gives a positive step and so lowers the offset, towards the top. A
    // movement too small to round to a whole pixel still scrolls by one, so slow trackpad moves
    // are not lost.
    const auto step = juce::roundToInt ((wheel.isReversed ? -wheel.deltaY : wheel.deltaY) * wheelStep);
    scrollTo (scrollOffset - (step != 0 ? step : (wheel.deltaY > 0.0f ? 1 : -1)));
}

// Places the current tab's controls from the top down and returns the y position below the last
// row. Rows take no more height than is left, so in a short area the last ones shrink to nothing
// instead of overlapping. It also serves as the measuring pass of resized, so it must do nothing
// but set bounds.
int PatternSettings::layoutRows (juce::Rectangle<int> bounds)
{
    auto area = bounds.reduced (margin);
    auto tabs = takeRow (area, 28);
    // Half the width, but at least one pixel if there is any: 201 splits into 100 and 101.
    const auto generalWidth = juce::jlimit (juce::jmin (1, tabs.getWidth()), tabs.getWidth(), tabs.getWidth() / 2);
    generalTabButton.setBounds (tabs.removeFromLeft (generalWidth));
    playbackTabButton.setBounds (tabs);
    takeGap (area, 8);

    if (currentTab == generalTab)
    {
        auto row = takeRow (area, 24);
        const auto half = juce::jmax (1, (row.getWidth() - 6) / 2);
        switches[manualSwitch].setBounds (row.removeFromLeft (half));
        row.removeFromLeft (juce::jmin (6, row.getWidth()));
        switches[tooltipsSwitch].setBounds (row);
        takeGap (area, 4);
        switches[madrigalWarningSwitch].setBounds (takeRow (area, 24));
        takeGap (area, 3);
        switches[overlapSwitch].setBounds (takeRow (area, 24));

        // Takes the area by reference, so each call moves the layout down by a row. The button
        // claims its 66 pixels first and the label gets what is left, so a narrow pane cuts the
        // path and not the button.
        const auto folderRow = [&area] (juce::Button& button, juce::Label& label) {
            auto r = takeRow (area, 24);
            button.setBounds (r.removeFromRight (juce::jmin (66, r.getWidth())));
            r.removeFromRight (juce::jmin (6, r.getWidth()));
            label.setBounds (r);
        };

        takeGap (area, 8);
        folderRow (choosePatternsButton, patternsLabel);
        takeGap (area, 4);
        folderRow (choosePresetsButton, presetsLabel);
        takeGap (area, 6);
        auto resetRow = takeRow (area, 24);
        resetButton.setBounds (resetRow.removeFromLeft (juce::jmin (164, resetRow.getWidth())));
        takeGap (area, 5);
        auto aboutRow = takeRow (area, 23);
        aboutButton.setBounds (aboutRow.removeFromLeft (juce::jmin (104, aboutRow.getWidth())));
        return area.getY();
    }

    // These 13 pixels are room for the captions, which paint draws 13 pixels above the controls.
    // The sample row below has the same gap for its own caption.
    takeGap (area, 13);
    auto sourceRow = takeRow (area, 24);
    voiceLimitBox.setBounds (sourceRow.removeFromRight (juce::jmin (58, sourceRow.getWidth())));
    sourceRow.removeFromRight (juce::jmin (8, sourceRow.getWidth()));
    sourceButton.setBounds (sourceRow.removeFromLeft (juce::jmin (96, sourceRow.getWidth())));
    takeGap (area, 10);

    // Without a sample source the row is left out entirely, which makes the tab 51 pixels shorter
    // (13 + 28 + 10).
    if (isSampleSource())
    {
        takeGap (area, 13);
        auto sampleRow = takeRow (area, 28);
        // Taking 2 pixels off the top and 4 off the height centres 24-pixel controls in the
        // 28-pixel row.
        auto controls = sampleRow.withTrimmedTop (juce::jmin (2, sampleRow.getHeight()));
        controls.setHeight (juce::jmax (0, sampleRow.getHeight() - 4));
        // The 86 is what follows the load button: 5 + 24 + 5 + 52. A row 200 wide gives it 114 and
        // one 300 wide stops at 150. Below 150 it keeps 64 while it can, and the controls to its
        // right shrink.
        const auto loadWidth = juce::jmin (controls.getWidth(), juce::jlimit (64, 150, controls.getWidth() - 86));
        loadSampleButton.setBounds (controls.removeFromLeft (loadWidth));
        controls.removeFromLeft (juce::jmin (5, controls.getWidth()));
        clearSampleButton.setBounds (controls.removeFromLeft (juce::jmin (24, controls.getWidth())));
        controls.removeFromLeft (juce::jmin (5, controls.getWidth()));
        fundamentalBox.setBounds (controls.removeFromLeft (juce::jmin (52, controls.getWidth())));
        takeGap (area, 10);
    }

    const auto knobRow = takeRow (area, 52);
    // The 18 is three gaps of 6 between four knobs. A row 200 wide would allow 45 each and is
    // capped at 38, so the group is 170 wide and starts 15 pixels in.
    const auto size = juce::jlimit (24, 38, (knobRow.getWidth() - 18) / 4);
    const auto total = 4 * size + 18;
    auto x = knobRow.getX() + (knobRow.getWidth() - total) / 2;
    // Knobs are centred in the top 39 pixels of the row, which leaves the rest for the letters
    // that paint draws beneath them.
    const auto y = knobRow.getY() + (juce::jmin (knobRow.getHeight(), 39) - size) / 2;

    for (auto& knob : knobs)
    {
        knob->setBounds (x, y, size, size);
        x += size + 6;
    }

    return area.getY();
}

void PatternSettings::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (paneFill);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (paneEdge);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    // Drawing positions are taken from the controls' own bounds, so the lines and captions follow
    // them when the pane scrolls.
    const auto tabs = generalTabButton.getBounds().getUnion (playbackTabButton.getBounds());

    if (! tabs.isEmpty())
    {
        g.setColour (tabLine);
        g.drawHorizontalLine (tabs.getBottom(), (float) tabs.getX(), (float) tabs.getRight());
        g.drawVerticalLine (generalTabButton.getRight(), (float) tabs.getY() + 3.0f, (float) tabs.getBottom() - 3.0f);
    }

    // The rest is text for the playback controls, which has no place on the general tab.
    if (currentTab != playbackTab || ! sourceButton.isVisible())
        return;

    g.setColour (captionText);
    g.setFont (juce::Font (11.0f, juce::Font::bold));

    const auto caption = [&g] (const juce::Component& c, const char* text, juce::Justification justification) {
        // The caption may run past a narrow box rather than be cut.
        const auto width = juce::jmax (c.getWidth(), g.getCurrentFont().getStringWidth (text) + 2);
        // A centred caption wider than its box spreads to both sides: 66 pixels over a box 58 wide
        // starts 4 pixels to its left. Other captions start at the box's left edge.
        const auto x = justification == juce::Justification::centred ? c.getBounds().getCentreX() - width / 2 : c.getX();

        // Hidden controls get no caption, so "Fundamental" disappears together with its box when
        // the sine wave is selected.
        if (c.isVisible())
            g.drawText (text, x, c.getY() - 13, width, 12, justification, false);
    };

    caption (sourceButton, "Source", juce::Justification::centredLeft);
    caption (voiceLimitBox, "Max Voices", juce::Justification::centred);
    caption (fundamentalBox, "Fundamental", juce::Justification::centredLeft);

    g.setFont (juce::Font (10.5f, juce::Font::bold));
    const std::array<const char*, 4> letters { "A", "D", "S", "R" };

    // The letters follow the order of the knobs, and each is centred in an 11-pixel strip one
    // pixel below its knob.
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i]->isVisible())
            g.drawText (letters[i], knobs[i]->getX(), knobs[i]->getBottom() + 1, knobs[i]->getWidth(), 11,
                        juce::Justification::centred, false);
}
