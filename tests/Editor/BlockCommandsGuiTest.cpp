#include "Panels/Loader/XYLoaderTestSupport.h"

#include "Editor/BlockCommands.h"
#include "Editor/FocusedPatternTestSupport.h"
#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <string>
#include <vector>

// The loader's block commands over a processor and a loader alone, the window's part caught:
// a block list changed under the panels points them back at the focused block; the window
// is asked before a reset, told of a paste without a copy, and shows no pattern once the
// last block went, each only through its connections.

using namespace velto::test;

namespace
{
    struct CommandsOnLoader
    {
        explicit CommandsOnLoader (const std::vector<std::pair<int, int>>& ranges)
        {
            loader.setRanges (ranges);
            commands.commitToProcessor();
        }

        VeltoAudioProcessor processor;
        PatternBlock* const atStart = processor.getBlock (processor.getFocusedBlock());
        std::vector<std::string> applies;
        TestFocusedPattern focused { processor, applies };
        TestLoader loader;
        OnDesktop desktop { loader, { 10, 10, 700, 200 } };
        BlockCommands commands { processor, loader, *focused, focused.getPanels() };
    };
}

TEST (BlockCommands, ABlockListChangedUnderThePanelsPointsThemBackAtTheFocusedBlock)
{
    CommandsOnLoader f ({ { 21, 40 }, { 50, 70 } });

    ASSERT_EQ (f.processor.getNumBlocks(), 2);
    auto* shown = f.processor.getBlock (f.processor.getFocusedBlock());
    ASSERT_NE (shown, f.atStart) << "the loader's blocks replace the processor's";
    EXPECT_EQ (f.focused.getPanels().steps.getModel(), &shown->stepFx);
    EXPECT_EQ (f.focused->getBlock(), shown);
}

TEST (BlockCommands, TheWindowIsAskedToldAndShowsNoPatternOnlyThroughItsConnections)
{
    CommandsOnLoader f ({ { 21, 40 }, { 50, 70 }, { 80, 100 } });
    auto& p = f.processor;
    auto& commands = f.commands;
    const auto idOf2 = p.getBlock (2)->blockId;

    // Without a window nothing is asked, so nothing is reset.
    p.setBlockPatchIdentity (2, "Kept", {});
    commands.confirmResetPattern (2);
    EXPECT_EQ (p.getBlock (2)->patchName, "Kept");

    std::vector<juce::String> told, asked;
    std::function<void()> answer;
    int noneShown = 0, shownAgain = 0;
    commands.showMessage = [&told] (juce::MessageBoxIconType, const juce::String& title, const juce::String&) {
        told.push_back (title);
    };
    commands.askToConfirm = [&] (const juce::String& title, const juce::String&, const juce::String& confirm,
                                 std::function<void()> confirmed) {
        asked.push_back (title + " / " + confirm);
        answer = std::move (confirmed);
    };
    commands.noPatternShown = [&] {
        ++noneShown;
        EXPECT_EQ (p.getPatternName(), juce::String()) << "the pattern lost its name before the window shows none";
        f.focused->setShowingNone (true);   // as the window's own "no pattern" does
    };
    commands.patternShownAgain = [&shownAgain] { ++shownAgain; };

    // A paste before any copy only tells the user.
    const auto name0 = p.getBlock (0)->patchName;
    commands.pastePattern (0);
    EXPECT_EQ (told, std::vector<juce::String> { "Paste Pattern" });
    EXPECT_EQ (p.getBlock (0)->patchName, name0);

    // The reset is asked about; its answer finds the block where it went meanwhile.
    commands.confirmResetPattern (2);
    EXPECT_EQ (asked, std::vector<juce::String> { "Reset Pattern / Reset" });
    commands.deletePattern (0);
    ASSERT_EQ (p.getNumBlocks(), 2);
    answer();
    EXPECT_EQ (p.getBlock (1)->blockId, idOf2);
    EXPECT_EQ (p.getFocusedBlock(), 1);
    EXPECT_EQ (p.getBlock (1)->patchName, "Init");

    // The last block deleted stays in the processor and the window shows no pattern; the
    // loader's block selected again shows one again.
    commands.deletePattern (0);
    ASSERT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (noneShown, 0);
    commands.deletePattern (0);
    EXPECT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (noneShown, 1);
    EXPECT_EQ (f.focused.getPanels().steps.getModel(), nullptr) << "the panels let go of the block";

    f.loader.getBlocks().erase (f.loader.getBlocks().begin(), f.loader.getBlocks().begin() + 2);
    f.loader.selectBlock (0);
    ASSERT_EQ (f.loader.getBlocks()[0].id, p.getBlock (0)->blockId);
    commands.showSelectedBlock ("Back", {}, {});
    EXPECT_EQ (shownAgain, 1);
    EXPECT_FALSE (f.focused->isShowingNone());
    EXPECT_EQ (f.focused.getPanels().steps.getModel(), &p.getBlock (0)->stepFx);
    EXPECT_EQ (p.getPatternName(), "Back");
}
