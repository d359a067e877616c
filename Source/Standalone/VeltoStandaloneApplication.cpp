/*
 * Runs the standalone program from start to quit and serves as the model of its menu bar. The
 * constructor prepares the settings storage, initialise() builds the main window on top of it, and
 * shutdown() takes both down in reverse order. Menu commands go to the window, to its plug-in
 * holder or to the processor's active editor, each looked up at the moment of use because any of
 * them may be absent.
 */
#include "Standalone/VeltoStandaloneApplication.h"

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Standalone/VeltoStandaloneWindow.h"

VeltoStandaloneApplication::VeltoStandaloneApplication()
{
    // Set before initialise() makes the window, so code that asks JUCE for the wrapper type gets
    // the standalone answer from the start.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;

    juce::PropertiesFile::Options options;
    options.applicationName = "Velto";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    // The folder Velto of the user's application-data folder, as elsewhere.
    options.folderName = "~/.config/Velto";
#else
    options.folderName = "";
#endif
    // Has to happen before getUserSettings() is called in initialise(), since JUCE needs these
    // options to find the file.
    properties.setStorageParameters (options);
}

VeltoStandaloneApplication::~VeltoStandaloneApplication()
{
    // Does nothing after a normal shutdown(). Otherwise it removes the window while this object,
    // which its menu bar uses as a model, is still whole.
    setMainWindow (nullptr);
}

juce::JUCEApplicationBase* createVeltoStandaloneApplication()
{
    return new VeltoStandaloneApplication();
}

void VeltoStandaloneApplication::setMainWindow (std::unique_ptr<VeltoStandaloneWindow> window)
{
    // The window goes first, with its about box and menu bar, while the
    // properties it saves into are still open.
    mainWindow = std::move (window);
}

void VeltoStandaloneApplication::initialise (const juce::String&)
{
    // The settings object stays owned by `properties`; the window only borrows it.
    setMainWindow (std::make_unique<VeltoStandaloneWindow> (properties.getUserSettings(), this));
    mainWindow->setVisible (true);
}

void VeltoStandaloneApplication::shutdown()
{
    setMainWindow (nullptr);
    // Closing deletes the settings object that the window points to, so the window has to be gone
    // by now.
    properties.closeFiles();
}

void VeltoStandaloneApplication::systemRequestedQuit()
{
    // Saved before anything is cancelled, and saved again on each retry below.
    if (mainWindow != nullptr)
        if (auto* holder = mainWindow->getPluginHolder())
            holder->savePluginState();

    // Cancelled dialogs close asynchronously, so quitting is tried again 100 ms later, as often as
    // something modal was still open. The callback asks for the application instance instead of
    // capturing `this`, which may no longer exist by then.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quitNow();
}

//==============================================================================
juce::StringArray VeltoStandaloneApplication::getMenuBarNames()
{
    return { "File" };
}

juce::PopupMenu VeltoStandaloneApplication::makeFileMenu (bool presetCommandsEnabled)
{
    juce::PopupMenu menu;
    menu.addItem (savePresetItem, "Save Preset...", presetCommandsEnabled);
    menu.addItem (loadPresetItem, "Load Preset...", presetCommandsEnabled);
    menu.addSeparator();
    menu.addItem (initialisePresetItem, "Initialize Preset", presetCommandsEnabled);
    menu.addSeparator();
    menu.addItem (audioSettingsItem, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (aboutItem, "About Velto...");
    return menu;
}

juce::PopupMenu VeltoStandaloneApplication::getMenuForIndex (int menuIndex, const juce::String&)
{
    if (menuIndex != 0)
        return {};

    // Worked out for each request, so the preset items follow the editor as it comes and goes.
    return makeFileMenu (getPresetEditor() != nullptr);
}

VeltoAudioProcessorEditor* VeltoStandaloneApplication::getPresetEditor() const
{
    if (mainWindow == nullptr)
        return nullptr;

    auto* holder = mainWindow->getPluginHolder();

    if (holder == nullptr || holder->processor == nullptr)
        return nullptr;

    // The cast gives null both when no editor is open and when the active one is of another class.
    return dynamic_cast<VeltoAudioProcessorEditor*> (holder->processor->getActiveEditor());
}

void VeltoStandaloneApplication::menuItemSelected (int menuItemId, int)
{
    if (mainWindow == nullptr)
        return;

    switch (menuItemId)
    {
        case audioSettingsItem:
            if (auto* holder = mainWindow->getPluginHolder())
                holder->showAudioSettingsDialog();

            mainWindow->hideOptionsButton();
            mainWindow->resized();
            break;

        case aboutItem:
            mainWindow->showAboutWindow();
            break;

        case savePresetItem:
        case loadPresetItem:
        case initialisePresetItem:
            // Looked up again, because the editor may have closed since the menu was built.
            if (auto* editor = getPresetEditor())
            {
                if (menuItemId == savePresetItem)
                    editor->menuSavePreset();
                else if (menuItemId == loadPresetItem)
                    editor->menuLoadPreset();
                else
                    editor->menuInitialisePreset();
            }
            break;

        default:
            break;
    }
}
