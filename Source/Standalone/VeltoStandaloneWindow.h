#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

class VeltoAboutWindow;

/** The standalone program's main window: JUCE's standalone window, which holds
    the processor, the devices and the editor, with a menu bar in its title bar
    in place of JUCE's "Options" button. */
class VeltoStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    /** `settings` (the program's properties, not owned) keep the device set-up,
        the plug-in state and the window position. */
    VeltoStandaloneWindow (juce::PropertySet* settings, juce::MenuBarModel* menuModel);
    ~VeltoStandaloneWindow() override;

    void resized() override;

    /** Hides JUCE's "Options" button and keeps it from taking clicks. */
    void hideOptionsButton();

    /** Shows the about box, made the first time, and brings it to the front. */
    void showAboutWindow();

    juce::MenuBarComponent* getMenuBar() const noexcept { return menuBar.get(); }
    VeltoAboutWindow* getAboutWindow() const noexcept { return aboutWindow.get(); }

    /** The width of the menu bar in a window of that width. */
    static int menuBarWidthFor (int windowWidth);

private:
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    std::unique_ptr<VeltoAboutWindow> aboutWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoStandaloneWindow)
};
