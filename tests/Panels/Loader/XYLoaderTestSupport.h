#pragma once

#include "support/GuiTestSupport.h"

#include "Panels/Loader/BlockMenus.h"
#include "Panels/Loader/XYLoader.h"
#include "Panels/Loader/ZoneStrip.h"

#include <tuple>

namespace velto::test
{
    /** The loader with its menus, warning boxes and clock caught, so that tests can answer them. */
    struct TestLoader : XYLoader
    {
        struct LaunchedMenu
        {
            juce::PopupMenu menu;
            juce::PopupMenu::Options options;
            std::function<void (int)> onResult;
        };

        std::vector<LaunchedMenu> menus;
        std::vector<std::pair<juce::String, juce::String>> warnings;
        juce::Time now { juce::Time::getCurrentTime() };

        void launchMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                         std::function<void (int)> onResult) override
        {
            menus.push_back ({ menu, options, std::move (onResult) });
        }

        void showWarning (const juce::String& title, const juce::String& message) override
        {
            warnings.emplace_back (title, message);
        }

        juce::Time getCurrentTime() const override { return now; }

        /** Answers the last menu shown. */
        void answerMenu (int result)
        {
            ASSERT_FALSE (menus.empty());
            auto callback = menus.back().onResult;
            callback (result);
        }

        /** Replaces the block list with blocks over the given ranges (ids, names and lanes given out as a user would). */
        void setRanges (const std::vector<std::pair<int, int>>& ranges)
        {
            PresetSnapshot snapshot;

            for (const auto& [low, high] : ranges)
            {
                PatternBlockState state;
                state.noteMin = low;
                state.noteMax = high;
                state.blockName = "B" + juce::String ((int) snapshot.blocks.size());
                snapshot.blocks.push_back (state);
            }

            applyPresetSnapshot (snapshot);
        }

        std::vector<juce::int64> ids() const
        {
            std::vector<juce::int64> list;

            for (const auto& block : getBlocks())
                list.push_back (block.id);

            return list;
        }
    };

    /** A menu's items as (id, text, ticked), separators as (0, "-", false). */
    inline std::vector<std::tuple<int, juce::String, bool>> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::tuple<int, juce::String, bool>> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                items.emplace_back (0, "-", false);
            else
                items.emplace_back (item.itemID, item.text, item.isTicked);
        }

        return items;
    }

    /** 1040 px wide: every white key is 20 px; 146 px high: a 20 px zone strip over the four lanes and the header. */
    constexpr int loaderWidth = 1040;
    constexpr int loaderHeight = 146;

    /** Sends key presses and key state changes through the component's peer, as the windowing system does. */
    inline bool pressKey (juce::Component& c, const juce::KeyPress& key)
    {
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        const auto used = c.getPeer()->handleKeyPress (key);
        return used;
    }

    inline bool changeModifiers (juce::Component& c, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        return c.getPeer()->handleKeyUpOrDown (mods.isAnyModifierKeyDown());
    }
}
