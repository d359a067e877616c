#pragma once

#include "Model/MadrigalState.h"
#include "Model/MidiPoolState.h"
#include "Panels/Loader/XYLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

struct PoolRowControls;

/**
    The loader's "Pools" page: the eight MIDI pools in two columns of four rows, each
    with its sources button, input rule, Toggle knob, output behaviour, evaluation and
    external output. It edits the loader's copies of the pools and hands each changed
    pool on through its Host. Like the loader's other pages it covers the loader whole
    and takes no clicks itself; the loader paints its background.
*/
class MidiPoolsPage : public juce::Component
{
public:
    using Pools = std::array<MidiPoolState, numMidiPools>;

    /** What the page needs from the loader that shows it. */
    struct Host
    {
        Pools& pools;
        const std::vector<XYLoader::PatternIoRoute>& shownRoutes;
        const std::vector<MadrigalState>& madrigals;
        const std::function<Pools()>& getMidiPools;
        bool& updatingPages;   // set while a routing page is refilled
        int& buildCount;
        std::function<bool()> isOpen;
        std::function<juce::Rectangle<int>()> laneAreaBounds;
        std::function<std::vector<XYLoader::PatternIoRoute>()> fetchListedRoutes;
        std::function<void (int pool)> poolEdited;
        std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> launchMenu;
    };

    explicit MidiPoolsPage (Host hostToUse);
    ~MidiPoolsPage() override;

    void buildPoolsPage();
    void layoutPoolsPage();
    void setPoolsPageControlsVisible (bool show);
    void showPoolSourcesMenu (int pool);
    juce::PopupMenu buildPoolSourcesMenu (int pool) const;
    void applyPoolSourcesChoice (int pool, int result);
    PoolRowControls* getPoolRowControls (int pool) const noexcept;

private:
    Host host;
    std::vector<std::unique_ptr<PoolRowControls>> poolRows;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPoolsPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPoolsPage)
};
