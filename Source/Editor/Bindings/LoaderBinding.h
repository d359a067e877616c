#pragma once

#include "Panels/Loader/XYLoader.h"

#include <functional>

class BlockCommands;
class FocusedPattern;
class PatternRoutes;
class VeltoAudioProcessor;

/**
    The XY loader's traffic with the processor: the blocks, zones, madrigals, pools and
    global matrix rows it hands over, the note ranges, kinds and switches of blocks, and
    what it reads back (matrix ports, pools). Its block commands (handing the blocks over,
    showing, adding, deleting, copying, pasting and resetting patterns) go to the block
    commands, the routing pages' questions and answers to the pattern routes, and when the
    madrigals change the focused pattern shows its block again: all three directly. The
    window's part goes out through the connections below; unset, they do nothing.
*/
class LoaderBinding
{
public:
    LoaderBinding (VeltoAudioProcessor& processor, XYLoader& panel, FocusedPattern& focused, PatternRoutes& routes,
                   BlockCommands& commands);

    // The window's part: the piano's rows, the panels after the focused block changed its kind.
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
    BlockCommands& commands;

    JUCE_DECLARE_NON_COPYABLE (LoaderBinding)
};
