/*
 * Runs the standalone program inside the test and checks its shell: the file menu, the main
 * window, the dialogs opened from the menu, and what is stored on quit and shutdown. Commands go
 * straight to the application by item id, and the dialogs they open are then answered, clicked or
 * cancelled. Much of this finishes through the message loop, so a test lets the loop run before it
 * looks at the result. Small helpers turn menus and desktop windows into plain lists to compare.
 * RunningProgram ties home folder, run mode and application to one scope; the last test holds them
 * separately because it shuts the program down itself.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "support/ModalAnswers.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "Standalone/VeltoAboutWindow.h"
#include "Standalone/VeltoStandaloneApplication.h"
#include "Standalone/VeltoStandaloneWindow.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"
#include "support/RunMode.h"

#include <vector>

namespace
{
    /** The program as it starts, with its quit answered by a flag instead of
        ending the test run, in a home folder of its own. */
    class TestApplication : public VeltoStandaloneApplication
    {
    public:
        // Counts the quits that got through, so a quit held back by an open dialog shows as 0.
        int quits = 0;

    protected:
        void quitNow() override { ++quits; }
    };

    // Members are built in the order declared, so the home folder and the run mode are in place
    // before app exists and before the constructor body initialises it. Destruction runs the other
    // way, after shutdown; moving app up would break both.
    struct RunningProgram
    {
        RunningProgram() { app.initialise ({}); }
        ~RunningProgram() { app.shutdown(); }

        // Dereferences without a check, so it may be used only while the main window exists; after
        // shutdown getMainWindow() returns null.
        VeltoStandaloneWindow& window() { return *app.getMainWindow(); }

        TemporaryHome home;
        velto::test::ScopedStandaloneMode standalone;
        TestApplication app;
    };

    // A copy of the fields under test, which stays valid after the menu it was read from is gone.
    // Callers pass temporary menus to itemsOf.
    struct MenuItem
    {
        int id;
        juce::String text;
        bool enabled;
        bool separator;
    };

    // Separators are kept as items, so they count in an index: in the file menu, index 3 is
    // "Initialize Preset", after two commands and one separator.
    std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isSeparator });
        }

        return items;
    }

    // Searches the top-level windows on the desktop by title. The pointers are not owned and go
    // stale when the message loop deletes a dialog, so callers fetch the list again after letting
    // the loop run.
    std::vector<juce::DialogWindow*> dialogsTitled (const juce::String& title)
    {
        std::vector<juce::DialogWindow*> found;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                if (dialog->getName() == title)
                    found.push_back (dialog);

        return found;
    }

    // True only when the button is found and is both invisible and disabled. A missing button
    // gives false, so a lookup that no longer finds it fails the test instead of passing
    // unnoticed. Only direct children of the window are searched.
    bool optionsButtonHidden (VeltoStandaloneWindow& window)
    {
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
                return ! button->isVisible() && ! button->isEnabled();

        return false;
    }
}

TEST (StandaloneMenu, HoldsTheFileCommandsWithTheirIdsInOrder)
{
    // Both states are built, which shows that the flag greys out the preset commands and leaves
    // the other two enabled.
    for (const auto enabled : { true, false })
    {
        const auto items = itemsOf (VeltoStandaloneApplication::makeFileMenu (enabled));
        ASSERT_EQ (items.size(), 8u);

        const struct
        {
            int id;
            const char* text;
            bool followsPresetEditor;
        } expected[] {
            { 20993, "Save Preset...", true },
            { 20994, "Load Preset...", true },
            { 0, "", false },
            { 20995, "Initialize Preset", true },
            { 0, "", false },
            { 20992, "Audio/MIDI Settings...", false },
            { 0, "", false },
            { 20996, "About Velto...", false },
        };

        // The size assertion above makes items as long as the table of eight, so one index serves
        // both.
        for (size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE (expected[i].text);
            EXPECT_EQ (items[i].separator, expected[i].id == 0);
            EXPECT_EQ (items[i].id, expected[i].id);

            // For a separator only the separator flag and the id 0 are compared; its text and
            // enabled state carry no meaning.
            if (expected[i].id != 0)
            {
                EXPECT_EQ (items[i].text, expected[i].text);
                EXPECT_EQ (items[i].enabled, expected[i].followsPresetEditor ? enabled : true);
            }
        }
    }
}

TEST (StandaloneShell, StartsItsOwnWindowWithAFileMenuInPlaceOfTheOptionsButton)
{
    RunningProgram program;
    auto& app = program.app;
    auto& window = program.window();

    EXPECT_EQ (app.getApplicationName(), "Velto");
    EXPECT_EQ (app.getApplicationVersion(), "1.0.1");
    EXPECT_TRUE (app.moreThanOneInstanceAllowed());
    EXPECT_EQ (window.getName(), "Velto");
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (optionsButtonHidden (window));

    ASSERT_NE (window.getMenuBar(), nullptr);
    EXPECT_TRUE (window.getMenuBar()->isVisible());
    EXPECT_EQ (window.getMenuBar()->getModel(), &app);
    EXPECT_EQ (app.getMenuBarNames(), juce::StringArray ("File"));
    // Index 1 is past the only menu and gives an empty one.
    EXPECT_EQ (itemsOf (app.getMenuForIndex (1, "")).size(), 0u);

    // The holder made our processor and its editor.
    ASSERT_NE (window.getPluginHolder(), nullptr);
    // The editor has to be there before the first item is expected to be enabled, as the preset
    // commands follow it.
    ASSERT_NE (app.getPresetEditor(), nullptr);
    EXPECT_TRUE (itemsOf (app.getMenuForIndex (0, "File"))[0].enabled);

    // Without an editor the preset items are shown disabled and do nothing.
    window.clearContentComponent();
    EXPECT_EQ (app.getPresetEditor(), nullptr);
    const auto items = itemsOf (app.getMenuForIndex (0, "File"));
    EXPECT_FALSE (items[0].enabled);
    EXPECT_FALSE (items[1].enabled);
    EXPECT_FALSE (items[3].enabled);
    // Indexes 5 and 7 are the audio settings and the about box, which need no editor and stay
    // enabled.
    EXPECT_TRUE (items[5].enabled);
    EXPECT_TRUE (items[7].enabled);
    // With no editor, a preset command has nothing to act on, and the second id belongs to no
    // item. There is no result to compare: the calls pass by returning.
    app.menuItemSelected (VeltoStandaloneApplication::savePresetItem, 0);
    app.menuItemSelected (12345, 0);

    // The menu bar sits in the title bar, its width following the window's.
    EXPECT_EQ (window.getMenuBar()->getX(), 8);
    EXPECT_EQ (window.getMenuBar()->getY(), 3);
    // With y at 3, a height of the title bar less 6 leaves 3 pixels above and below. The minimum
    // of 18 takes over for low bars: a bar of 30 gives 24, while one of 20 gives 18 instead of 14.
    EXPECT_EQ (window.getMenuBar()->getHeight(), juce::jmax (window.getTitleBarHeight() - 6, 18));

    // The expected widths fit half the window width held between 120 and 240. 300 gives 150; 500
    // would give 250 and stops at 240; 200 would give 100 and is raised to 120.
    for (const auto& [width, barWidth] : { std::pair { 300, 150 }, { 500, 240 }, { 200, 120 } })
        EXPECT_EQ (VeltoStandaloneWindow::menuBarWidthFor (width), barWidth);
}

TEST (StandaloneShell, TheFileMenusPresetCommandsWorkAsTheHeadersDo)
{
    using namespace velto::test;
    RunningProgram program;
    auto& app = program.app;
    auto* editor = app.getPresetEditor();
    ASSERT_NE (editor, nullptr);
    auto& processor = *dynamic_cast<VeltoAudioProcessor*> (editor->getAudioProcessor());

    // "Save Preset...": the "Init" preset asks for a name, then the chooser writes it.
    app.menuItemSelected (VeltoStandaloneApplication::savePresetItem, 0);
    // The field returned is what the name box held before the answer went in, which is the current
    // preset's name.
    EXPECT_EQ (answerBox (1, "Menu Song").field, "Init");
    const auto save = answerFileChooser (getPresetsFolder().getChildFile ("Menu Song.vltp"));
    EXPECT_EQ (save.title, "Save Preset");
    EXPECT_EQ (save.proposed, getPresetsFolder().getChildFile ("Menu Song.vltp"));
    EXPECT_TRUE (getPresetsFolder().getChildFile ("Menu Song.vltp").existsAsFile());
    EXPECT_EQ (processor.getPresetName(), "Menu Song");

    // "Initialize Preset" asks first, then leaves the "Init" preset.
    app.menuItemSelected (VeltoStandaloneApplication::initialisePresetItem, 0);
    EXPECT_EQ (answerBox (1).title, "Initialize Preset");
    EXPECT_EQ (processor.getPresetName(), "Init");
    // An initialised preset holds one block, so the content is replaced and not just the name.
    EXPECT_EQ (processor.getNumBlocks(), 1);

    // "Load Preset..." brings the saved one back.
    app.menuItemSelected (VeltoStandaloneApplication::loadPresetItem, 0);
    const auto load = answerFileChooser (getPresetsFolder().getChildFile ("Menu Song.vltp"));
    EXPECT_EQ (load.title, "Load Preset");
    EXPECT_EQ (processor.getPresetName(), "Menu Song");
}

TEST (StandaloneShell, AudioSettingsOpenAndTheOptionsButtonStaysHidden)
{
    RunningProgram program;
    program.app.menuItemSelected (VeltoStandaloneApplication::audioSettingsItem, 0);

    EXPECT_EQ (dialogsTitled ("Audio/MIDI Settings").size(), 1u);
    // Checked while the dialog is open and again after it has closed, so the button coming back at
    // either moment is caught.
    EXPECT_TRUE (optionsButtonHidden (program.window()));

    // Cancelling only marks the dialogs as finished; the message loop has to run for them to go
    // away.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    velto::test::settleMessageLoop (50);
    EXPECT_TRUE (optionsButtonHidden (program.window()));
}

TEST (StandaloneShell, AboutBoxIsOneWindowThatHidesAndOpensTheNotices)
{
    RunningProgram program;
    auto& window = program.window();

    program.app.menuItemSelected (VeltoStandaloneApplication::aboutItem, 0);
    auto* about = window.getAboutWindow();
    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (about->isVisible());
    EXPECT_EQ (about->getName(), "About Velto");
    EXPECT_EQ (about->getContent().getWidth(), 360);
    EXPECT_EQ (about->getContent().getHeight(), 328);
    EXPECT_FALSE (about->getContent().getLinkButton().isEnabled()) << "no address, no link";

    // Closed with its title bar button, or with OK, or with Escape: hidden, the same window again.
    about->closeButtonPressed();
    EXPECT_FALSE (about->isVisible());
    program.app.menuItemSelected (VeltoStandaloneApplication::aboutItem, 0);
    // Comparing pointers shows that closing hides the window and does not delete it. The test
    // relies on this, as it keeps using about to the end.
    EXPECT_EQ (window.getAboutWindow(), about);
    EXPECT_TRUE (about->isVisible());

    // triggerClick posts the click instead of performing it, so nothing has happened until the
    // message loop has run.
    about->getContent().getOkButton().triggerClick();
    velto::test::settleMessageLoop (20);
    EXPECT_FALSE (about->isVisible());

    program.app.menuItemSelected (VeltoStandaloneApplication::aboutItem, 0);
    // The call goes through the base class, where keyPressed is public; being virtual, it still
    // reaches the window's own handling.
    EXPECT_TRUE (static_cast<juce::Component*> (about)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (about->isVisible());
    program.app.menuItemSelected (VeltoStandaloneApplication::aboutItem, 0);

    // Each click on the licences button opens another notices window.
    const juce::String noticesTitle = "Velto - Third-Party Licenses";
    about->getContent().getLicencesButton().triggerClick();
    about->getContent().getLicencesButton().triggerClick();
    velto::test::settleMessageLoop (50);
    auto notices = dialogsTitled (noticesTitle);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ (notices.size(), 2u);

    auto* content = dynamic_cast<ThirdPartyLicensesContent*> (notices[0]->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_GE (content->getWidth(), 680);
    EXPECT_GE (content->getHeight(), 520);
    // A content component made on its own has exactly the starting size, while the one inside a
    // window is only required to be at least that large.
    EXPECT_EQ (ThirdPartyLicensesContent().getBounds(), juce::Rectangle<int> (0, 0, 680, 520));
    EXPECT_TRUE (content->getText().isReadOnly());
    EXPECT_TRUE (content->getText().getText().contains ("JUCE"));

    // OK closes and deletes one; Escape the other.
    content->getOkButton().triggerClick();
    velto::test::settleMessageLoop (50);
    notices = dialogsTitled (noticesTitle);
    ASSERT_EQ (notices.size(), 1u);

    // The return value is left aside; what counts is that no notices window remains once the loop
    // has run.
    static_cast<juce::Component*> (notices[0])->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    velto::test::settleMessageLoop (50);
    EXPECT_EQ (dialogsTitled (noticesTitle).size(), 0u);
}

TEST (StandaloneShell, QuittingStoresThePluginStateAndWaitsForModalDialogs)
{
    RunningProgram program;
    auto& app = program.app;
    auto* settings = app.getProperties().getUserSettings();
    const auto settingsFile = settings->getFile();

    {
        // Velto.settings in the folder Velto of the application-data folder.
        EXPECT_TRUE (settingsFile.isAChildOf (program.home.folder));
        EXPECT_EQ (settingsFile.getFileName(), "Velto.settings");
        EXPECT_EQ (settingsFile.getParentDirectory().getFileName(), "Velto");
        // The key must be absent at first, so that finding it later can be put down to the quit
        // request.
        EXPECT_FALSE (settings->containsKey ("filterState"));
    }

    {
        // A dialog is open: it is closed, and the quit comes 100 ms later.
        app.menuItemSelected (VeltoStandaloneApplication::audioSettingsItem, 0);
        app.systemRequestedQuit();
        // The plugin state is stored within the request itself, before the delayed quit, so it is
        // there while quits is still 0.
        EXPECT_TRUE (settings->getValue ("filterState").isNotEmpty());
        EXPECT_EQ (app.quits, 0);
        // Waits well past the 100 ms delay, so a slow machine still gets its quit within this
        // time.
        velto::test::settleMessageLoop (250);
        EXPECT_EQ (app.quits, 1);
        EXPECT_EQ (dialogsTitled ("Audio/MIDI Settings").size(), 0u);
    }
}

TEST (StandaloneShell, ShutDownWritesTheSettingsFile)
{
    // Separate locals instead of RunningProgram, whose destructor would call shutdown a second
    // time.
    TemporaryHome home;
    velto::test::ScopedStandaloneMode standalone;
    TestApplication app;
    app.initialise ({});
    // The path is copied before shutdown, so the checks afterwards need nothing from the program's
    // settings object.
    const auto file = app.getProperties().getUserSettings()->getFile();
    app.systemRequestedQuit();
    app.shutdown();

    EXPECT_EQ (app.getMainWindow(), nullptr);
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);

    juce::StringArray keys;
    // A JUCE properties file keeps one child element for each setting, with the key in its "name"
    // attribute.
    for (auto* value : xml->getChildIterator())
        keys.add (value->getStringAttribute ("name"));

    // Only the presence of the keys is checked, since values such as the window position differ
    // between machines.
    for (auto* key : { "filterState", "windowX", "windowY", "audioSetup" })
        EXPECT_TRUE (keys.contains (key)) << key;
}
