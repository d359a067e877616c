#pragma once

#include "Panels/Loader/XYLoader.h"

#include <functional>

class FocusedPattern;
class PatternRoutes;
class VeltoAudioProcessor;

/**
    The XY loader's traffic with the processor: the blocks, zones, madrigals, pools and
    global matrix rows it hands over (commitToProcessor), the note ranges, kinds and
    switches of blocks, and what it reads back (matrix ports, pools). When the block list
    or the madrigals change, the focused pattern shows its block again directly; the
    routing pages' questions and answers go to the pattern routes. Showing, adding,
    deleting and copying patterns are the editor's, reached through the connections below;
    unset, they do nothing.
*/
class LoaderBinding
{
public:
    LoaderBinding (VeltoAudioProcessor& processor, XYLoader& panel, FocusedPattern& focused, PatternRoutes& routes);

    /** Hands the loader's blocks, zones, madrigals and global rows to the processor; a
        block named by nothing but its pattern file takes the file's name. */
    void commitToProcessor();

    // The editor's pattern commands.
    std::function<void (const juce::String& name, const juce::String& second, const juce::File& file)> showSelectedBlock;
    std::function<void (int index, juce::int64 id, int low, int high)> addPatternFromBlock;
    std::function<void (int index)> deletePattern;
    std::function<void (int index)> copyPattern;
    std::function<void (int index)> pastePattern;
    std::function<void (int index)> confirmResetPattern;

    // The rest of the window: the piano's rows, the panels after the focused block changed its kind.
    std::function<void()> rebuildPianoRows;
    std::function<void (bool isVoid)> focusedPatternTypeChanged;

private:
    void installPatternCallbacks();
    void installBlockCallbacks();
    void installRoutingCallbacks();
    void changePatternType (int index, int type);
    void setPatternActive (int index, bool active);

    VeltoAudioProcessor& processor;
    XYLoader& panel;
    FocusedPattern& focused;
    PatternRoutes& routes;

    JUCE_DECLARE_NON_COPYABLE (LoaderBinding)
};
