#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VeltoAudioProcessorEditor;
class VeltoStandaloneWindow;

/** The standalone program: its properties file, its main window and the
    model of the window's menu bar. */
class VeltoStandaloneApplication : public juce::JUCEApplication,
                                   public juce::MenuBarModel
{
public:
    /** The ids of the "File" menu's items. */
    enum MenuItem
    {
        audioSettingsItem = 20992,
        savePresetItem = 20993,
        loadPresetItem = 20994,
        initialisePresetItem = 20995,
        aboutItem = 20996
    };

    VeltoStandaloneApplication();
    ~VeltoStandaloneApplication() override;

    const juce::String getApplicationName() override { return "Velto"; }
    const juce::String getApplicationVersion() override { return "1.0.1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemId, int topLevelMenuIndex) override;

    /** The "File" menu, its preset items enabled or not. */
    static juce::PopupMenu makeFileMenu (bool presetCommandsEnabled);

    VeltoStandaloneWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    juce::ApplicationProperties& getProperties() noexcept { return properties; }

    /** The editor that the preset items work on: the processor's active editor
        when it is ours, else null. */
    VeltoAudioProcessorEditor* getPresetEditor() const;

protected:
    /** Ends the program once nothing modal is open any more. */
    virtual void quitNow() { quit(); }

private:
    void setMainWindow (std::unique_ptr<VeltoStandaloneWindow> window);

    juce::ApplicationProperties properties;
    std::unique_ptr<VeltoStandaloneWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoStandaloneApplication)
};

/** JUCE's application factory of the standalone program. */
juce::JUCEApplicationBase* createVeltoStandaloneApplication();
