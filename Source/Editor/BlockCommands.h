#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Editor/FocusedPattern.h"
#include "Model/SequenceSettings.h"
#include "Model/StepFxRecords.h"
#include "Model/StepRecords.h"

#include <array>
#include <functional>
#include <set>

class VeltoAudioProcessor;
class XYLoader;
struct PresetSnapshot;

/**
    The XY loader's block commands: handing its blocks to the processor, showing the block
    it selects, adding and deleting blocks, copying a block's pattern and pasting it over
    another, resetting one to "Init", and reading a pattern file into a block. They edit the
    processor's blocks and the focused pattern, whose panels they fill, and keep two things
    of their own: the clipboard, and the blocks whose pattern file has been read.

    The loader's binding calls them directly, under the processor's state lock; the editor's
    preset and pattern-file commands call the few they share. What is the window's (its
    displays and layout when no pattern shows or one shows again, the boxes that ask or tell
    the user) goes out through the connections at the end; unset, nothing shows and nothing
    is asked.
*/
class BlockCommands
{
public:
    BlockCommands (VeltoAudioProcessor& processor, XYLoader& loader, FocusedPattern& focused, FocusedPattern::Panels panels);

    /** Hands the loader's blocks, zones, madrigals and global rows to the processor; a
        block named by nothing but its pattern file takes the file's name. */
    void commitToProcessor();

    //==============================================================================
    /** Shows the loader's selected block under its name (and the second line of its
        title), reading its pattern file the first time; no pattern when none is selected. */
    void showSelectedBlock (const juce::String& name, const juce::String& secondText, const juce::File& patternFile);
    /** The processor makes the block the loader drew (its index, id and note range), with an empty pattern. */
    void addPatternFromBlock (int index, juce::int64 id, int low, int high);
    /** The processor lets go of the block. The last one stays, and the window shows no pattern. */
    void deletePattern (int index);

    //==============================================================================
    /** One block's pattern, copied: the clipboard. */
    struct CopiedPattern
    {
        IntervalInputState intervalInput;
        StepFxPattern stepFx;
        SequenceSettings sequenceSettings;
        std::array<SequenceSettings, 4> sequenceLayers {};
        int bank = 0;
        juce::String name, comment;
        bool hasCopiedPattern = false;
    };

    /** The block is focused and its pattern, as the panels show it, goes to the clipboard. */
    void copyPattern (int index);
    /** The block is focused and takes the clipboard's pattern as "Copy of" its name. */
    void pastePattern (int index);
    const CopiedPattern& getCopiedPattern() const noexcept { return copiedPattern; }

    /** Asks before the block is reset to "Init". The answer finds the block by its id:
        while the box is open, blocks may be deleted, this one among them. */
    void confirmResetPattern (int index);
    /** The focused block's pattern goes back to "Init". */
    void resetPatternToInit();

    //==============================================================================
    /** Reads a pattern file's tree into the block; false when the tree holds no pattern. */
    bool loadPatchIntoPattern (const juce::ValueTree& patch, const juce::File& file, int index);
    /** From a preset on, the blocks that name a pattern file count as having read it, and no others. */
    void rememberPatternFilesOf (const PresetSnapshot& preset);
    /** The blocks whose pattern file has been read: they do not read it again when selected. */
    const std::set<juce::int64>& getLoadedPatternBlockIds() const noexcept { return loadedPatternBlockIds; }

    /** The index of the block with that id, -1 when none has it. */
    int indexOfBlockId (juce::int64 id) const;

    //==============================================================================
    // The window's part.

    /** The focused pattern's block went or was let go of: the window forgets the notes it
        showed of it and then shows no pattern. */
    std::function<void()> noPatternShown;
    /** A pattern shows where none did: the window lays its panels out again. */
    std::function<void()> patternShownAgain;
    /** Asks the user (title, question, the confirming button's text); confirmed runs on
        that answer only, and only while the window is still open. */
    std::function<void (const juce::String& title, const juce::String& question, const juce::String& confirm,
                        std::function<void()> confirmed)>
        askToConfirm;
    /** Tells the user that a command needs something first (icon, title, message). */
    std::function<void (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)> showMessage;

private:
    /** The focused pattern has no name and the window shows none. */
    void showNoPattern();

    VeltoAudioProcessor& processor;
    XYLoader& loader;
    FocusedPattern& focused;
    const FocusedPattern::Panels panels;

    CopiedPattern copiedPattern;
    std::set<juce::int64> loadedPatternBlockIds;

    JUCE_DECLARE_NON_COPYABLE (BlockCommands)
};
