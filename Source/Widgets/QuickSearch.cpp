/*
 * Shows a popup menu that gives way to a search box once a visible character or Tab is typed.
 * PopupMenuQuickSearch runs the exchange: it polls for open menu windows, listens to their keys
 * and swaps between the menu and a QuickSearchComponent. The box flattens the menu once, sorts out
 * equal texts, and ranks the items again on each edit of its field. Menu and box both end in
 * finish, which passes on an item ID or 0 and then deletes the owner, and the box with it.
 */
#include "Widgets/QuickSearch.h"

#include "Widgets/Hashtags.h"

#include <algorithm>

namespace QuickSearchRanking
{
    namespace
    {
        // Walks the menu depth first, so items keep their menu order. The items of a submenu share
        // one path node that points to its parent; shared pointers keep the chain alive after the
        // recursion returns, because removeDuplicateItems reads it later.
        void flattenInto (const juce::PopupMenu& menu, const QuickSearchOptions& options,
                          const std::shared_ptr<const SubmenuPathNode>& path, std::vector<QuickSearchItem>& items)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();

                // A submenu entry is replaced by its contents and is no result itself, even if it
                // has an ID.
                if (item.subMenu != nullptr)
                {
                    auto node = std::make_shared<SubmenuPathNode>();
                    node->name = item.text;
                    node->parent = path;
                    flattenInto (*item.subMenu, options, node, items);
                    continue;
                }

                // An ID of 0 cannot be a result, since 0 is what the callback gets when nothing
                // was chosen.
                if (item.isSeparator || item.isSectionHeader || item.itemID <= 0)
                    continue;

                const auto shown = options.displayTexts.count (item.itemID) > 0 ? options.displayTexts.at (item.itemID) : item.text;

                if (shown.isEmpty())
                    continue;

                // Without an entry in searchTexts the menu's own text is searched, not the display
                // text; an entry that is empty falls back to the display text.
                auto search = options.searchTexts.count (item.itemID) > 0 ? options.searchTexts.at (item.itemID) : item.text;

                if (search.isEmpty())
                    search = shown;

                QuickSearchItem result;
                result.id = item.itemID;
                result.text = result.baseText = shown;
                result.searchText = search;
                result.menuItem = item;
                result.path = path;
                items.push_back (std::move (result));
            }
        }
    }

    std::vector<QuickSearchItem> flattenMenu (const juce::PopupMenu& menu, const QuickSearchOptions& options)
    {
        std::vector<QuickSearchItem> items;
        // A null path marks an item that sits directly in the top menu and has no submenu name to
        // put before it.
        flattenInto (menu, options, nullptr, items);
        return items;
    }

    // Either keeps the first item of each text and drops the rest, or keeps all and puts submenu
    // names in front until the texts differ or the names run out. An "Open" under File and one
    // under Edit become "File / Open" and "Edit / Open".
    void removeDuplicateItems (std::vector<QuickSearchItem>& items, bool removeDuplicates)
    {
        if (removeDuplicates)
        {
            std::vector<juce::int64> seen;
            std::vector<QuickSearchItem> kept;

            for (auto& item : items)
            {
                const auto hash = item.text.hashCode64();

                if (std::find (seen.begin(), seen.end(), hash) == seen.end())
                {
                    seen.push_back (hash);
                    kept.push_back (std::move (item));
                }
            }

            items = std::move (kept);
            return;
        }

        // Each round adds one level and groups again, since a lengthened text can equal one that
        // was unique before.
        for (;;)
        {
            std::map<juce::int64, std::vector<size_t>> groups;

            for (size_t i = 0; i < items.size(); ++i)
                groups[items[i].text.hashCode64()].push_back (i);

            bool anyWithPath = false;

            for (const auto& [hash, members] : groups)
                if (members.size() > 1)
                    for (auto i : members)
                        anyWithPath = anyWithPath || items[i].path != nullptr;

            // Repeats that all sit at the top level have no name left to add and stay equal.
            if (! anyWithPath)
                return;

            bool changed = false;

            for (const auto& [hash, members] : groups)
            {
                if (members.size() < 2)
                    continue;

                for (auto i : members)
                {
                    auto& item = items[i];

                    if (item.path == nullptr)
                        continue;

                    if (item.path->name.isNotEmpty())
                    {
                        // Both texts get the prefix, because rankItems overwrites text from
                        // baseText on every query.
                        item.text = item.path->name + " / " + item.text;
                        item.baseText = item.path->name + " / " + item.baseText;
                    }

                    // Moves up even when the submenu has no name; otherwise the loop would meet
                    // the same repeats forever.
                    item.path = item.path->parent;
                    changed = true;
                }
            }

            if (! changed)
                return;
        }
    }

    // A blank query gives no words, so in rankItems an enabled item then scores 0.
    juce::StringArray tokeniseQuery (const juce::String& text)
    {
        juce::StringArray words;
        words.addTokens (text.trim(), " \t\r\n", {});
        words.removeEmptyStrings();
        return words;
    }

    // Returns indices into items, best first. It also rewrites each item's text, so rows have to
    // be refreshed after a call; starting from baseText keeps the " *" mark from piling up.
    std::vector<int> rankItems (std::vector<QuickSearchItem>& items, const juce::String& query)
    {
        const auto trimmed = query.trim();
        const auto words = tokeniseQuery (trimmed);
        const auto tagQuery = trimmed.startsWithChar ('#');
        // The query is tried as the start of a tag with or without its #: "ja" and "#ja" both look
        // for "#ja".
        const auto needle = tagQuery ? trimmed : "#" + trimmed;

        std::vector<std::pair<int, int>> scored;   // score, item index

        for (int index = 0; index < (int) items.size(); ++index)
        {
            auto& item = items[(size_t) index];
            bool tagMatch = false;

            if (trimmed.isNotEmpty())
                for (const auto& tag : extractHashtags (item.searchText))
                    tagMatch = tagMatch || tag.startsWithIgnoreCase (needle);

            item.text = tagMatch ? item.baseText + " *" : item.baseText;

            int score = 0;

            for (const auto& word : words)
            {
                const auto at = item.searchText.indexOfIgnoreCase (word);

                if (at < 0)
                {
                    // Every word must occur; one that is missing discards what the earlier ones
                    // earned.
                    score = missingWordScore;
                    break;
                }

                // Longer words and earlier positions score higher: "min" at position 0 gives 30 -
                // 0 + 1000 = 1030, at position 4 it gives 1026. The cap of 999 keeps a found word
                // at 11 or more, however far along it is.
                score += word.length() * 10 - juce::jmin (at, 999) + 1000;
            }

            // A query that starts with # demands a tag; finding the same characters inside the
            // search text is not enough.
            if (tagQuery && ! tagMatch)
                score = missingWordScore;

            // Pushes a disabled match far down: 1030 becomes -8970.
            if (! item.menuItem.isEnabled)
                score -= 10000;

            scored.emplace_back (score, index);
        }

        // The sort is stable, so items with equal scores stay in menu order.
        std::stable_sort (scored.begin(), scored.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

        std::vector<int> results;

        if (scored.empty())
            return results;

        const auto best = scored.front().first;

        // Once the best score is positive, only positive scores pass, which hides disabled items
        // with a negative one. Otherwise, as with an empty query, whatever lies above
        // missingWordScore passes, so disabled items can be listed too.
        for (const auto& [score, index] : scored)
            if (best >= 1 ? score > 0 : score > missingWordScore)
                results.push_back (index);

        return results;
    }
}

//==============================================================================
namespace
{
    class PopupMenuQuickSearch : private juce::KeyListener,
                                 private juce::Timer,
                                 private juce::ComponentListener
    {
    public:
        // Copies the menu, the options and the callback, since the object lives on after the call
        // that made it. The target is watched because its deletion cancels the outcome.
        PopupMenuQuickSearch (const juce::PopupMenu& menuToUse, const QuickSearchOptions& optionsToUse,
                              std::function<void (int)> callbackToUse)
            : menu (menuToUse), options (optionsToUse), callback (std::move (callbackToUse)),
              target (optionsToUse.menuOptions.getTargetComponent())
        {
            if (target != nullptr)
                target->addComponentListener (this);

            if (options.startInSearchBox)
                openSearchBox();
            else
                showMenu();
        }

        ~PopupMenuQuickSearch() override;
        void dismiss (int result);
        void returnToMenu();

        const juce::PopupMenu& getMenu() const noexcept { return menu; }
        const QuickSearchOptions& getOptions() const noexcept { return options; }

    private:
        class QuickSearchComponent;

        void showMenu()
        {
            query.clear();
            menu.showMenuAsync (options.menuOptions, [this] (int result) { handleMenuFinished (result); });
            // The menu's windows are made inside showMenuAsync, so the timer looks for them every
            // 20 ms to attach the key listener.
            startTimer (20);
        }

        void handleMenuFinished (int result)
        {
            // Opening the search box closes the menu, and that also ends up here; with a box
            // present it does not count as a cancelled menu.
            if (box != nullptr || finished)
                return;

            finish (result);
        }

        /** Calls back once, then goes as soon as the event being handled is done
            (the search box may be the component handling it). */
        void finish (int result)
        {
            if (finished)
                return;

            // Set before the callback runs, so a dismiss that the callback sets off is ignored.
            finished = true;
            stopTimer();

            // Without a live target component the result is dropped.
            if (target != nullptr && callback != nullptr)
                callback (result);

            juce::MessageManager::callAsync ([this] { delete this; });
        }

        void timerCallback() override
        {
            if (box != nullptr)
                return;

            if (auto* modal = juce::Component::getCurrentlyModalComponent())
            {
                const auto known = std::any_of (hookedComponents.begin(), hookedComponents.end(),
                                                [modal] (const auto& c) { return c.getComponent() == modal; });

                if (! known)
                {
                    // Pointers to closed windows have turned null; dropping them keeps the list
                    // from growing with every window opened.
                    hookedComponents.erase (std::remove_if (hookedComponents.begin(), hookedComponents.end(),
                                                            [] (const auto& c) { return c == nullptr; }),
                                            hookedComponents.end());
                    modal->addKeyListener (this);
                    hookedComponents.emplace_back (modal);
                }
            }
        }

        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            const auto c = key.getTextCharacter();

            // Visible characters start the query, and Tab opens the box without adding one.
            // Anything else, such as arrows, Return or space, is left to the menu by returning
            // false.
            if (c > ' ')
                query += juce::String::charToString (c);
            else if (c != '\t')
                return false;

            openSearchBox();
            return box != nullptr;
        }

        void componentBeingDeleted (juce::Component&) override
        {
            // Cleared before dismiss, so that finish sees no target and does not call back.
            target = nullptr;

            if (box != nullptr)
                dismiss (0);
        }

        void openSearchBox();

        juce::PopupMenu menu;
        QuickSearchOptions options;
        std::function<void (int)> callback;
        juce::Component::SafePointer<juce::Component> target;
        juce::String query;
        std::vector<juce::Component::SafePointer<juce::Component>> hookedComponents;
        // Null while the menu is showing; its presence makes handleMenuFinished and timerCallback
        // stand back.
        std::unique_ptr<QuickSearchComponent> box;
        bool finished = false;

        friend class QuickSearchComponent;
    };

    //==============================================================================
    class PopupMenuQuickSearch::QuickSearchComponent : public juce::Component,
                                                       private juce::Timer,
                                                       private juce::TextEditor::Listener,
                                                       private juce::KeyListener
    {
    public:
        QuickSearchComponent (PopupMenuQuickSearch& ownerToUse, const juce::String& query)
            : owner (ownerToUse), openedAt (juce::Time::getMillisecondCounterHiRes())
        {
            const auto& options = owner.getOptions();
            targetArea = options.menuOptions.getTargetScreenArea();
            setTopLeftPosition (targetArea.getTopLeft());

            items = QuickSearchRanking::flattenMenu (owner.getMenu(), options);
            QuickSearchRanking::removeDuplicateItems (items, options.removeDuplicates);

            juce::String longest;

            for (const auto& item : items)
                if (item.text.length() > longest.length())
                    longest = item.text;

            auto& lf = getLookAndFeel();
            lf.getIdealPopupMenuItemSize (longest, false, options.menuOptions.getStandardItemHeight(), boxWidth, rowHeight);
            // At least 12, because updateResults divides by the row height and the font is limited
            // by it: (12 - 2) / 1.3 is about 7.7.
            rowHeight = juce::jmax (rowHeight, 12);

            // The target's width is taken only if it is more than the items need and under 300:
            // with 180 needed, a target of 240 gives 240, and one of 400 leaves 180.
            if (targetArea.getWidth() > boxWidth && targetArea.getWidth() < 300)
                boxWidth = targetArea.getWidth();

            setSize (boxWidth, rowHeight);

            font = lf.getPopupMenuFont();

            if (font.getHeight() > (float) (rowHeight - 2) / 1.3f)
                font.setHeight ((float) (rowHeight - 2) / 1.3f);

            textColour = findColour (juce::PopupMenu::textColourId);

            label.setText ("Search:", juce::dontSendNotification);
            label.setFont (font);
            label.setColour (juce::Label::textColourId, textColour.withAlpha (0.5f));
            label.setJustificationType (juce::Justification::bottomLeft);
            addAndMakeVisible (label);

            field.setFont (font);
            field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
            field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
            field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
            field.setColour (juce::TextEditor::textColourId, textColour);
            field.setColour (juce::CaretComponent::caretColourId, textColour);
            field.addListener (this);
            field.addKeyListener (this);
            // Sets the text without a change message; the first ranking comes from updateResults
            // below, once the font and the row height are settled.
            field.setText (query, false);
            addAndMakeVisible (field);

            setOpaque (true);
            setAlwaysOnTop (true);
            setWantsKeyboardFocus (false);

            startTimer (100);
            updateResults();
        }

        ~QuickSearchComponent() override
        {
            field.removeKeyListener (this);
            field.removeListener (this);
        }

        void paint (juce::Graphics& g) override
        {
            getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight());
            const auto h = rowHeight;
            // Half a row separates the field from the list, and the line runs through the middle:
            // with h = 22 the gap spans 22 to 33 and the line is at 27, measured from the bottom
            // when the field is there.
            const auto y = fieldAtBottom ? (float) (getHeight() - (h + h / 4)) : (float) (h + h / 4);
            g.setColour (textColour.withAlpha (0.4f));
            g.drawHorizontalLine ((int) y, (float) (h / 2), (float) (getWidth() - h / 2));

            if (results.empty())
            {
                g.setColour (textColour.withAlpha (0.5f));
                g.setFont (font);
                g.drawText ("(no match)", 0, fieldAtBottom ? 0 : h / 2 + h, getWidth(), h, juce::Justification::centred, true);
            }
        }

        void resized() override
        {
            const auto y = fieldAtBottom ? getHeight() - rowHeight : 0;
            const auto labelWidth = juce::jmin (getWidth(), font.getStringWidth (label.getText()) + label.getBorderSize().getLeftAndRight());
            label.setBounds (0, y, labelWidth, rowHeight);
            field.setBounds (labelWidth, y, getWidth() - labelWidth, rowHeight);
        }

        // Takes an index into items, not into results. A disabled item does nothing and leaves the
        // box open.
        void rowClicked (int index)
        {
            if (index >= 0 && index < (int) items.size() && items[(size_t) index].menuItem.isEnabled)
                owner.dismiss (items[(size_t) index].id);
        }

        void inputAttemptWhenModal() override
        {
            // Input outside the box closes it without a choice, except during its first 200 ms.
            if (juce::Time::getMillisecondCounterHiRes() - openedAt > 200.0)
                owner.dismiss (0);
        }

        int getNumResults() const noexcept { return (int) results.size(); }
        juce::TextEditor& getField() noexcept { return field; }

    private:
        class MenuItemComponent : public juce::Component
        {
        public:
            explicit MenuItemComponent (QuickSearchComponent& ownerToUse) : owner (ownerToUse) {}

            void show (int itemIndex, const QuickSearchItem& item, bool highlight)
            {
                // Rows are reused as the list changes, so a repaint is asked for only when the
                // item, the text or the highlight differs.
                const auto changed = index != itemIndex || text != item.text || highlighted != highlight;
                index = itemIndex;
                text = item.text;
                menuItem = item.menuItem;
                highlighted = highlight;

                if (changed)
                    repaint();
            }

            // Hovering changes this row's look alone; selectedIndex stays, and the next
            // updateResults sets the highlight from it again.
            void mouseEnter (const juce::MouseEvent&) override { setHighlighted (true); }
            void mouseExit (const juce::MouseEvent&) override { setHighlighted (false); }

            void mouseUp (const juce::MouseEvent& e) override
            {
                // A press that became a drag chooses nothing. The row outlives a choice because
                // finish puts off the deletion.
                if (! e.mouseWasDraggedSinceMouseDown())
                    owner.rowClicked (index);
            }

            void paint (juce::Graphics& g) override
            {
                // A transparent colour counts as none, and the null pointer leaves the choice to
                // the look and feel.
                const auto colour = menuItem.colour.isTransparent() ? nullptr : &menuItem.colour;
                getLookAndFeel().drawPopupMenuItem (g, getLocalBounds(), false, menuItem.isEnabled, highlighted,
                                                    menuItem.isTicked, false, text, menuItem.shortcutKeyDescription,
                                                    menuItem.image.get(), colour);
            }

        private:
            void setHighlighted (bool h)
            {
                if (highlighted != h)
                {
                    highlighted = h;
                    repaint();
                }
            }

            QuickSearchComponent& owner;
            int index = -1;
            juce::String text;
            juce::PopupMenu::Item menuItem;
            bool highlighted = false;
        };

        // Goes above the target only when the room below is less than 80 % of the room above: with
        // 500 above, 420 below is enough and 390 is not. The height is cut to the room on the
        // chosen side.
        juce::Rectangle<int> placeBox (int wantedHeight)
        {
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (targetArea.getCentre());
            const auto area = display != nullptr ? display->userArea : targetArea;
            const auto below = area.getBottom() - targetArea.getBottom();
            const auto above = targetArea.getY() - area.getY();

            if ((double) below >= 0.8 * (double) above)
            {
                direction = 1;
                return { targetArea.getX(), targetArea.getBottom(), boxWidth, juce::jmin (below, wantedHeight) };
            }

            direction = -1;
            const auto h = juce::jmin (above, wantedHeight);
            return { targetArea.getX(), targetArea.getY() - h, boxWidth, h };
        }

        void updateResults()
        {
            const auto previous = results;
            results = QuickSearchRanking::rankItems (items, field.getText());

            // The selection is kept only while the ranking is unchanged, which lets moveSelection
            // call this method to redraw. The reset also keeps both indices inside a list that has
            // become shorter.
            if (results != previous)
                firstVisibleIndex = selectedIndex = 0;

            const auto& options = owner.getOptions();
            const auto rows = juce::jmin ((int) results.size(), options.maxVisibleRows);
            const auto h = rowHeight;
            // Asks for half a row of gap, one row for the field and the result rows, with at least
            // one for the "(no match)" text. Eight rows of 22 need 11 + 22 * 9 = 209.
            auto placed = placeBox (h / 2 + h * (juce::jmax (rows, 1) + 1));
            // If only 150 is available, (150 - 11 - 22) / 22 leaves 5 whole rows, and placing the
            // box again shrinks it to 143, so no part of a row is left over.
            auto fitting = juce::jmin (rows, juce::jmax (1, (placed.getHeight() - h / 2 - h) / h));
            placed = placeBox (h / 2 + h * (juce::jmax (fitting, 1) + 1));
            fieldAtBottom = options.searchFieldAtBottom || direction < 0;
            setBounds (placed);

            while ((int) rowComponents.size() > fitting)
                rowComponents.pop_back();

            while ((int) rowComponents.size() < fitting)
            {
                rowComponents.push_back (std::make_unique<MenuItemComponent> (*this));
                addAndMakeVisible (*rowComponents.back());
            }

            for (int i = 0; i < fitting; ++i)
            {
                const auto resultIndex = firstVisibleIndex + i;

                if (resultIndex >= (int) results.size())
                    break;

                const auto itemIndex = results[(size_t) resultIndex];
                auto& row = *rowComponents[(size_t) i];
                row.show (itemIndex, items[(size_t) itemIndex], resultIndex == selectedIndex);
                row.setBounds (0, fieldAtBottom ? i * h : h / 2 + h * (i + 1), getWidth(), h);
            }

            // Called directly because setBounds calls it only when the size changes, and the field
            // may have changed sides at the same size.
            resized();
            repaint();
        }

        void moveSelection (int step)
        {
            const auto visible = juce::jmax (1, (int) rowComponents.size());

            if (step > 0)
            {
                if (selectedIndex + 1 < (int) results.size())
                {
                    ++selectedIndex;

                    // Scrolls just far enough: with 5 visible rows and index 5 selected, the first
                    // visible index becomes 5 - 5 + 1 = 1.
                    if (selectedIndex >= firstVisibleIndex + visible)
                        firstVisibleIndex = selectedIndex - visible + 1;

                    if (! items[(size_t) results[(size_t) selectedIndex]].menuItem.isEnabled)
                        selectedIndex = 0;
                }
            }
            else if (selectedIndex > 0)
            {
                --selectedIndex;
                firstVisibleIndex = juce::jmin (firstVisibleIndex, selectedIndex);
            }

            updateResults();
        }

        using juce::Component::keyPressed;

        // Listens on the field and sees a key before the editor does: true keeps the key from the
        // editor, false lets ordinary typing through.
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (key.getKeyCode() == juce::KeyPress::tabKey)
            {
                // returnToMenu destroys this box, so it waits until the key event is over. The
                // owner's pointer is used only if the box still exists, and then the owner does
                // too, since it takes the box with it when it goes.
                juce::MessageManager::callAsync ([safeOwner = &owner, alive = juce::Component::SafePointer<juce::Component> (this)] { if (alive != nullptr) safeOwner->returnToMenu(); });
                return true;
            }

            const auto down = key.getKeyCode() == juce::KeyPress::downKey;
            const auto up = key.getKeyCode() == juce::KeyPress::upKey;

            if (down || up)
            {
                moveSelection ((down ? 1 : -1) * direction);
                return true;
            }

            if (key.getKeyCode() == juce::KeyPress::returnKey)
            {
                // selectedIndex fits here because a changed ranking resets it to 0. With no
                // results Return is swallowed and the box stays open.
                if (! results.empty())
                    rowClicked (results[(size_t) selectedIndex]);

                return true;
            }

            if (key.getKeyCode() == juce::KeyPress::escapeKey)
            {
                owner.dismiss (0);
                return true;
            }

            return false;
        }

        void textEditorTextChanged (juce::TextEditor&) override { updateResults(); }
        void textEditorReturnKeyPressed (juce::TextEditor&) override {}
        void textEditorEscapeKeyPressed (juce::TextEditor&) override {}

        void timerCallback() override
        {
            // Brings the focus back to the field every 100 ms if something else took it; a
            // component that is not showing cannot have it.
            if (isShowing())
                field.grabKeyboardFocus();
        }

        PopupMenuQuickSearch& owner;
        const double openedAt;
        juce::Rectangle<int> targetArea;
        std::vector<QuickSearchItem> items;
        // Indices into items, best first; firstVisibleIndex and selectedIndex are positions in
        // this list, not in items.
        std::vector<int> results;
        int firstVisibleIndex = 0, selectedIndex = 0;
        int boxWidth = 200, rowHeight = 22, direction = 1;
        bool fieldAtBottom = false;
        juce::Font font;
        juce::Colour textColour;
        juce::Label label;
        juce::TextEditor field;
        std::vector<std::unique_ptr<MenuItemComponent>> rowComponents;
    };

    // Defined below QuickSearchComponent because destroying the box needs its complete type.
    PopupMenuQuickSearch::~PopupMenuQuickSearch()
    {
        stopTimer();

        if (target != nullptr)
            target->removeComponentListener (this);

        // A window that is still open would otherwise keep a pointer to this object and call it on
        // the next key.
        for (auto& hooked : hookedComponents)
            if (hooked != nullptr)
                hooked->removeKeyListener (this);

        box.reset();
    }

    void PopupMenuQuickSearch::dismiss (int result)
    {
        if (box == nullptr || finished)
            return;

        box->exitModalState (0);
        box->setVisible (false);
        finish (result);
    }

    void PopupMenuQuickSearch::returnToMenu()
    {
        if (finished)
            return;

        // The box goes before the menu is shown, since handleMenuFinished ignores the menu's
        // result while a box exists.
        box.reset();
        query.clear();
        showMenu();
    }

    void PopupMenuQuickSearch::openSearchBox()
    {
        if (box != nullptr || target == nullptr || finished)
            return;

        stopTimer();
        // Must be made before the menus are dismissed: their closing would otherwise pass for a
        // cancel and finish the whole exchange.
        box = std::make_unique<QuickSearchComponent> (*this, query);
        juce::PopupMenu::dismissAllActiveMenus();
        box->setAlwaysOnTop (true);
        box->setVisible (true);
        box->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        box->enterModalState (true);
        // Comes last, because the field can take the focus only once the box is visible and on the
        // desktop.
        box->getField().grabKeyboardFocus();
    }
}

void showMenuWithQuickSearch (const juce::PopupMenu& menu, const QuickSearchOptions& options, std::function<void (int)> callback)
{
    // No pointer is kept, as the object deletes itself through finish. It has its own copies, so
    // the caller's menu and options may go out of scope at once.
    new PopupMenuQuickSearch (menu, options, std::move (callback));
}
