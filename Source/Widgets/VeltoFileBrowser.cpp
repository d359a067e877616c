/*
 * Shows the current preset file on a button and lets the user pick another from a menu that
 * mirrors the folder tree. A click rescans the disk, builds the menu with an id for each file, and
 * passes the chosen id through handleMenuResult to selectFile, which tells the owner through
 * onFileChosen. What the button names is either currentFile or, while no listed file matches,
 * pendingName; the code that sets one clears the other. selectFile accepts only files found by the
 * last rescan, so a scan has to come first.
 */
#include "Widgets/VeltoFileBrowser.h"

#include "Widgets/Hashtags.h"
#include "Widgets/QuickSearch.h"

#include <algorithm>

//==============================================================================
PresetHeaderBrowserLookAndFeel& getPresetHeaderBrowserLookAndFeel()
{
    static PresetHeaderBrowserLookAndFeel lookAndFeel;
    return lookAndFeel;
}

//==============================================================================
void sortFilesByPath (std::vector<juce::File>& files)
{
    // Paths that differ only in case compare as equal, and the stable sort keeps those in the
    // order the directory listing gave.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
}

namespace
{
    std::vector<juce::File> listFiles (const juce::File& folder, int what, bool recursive, const juce::String& pattern)
    {
        std::vector<juce::File> found;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, pattern, what))
            found.push_back (entry.getFile());

        sortFilesByPath (found);
        return found;
    }
}

//==============================================================================
VeltoFileBrowser::VeltoFileBrowser()
{
    button.onClick = [this] { showMenu(); };
    addAndMakeVisible (button);
}

VeltoFileBrowser::~VeltoFileBrowser()
{
    button.setLookAndFeel (nullptr);
}

void VeltoFileBrowser::resized()
{
    button.setBounds (getLocalBounds());
}

void VeltoFileBrowser::setRootFolder (const juce::File& folder)
{
    if (folder != rootFolder)
    {
        rootFolder = folder;
        needsRescan = true;
    }
}

void VeltoFileBrowser::setWildcard (const juce::String& pattern)
{
    if (pattern != wildcard)
    {
        wildcard = pattern;
        needsRescan = true;
    }
}

void VeltoFileBrowser::setColours (juce::Colour background, juce::Colour outline, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::buttonOnColourId, background);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
    // JUCE's V4 look takes a text button's outline from the combo box colour id, as TextButton has
    // none of its own.
    button.setColour (juce::ComboBox::outlineColourId, outline);
}

// Rebuilds the file list and the hashtags from disk, then settles what is current without ever
// calling onFileChosen. A current file that is gone from a list with other entries is left as it
// is, along with the button's text.
void VeltoFileBrowser::rescan()
{
    const auto previous = currentFile;
    files.clear();
    hashtagsByPath.clear();

    if (rootFolder.isDirectory())
    {
        files = listFiles (rootFolder, juce::File::findFiles, true, wildcard);

        for (const auto& file : files)
            hashtagsByPath[file.getFullPathName().toStdString()] = collectCommentHashtags (file);
    }

    needsRescan = false;

    if (files.empty())
    {
        // The file shown still names what is loaded: its name waits for a folder that holds it.
        if (previous != juce::File())
            pendingName = previous.getFileNameWithoutExtension();

        currentFile = juce::File();
        button.setButtonText (pendingName.isNotEmpty() ? pendingName : juce::String ("(no presets)"));
        // With no files the button stays clickable only if it has a name to show or the menu can
        // still offer the initialise item.
        button.setEnabled (pendingName.isNotEmpty() || onInitialisePreset != nullptr);
        return;
    }

    button.setEnabled (true);

    if (previous != juce::File())
    {
        if (std::find (files.begin(), files.end(), previous) != files.end())
        {
            currentFile = previous;
            pendingName.clear();
            updateButtonText();
        }
    }
    else if (pendingName.isNotEmpty())
    {
        // The first match in path order wins when several folders hold the same name. Without a
        // match pendingName stays set, so the next rescan tries again.
        for (const auto& file : files)
        {
            if (file.getFileNameWithoutExtension() == pendingName)
            {
                currentFile = file;
                pendingName.clear();
                break;
            }
        }

        updateButtonText();
    }
    else
    {
        // With nothing current and nothing awaited, the first file by path is shown as current;
        // the owner is not notified, so this alone loads nothing.
        selectFile (files.front(), false);
    }
}

void VeltoFileBrowser::updateButtonText()
{
    if (currentFile == juce::File())
    {
        button.setButtonText (pendingName.isNotEmpty() ? pendingName : juce::String ("(no presets)"));
        return;
    }

    auto text = currentFile.getFileNameWithoutExtension();

    // A file in a sub-folder is shown with its folder: "Bass/Deep/Sub.vltp" has its last separator
    // at 9 and becomes "Bass/Deep / Sub". A file directly in the root has no separator (-1) and
    // shows its bare name.
    if (rootFolder.isDirectory() && currentFile.isAChildOf (rootFolder))
    {
        const auto relative = currentFile.getRelativePathFrom (rootFolder);
        const auto separator = relative.lastIndexOfChar (juce::File::getSeparatorChar());

        if (separator > 0)
            text = relative.substring (0, separator) + " / " + text;
    }

    button.setButtonText (text);
}

void VeltoFileBrowser::selectFile (const juce::File& file, bool notify)
{
    if (file == juce::File() || std::find (files.begin(), files.end(), file) == files.end())
        return;

    // The state has to be copied before the next lines overwrite it, since revertChoice restores
    // from this copy.
    auto before = std::make_unique<Choice> (Choice { currentFile, pendingName });
    currentFile = file;
    pendingName.clear();
    updateButtonText();

    if (notify && onFileChosen != nullptr)
    {
        // A choice made while the last one is still being answered keeps the first one's
        // state to go back to.
        const auto outermost = choiceBeforeNotifying == nullptr;

        if (outermost)
            choiceBeforeNotifying = std::move (before);

        // The callback may delete this browser, so the member is touched afterwards only if the
        // browser still exists. A nested call leaves the record for the outermost one to clear.
        const juce::Component::SafePointer<juce::Component> alive (this);
        onFileChosen (file);

        if (alive != nullptr && outermost)
            choiceBeforeNotifying.reset();
    }
}

// Restores the fields directly instead of through selectFile, so the owner gets no second
// notification.
void VeltoFileBrowser::revertChoice()
{
    if (choiceBeforeNotifying == nullptr)
        return;

    currentFile = choiceBeforeNotifying->file;
    pendingName = choiceBeforeNotifying->pendingName;
    updateButtonText();
}

void VeltoFileBrowser::selectByName (const juce::String& name, bool notify)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return;

    for (const auto& file : files)
    {
        if (file.getFileNameWithoutExtension() == trimmed)
        {
            selectFile (file, notify);
            return;
        }
    }

    // An unlisted name is only remembered and shown; onFileChosen is not called on this path even
    // when notify is true.
    currentFile = juce::File();
    pendingName = trimmed;
    updateButtonText();
}

int VeltoFileBrowser::getCurrentIndex() const
{
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i] == currentFile)
            return (int) i;

    return -1;
}

// Adds sub-folders first, then this level's files, reading the disk level by level. nextId is
// shared by reference through the recursion, which keeps ids unique across sub-menus: with A and B
// in a sub-folder and C beside it, A gets 1, B 2 and C 3. Folders without a matching file at any
// depth get no sub-menu.
void VeltoFileBrowser::addFolderToMenu (juce::PopupMenu& menu, const juce::File& folder, int& nextId)
{
    const auto folders = listFiles (folder, juce::File::findDirectories, false, "*");
    const auto levelFiles = listFiles (folder, juce::File::findFiles, false, wildcard);
    bool addedSubMenu = false;

    for (const auto& sub : folders)
    {
        juce::PopupMenu subMenu;
        addFolderToMenu (subMenu, sub, nextId);

        if (subMenu.getNumItems() > 0)
        {
            menu.addSubMenu (sub.getFileName(), subMenu);
            addedSubMenu = true;
        }
    }

    if (addedSubMenu && ! levelFiles.empty())
        menu.addSeparator();

    for (const auto& file : levelFiles)
    {
        const auto id = nextId++;
        menuFiles[id] = file;
        menu.addItem (id, file.getFileNameWithoutExtension(), true, file == currentFile);
    }
}

juce::PopupMenu VeltoFileBrowser::buildMenu (std::map<int, juce::String>& searchTexts)
{
    juce::PopupMenu menu;
    menuFiles.clear();
    int nextId = 1;

    if (rootFolder.isDirectory())
        addFolderToMenu (menu, rootFolder, nextId);

    // The initialise item shares the id space with the files, whose ids count up from 1 and so
    // must stay below initialiseItemId.
    if (onInitialisePreset != nullptr)
    {
        if (menu.getNumItems() > 0)
            menu.addSeparator();

        menu.addItem (initialiseItemId, "*Initialize Preset");
    }

    searchTexts.clear();

    for (const auto& [id, file] : menuFiles)
    {
        auto text = file.getFileNameWithoutExtension();

        // Including the relative path lets a search for a folder's name find the files inside it.
        if (file.isAChildOf (rootFolder))
            text << " " << file.getRelativePathFrom (rootFolder);

        // Tags come from the last rescan; a file that appeared since then is still searchable by
        // name and path.
        const auto tags = hashtagsByPath.find (file.getFullPathName().toStdString());

        if (tags != hashtagsByPath.end())
            text << " " << tags->second;

        searchTexts[id] = text;
    }

    if (onInitialisePreset != nullptr)
        searchTexts[initialiseItemId] = "*Initialize Preset Initialize Reset Init Default";

    return menu;
}

void VeltoFileBrowser::showMenu()
{
    // Scanning on every opening picks up presets added or removed since the last one, and has to
    // precede buildMenu, which reads the hashtags.
    rescan();

    if (files.empty() && onInitialisePreset == nullptr)
        return;

    QuickSearchOptions options;
    const auto menu = buildMenu (options.searchTexts);
    options.menuOptions = juce::PopupMenu::Options().withTargetComponent (&button);
    options.startInSearchBox = false;
    options.searchFieldAtBottom = true;
    options.removeDuplicates = false;
    options.maxVisibleRows = 24;

    // The result can arrive after the browser is destroyed; the safe pointer is then null and the
    // choice is dropped.
    juce::Component::SafePointer<VeltoFileBrowser> safeThis (this);
    showMenuWithQuickSearch (menu, options, [safeThis] (int id) {
        if (safeThis != nullptr)
            safeThis->handleMenuResult (id);
    });
}

void VeltoFileBrowser::handleMenuResult (int id)
{
    // JUCE menus report 0 when dismissed without a choice.
    if (id < 1)
        return;

    if (id == initialiseItemId)
    {
        if (onInitialisePreset != nullptr)
            onInitialisePreset();

        return;
    }

    // Ids are valid only for the latest buildMenu, which clears and refills this map; an unknown
    // id is ignored.
    const auto found = menuFiles.find (id);

    if (found != menuFiles.end())
        selectFile (found->second, true);
}
