#pragma once

#include "Model/MadrigalState.h"
#include "Model/MidiPoolState.h"
#include "Model/XYLoaderBlock.h"
#include "Panels/Loader/XYLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

struct MidiIoRowControls;
struct BlockRouteSelectors;

/**
    The loader's "MIDI I/O" page and the blocks' own route selectors.

    The page lists the madrigals' shared routing and every pattern outside the
    madrigals, eight rows a page, with the page buttons in the zone strip. Each block
    with a route also has a "MIDI In" and a "MIDI Out" selector, shown on the block map
    or, for a madrigal member, in its slot of the madrigal page; they live here too, so
    this component stays visible while the block map is shown. It keeps no pattern
    routing of its own: every build asks the Host for the routes the processor holds.
    It covers the loader whole and takes no clicks itself; the loader paints the page's
    background (paintRoutingPage) in its own paint order.
*/
class MidiIoPage : public juce::Component
{
public:
    using Route = XYLoader::PatternIoRoute;
    using Pools = std::array<MidiPoolState, numMidiPools>;

    /** What the page needs from the loader that shows it. */
    struct Host
    {
        const std::vector<XYLoaderBlock>& blocks;
        std::vector<MadrigalState>& madrigals;
        const int& currentMadrigal;
        Pools& pools;
        const std::vector<Route>& shownRoutes;
        const std::function<Pools()>& getMidiPools;
        const std::function<void (int pattern, int code, int source)>& onPatternIoRouteChanged;
        const std::function<void (int pattern, int channel)>& onPatternMidiOutChanged;
        bool& updatingPages;   // set while a routing page is refilled
        int& buildCount;
        std::function<bool()> isOpen;
        /** Whether a page without the blocks' selectors (matrix, pools) is open. */
        std::function<bool()> isSelectorFreePageOpen;
        std::function<bool()> isMadrigalPageOpen;
        std::function<juce::Rectangle<int>()> bodyBounds;
        std::function<juce::Rectangle<int>()> zoneStripBounds;
        std::function<juce::Rectangle<int>()> laneAreaBounds;
        std::function<juce::Rectangle<int> (int slot)> madrigalSlotBounds;
        std::function<juce::Rectangle<float> (int block)> blockBounds;
        std::function<int (juce::int64 id)> findBlock;
        std::function<int (juce::int64 id)> madrigalOf;
        /** Asks the editor for the routes again; gives those of the blocks in no madrigal. */
        std::function<std::vector<Route>()> fetchListedRoutes;
        std::function<void()> rebuildPages;
        std::function<void (const std::function<void()>&)> routingEdit;
        std::function<void()> madrigalsChanged;
        std::function<bool (int madrigal, int pool)> refusePool;
        std::function<void (int pattern, bool takesMadrigalInput, int sourcePattern)> setMemberInput;
        std::function<void (int pattern, bool usesMadrigalOutput)> setMemberOutput;
    };

    explicit MidiIoPage (Host hostToUse);
    ~MidiIoPage() override;

    void buildMidiIoPage();
    void layoutMidiIoPage();
    void setMidiIoPageControlsVisible (bool show);
    void buildBlockRoutingCombos();
    void positionBlockRoutingCombos();
    /** The MIDI I/O page's cells behind its rows; with the page closed, the eight empty cells of the "Pools" page. */
    void paintRoutingPage (juce::Graphics&, juce::Rectangle<int> body) const;

    int getMidiIoPageCount() const;
    int getShownPage() const noexcept { return shownPage; }
    MidiIoRowControls* getMidiIoRowControls (int row) const noexcept;
    juce::TextButton* getMidiIoPageButton (bool next) const noexcept;
    BlockRouteSelectors* getBlockRouteSelectors (int block) const noexcept;

private:
    void fillMidiIoRow (int row, int madrigalCount);
    void turnPage (int delta);
    void rowInputChosen (int row);
    void rowOutputChosen (int row);
    void selectorInputChosen (int block);
    void selectorOutputChosen (int block);
    void patternInputChosen (int pattern, int itemId);
    void patternOutputChosen (int pattern, int itemId);

    Host host;
    std::vector<Route> listedRoutes;   // the routes of blocks in no madrigal, by pattern index
    int shownPage = 0;
    std::vector<std::unique_ptr<MidiIoRowControls>> rows;
    std::unique_ptr<juce::TextButton> prevButton, nextButton;
    std::unique_ptr<juce::Label> pageLabel;
    std::vector<std::unique_ptr<BlockRouteSelectors>> blockSelectors;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiIoPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiIoPage)
};
