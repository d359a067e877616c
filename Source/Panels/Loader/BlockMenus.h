#pragma once

#include "Model/XYLoaderBlock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    The menus a loader block opens: the block menu (type, copy, paste, reset, rename,
    (de)activate, delete) on a right click, the type menu from the block's type box, and
    the rename box. Each answer comes back asynchronously and is applied to the block the
    menu was opened for, wherever the block list has moved it meanwhile. The menus edit
    nothing themselves: every choice goes to the loader through the Host.
*/
class BlockMenus
{
public:
    /** What the menus need from the loader whose blocks they edit. */
    struct Host
    {
        const std::vector<XYLoaderBlock>& blocks;
        const std::function<void (int index)>& onCopyPattern;
        const std::function<void (int index)>& onPastePattern;
        const std::function<void (int index)>& onResetPatternRequested;
        /** Where the block that was at `index` with `id` is now, -1 when gone. */
        std::function<int (int index, juce::int64 id)> blockIndexNow;
        std::function<void (int index, bool active)> setBlockActive;
        std::function<void (int index)> deleteBlock;
        std::function<void (int index, int type)> setBlockType;
        std::function<void (int index, const juce::String& name)> renameBlock;
        std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> launchMenu;
    };

    explicit BlockMenus (Host hostToUse);

    void showBlockMenu (int index, juce::Point<int> screenPoint);
    void showTypeMenu (int index, juce::Rectangle<int> screenArea);
    void showRenameDialog (int index);

    juce::PopupMenu buildBlockMenu (int index) const;
    juce::PopupMenu buildTypeMenu (int index) const;
    void handleBlockMenuResult (int index, int result);
    void handleTypeMenuResult (int index, int result);

private:
    bool holds (int index) const noexcept;

    Host host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BlockMenus)
    JUCE_DECLARE_NON_COPYABLE (BlockMenus)
};
