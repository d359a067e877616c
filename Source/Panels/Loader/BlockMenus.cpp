/*
 * Turns a click on a block into a popup menu and the chosen item into a call on the Host. The show
 * methods build a menu from the block's present state, launch it and keep the block's index and
 * id; the answer arrives later, when blockIndexNow turns that pair into the present index for the
 * matching handler. Renaming goes the same way through a modal text box. The Host holds references
 * to the loader's block list and to its copy, paste and reset callbacks, so these must outlive
 * this object.
 */
#include "Panels/Loader/BlockMenus.h"

#include "Model/PatternBlockState.h"
#include "Panels/Loader/XYLoader.h"

BlockMenus::BlockMenus (Host hostToUse) : host (std::move (hostToUse)) {}

bool BlockMenus::holds (int index) const noexcept
{
    // Refuses -1 too, which is what blockIndexNow gives for a block that has gone, so the result
    // handlers need no separate check for it.
    return juce::isPositiveAndBelow (index, (int) host.blocks.size());
}

juce::PopupMenu BlockMenus::buildBlockMenu (int index) const
{
    juce::PopupMenu menu;

    if (! holds (index))
        return menu;

    const auto& block = host.blocks[(size_t) index];
    // The last argument ticks the item that matches the current kind, so the menu shows the
    // block's type.
    menu.addItem (XYLoader::intervalsTypeItem, "Intervals", true, block.kind == patternTypeOrdinary);
    menu.addItem (XYLoader::voidTypeItem, "Void", true, block.kind == patternTypeVoid);
    menu.addSeparator();
    menu.addItem (XYLoader::copyPatternItem, "Copy Pattern");
    menu.addItem (XYLoader::pastePatternItem, "Paste Pattern");
    menu.addItem (XYLoader::resetPatternItem, "Reset Pattern");
    menu.addItem (XYLoader::renamePatternItem, "Rename Pattern");
    menu.addItem (XYLoader::toggleActiveItem, block.active ? "Deactivate Pattern" : "Activate Pattern");
    menu.addSeparator();
    menu.addItem (XYLoader::deletePatternItem, "Delete Pattern");
    return menu;
}

juce::PopupMenu BlockMenus::buildTypeMenu (int index) const
{
    juce::PopupMenu menu;

    if (! holds (index))
        return menu;

    const auto kind = host.blocks[(size_t) index].kind;
    menu.addItem (XYLoader::typeMenuIntervals, "Intervals", true, kind == patternTypeOrdinary);
    menu.addItem (XYLoader::typeMenuVoid, "Void", true, kind == patternTypeVoid);
    return menu;
}

void BlockMenus::showBlockMenu (int index, juce::Point<int> screenPoint)
{
    if (! holds (index))
        return;

    // The id is read now, while the index is known to be valid; by the time of the answer the list
    // may have changed. The weak reference makes a late answer do nothing once this object is
    // deleted.
    host.launchMenu (buildBlockMenu (index),
                juce::PopupMenu::Options().withTargetScreenArea ({ screenPoint.x, screenPoint.y, 1, 1 }),
                [weak = juce::WeakReference<BlockMenus> (this), index, id = host.blocks[(size_t) index].id] (int result) {
        // The pattern the menu was opened for, wherever the list has moved it meanwhile.
        if (auto* menus = weak.get())
            menus->handleBlockMenuResult (menus->host.blockIndexNow (index, id), result);
    });
}

void BlockMenus::showTypeMenu (int index, juce::Rectangle<int> screenArea)
{
    if (! holds (index))
        return;

    host.launchMenu (buildTypeMenu (index), juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                [weak = juce::WeakReference<BlockMenus> (this), index, id = host.blocks[(size_t) index].id] (int result) {
        // The pattern the menu was opened for, wherever the list has moved it meanwhile.
        if (auto* menus = weak.get())
            menus->handleTypeMenuResult (menus->host.blockIndexNow (index, id), result);
    });
}

void BlockMenus::handleBlockMenuResult (int index, int result)
{
    // PopupMenu gives 0 when it is dismissed without a choice.
    if (result == 0 || ! holds (index))
        return;

    switch (result)
    {
        case XYLoader::copyPatternItem:
            if (host.onCopyPattern) host.onCopyPattern (index);
            break;
        case XYLoader::pastePatternItem:
            if (host.onPastePattern) host.onPastePattern (index);
            break;
        case XYLoader::resetPatternItem:
            if (host.onResetPatternRequested) host.onResetPatternRequested (index);
            break;
        // Flips the state the block has now, which may differ from the one the menu's text was
        // built from.
        case XYLoader::toggleActiveItem: host.setBlockActive (index, ! host.blocks[(size_t) index].active); break;
        case XYLoader::deletePatternItem: host.deleteBlock (index); break;
        case XYLoader::renamePatternItem: showRenameDialog (index); break;
        case XYLoader::intervalsTypeItem: host.setBlockType (index, patternTypeOrdinary); break;
        case XYLoader::voidTypeItem: host.setBlockType (index, patternTypeVoid); break;
        default: break;
    }
}

void BlockMenus::handleTypeMenuResult (int index, int result)
{
    if (! holds (index))
        return;

    if (result == XYLoader::typeMenuIntervals)
        host.setBlockType (index, patternTypeOrdinary);
    else if (result == XYLoader::typeMenuVoid)
        host.setBlockType (index, patternTypeVoid);
}

//==============================================================================
void BlockMenus::showRenameDialog (int index)
{
    if (! holds (index))
        return;

    auto initial = host.blocks[(size_t) index].getDisplayName();

    // The index counts from 0, so the third block is offered as "Pattern 3".
    if (initial.isEmpty())
        initial = "Pattern " + juce::String (index + 1);

    auto* window = new juce::AlertWindow ("Rename Pattern", "Name this XYL Pattern without saving an .vlt file:",
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", initial, "Pattern name:");
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The final true makes the modal manager delete the window after the callback has run, so
    // nothing here deletes it and its text can still be read in the callback. Both captured
    // pointers turn null if their object goes first.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([weak = juce::WeakReference<BlockMenus> (this), safeWindow = juce::Component::SafePointer<juce::AlertWindow> (window), index, id = host.blocks[(size_t) index].id] (int result) {
                                 auto* menus = weak.get();

                                 if (result != 1 || menus == nullptr || safeWindow == nullptr)
                                     return;

                                 menus->host.renameBlock (menus->host.blockIndexNow (index, id), safeWindow->getTextEditorContents ("name"));
                             }),
                             true);
}
