/*
 * Follows presets from files on disk through the browser's list, menu and chosen-file callback
 * into the processor and editor, and checks the ranking used when that menu is searched. Setting a
 * root folder only marks the browser as stale; the rescan reads the files, and menu ids refer to
 * the files as they were when the menu was built. Ranking is tested on plain menus without a
 * window. The test with real menus has to run the message loop and hold the keyboard focus.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Panels/Settings/PatternSettings.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "Widgets/Hashtags.h"
#include "Widgets/QuickSearch.h"
#include "Widgets/VeltoFileBrowser.h"
#include "State/StateStreams.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"

// The preset browser's scan and menu, the hashtags it collects from the
// presets' comments, and the ranking of the menu's quick search.

namespace
{
    // ASSERT_TRUE leaves only this function when the write fails; the calling test is marked as
    // failed but goes on.
    void touch (const juce::File& file, const juce::String& text = "<Preset/>")
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }

    struct MenuEntry
    {
        juce::String text;
        int id;   // 0 for separators, -1 for sub-menus
        bool ticked;
    };

    // Lists one level: a sub-menu is a single entry with id -1, and its items need a walk of their
    // own.
    std::vector<MenuEntry> walk (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            entries.push_back ({ item.isSeparator ? juce::String ("---") : item.text,
                                 item.subMenu != nullptr ? -1 : item.itemID, item.isTicked });
        }

        return entries;
    }

    std::vector<juce::String> names (const std::vector<MenuEntry>& entries)
    {
        std::vector<juce::String> result;

        for (const auto& e : entries)
            result.push_back (e.text);

        return result;
    }
}

TEST (PresetBrowser, ScansTheTreeSortedWithoutRegardToCaseAndBuildsItsMenu)
{
    TemporaryHome home;
    const auto root = home.folder.getChildFile ("Presets");

    // The text files and the folders without presets are there to be left out by the scan.
    for (auto* path : { "b.vltp", "A.vltp", "sub/c.vltp", "Sub2/a.vltp", "notes.txt", "empty/deeper/x.txt" })
        touch (root.getChildFile (path));

    VeltoFileBrowser browser;
    browser.setRootFolder (root);
    EXPECT_TRUE (browser.needsRescan);
    browser.rescan();
    EXPECT_FALSE (browser.needsRescan);

    std::vector<juce::String> relative;

    for (const auto& f : browser.getFiles())
        relative.push_back (f.getRelativePathFrom (root));

    // Sorted by case, Sub2 would come before b.vltp and sub.
    EXPECT_EQ (relative, (std::vector<juce::String> { "A.vltp", "b.vltp", "sub/c.vltp", "Sub2/a.vltp" }));

    // With nothing current, the first file becomes current without a call.
    int calls = 0;
    browser.onFileChosen = [&calls] (const juce::File&) { ++calls; };
    EXPECT_EQ (browser.getCurrentIndex(), 0);
    EXPECT_EQ (browser.button.getButtonText(), "A");
    EXPECT_EQ (calls, 0);

    // false selects without calling onFileChosen: the count below is 1 after the first menu
    // choice, not 2.
    browser.selectFile (root.getChildFile ("sub/c.vltp"), false);
    EXPECT_EQ (browser.button.getButtonText(), "sub / c");

    // Sub-menus first (their files take the first ids), a separator, the files,
    // then the initialise item after a separator.
    browser.onInitialisePreset = [] {};
    std::map<int, juce::String> searchTexts;
    const auto menu = browser.buildMenu (searchTexts);
    EXPECT_EQ (names (walk (menu)), (std::vector<juce::String> { "sub", "Sub2", "---", "A", "b", "---", "*Initialize Preset" }));

    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    const auto sub = walk (*it.getItem().subMenu);
    ASSERT_EQ (sub.size(), 1u);
    EXPECT_EQ (sub[0].text, "c");
    // Ids go to sub/c (1), Sub2/a (2), A (3) and b (4).
    EXPECT_EQ (sub[0].id, 1);
    EXPECT_TRUE (sub[0].ticked);
    EXPECT_EQ (walk (menu)[3].id, 3);
    EXPECT_EQ (walk (menu)[6].id, VeltoFileBrowser::initialiseItemId);
    // The search text is the name, the path relative to the root and a trailing blank.
    EXPECT_EQ (searchTexts[1], "c sub/c.vltp ");
    EXPECT_EQ (searchTexts[VeltoFileBrowser::initialiseItemId], "*Initialize Preset Initialize Reset Init Default");

    // A result picks its file; ids the menu no longer knows, or a file gone from the list, do nothing.
    browser.handleMenuResult (4);
    EXPECT_EQ (browser.currentFile, root.getChildFile ("b.vltp"));
    EXPECT_EQ (calls, 1);
    // 0 is what a JUCE menu returns when it is dismissed; 77 was never handed out.
    browser.handleMenuResult (0);
    browser.handleMenuResult (77);
    root.getChildFile ("A.vltp").deleteFile();
    browser.rescan();
    // No menu was built since, so 3 still means the deleted A.vltp. Numbered afresh, 3 would be
    // b.vltp, and choosing that would raise the count to 2.
    browser.handleMenuResult (3);
    EXPECT_EQ (calls, 1);

    // The current file deleted on disk: the button keeps its name, nothing else becomes current.
    root.getChildFile ("b.vltp").deleteFile();
    browser.rescan();
    EXPECT_EQ (browser.button.getButtonText(), "b");
    EXPECT_EQ (browser.getCurrentIndex(), -1);

    // Names compare exactly.
    touch (root.getChildFile ("lead.vltp"));
    browser.rescan();
    // The blanks around the name are trimmed for the button, but lead.vltp differs in case and is
    // not taken.
    browser.selectByName ("  Lead ", false);
    EXPECT_EQ (browser.getCurrentIndex(), -1);
    EXPECT_EQ (browser.button.getButtonText(), "Lead");
    touch (root.getChildFile ("Lead.vltp"));
    // With no current file, the rescan takes the one whose name was asked for above, now that it
    // exists.
    browser.currentFile = juce::File();
    browser.rescan();
    EXPECT_EQ (browser.currentFile, root.getChildFile ("Lead.vltp"));
}

TEST (PresetBrowser, EmptyFoldersOfferOnlyWhatIsThere)
{
    TemporaryHome home;
    const auto root = home.folder.getChildFile ("Empty");
    root.getChildFile ("nothing/here").createDirectory();

    VeltoFileBrowser browser;
    browser.setRootFolder (root);
    browser.rescan();
    EXPECT_EQ (browser.button.getButtonText(), "(no presets)");
    EXPECT_FALSE (browser.button.isEnabled());

    // An initialise action gives the menu something to offer even without files; the button's
    // state is checked after another rescan.
    browser.onInitialisePreset = [] {};
    browser.rescan();
    EXPECT_TRUE (browser.button.isEnabled());
    std::map<int, juce::String> searchTexts;
    // No separator precedes the item when there is nothing above it.
    EXPECT_EQ (names (walk (browser.buildMenu (searchTexts))), (std::vector<juce::String> { "*Initialize Preset" }));
}

TEST (PresetBrowser, CollectsTheHashtagsOfEveryCommentInAPreset)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Tags.vltp");
    touch (file, "<Preset><Block><Patch userComment=\"#Drums and #bass.\"/></Block>"
                 "<Block><Patch userComment=\"#drums, #Keys &amp; # #. x#&quot;q\"/></Block>"
                 "<Block><Patch userComment=\"unterminated #late");

    // The full stop after #bass is dropped, #drums repeats #Drums in another case so the first
    // spelling stays, and bare # signs give nothing. The quote entity is decoded before tags are
    // read, a tag may start in the middle of a word, and the value without a closing quote is
    // skipped.
    EXPECT_EQ (collectCommentHashtags (file), "#Drums #bass #Keys #\"q");
    EXPECT_EQ (collectCommentHashtags (home.folder.getChildFile ("missing.vltp")), "");

    // Entities are decoded in one pass: the doubly escaped ampersand loses one level and goes no
    // further, and the numeric entity stays as written.
    const auto values = findUserCommentValues ("a userComment=\"&lt;x&gt; &amp;amp; &#10;\" userComment=\"second\"");
    EXPECT_EQ (values, juce::StringArray ({ "<x> &amp; &#10;", "second" }));
}

TEST (QuickSearch, RanksByWordPositionAndFindsHashtags)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Bass");
    menu.addItem (2, "Deep Bass");
    menu.addItem (3, "Pad", false);
    menu.addItem (4, "Kit");
    QuickSearchOptions options;
    // Pad has no entry here, so its menu text is what gets searched.
    options.searchTexts = { { 1, "Bass Bass.vltp" }, { 2, "Deep Bass Deep Bass.vltp #Drums" }, { 4, "Kit Kit.vltp #drumkit #live" } };

    auto items = QuickSearchRanking::flattenMenu (menu, options);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[2].searchText, "Pad");

    // Results are indices into items, so they hold only for the vector that was ranked.
    const auto texts = [&items] (const std::vector<int>& results) {
        std::vector<juce::String> t;

        for (auto i : results)
            t.push_back (items[(size_t) i].text);

        return t;
    };

    struct Case
    {
        const char* query;
        std::vector<juce::String> expected;
    };
    // The star marks a result found through a hashtag. It is read from the item's own text, so
    // rankItems writes it there; the items are reused from row to row, and a repeated tag match
    // still expects one star. For #dru the tag starts at offset 13 in Kit's text and 25 in Deep
    // Bass's. Each word of a query has to match, hence nothing for "bass kit".
    const Case cases[] = {
        { "", { "Bass", "Deep Bass", "Kit", "Pad" } },   // enabled first, menu order
        { "bass", { "Bass", "Deep Bass" } },             // 1040 before 1035
        { "  deep   BASS ", { "Deep Bass" } },
        { "bass kit", {} },
        { "#dru", { "Kit *", "Deep Bass *" } },   // the tag sits earlier in Kit's text
        { "dru", { "Kit *", "Deep Bass *" } },
        { "#live", { "Kit *" } },
        { "pad", { "Pad" } },   // a disabled item still listed when nothing better
    };

    for (const auto& c : cases)
        EXPECT_EQ (texts (QuickSearchRanking::rankItems (items, c.query)), c.expected) << c.query;

    EXPECT_EQ (QuickSearchRanking::tokeniseQuery (" a\tb\r\nc  "), juce::StringArray ({ "a", "b", "c" }));
}

TEST (QuickSearch, RepeatedNamesTakeTheirFoldersOrGo)
{
    juce::PopupMenu live, studio, menu;
    live.addItem (1, "Bass");
    studio.addItem (2, "Bass");
    // addSubMenu takes a copy, so the sub-menus are filled before they are added.
    menu.addSubMenu ("Live", live);
    menu.addSubMenu ("Studio", studio);
    menu.addItem (3, "Bass");
    menu.addSeparator();
    menu.addItem (4, "Solo");

    QuickSearchOptions options;
    auto unique = QuickSearchRanking::flattenMenu (menu, options);
    // false keeps all the items and puts the folder in front of repeated names; the Bass at the
    // top level has no folder and stays as it is.
    QuickSearchRanking::removeDuplicateItems (unique, false);
    std::vector<juce::String> texts;

    for (const auto& item : unique)
        texts.push_back (item.text);

    EXPECT_EQ (texts, (std::vector<juce::String> { "Live / Bass", "Studio / Bass", "Bass", "Solo" }));

    // Flattened again, because the call above changed its list in place. With true the first of
    // the repeated names stays, here the one from Live, and the others go.
    auto dropped = QuickSearchRanking::flattenMenu (menu, options);
    QuickSearchRanking::removeDuplicateItems (dropped, true);
    ASSERT_EQ (dropped.size(), 2u);
    EXPECT_EQ (dropped[0].id, 1);
    EXPECT_EQ (dropped[1].id, 4);
}

TEST (PresetBrowser, APresetPickedInTheBrowserIsAppliedToTheProcessor)
{
    TemporaryHome home;
    VeltoAudioProcessor processor;
    // The caller owns the editor. Declared after the processor it belongs to, it is destroyed
    // first.
    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    snapshot->name = "Second";
    snapshot->tempo = 99.0;
    // The copy is made before the comment is set, so the hashtag is written to block 0 alone.
    snapshot->blocks.push_back (snapshot->blocks.front());
    snapshot->blocks[0].userComment = "from the file #loaded";
    snapshot->blocks[1].blockId = 0;
    const auto file = getPresetsFolder().getChildFile ("Live").getChildFile ("Second.vltp");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (savePresetFile (*snapshot, file));

    auto& header = editor->getPresetHeader();
    // The browser is brought up to date with the folder before a file in it is selected; true then
    // passes the choice on to be loaded.
    header.updatePresetFolder();
    header.browser.selectFile (file, true);

    EXPECT_EQ (processor.getNumBlocks(), 2);
    EXPECT_EQ (processor.getPresetName(), "Second");
    EXPECT_DOUBLE_EQ (processor.getTempo(), 99.0);
    EXPECT_DOUBLE_EQ (header.tempoKnob.getValue(), 99.0);
    EXPECT_EQ (editor->getCommentsBox().getText(), "from the file #loaded");
    EXPECT_EQ (header.browser.button.getButtonText(), "Live / Second");
    // operator[] adds an empty entry for an unknown path, so a key that does not match exactly
    // shows up as a text mismatch.
    EXPECT_EQ (header.browser.hashtagsByPath[file.getFullPathName().toStdString()], "#loaded");
}

TEST (PresetBrowser, TheLoadedPresetsNameStaysThroughAFolderChangeAndItsReset)
{
    TemporaryHome home;
    VeltoAudioProcessor processor;
    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
    auto& header = editor->getPresetHeader();
    auto& settings = editor->getPatternSettings();

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);

    // Beta sorts second, so finding it at index 1 after the reset cannot be confused with the
    // first file being taken by default.
    for (const auto* name : { "Alpha", "Beta" })
    {
        snapshot->name = name;
        ASSERT_TRUE (savePresetFile (*snapshot, getPresetsFolder().getChildFile (juce::String (name) + ".vltp")));
    }

    header.updatePresetFolder();
    header.browser.selectFile (getPresetsFolder().getChildFile ("Beta.vltp"), true);
    ASSERT_EQ (processor.getPresetName(), "Beta");

    // Another folder, empty; then the reset back to the default folder.
    const auto elsewhere = home.folder.getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (writeFolderLocation ("presetsPath", elsewhere, getDefaultPresetsFolder()));
    // The callback carries no path, so the new location has to be stored before it runs.
    settings.onPresetFolderChanged();
    EXPECT_EQ (header.browser.button.getButtonText(), "Beta");

    settings.getResetButton().onClick();
    EXPECT_EQ (getPresetsFolder(), getDefaultPresetsFolder());
    EXPECT_EQ (header.browser.button.getButtonText(), "Beta");
    EXPECT_EQ (header.browser.getCurrentIndex(), 1);
    EXPECT_EQ (processor.getPresetName(), "Beta");
}

namespace
{
    /** Waits for the open menu and for the search to listen to its keys: it looks every
        20 ms, so once the timers due within 80 ms have fired it has seen the menu. */
    bool waitForMenu()
    {
        if (! velto::test::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
            return false;

        velto::test::settleMessageLoop (80);
        // Checked again, as the menu may have closed while the timers ran.
        return juce::Component::getCurrentlyModalComponent() != nullptr;
    }

    juce::Component* modal() { return juce::Component::getCurrentlyModalComponent(); }

    /** Presses a key in whatever window has the keyboard, as the windowing system would. */
    bool pressKeyIn (juce::Component& window, const juce::KeyPress& key)
    {
        // A component that is not on the desktop, directly or through a parent, has no peer; the
        // key then counts as not handled.
        auto* peer = window.getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }
}

TEST (QuickSearch, TypingInTheOpenMenuSearchesAndReturnPicksTheBestResult)
{
    TemporaryHome home;
    const auto root = home.folder.getChildFile ("Presets");

    for (auto* path : { "Warm Strings.vltp", "Live/Deep Bass.vltp", "Bass.vltp" })
        touch (root.getChildFile (path));

    // The host outlives the browser and the desktop holder, both declared after it.
    juce::Component host;
    VeltoFileBrowser browser;
    host.addAndMakeVisible (browser);
    browser.setBounds (10, 10, 200, 26);
    velto::test::OnDesktop onDesktop (host, { 100, 100, 220, 46 });
    browser.setRootFolder (root);
    std::vector<juce::String> chosen;
    browser.onFileChosen = [&chosen] (const juce::File& f) { chosen.push_back (f.getFileNameWithoutExtension()); };

    // Menus stay open only while the program is in the foreground: give its window the focus.
    ASSERT_TRUE (velto::test::takeKeyboardFocus (host));

    browser.showMenu();
    ASSERT_TRUE (waitForMenu());
    // Kept to compare addresses later: once the search opens, the menu window may no longer exist.
    auto* menuWindow = modal();

    // A letter opens the search box in the menu's place.
    EXPECT_TRUE (pressKeyIn (*menuWindow, juce::KeyPress ('b', 0, 'b')));
    // Both conditions are needed, as there can be a moment without a modal component between the
    // menu and the search box.
    ASSERT_TRUE (velto::test::runMessageLoopUntil ([menuWindow] { return modal() != nullptr && modal() != menuWindow; }));

    auto* box = modal();
    // The field is found by its position among the box's children; if that order changes, the cast
    // gives null and the test ends at the next check.
    auto* field = dynamic_cast<juce::TextEditor*> (box->getChildComponent (1));
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "b");
    // The first letter was carried over from the menu, so this completes "bass". The loop then
    // runs for a moment so that the results can follow the text before Return is pressed.
    field->insertTextAtCaret ("ass");
    velto::test::settleMessageLoop (20);

    pressKeyIn (*box, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (velto::test::runMessageLoopUntil ([] { return modal() == nullptr; }));
    // Deep Bass matches too, but a name that starts with the word ranks higher.
    EXPECT_EQ (chosen, (std::vector<juce::String> { "Bass" }));

    // Escape in a fresh search ends it without a choice; the browser going away
    // while its menu is open ends it without a call.
    ASSERT_TRUE (velto::test::takeKeyboardFocus (host));
    browser.showMenu();
    ASSERT_TRUE (waitForMenu());
    auto* secondMenu = modal();
    ASSERT_TRUE (pressKeyIn (*secondMenu, juce::KeyPress ('w', 0, 'w')));
    ASSERT_TRUE (velto::test::runMessageLoopUntil ([secondMenu] { return modal() != nullptr && modal() != secondMenu; }));
    pressKeyIn (*modal(), juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (velto::test::runMessageLoopUntil ([] { return modal() == nullptr; }));
    EXPECT_EQ (chosen.size(), 1u);

    {
        // On the heap so that it can be destroyed in the middle of a search.
        auto doomed = std::make_unique<VeltoFileBrowser>();
        host.addAndMakeVisible (*doomed);
        doomed->setBounds (10, 10, 200, 26);
        doomed->setRootFolder (root);
        int calls = 0;
        doomed->onFileChosen = [&calls] (const juce::File&) { ++calls; };
        ASSERT_TRUE (velto::test::takeKeyboardFocus (host));
        doomed->showMenu();
        ASSERT_TRUE (waitForMenu());
        auto* thirdMenu = modal();
        ASSERT_TRUE (pressKeyIn (*thirdMenu, juce::KeyPress ('d', 0, 'd')));
        ASSERT_TRUE (velto::test::runMessageLoopUntil ([thirdMenu] { return modal() != nullptr && modal() != thirdMenu; }));
        // The search box, not the menu, is open at this point: it has to close although the
        // browser that started it is gone, and without calling back.
        doomed.reset();
        EXPECT_TRUE (velto::test::runMessageLoopUntil ([] { return modal() == nullptr; }));
        EXPECT_EQ (calls, 0);
    }

    // Closed menus leave the desktop a moment later.
    EXPECT_TRUE (velto::test::runMessageLoopUntil ([] { return juce::Desktop::getInstance().getNumComponents() == 1; }));
}
