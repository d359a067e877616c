#include "support/GuiTestSupport.h"
#include "support/ModalAnswers.h"

#include "Editor/BlockCommands.h"
#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/CompiledPattern.h"
#include "State/FileLocations.h"
#include "State/PatchTree.h"
#include "State/StateStreams.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"

// The preset and pattern commands as the user meets them: through the real
// file choosers, prompts and boxes, with the folder rules, the names and the
// messages they give; the refills they make of the whole editor; and the
// block lifecycle of the XY loader (select, clear, create, delete).

using namespace velto::test;

namespace
{
    struct EditorOnProcessor
    {
        EditorOnProcessor()
        {
            processor.prepareToPlay (48000.0, 512);
            editor.reset (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
            editor->showMessageBox = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text) {
                messages.push_back ((icon == juce::MessageBoxIconType::InfoIcon ? "info: " : "warning: ") + title + " | " + text);
            };
        }

        ~EditorOnProcessor()
        {
            editor.reset();
            settleMessageLoop (20);
            processor.releaseResources();
        }

        /** A preset of `count` blocks side by side, each its own pattern named "P<i>". */
        void applyBlocks (int count)
        {
            auto snapshot = makePresetSnapshot();
            processor.capturePresetSnapshot (*snapshot);
            const auto first = snapshot->blocks.front();
            snapshot->blocks.clear();

            for (int i = 0; i < count; ++i)
            {
                auto block = first;
                block.blockId = takeNextBlockId();
                block.noteMin = 21 + i * 12;
                block.noteMax = 21 + i * 12 + 11;
                block.laneIndex = 0;
                block.blockName = block.patchName = "P" + juce::String (i);
                block.patchUuid = {};
                snapshot->blocks.push_back (block);
            }

            editor->applyPresetSnapshot (*snapshot);
        }

        PatternBlock& block (int i) { return *processor.getBlock (i); }
        juce::String takeMessage()
        {
            const auto text = messages.empty() ? juce::String() : messages.front();
            messages.clear();
            return text;
        }

        TemporaryHome home;
        VeltoAudioProcessor processor;
        std::unique_ptr<VeltoAudioProcessorEditor> editor;
        std::vector<juce::String> messages;
    };

    bool isUuid (const juce::String& text)
    {
        return text.length() == 32 && text.containsOnly ("0123456789abcdef");
    }

    juce::File outside (const juce::String& name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velto-elsewhere");
        folder.createDirectory();
        return folder.getChildFile (name);
    }

    std::vector<int> rowsOf (const IntervalInputState& state)
    {
        std::vector<int> rows;

        for (const auto& row : state.rows)
            rows.push_back (row.active ? row.semitones : 99);

        return rows;
    }
}

//==============================================================================
TEST (EditorCommands, SavingAPresetAsksForANameOnlyWhenItHasNoneAndWritesIntoThePresetsFolder)
{
    EditorOnProcessor f;
    auto& p = f.processor;

    // "Init" and no name at all bring the prompt, filled with "Init" and "My Preset";
    // blanks or Cancel end the save quietly, but the preset keeps its new uuid.
    const struct
    {
        const char* name;
        const char* shown;
        int result;
        const char* typed;
    } quiet[] {
        { "Init", "Init", 1, "   " },
        { "", "My Preset", 0, "Song" },
        { "", "My Preset", 1, " " },
    };

    for (const auto& c : quiet)
    {
        SCOPED_TRACE (c.shown);
        p.setPresetName (c.name);
        p.setPresetUuid ({});
        f.editor->showSavePresetDialog();
        const auto box = answerBox (c.result, c.typed);
        EXPECT_TRUE (box.open);
        EXPECT_EQ (box.title, "Save Preset");
        EXPECT_EQ (box.field, c.shown);
        EXPECT_FALSE (answerFileChooser ({}).open) << "no chooser follows";
        EXPECT_EQ (p.getPresetName(), c.name);
        EXPECT_TRUE (isUuid (p.getPresetUuid())) << p.getPresetUuid();
    }

    // A name given at the prompt is proposed by the chooser; the file chosen elsewhere
    // lands in the Presets folder, and the preset takes the file's name.
    const auto uuid = p.getPresetUuid();
    p.setPresetName ("Init");
    f.editor->showSavePresetDialog();
    EXPECT_EQ (answerBox (1, "  Song ").field, "Init");
    const auto chooser = answerFileChooser (outside ("Take.vltp"));
    EXPECT_EQ (chooser.title, "Save Preset");
    EXPECT_TRUE (chooser.savesFiles);
    EXPECT_EQ (chooser.proposed, getPresetsFolder().getChildFile ("Song.vltp"));
    EXPECT_TRUE (getPresetsFolder().getChildFile ("Take.vltp").existsAsFile());
    EXPECT_FALSE (outside ("Take.vltp").existsAsFile());
    EXPECT_EQ (p.getPresetName(), "Take");
    EXPECT_EQ (p.getPresetUuid(), uuid);

    // A named preset goes straight to the chooser; a subfolder of the Presets folder is kept.
    f.editor->showSavePresetDialog();
    const auto live = getPresetsFolder().getChildFile ("Live").getChildFile ("Set.vltp");
    live.getParentDirectory().createDirectory();
    EXPECT_EQ (answerFileChooser (live).proposed, getPresetsFolder().getChildFile ("Take.vltp"));
    EXPECT_TRUE (live.existsAsFile());
    EXPECT_EQ (p.getPresetName(), "Set");
    EXPECT_TRUE (f.messages.empty());

    // A file that cannot be written says why, and nothing changes.
    const auto blocked = getPresetsFolder().getChildFile ("Gone").getChildFile ("Blocked.vltp");
    EXPECT_FALSE (f.editor->savePresetToFile (blocked));
    EXPECT_EQ (f.takeMessage(), "warning: Save Failed | There is no folder \"Gone\" to save \"Blocked\" into "
                                "(a preset name cannot contain \"/\").");
    EXPECT_EQ (p.getPresetName(), "Set");

    // A write that fails names the file, in the Presets folder where the save went.
    const auto taken = getPresetsFolder().getChildFile ("Taken.vltp");
    taken.getChildFile ("inside").create();   // a folder in the file's place, not empty
    EXPECT_FALSE (f.editor->savePresetToFile (outside ("Taken.vltp")));
    EXPECT_EQ (f.takeMessage(), "warning: Save Failed | Could not write preset file:\n" + taken.getFullPathName());

    // Cancelling the chooser changes nothing.
    f.editor->showSavePresetDialog();
    EXPECT_TRUE (answerFileChooser ({}).open);
    EXPECT_TRUE (f.messages.empty());
}

TEST (EditorCommands, LoadingAPresetTakesFilesFromThePresetsFolderOnly)
{
    EditorOnProcessor f;
    f.applyBlocks (2);
    f.processor.setPresetName ("Two");
    const auto saved = getPresetsFolder().getChildFile ("Live").getChildFile ("Two.vltp");
    saved.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.editor->savePresetToFile (saved));
    f.editor->initialisePreset();
    ASSERT_EQ (f.processor.getNumBlocks(), 1);

    const auto copy = outside ("Two.vltp");
    ASSERT_TRUE (saved.copyFileTo (copy));
    const auto broken = getPresetsFolder().getChildFile ("Broken.vltp");
    broken.replaceWithText ("<Preset version=\"13\"");
    auto empty = makePresetSnapshot();
    const auto blockless = getPresetsFolder().getChildFile ("Blockless.vltp");

    const struct
    {
        juce::File file;
        juce::String message;
    } refused[] {
        { copy, "warning: Load Failed | Preset files must be loaded from the configured Presets folder." },
        { broken, "warning: Load Failed | Could not read preset file:\n" + broken.getFullPathName() },
        { {}, {} },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.file.getFileName());
        f.editor->showLoadPresetChooser();
        const auto chooser = answerFileChooser (c.file);
        EXPECT_EQ (chooser.title, "Load Preset");
        EXPECT_FALSE (chooser.savesFiles);
        EXPECT_EQ (chooser.proposed, getPresetsFolder());
        EXPECT_EQ (f.takeMessage(), c.message);
        EXPECT_EQ (f.processor.getPresetName(), "Init") << "a refused load leaves the preset as it was";
        EXPECT_EQ (f.processor.getNumBlocks(), 1);
    }

    // The header's browser gives the same message for a file it cannot read.
    f.editor->getPresetHeader().onPresetFileChosen (broken);
    EXPECT_EQ (f.takeMessage(), "warning: Load Failed | Could not read preset file:\n" + broken.getFullPathName());
    f.editor->getPresetHeader().onPresetFileChosen ({});
    EXPECT_TRUE (f.messages.empty());

    // A preset saved without blocks loads as one "Init" block under the preset's name.
    empty->name = "Nothing";
    ASSERT_TRUE (savePresetFile (*empty, blockless));
    f.editor->showLoadPresetChooser();
    answerFileChooser (blockless);
    EXPECT_TRUE (f.messages.empty());
    EXPECT_EQ (f.processor.getPresetName(), "Nothing");
    ASSERT_EQ (f.processor.getNumBlocks(), 1);
    EXPECT_EQ (f.block (0).patchName, "Init");
    EXPECT_FALSE (f.editor->isShowingNoPattern());

    // From a subfolder of the Presets folder it loads.
    f.editor->showLoadPresetChooser();
    answerFileChooser (saved);
    EXPECT_TRUE (f.messages.empty());
    EXPECT_EQ (f.processor.getPresetName(), "Two");
    EXPECT_EQ (f.processor.getNumBlocks(), 2);
    EXPECT_EQ (f.editor->getXYLoader().getBlocks().size(), 2u);

    // A focused block beyond the preset's blocks shows its last one, a negative one its first.
    for (const auto& [stored, shown] : { std::pair { 7, 1 }, std::pair { -1, 0 } })
    {
        auto snapshot = makePresetSnapshot();
        ASSERT_TRUE (loadPresetFile (saved, *snapshot));
        snapshot->focusedBlock = stored;
        f.editor->applyPresetSnapshot (*snapshot);
        EXPECT_EQ (f.processor.getFocusedBlock(), shown);
        EXPECT_EQ (f.editor->getXYLoader().getSelectedIndex(), shown);
        EXPECT_EQ (f.editor->getIntervalInput().inputState, &f.block (shown).intervalInput);
    }
}

TEST (EditorCommands, PatternFilesFollowTheFolderRuleAndTakeTheirFilesNames)
{
    EditorOnProcessor f;
    auto& p = f.processor;
    const auto bass = getPatternsFolder().getChildFile ("Bass.vlt");
    getPatternsFolder().createDirectory();

    const auto writeTree = [&] (const juce::String& name, int version) {
        auto& b = f.block (0);
        auto tree = writePatchTree (name, {}, b.intervalInput, b.stepFx, b.seqSettings, {}, b.sequenceLayers.data(), true);
        tree.setProperty ("version", version, nullptr);
        bass.replaceWithText (valueTreeToXmlText (tree));
    };

    // The read name gives way to the file's name when it is empty, "Init" or, in a
    // tree older than version 4, an automatic name.
    const struct
    {
        const char* read;
        int version;
        const char* loaded;
    } names[] {
        { "Init", 4, "Bass" },
        { "", 4, "Bass" },
        { "New Pattern 7", 3, "Bass" },
        { "New Pattern 7a", 3, "New Pattern 7a" },
        { "New Pattern 7", 4, "New Pattern 7" },
        { "Groove", 3, "Groove" },
    };

    for (const auto& c : names)
    {
        SCOPED_TRACE (c.read);
        writeTree (c.read, c.version);
        f.editor->showLoadPatternChooser();
        const auto chooser = answerFileChooser (bass);
        EXPECT_EQ (chooser.title, "Load Pattern");
        EXPECT_EQ (chooser.proposed, getPatternsFolder());
        EXPECT_EQ (f.block (0).patchName, c.loaded);
        EXPECT_EQ (p.getPatternName(), c.loaded);
        EXPECT_EQ (f.editor->getBlockCommands().getLoadedPatternBlockIds().count (f.block (0).blockId), 1u);
    }

    // Refused: a file outside the Patterns folder, and one that is no pattern.
    const auto copy = outside ("Bass.vlt");
    ASSERT_TRUE (bass.copyFileTo (copy));
    const auto junk = getPatternsFolder().getChildFile ("Junk.vlt");
    junk.replaceWithText ("<Preset/>");
    const auto before = rowsOf (f.block (0).intervalInput);

    for (const auto& [file, message] : { std::pair { copy, "Pattern files must be loaded from the configured Patterns folder." },
                                         std::pair { junk, "The selected file does not appear to be a valid Velto pattern (.vlt)." } })
    {
        f.editor->showLoadPatternChooser();
        answerFileChooser (file);
        EXPECT_EQ (f.takeMessage(), juce::String ("warning: Load Failed | ") + message);
        EXPECT_EQ (rowsOf (f.block (0).intervalInput), before);
    }

    // Saving: the chooser proposes the pattern's name; a file chosen elsewhere lands in
    // the Patterns folder; the first save gives the pattern a uuid that later saves keep.
    p.setBlockPatchIdentity (0, "Lead", {});
    f.editor->savePatternFile();
    const auto save = answerFileChooser (outside ("Riff.vlt"));
    EXPECT_EQ (save.title, "Save Pattern");
    EXPECT_TRUE (save.savesFiles);
    EXPECT_EQ (save.proposed, getPatternsFolder().getChildFile ("Lead.vlt"));
    const auto riff = getPatternsFolder().getChildFile ("Riff.vlt");
    ASSERT_TRUE (riff.existsAsFile());
    EXPECT_FALSE (outside ("Riff.vlt").existsAsFile());
    EXPECT_EQ (p.getPatternName(), "Riff");
    const auto uuid = p.getPatternUuid();
    EXPECT_TRUE (isUuid (uuid)) << uuid;
    const auto written = valueTreeFromXmlText (riff.loadFileAsString());
    EXPECT_EQ (written.getProperty ("name").toString(), "Riff");
    EXPECT_EQ (written.getProperty ("uuid").toString(), uuid);

    f.editor->savePatternFile();
    answerFileChooser (riff);
    EXPECT_EQ (p.getPatternUuid(), uuid);
    EXPECT_TRUE (f.messages.empty());
}

TEST (EditorCommands, CopyPasteAndResetNameTheirPatternsAndAnswerForTheBlockTheyWereAskedAbout)
{
    EditorOnProcessor f;
    f.applyBlocks (3);
    auto& p = f.processor;
    auto& commands = f.editor->getBlockCommands();

    // Paste before any copy: a hint, and nothing changes.
    const auto rows0 = rowsOf (f.block (0).intervalInput);
    commands.pastePattern (0);
    EXPECT_EQ (f.takeMessage(), "info: Paste Pattern | Copy a pattern first, then right-click another pattern and choose Paste Pattern.");
    EXPECT_EQ (f.block (0).patchName, "P0");

    // Block 2 without a name goes to the clipboard as "Pattern 3"; pasted, it is its copy.
    f.editor->getFocusedPattern().select (2, false);
    f.editor->getIntervalInput().getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    const auto edited = rowsOf (f.block (2).intervalInput);
    p.setBlockPatchIdentity (2, {}, {});
    commands.copyPattern (2);
    EXPECT_EQ (commands.getCopiedPattern().name, "Pattern 3");
    p.setBlockPatchIdentity (0, "P0", "0123456789abcdef0123456789abcdef");
    commands.pastePattern (0);
    EXPECT_EQ (f.block (0).patchName, "Copy of Pattern 3");
    EXPECT_EQ (f.block (0).patchUuid, juce::String());
    EXPECT_EQ (rowsOf (f.block (0).intervalInput), edited);
    EXPECT_NE (rowsOf (f.block (0).intervalInput), rows0);

    // Reset through its box: Cancel keeps the pattern, Reset brings back "Init".
    commands.confirmResetPattern (0);
    EXPECT_EQ (answerBox (0).title, "Reset Pattern");
    EXPECT_EQ (f.block (0).patchName, "Copy of Pattern 3");
    commands.confirmResetPattern (0);
    answerBox (1);
    EXPECT_EQ (f.block (0).patchName, "Init");
    EXPECT_NE (rowsOf (f.block (0).intervalInput), edited);
    EXPECT_EQ (rowsOf (f.block (2).intervalInput), edited);

    // The box answers for the block it was opened on, wherever that block went meanwhile.
    auto& loader = f.editor->getXYLoader();
    const auto idOf2 = f.block (2).blockId;
    commands.confirmResetPattern (2);
    loader.deleteBlock (0, true);
    ASSERT_EQ (p.getNumBlocks(), 2);
    answerBox (1);
    EXPECT_EQ (f.block (1).blockId, idOf2);
    EXPECT_EQ (f.block (1).patchName, "Init");
    EXPECT_EQ (rowsOf (f.block (0).intervalInput), rowsOf (f.block (0).intervalInput));

    // ...and for none once its block is gone.
    f.editor->getFocusedPattern().select (0, false);
    f.editor->getIntervalInput().getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    const auto kept = rowsOf (f.block (0).intervalInput);
    const auto name0 = f.block (0).patchName;
    commands.confirmResetPattern (1);
    loader.deleteBlock (1, true);
    ASSERT_EQ (p.getNumBlocks(), 1);
    answerBox (1);
    EXPECT_EQ (p.getFocusedBlock(), 0);
    EXPECT_EQ (f.block (0).patchName, name0);
    EXPECT_EQ (rowsOf (f.block (0).intervalInput), kept);
}

TEST (EditorCommands, InitializePresetLeavesOneInitBlockAtTheDefaultTempo)
{
    EditorOnProcessor f;
    f.applyBlocks (3);
    auto& p = f.processor;
    p.setPresetName ("Busy");
    p.setPresetUuid ("0123456789abcdef0123456789abcdef");
    f.editor->getPresetHeader().tempoKnob.setValue (90.0, juce::sendNotificationSync);
    ASSERT_EQ (p.getTempo(), 90.0);

    // A block whose pattern came from a file.
    getPatternsFolder().createDirectory();
    f.editor->getFocusedPattern().select (1, false);
    f.editor->writePatternToFile (getPatternsFolder().getChildFile ("Kept.vlt"));
    f.editor->loadPatternFile (getPatternsFolder().getChildFile ("Kept.vlt"));
    ASSERT_FALSE (f.editor->getBlockCommands().getLoadedPatternBlockIds().empty());

    // The header's question, from the standalone program's menu entry point; Cancel first.
    f.editor->menuInitialisePreset();
    EXPECT_EQ (answerBox (0).title, "Initialize Preset");
    EXPECT_EQ (p.getNumBlocks(), 3);
    f.editor->menuInitialisePreset();
    answerBox (1);

    VeltoAudioProcessor fresh;
    ASSERT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (f.block (0).patchName, "Init");
    EXPECT_EQ (f.block (0).blockName, "Init");
    EXPECT_EQ (f.block (0).noteMin, 21);
    EXPECT_EQ (f.block (0).noteMax, 108);
    EXPECT_EQ (rowsOf (f.block (0).intervalInput), rowsOf (fresh.getBlock (0)->intervalInput));
    EXPECT_EQ (p.getTempo(), 120.0);
    EXPECT_EQ (f.editor->getPresetHeader().tempoKnob.getValue(), 120.0);
    EXPECT_EQ (p.getPresetName(), "Init");
    EXPECT_EQ (p.getPresetUuid(), juce::String());
    EXPECT_EQ (p.getFocusedBlock(), 0);
    EXPECT_TRUE (f.editor->getBlockCommands().getLoadedPatternBlockIds().empty());
    EXPECT_EQ (f.editor->getXYLoader().getBlocks().size(), 1u);
    EXPECT_FALSE (f.editor->isShowingNoPattern());
    EXPECT_EQ (f.editor->getIntervalInput().inputState, &f.block (0).intervalInput);
}

TEST (EditorCommands, ABulkRefillNeverReEntersAndGivesTheLoadingFlagsBack)
{
    EditorOnProcessor f;
    auto& p = f.processor;
    auto& loader = f.editor->getXYLoader();
    auto& intervals = f.editor->getIntervalInput();
    auto& controls = f.editor->getSequenceControls();

    int reentries = 0, selections = 0, probes = 0, hookOutProbes = 0;
    bool everyProbeGuarded = true;
    auto stateReplaced = p.onStateReplaced;
    p.onStateReplaced = [&] { ++reentries; stateReplaced(); };
    auto selected = loader.onPatternSelected;
    loader.onPatternSelected = [&] (const juce::String& a, const juce::String& b, const juce::File& c) { ++selections; selected (a, b, c); };

    // While the processor takes the preset it builds every pattern: the editor's own
    // reaction is out of its hook then, and every panel ignores its callbacks.
    auto compiled = p.onPatternCompiled;
    p.onPatternCompiled = [&] (int block, const CompiledPattern& pattern) {
        if (f.editor->isLoadingPattern())
        {
            ++probes;
            everyProbeGuarded = everyProbeGuarded && intervals.loadingFromModel && controls.loading;
        }

        if (p.onStateReplaced == nullptr)
            ++hookOutProbes;

        compiled (block, pattern);
    };

    const std::function<void()> refills[] {
        [&] { f.applyBlocks (3); },
        [&] { f.editor->initialisePreset(); },
        [&] { f.editor->applyPresetSnapshot (*makePresetSnapshot()); },
    };

    for (const auto& refill : refills)
    {
        probes = hookOutProbes = 0;
        refill();
        EXPECT_GT (probes, 0);
        EXPECT_GT (hookOutProbes, 0);
        EXPECT_TRUE (everyProbeGuarded);
        EXPECT_EQ (reentries, 0);
        EXPECT_EQ (selections, 0);
        EXPECT_FALSE (f.editor->isLoadingPattern());
        EXPECT_FALSE (intervals.loadingFromModel);
        EXPECT_FALSE (controls.loading);
    }

    // The hooks are back in place afterwards.
    p.getRequestHub().notifyStateReplaced();
    EXPECT_EQ (reentries, 1);
    loader.selectBlock (0);
    EXPECT_EQ (selections, 1);
}

TEST (EditorCommands, APresetWithoutBlocksShowsOneInitBlockAndNothingWritesAStaleFocus)
{
    EditorOnProcessor f;
    f.applyBlocks (3);
    f.editor->getFocusedPattern().select (2, false);
    auto& p = f.processor;

    auto empty = makePresetSnapshot();
    empty->name = "Empty";
    empty->tempo = 100.0;
    empty->focusedBlock = 2;
    f.editor->applyPresetSnapshot (*empty);

    ASSERT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (p.getFocusedBlock(), 0);
    EXPECT_EQ (f.block (0).patchName, "Init");
    EXPECT_EQ (p.getPresetName(), "Empty");
    EXPECT_EQ (p.getTempo(), 100.0);
    EXPECT_EQ (f.editor->getXYLoader().getBlocks().size(), 1u);
    EXPECT_FALSE (f.editor->isShowingNoPattern());
    EXPECT_TRUE (f.editor->getStepEffects().isVisible());
    EXPECT_EQ (f.editor->getIntervalInput().inputState, &f.block (0).intervalInput);

    auto captured = makePresetSnapshot();
    p.capturePresetSnapshot (*captured);
    EXPECT_EQ (captured->blocks.size(), 1u) << "the block shown is the block saved";

    // Once the loader's last block is deleted no pattern shows; the commands that need
    // one do nothing, and closing and reopening the window keeps the block as it is.
    f.editor->getCommentsBox().setText ("kept");
    f.editor->getXYLoader().deleteBlock (0, true);
    ASSERT_TRUE (f.editor->isShowingNoPattern());
    ASSERT_EQ (p.getNumBlocks(), 1);
    const auto comment = f.block (0).userComment;
    const auto rows = rowsOf (f.block (0).intervalInput);
    f.editor->getCommentsBox().setText ("typed while nothing shows");

    if (p.onCommitPendingEdits)
        p.onCommitPendingEdits();

    f.editor->savePatternFile();
    EXPECT_FALSE (answerFileChooser ({}).open);
    f.editor->timerCallback();
    f.editor.reset();
    f.editor.reset (static_cast<VeltoAudioProcessorEditor*> (p.createEditor()));
    EXPECT_TRUE (f.editor->isShowingNoPattern());
    f.editor.reset();

    ASSERT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (f.block (0).userComment, comment);
    EXPECT_EQ (rowsOf (f.block (0).intervalInput), rows);
}

TEST (EditorCommands, TheTempoKnobShowsAndKeepsAPresetsTempoBeyondItsTravel)
{
    EditorOnProcessor f;
    auto& knob = f.editor->getPresetHeader().tempoKnob;

    for (const auto tempo : { 250.0, 20.0, 120.0 })
    {
        SCOPED_TRACE (tempo);
        auto snapshot = makePresetSnapshot();
        f.processor.capturePresetSnapshot (*snapshot);
        snapshot->tempo = tempo;
        f.editor->applyPresetSnapshot (*snapshot);
        EXPECT_EQ (knob.getValue(), tempo);
        EXPECT_EQ (knob.getValueText(), juce::String ((int) tempo));
        EXPECT_EQ (f.processor.getTempo(), tempo);

        ASSERT_TRUE (f.editor->savePresetToFile (getPresetsFolder().getChildFile ("T.vltp")));
        auto saved = makePresetSnapshot();
        ASSERT_TRUE (loadPresetFile (getPresetsFolder().getChildFile ("T.vltp"), *saved));
        EXPECT_EQ (saved->tempo, tempo);
    }

    // Beyond what the processor keeps, the tempo stops at its end.
    auto wild = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*wild);
    wild->tempo = 5000.0;
    f.editor->applyPresetSnapshot (*wild);
    EXPECT_EQ (f.processor.getTempo(), 999.0);
    EXPECT_EQ (knob.getValue(), 999.0);

    // Within the knob's travel it turns over 40..200 again.
    f.editor->applyPresetSnapshot (*makePresetSnapshot());
    EXPECT_EQ (knob.getSlider().getMinimum(), 40.0);
    EXPECT_EQ (knob.getSlider().getMaximum(), 200.0);
}

TEST (EditorCommands, TheLoadersSelectionCreatesShowsAndHidesBlocks)
{
    EditorOnProcessor f;
    auto& p = f.processor;
    auto& loader = f.editor->getXYLoader();
    f.applyBlocks (2);

    // Loader block 3 selected while the processor holds two: blocks 2 and 3 are made over 21..108.
    for (int i = 2; i < 4; ++i)
    {
        auto extra = loader.getBlocks()[0];
        extra.id = takeNextBlockId();
        extra.lowNote = 100 + i;
        extra.highNote = 100 + i;
        extra.name = "X" + juce::String (i);
        loader.getBlocks().push_back (extra);
    }

    loader.selectBlock (3);
    ASSERT_EQ (p.getNumBlocks(), 4);
    EXPECT_EQ (p.getFocusedBlock(), 3);

    for (int i = 2; i < 4; ++i)
    {
        EXPECT_EQ (f.block (i).noteMin, 21);
        EXPECT_EQ (f.block (i).noteMax, 108);
    }

    EXPECT_EQ (f.block (3).patchName, "X3");
    EXPECT_EQ (p.getPatternName(), "X3");
    f.editor->getBlockCommands().commitToProcessor();
    ASSERT_EQ (p.getNumBlocks(), 4);

    // Deleting pattern 0 of several focuses the new pattern 0.
    f.editor->getFocusedPattern().select (0, false);
    const auto idOf1 = f.block (1).blockId;
    loader.deleteBlock (0, true);
    loader.deleteBlock (2, true);
    loader.deleteBlock (1, true);
    ASSERT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (p.getFocusedBlock(), 0);
    EXPECT_EQ (f.block (0).blockId, idOf1);
    EXPECT_FALSE (f.editor->isShowingNoPattern());

    // A note held on the last pattern, then the pattern deleted: the block stays, no
    // pattern shows, every note is released and the focused pattern has no name.
    p.receiveNoteOn (60, 100, 1);
    settleMessageLoop (20);
    ASSERT_FALSE (f.editor->getHeldInputNotes().empty());
    loader.deleteBlock (0, true);
    EXPECT_EQ (p.getNumBlocks(), 1);
    EXPECT_TRUE (f.editor->isShowingNoPattern());
    EXPECT_FALSE (f.editor->getIntervalInput().isVisible());
    EXPECT_FALSE (f.editor->getStepEffects().isVisible());
    EXPECT_FALSE (f.editor->getSequenceControls().isVisible());
    EXPECT_EQ (f.editor->getStepEffects().getPatternTitle().getPatternBrowser().button.getButtonText(), "No Pattern - MIDI Through");
    EXPECT_EQ (p.getPatternName(), juce::String());
    EXPECT_EQ (p.getPatternUuid(), juce::String());
    EXPECT_TRUE (f.editor->getHeldInputNotes().empty());

    // A block drawn next, as the loader announces it, takes the processor's place and
    // the panels edit it; the one that went keeps what it had.
    XYLoaderBlock drawn;
    drawn.id = takeNextBlockId();
    drawn.lowNote = 40;
    drawn.highNote = 60;
    drawn.name = "Drawn";
    loader.getBlocks().push_back (drawn);
    loader.onBlockCreated (0, drawn.id, 40, 40);
    loader.onBlocksChanged();
    loader.selectBlock (0);
    ASSERT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (f.block (0).blockId, drawn.id);
    EXPECT_FALSE (f.editor->isShowingNoPattern());
    EXPECT_EQ (f.editor->getIntervalInput().inputState, &f.block (0).intervalInput);
    EXPECT_EQ (f.editor->getStepEffects().getModel(), &f.block (0).stepFx);
    EXPECT_EQ (p.getPatternName(), "Drawn");
}

TEST (EditorCommands, AnAnswerThatComesAfterTheWindowClosedDoesNothing)
{
    const struct
    {
        const char* name;
        std::function<void (VeltoAudioProcessorEditor&)> open;
    } openers[] {
        { "name prompt", [] (VeltoAudioProcessorEditor& e) { e.showSavePresetDialog(); } },
        { "reset box", [] (VeltoAudioProcessorEditor& e) { e.getBlockCommands().confirmResetPattern (0); } },
        { "save chooser", [] (VeltoAudioProcessorEditor& e) { e.showSavePresetChooser(); } },
        { "load chooser", [] (VeltoAudioProcessorEditor& e) { e.showLoadPresetChooser(); } },
        { "pattern chooser", [] (VeltoAudioProcessorEditor& e) { e.savePatternFile(); } },
    };

    for (const auto& opener : openers)
    {
        SCOPED_TRACE (opener.name);
        EditorOnProcessor f;
        f.processor.setBlockPatchIdentity (0, "Mine", {});
        opener.open (*f.editor);
        settleMessageLoop (40);
        f.editor.reset();

        // A box stays open and is answered; a chooser goes with the window that owned it.
        answerBox (1, "Late");
        answerFileChooser (getPresetsFolder().getChildFile ("Late.vltp"));
        EXPECT_EQ (f.processor.getPresetName(), "Init");
        EXPECT_EQ (f.processor.getBlock (0)->patchName, "Mine");
        EXPECT_FALSE (getPresetsFolder().getChildFile ("Late.vltp").exists());
        EXPECT_EQ (openModal<juce::Component>(), nullptr);
    }
}

TEST (EditorCommands, SavesAddTheExtensionAndRefuseNamesNoFileCanHave)
{
    EditorOnProcessor f;
    auto& p = f.processor;
    std::vector<juce::String> asked;
    bool replace = false;
    f.editor->askToReplace = [&] (const juce::String& title, const juce::String& question, std::function<void()> write) {
        asked.push_back (title + " | " + question);

        if (replace)
            write();
    };

    // A name without the extension is saved with it, and the browser lists the preset.
    p.setPresetName ("Song");
    const auto noExt = getPresetsFolder().getChildFile ("NoExt");
    ASSERT_TRUE (f.editor->savePresetToFile (noExt));
    EXPECT_TRUE (getPresetsFolder().getChildFile ("NoExt.vltp").existsAsFile());
    EXPECT_FALSE (noExt.exists());
    EXPECT_EQ (p.getPresetName(), "NoExt");
    auto& browser = f.editor->getPresetHeader().browser;
    EXPECT_EQ (browser.currentFile, getPresetsFolder().getChildFile ("NoExt.vltp"));
    EXPECT_EQ (browser.button.getButtonText(), "NoExt");

    // The file the added extension names is not replaced without asking.
    p.setPresetName ("Other");
    EXPECT_FALSE (f.editor->savePresetToFile (noExt));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0], "Save Preset | A preset named \"NoExt\" already exists. Replace it?");
    EXPECT_EQ (p.getPresetName(), "Other") << "nothing is saved before the answer";
    replace = true;
    f.editor->savePresetToFile (noExt);
    EXPECT_EQ (p.getPresetName(), "NoExt");
    EXPECT_TRUE (f.messages.empty());

    // A pattern too.
    f.editor->savePatternFile();
    answerFileChooser (getPatternsFolder().getChildFile ("Riff"));
    EXPECT_TRUE (getPatternsFolder().getChildFile ("Riff.vlt").existsAsFile());
    EXPECT_EQ (p.getPatternName(), "Riff");

    // Names no file can have are refused at the prompt, saying why, before any chooser.
    const auto longName = juce::String::repeatedString ("x", 251);
    const struct
    {
        juce::String typed, message;
    } refused[] {
        { "Drums/Fills", "warning: Save Failed | The name \"Drums/Fills\" contains \"/\", which no file name can hold." },
        { longName, "warning: Save Failed | The name is too long for the file system: a file name holds at most 255 bytes "
                    "with its extension \".vltp\", and this one takes 256." },
    };

    for (const auto& c : refused)
    {
        p.setPresetName ("Init");
        f.editor->showSavePresetDialog();
        answerBox (1, c.typed);
        EXPECT_FALSE (answerFileChooser ({}).open);
        EXPECT_EQ (f.takeMessage(), c.message);
        EXPECT_EQ (p.getPresetName(), "Init");
    }

    // Typed with "/" into the chooser, the name says so too.
    f.editor->savePatternFile();
    answerFileChooser (getPatternsFolder().getChildFile ("Drums").getChildFile ("Fills"));
    EXPECT_EQ (f.takeMessage(), "warning: Save Failed | There is no folder \"Drums\" to save \"Fills\" into "
                                "(a pattern name cannot contain \"/\").");
    EXPECT_EQ (p.getPatternName(), "Riff");
}

TEST (EditorCommands, APresetThatFailsToLoadChangesNothingAndSavedBlocksAreNotUnsaved)
{
    EditorOnProcessor f;
    f.applyBlocks (2);
    auto& p = f.processor;
    auto& loader = f.editor->getXYLoader();
    const auto labels = [&loader] {
        juce::StringArray result;

        for (int i = 0; i < (int) loader.getBlocks().size(); ++i)
            result.add (loader.getBlockMapLabel (i));

        return result.joinIntoString (" / ");
    };

    p.setPresetName ("Two");
    EXPECT_TRUE (labels().contains ("(unsaved)")) << labels();
    ASSERT_TRUE (f.editor->savePresetToFile (getPresetsFolder().getChildFile ("Two.vltp")));
    EXPECT_FALSE (labels().contains ("(unsaved)")) << labels();

    // Files the browser offers but that cannot be loaded: the header, its tick and the blocks stay.
    const auto broken = getPresetsFolder().getChildFile ("Broken.vltp");
    broken.replaceWithText ("<Preset version=\"13\"");
    auto& header = f.editor->getPresetHeader();
    header.updatePresetFolder();
    header.selectPresetFile (getPresetsFolder().getChildFile ("Two.vltp"));

    header.browser.selectFile (broken, true);
    EXPECT_EQ (f.takeMessage(), "warning: Load Failed | Could not read preset file:\n" + broken.getFullPathName());
    EXPECT_EQ (header.browser.button.getButtonText(), "Two");
    EXPECT_EQ (header.browser.currentFile, getPresetsFolder().getChildFile ("Two.vltp"));
    EXPECT_EQ (p.getPresetName(), "Two");
    EXPECT_EQ (p.getNumBlocks(), 2);
    EXPECT_EQ (f.block (1).patchName, "P1");
    EXPECT_FALSE (labels().contains ("(unsaved)")) << labels();

    // A preset of a newer format loads what this program knows of it, silently.
    const auto future = getPresetsFolder().getChildFile ("Future.vltp");
    future.replaceWithText ("<Preset version=\"14\" name=\"Future\" futureKey=\"x\"><Block futureKey=\"y\"/><Block/></Preset>");
    header.updatePresetFolder();
    header.browser.selectFile (future, true);
    EXPECT_TRUE (f.messages.empty()) << f.takeMessage();
    EXPECT_EQ (p.getPresetName(), "Future");
    EXPECT_EQ (p.getNumBlocks(), 2);
    EXPECT_EQ (header.browser.currentFile, future);

    // ...and so does a pattern.
    getPatternsFolder().createDirectory();
    const auto later = getPatternsFolder().getChildFile ("Later.vlt");
    f.editor->writePatternToFile (later);
    ASSERT_TRUE (later.existsAsFile());
    auto laterTree = juce::ValueTree::fromXml (later.loadFileAsString());
    laterTree.setProperty ("version", 5, nullptr);
    laterTree.setProperty ("futureKey", "x", nullptr);
    laterTree.appendChild (juce::ValueTree ("FutureNode"), nullptr);
    later.replaceWithText (laterTree.toXmlString());
    f.editor->loadPatternFile (later);
    EXPECT_TRUE (f.messages.empty()) << f.takeMessage();
    EXPECT_EQ (p.getPatternName(), "Later");

    // A preset whose values had to be fitted loads, and says which.
    const auto wide = getPresetsFolder().getChildFile ("Wide.vltp");
    wide.replaceWithText ("<Preset version=\"13\" name=\"Wide\"><Block noteMin=\"200\" noteMax=\"10\"/></Preset>");
    header.updatePresetFolder();
    header.browser.selectFile (wide, true);
    EXPECT_TRUE (f.takeMessage().startsWith ("warning: Preset Fitted | \"Wide\" held values"));
    EXPECT_EQ (p.getNumBlocks(), 1);
    EXPECT_EQ (loader.getRangeText (loader.getBlocks()[0]), "A0 - C8");
    EXPECT_EQ (header.browser.currentFile, wide);

    // "Initialize Preset": one unsaved block, its range shown beside its name again.
    f.editor->initialisePreset();
    EXPECT_TRUE (labels().contains ("(unsaved)")) << labels();
    EXPECT_EQ (f.editor->getStepEffects().getPatternTitle().getTitleLabel().getText(), "A0 - C8");
}
