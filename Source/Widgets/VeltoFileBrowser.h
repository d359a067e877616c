#pragma once

#include "Widgets/VeltoLookAndFeel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** The preset header's browser button: its title in black on the brass plate. */
class PresetHeaderBrowserLookAndFeel : public TitleTextButtonLookAndFeel
{
public:
    PresetHeaderBrowserLookAndFeel() noexcept : TitleTextButtonLookAndFeel (juce::Colours::black, 0.88f, 0.38f) {}
};

/** The one look of the preset header's browser button, shared by every editor. */
PresetHeaderBrowserLookAndFeel& getPresetHeaderBrowserLookAndFeel();

/**
    A button naming the current file of one folder tree; a click opens a menu of
    every matching file below the folder, with sub-menus for sub-folders and a
    type-to-search box that also finds files by the hashtags of their comments.
*/
class VeltoFileBrowser : public juce::Component
{
public:
    static constexpr int initialiseItemId = 900000;

    VeltoFileBrowser();
    ~VeltoFileBrowser() override;

    std::function<void (const juce::File&)> onFileChosen;
    /** When set, the menu ends with "*Initialize Preset", which calls it. */
    std::function<void()> onInitialisePreset;

    void setRootFolder (const juce::File& folder);
    void setWildcard (const juce::String& pattern);
    void setColours (juce::Colour background, juce::Colour outline, juce::Colour text);

    void rescan();
    void selectFile (const juce::File& file, bool notify);

    /** Called from within onFileChosen when the chosen file could not be used: the
        browser names and ticks again what it did before the choice. Does nothing
        outside onFileChosen. */
    void revertChoice();
    void selectByName (const juce::String& name, bool notify);
    int getCurrentIndex() const;
    const std::vector<juce::File>& getFiles() const noexcept { return files; }
    void showMenu();
    void updateButtonText();

    /** The menu as showMenu builds it, with the search text of every item. */
    juce::PopupMenu buildMenu (std::map<int, juce::String>& searchTexts);
    void handleMenuResult (int id);

    void resized() override;

    juce::TextButton button { "(no presets)" };
    juce::File rootFolder;
    juce::String wildcard { "*.vltp" };
    juce::File currentFile;
    juce::String pendingName;
    std::vector<juce::File> files;
    std::map<std::string, juce::String> hashtagsByPath;
    std::map<int, juce::File> menuFiles;
    bool needsRescan = true;

private:
    struct Choice
    {
        juce::File file;
        juce::String pendingName;
    };

    std::unique_ptr<Choice> choiceBeforeNotifying;

    void addFolderToMenu (juce::PopupMenu& menu, const juce::File& folder, int& nextId);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoFileBrowser)
};

/** Files sorted by full path without regard to case. */
void sortFilesByPath (std::vector<juce::File>& files);
