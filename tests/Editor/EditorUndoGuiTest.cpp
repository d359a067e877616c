#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Panels/Loader/XYLoaderTestSupport.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"
#include "support/HostedEditor.h"
#include "support/MessageLoop.h"

// Undoing drawn and deleted blocks in the window: whatever was focused, whatever
// was loaded before, the panels keep editing the focused block as the processor
// holds it, and the processor's blocks stay the loader's.

using namespace velto::test;

namespace
{
    struct UndoInTheWindow : HostedEditor
    {
        UndoInTheWindow() { loader.setEditMode (XYLoader::selectMode); }

        /** Draws a block with the pencil over two keys in the loader's last lane. */
        void drawBlock (int low, int high)
        {
            loader.setEditMode (XYLoader::drawMode);
            MouseDriver mouse (*editor);
            const auto at = [this] (int note) {
                const auto y = (float) loader.getGeometry().getLaneAreaBounds().getY() + (float) XYLoader::laneHeight * 3.0f + 13.0f;
                return editor->getLocalPoint (&loader, juce::Point<float> (loader.getGeometry().getKeyBounds (note).getCentreX(), y));
            };
            mouse.press (at (low), juce::ModifierKeys::leftButtonModifier);
            mouse.drag (at (high));
            mouse.release (at (high));
            settleMessageLoop (10);
        }

        /** The panels edit the focused block's records, and the processor's blocks are the loader's. */
        void expectConsistent (const juce::String& step)
        {
            SCOPED_TRACE (step.toStdString());
            const auto& entries = loader.getBlocks();
            ASSERT_EQ ((int) entries.size(), processor.getNumBlocks());

            for (int i = 0; i < processor.getNumBlocks(); ++i)
                EXPECT_EQ (processor.getBlock (i)->blockId, entries[(size_t) i].id) << "block " << i;

            const auto focused = processor.getFocusedBlock();
            ASSERT_TRUE (processor.isValidBlockIndex (focused));
            EXPECT_EQ (focused, loader.getSelectedIndex());
            auto& block = *processor.getBlock (focused);
            EXPECT_EQ (editor->getStepEffects().getModel(), &block.stepFx);
            EXPECT_EQ (editor->getIntervalInput().inputState, &block.intervalInput);

            // The panels' own timers read through their pointers: they find the records alive.
            EXPECT_EQ (editor->getSequenceControls().getStackNotes (0).size(), block.seqSettings.stkBanks[0].entries.size());
        }

        /** Marks each block's records with its own id, so that a block brought back can show whose records it has. */
        void markRecords()
        {
            for (int i = 0; i < processor.getNumBlocks(); ++i)
                if (auto* block = processor.getBlock (i); ! block->patchUuid.startsWith ("own "))
                    block->patchUuid = "own " + juce::String (block->blockId);
        }

        /** Every block the processor holds has its own records: none came back made anew. */
        void expectOwnRecords (const juce::String& step)
        {
            SCOPED_TRACE (step.toStdString());

            for (int i = 0; i < processor.getNumBlocks(); ++i)
                EXPECT_EQ (processor.getBlock (i)->patchUuid, "own " + juce::String (processor.getBlock (i)->blockId)) << "block " << i;
        }

        XYLoader& loader = editor->getXYLoader();
        OnDesktop onDesktop { *editor, { 0, 0, 937, 659 } };
    };

    bool press (juce::Component& c, const juce::KeyPress& key)
    {
        const auto used = pressKey (c, key);
        juce::ModifierKeys::currentModifiers = {};
        return used;
    }

    const juce::KeyPress deleteKey (juce::KeyPress::deleteKey);
    const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::ctrlModifier, 'z');
}

TEST (EditorUndo, ABlockDrawnDeletedAndRestoredKeepsThePanelsOnItsOwnRecords)
{
    UndoInTheWindow f;
    f.drawBlock (90, 96);
    ASSERT_EQ (f.processor.getNumBlocks(), 2);
    const auto drawnId = f.loader.getBlocks()[1].id;
    f.expectConsistent ("drawn");

    f.loader.grabKeyboardFocus();
    EXPECT_TRUE (press (f.loader, deleteKey));
    f.expectConsistent ("deleted");

    EXPECT_TRUE (press (f.loader, ctrlZ));
    f.expectConsistent ("restored");
    EXPECT_EQ (f.processor.getBlock (1)->blockId, drawnId);
    EXPECT_EQ (f.processor.getFocusedBlock(), 1);

    // Undoing the drawing takes the block away again.
    EXPECT_TRUE (press (f.loader, ctrlZ));
    f.expectConsistent ("drawing undone");
    EXPECT_EQ (f.processor.getNumBlocks(), 1);
}

TEST (EditorUndo, TheOnlyBlockDeletedAndReplacedByADrawingComesBackWithItsOwnRecords)
{
    UndoInTheWindow f;
    f.editor->initialisePreset();
    settleMessageLoop (5);
    ASSERT_EQ (f.processor.getNumBlocks(), 1);
    const auto onlyId = f.processor.getBlock (0)->blockId;
    f.processor.getBlock (0)->patchUuid = "kept";

    f.loader.selectBlock (0);
    f.loader.grabKeyboardFocus();
    EXPECT_TRUE (press (f.loader, deleteKey));
    f.drawBlock (100, 104);
    f.expectConsistent ("drawn in its place");

    // Undo the drawing, then the deletion: the first block returns as it was.
    f.loader.grabKeyboardFocus();
    EXPECT_TRUE (press (f.loader, ctrlZ));
    EXPECT_TRUE (press (f.loader, ctrlZ));
    settleMessageLoop (5);
    f.expectConsistent ("restored");
    ASSERT_EQ (f.processor.getNumBlocks(), 1);
    EXPECT_EQ (f.processor.getBlock (0)->blockId, onlyId);
    EXPECT_EQ (f.processor.getBlock (0)->patchUuid, juce::String ("kept"));
}

TEST (EditorUndo, UndoAfterLoadsInitializesAndAnyFocusKeepsThePanelsOnTheFocusedBlock)
{
    UndoInTheWindow f;
    f.drawBlock (90, 96);
    f.drawBlock (70, 74);
    ASSERT_EQ (f.processor.getNumBlocks(), 3);
    f.markRecords();

    auto threeBlocks = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*threeBlocks);

    // Each step, then every undo the list holds, one by one.
    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "delete the first", [&] { f.loader.selectBlock (0); press (f.loader, deleteKey); } },
        { "delete the last", [&] { f.loader.selectBlock (f.processor.getNumBlocks() - 1); press (f.loader, deleteKey); } },
        { "delete the middle", [&] { f.loader.selectBlock (1); press (f.loader, deleteKey); } },
        { "load the preset", [&] { f.editor->applyPresetSnapshot (*threeBlocks); } },
        { "initialize", [&] { f.editor->initialisePreset(); } },
        { "delete the only block", [&] { f.loader.selectBlock (0); press (f.loader, deleteKey); } },
        { "draw", [&] { f.drawBlock (100, 104); } },
        { "load the preset", [&] { f.editor->applyPresetSnapshot (*threeBlocks); } },
        { "delete the middle", [&] { f.loader.selectBlock (1); press (f.loader, deleteKey); } },
        { "focus the first", [&] { f.loader.selectBlock (0); } },
    };

    for (const auto& [name, step] : steps)
    {
        step();
        settleMessageLoop (5);
        f.markRecords();

        if (f.processor.getNumBlocks() > 0 && f.loader.getSelectedIndex() >= 0)
            f.expectConsistent (name);
    }

    // A block deleted before a load cannot come back whole: its step is dropped, and no
    // block returns under its name with records made anew.
    for (int undo = 0; ! f.loader.getUndoList().empty(); ++undo)
    {
        press (f.loader, ctrlZ);
        settleMessageLoop (5);
        f.expectOwnRecords ("undo " + juce::String (undo));

        if (f.loader.getSelectedIndex() >= 0)
            f.expectConsistent ("undo " + juce::String (undo));
    }
}
