/*
 * The test fills a loader with three note ranges, commits them as processor blocks, then changes
 * the kind of an unfocused block and of the focused one. The routes, the commands and the binding
 * work on the same loader and focused pattern, which are therefore built first. Two recorders keep
 * the effects apart: focusedKinds for the notice about the focused block, pianoRebuilds for the
 * piano rows.
 */
#include "Panels/Loader/XYLoaderTestSupport.h"

#include "Editor/Bindings/LoaderBinding.h"
#include "Editor/BlockCommands.h"
#include "Editor/FocusedPatternTestSupport.h"
#include "Editor/PatternRoutes.h"
#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <string>
#include <vector>

// The XY loader bound to a processor alone: its blocks reach the processor, and a block's
// kind changed in the loader changes the processor's block, telling the window only when
// the focused block changed.

using namespace velto::test;

TEST (LoaderBinding, BlocksAndTheirKindsReachTheProcessor)
{
    VeltoAudioProcessor processor;
    TestLoader loader;
    OnDesktop desktop { loader, { 10, 10, 700, 200 } };
    std::vector<std::string> applies;
    StepEffects steps (&processor.getBlock (processor.getFocusedBlock())->stepFx);
    TestFocusedPattern focused (processor, applies, nullptr, nullptr, &steps);
    PatternRoutes routes (processor, loader, steps, *focused);
    BlockCommands commands (processor, loader, *focused, focused.getPanels());
    LoaderBinding binding (processor, loader, *focused, routes, commands);
    std::vector<bool> focusedKinds;
    int pianoRebuilds = 0;
    binding.focusedPatternTypeChanged = [&focusedKinds] (bool isVoid) { focusedKinds.push_back (isVoid); };
    binding.rebuildPianoRows = [&pianoRebuilds] { ++pianoRebuilds; };

    loader.setRanges ({ { 21, 40 }, { 50, 70 }, { 80, 100 } });
    commands.commitToProcessor();
    ASSERT_EQ (processor.getNumBlocks(), 3);
    EXPECT_EQ (processor.getBlock (1)->noteMin, 50);
    // With the focus on block 0, the change to block 1 below is the unfocused case and the change
    // to block 0 the focused one.
    processor.setFocusedBlock (0);

    loader.setBlockType (1, patternTypeVoid);
    EXPECT_TRUE (processor.getBlock (1)->isVoidPattern());
    EXPECT_TRUE (focusedKinds.empty());

    loader.setBlockType (0, patternTypeVoid);
    EXPECT_TRUE (processor.getBlock (0)->isVoidPattern());
    EXPECT_EQ (focusedKinds, std::vector<bool> { true });
    // Both kind changes count here, 1 + 1 = 2, although only the focused one reached focusedKinds.
    EXPECT_EQ (pianoRebuilds, 2);
}
