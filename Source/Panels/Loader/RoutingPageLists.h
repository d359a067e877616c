#pragma once

#include "Model/MadrigalState.h"
#include "Model/MidiPoolState.h"
#include "Panels/Loader/XYLoader.h"
#include "Widgets/ChoiceList.h"

#include <array>
#include <vector>

/*  What the loader's routing pages offer and what a choice on them writes: the
    madrigal page, the "Pools" page, the "MIDI I/O" page and the "MIDI In"/"MIDI Out"
    selectors of the blocks. Pure data, built and tested without a window.

    Input item ids (the codes a choice stands for):
      1 off, 2 any channel, 3 the global matrix, 100 + n channel n, 1000 + p pattern p,
      1999 a madrigal source that is no longer listed, 2000 + k pool k;
      a madrigal member's own input: 3000 the madrigal's input, 4000 + b member b's
      notes, 8000 + b both. Output ids: 1..16, 18 none (a member: 1 the madrigal's).
*/
namespace RoutingPageLists
{
    using Route = XYLoader::PatternIoRoute;

    enum InputItem
    {
        inputOffItem = 1,
        inputAnyItem = 2,
        inputMatrixItem = 3,
        firstChannelItem = 100,
        firstPatternItem = 1000,
        missingSourceItem = 1999,
        firstPoolItem = 2000,
        memberMadrigalItem = 3000,
        firstMemberPatternItem = 4000,
        firstMemberBothItem = 8000
    };

    constexpr int outputNone = 18;
    constexpr int memberUsesMadrigalOutput = 1;
    constexpr int rowsPerPage = 8;
    constexpr int maxListedInPoolMenu = 64;

    /** The route's name, or "Pattern " + (index + 1). */
    juce::String routeName (const Route& route);
    juce::String poolName (const std::array<MidiPoolState, numMidiPools>& pools, int pool);

    /** The routes sorted by pattern index, and of them those whose block is in no madrigal. */
    std::vector<Route> sortedRoutes (std::vector<Route> routes);
    std::vector<Route> listedRoutes (const std::vector<Route>& sorted, const std::vector<MadrigalState>& madrigals);
    bool isMember (const std::vector<MadrigalState>& madrigals, juce::int64 blockId);

    //==============================================================================
    // Madrigals.

    /** Names the unnamed, keeps four members at most, clamps the toggle member. */
    void normaliseMadrigals (std::vector<MadrigalState>& madrigals);

    enum class MadrigalInputStyle
    {
        page,
        row
    };

    /** The madrigal page's input box (page) or a MIDI I/O madrigal row's (row): off, any,
        the channels, the listed patterns, the pools. A stored input the list does not hold
        (the global matrix, a source no longer listed) is added so that the box shows it. */
    ChoiceList madrigalInputs (const MadrigalState& madrigal, const std::vector<Route>& listed,
                               const std::array<MidiPoolState, numMidiPools>& pools, MadrigalInputStyle style);

    struct MadrigalInput
    {
        bool changes = false;   // false: the item keeps the stored input (a missing source)
        int input = -1;
        juce::int64 sourceBlockId = 0;
        int pool = -1;   // the pool chosen, which must not take a member as its source
    };

    MadrigalInput madrigalInputFor (int itemId, const MadrigalState& current, const std::vector<Route>& listed);

    /** Whether the pool takes one of the madrigal's members as a source (choosing it as the
        madrigal's input would feed the madrigal back into itself). */
    bool poolTakesMember (const MidiPoolState& pool, const MadrigalState& madrigal);

    ChoiceList madrigalModes (int behaviourId);
    ChoiceList madrigalOutputs (int channel, MadrigalInputStyle style);

    /** The Toggle knob's range top and value for the madrigal. */
    std::pair<int, int> toggleKnob (int count, int toggleIndex) noexcept;

    //==============================================================================
    // Pattern rows and block selectors.

    /** A pattern row's input box; a source not listed, or one deleted, shows as "Missing Pattern". */
    ChoiceList patternInputs (const Route& route, const std::vector<Route>& listed,
                              const std::array<MidiPoolState, numMidiPools>& pools);

    /** The code and source an item of a pattern's input box writes. */
    std::pair<int, int> patternInputFor (int itemId) noexcept;

    ChoiceList patternOutputs (int channel);

    /** The channel an output item writes. */
    int outputFor (int itemId) noexcept;

    /** One slot of a madrigal, as a member's selector names it. */
    struct Member
    {
        int slot = 0;
        int blockIndex = -1;
    };

    /** A madrigal member's input selector: "Madrigal", each other member's notes, and both. */
    ChoiceList memberInputs (const std::vector<Member>& others, const Route& ownRoute, bool takesMadrigalInput);

    struct MemberInput
    {
        bool takesMadrigalInput = true;
        int sourcePattern = -1;
    };

    MemberInput memberInputFor (int itemId) noexcept;

    ChoiceList memberOutputs (bool usesMadrigalOutput);

    //==============================================================================
    // The MIDI I/O page.

    int midiIoPageCount (int listedCount, int madrigalCount) noexcept;

    /** What row 0..7 of a page shows: a madrigal, a listed route, or nothing (-1 both). */
    struct RowContent
    {
        int madrigal = -1;
        int listed = -1;
    };

    RowContent midiIoRow (int row, int page, int listedCount, int madrigalCount) noexcept;

    //==============================================================================
    // The Pools page.

    int poolSourceCount (const MidiPoolState& pool, const std::vector<Route>& listed);
    juce::String poolButtonText (const std::array<MidiPoolState, numMidiPools>& pools, int pool, const std::vector<Route>& listed);

    ChoiceList poolRules (int rule);
    ChoiceList poolOutputBehaviours (int behaviour);
    ChoiceList poolEvaluations (int evaluation);
    ChoiceList poolOutputs (int channel);

    enum PoolMenuItem
    {
        clearSourcesItem = 1,
        firstPatternSourceItem = 100,
        allExternalItem = 900,
        firstExternalItem = 1000
    };

    struct MenuEntry
    {
        int id = 0;   // 0 = separator
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };

    std::vector<MenuEntry> poolSourcesMenu (const MidiPoolState& pool, const std::vector<Route>& listed);

    /** Applies a result of the sources menu; true when the pool changed. */
    bool applyPoolSourcesChoice (MidiPoolState& pool, int result, const std::vector<Route>& listed);

    /** The controls of one pool row, from the right: output channel, evaluation, output
        behaviour, the toggle knob (Toggle rule only), the input rule and the sources button. */
    struct PoolRowLayout
    {
        juce::Rectangle<int> sources, rule, knob, behaviour, evaluation, output;
    };

    PoolRowLayout poolRowLayout (juce::Rectangle<int> row, bool withKnob);

    /** Cell i (0..7) of the two-column grid the routing pages share. */
    juce::Rectangle<int> routingCell (juce::Rectangle<int> laneArea, int cell, int xInset, int yInset, int widthCut, int heightCut);
}
