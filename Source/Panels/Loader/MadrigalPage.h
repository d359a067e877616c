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

struct MadrigalPageControls;
struct BlockRouteSelectors;

/**
    A madrigal's page in the loader: its four pattern slots on the left (each member's
    On/Off pill, name and type, with room for the member's "MIDI In"/"MIDI Out"
    selectors) and the madrigal's shared routing on the right (input, mode with the
    Toggle knob, output). It edits the loader's copy of the shown madrigal and reaches
    the loader's blocks and editing through its Host. Like the loader's other pages it
    covers the loader whole and takes no clicks itself: the loader hands it the clicks
    on its slots and paints it (paintMadrigalPage) in its own paint order.
*/
class MadrigalPage : public juce::Component
{
public:
    /** What the page needs from the loader that shows it. */
    struct Host
    {
        const std::vector<XYLoaderBlock>& blocks;
        std::vector<MadrigalState>& madrigals;
        const int& currentMadrigal;
        const int& selectedIndex;
        const std::array<MidiPoolState, numMidiPools>& pools;
        bool& updatingPages;   // set while a routing page is refilled
        int& buildCount;
        std::function<bool()> isOpen;
        std::function<juce::Rectangle<int>()> bodyBounds;
        std::function<juce::String (int block)> blockLabel;
        std::function<int (juce::int64 id)> findBlock;
        std::function<int (juce::int64 id)> madrigalOf;
        std::function<const BlockRouteSelectors* (int block)> selectorsOf;
        std::function<void()> madrigalsChanged;
        std::function<bool (int madrigal, int pool)> refusePool;
        std::function<void (int madrigal)> addPattern;
        std::function<void (int block)> selectBlock;
        std::function<void (int block)> toggleBlockActive;
        std::function<void (int block, juce::Point<int> screenPoint)> showBlockMenu;
        std::function<void (int block, juce::Rectangle<int> screenArea)> showTypeMenu;
    };

    explicit MadrigalPage (Host hostToUse);
    ~MadrigalPage() override;

    void buildMadrigalPage();
    void layoutMadrigalPage();
    void setMadrigalControlsVisible (bool show);
    void paintMadrigalPage (juce::Graphics&, juce::Rectangle<int> body) const;

    /** A member slot's rectangle in the loader; empty when the body is too short for it. */
    juce::Rectangle<int> getMadrigalSlotBounds (int slot) const;
    int getMadrigalSlotAt (juce::Point<int> point) const;
    /** The slot of the shown madrigal's member with this id, or -1. */
    int getSlotOfMember (juce::int64 id) const;

    /** A click on the loader at `point`: an empty slot adds a pattern, a member's pill
        switches it on or off, its type opens the type menu, a right click its menu. */
    void slotClicked (const juce::MouseEvent&, juce::Point<int> point);

    MadrigalPageControls* getMadrigalPageControls() const noexcept { return pageControls.get(); }

private:
    bool showsMadrigal() const noexcept;
    std::vector<XYLoader::PatternIoRoute> candidates() const;
    void paintMadrigalSlot (juce::Graphics&, int slot, const std::vector<juce::int64>& members) const;
    void inputChosen();
    void modeChosen();
    void outputChosen();
    void toggleChosen();

    Host host;
    std::unique_ptr<MadrigalPageControls> pageControls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MadrigalPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MadrigalPage)
};
