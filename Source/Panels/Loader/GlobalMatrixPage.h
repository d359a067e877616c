#pragma once

#include "Model/MatrixPort.h"
#include "Model/MatrixRow.h"
#include "Model/MidiPoolState.h"
#include "Panels/Loader/XYLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

struct GlobalMatrixRowControls;
struct GlobalMatrixScene;

/**
    The loader's "Matrix" page: the 64 rows of the global matrix, eight at a time,
    each edited through its source, detail, amount, destination, target and range
    controls. The page keeps the rows and its own controls; what it reads of the
    loader (blocks, madrigals, zones, geometry, the editor's callbacks) comes
    through its Host. It covers the loader whole and takes no clicks itself, so
    only its controls stand between the mouse and the loader; the loader paints
    its background (paintGlobalMatrixPage) in its own paint order.
*/
class GlobalMatrixPage : public juce::Component
{
public:
    using Rows = std::array<MatrixRow, PresetSnapshot::numGlobalRows>;

    /** What the page needs from the loader that shows it. */
    struct Host
    {
        const std::vector<XYLoaderBlock>& blocks;
        const std::vector<MadrigalState>& madrigals;
        const std::vector<XYLoaderZone>& zones;
        const std::function<std::vector<MatrixPort>()>& getMatrixPorts;
        const std::function<std::array<MidiPoolState, numMidiPools>()>& getMidiPools;
        const std::function<std::vector<XYLoader::AlternateStepTargetInfo> (juce::int64 blockId)>& getAlternateStepTargets;
        const std::function<void()>& onGlobalMatrixChanged;
        std::function<bool()> isOpen;
        std::function<juce::Rectangle<int>()> zoneStripBounds;
        std::function<juce::Rectangle<int>()> laneAreaBounds;
        std::function<void()> pageLaidOut;
        std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> launchMenu;
    };

    explicit GlobalMatrixPage (Host hostToUse);
    ~GlobalMatrixPage() override;

    /** Takes the preset's 64 global rows and shows them. */
    void setGlobalMatrixRows (const Rows& rows);
    /** Takes the rows for the next build: a loader that takes a whole preset builds its pages
        once it holds the preset's blocks too. */
    void takeGlobalMatrixRows (const Rows& rows);
    Rows& getGlobalMatrixRows() noexcept { return globalRows; }

    /** MIDI learn: true when an armed row took the controller. */
    bool applyLearnedCc (int controllerNumber);

    /** (Re)builds the page from the rows: lists, values, the page label. */
    void buildGlobalMatrixPage();
    void layoutGlobalMatrixPage();
    void setGlobalMatrixPageVisible (bool visible);
    void paintGlobalMatrixPage (juce::Graphics&, juce::Rectangle<int> area) const;

    int getMatrixPage() const noexcept { return matrixPage; }
    int getMatrixLearnRow() const noexcept { return matrixLearnRow; }
    /** The controls of visible row 0..7; null before the page is built. */
    GlobalMatrixRowControls* getMatrixRowControls (int visibleRow) const noexcept;
    juce::TextButton* getMatrixPageButton (bool next) const noexcept;
    juce::String getMatrixPageText() const;

    /** Rows that switched madrigal `removed`'s member are reset; those of later madrigals follow
        them down. True when a row changed. */
    bool madrigalRemoved (int removed);

private:
    GlobalMatrixScene matrixScene() const;
    MatrixRow& matrixRowAt (int visibleRow) noexcept;
    void createMatrixPageHeader();
    void createMatrixRowControls (int visibleRow);
    void fillGlobalMatrixRow (int visibleRow);
    void fillSourceDetailLists (int visibleRow, const MatrixRow& shown);
    void commitGlobalMatrixRow (int visibleRow);
    void applyMatrixDestinationRange (int visibleRow, bool reset);
    void refreshGlobalMatrixRow (int visibleRow);
    void refreshMatrixAmountKnob (int visibleRow);
    void refreshMatrixChooseButton (int visibleRow);
    void clearGlobalMatrixRow (int visibleRow);
    void showGlobalMatrixChooser (int visibleRow);
    void showGlobalMatrixRowMenu (int visibleRow);
    void applyGlobalMatrixRowMenu (int absoluteRow, int result);
    void afterMatrixRowResult (int absoluteRow);
    void turnMatrixPage (int delta);
    void globalMatrixChanged();
    void layoutGlobalMatrixRow (int visibleRow, juce::Rectangle<int> slot);

    void matrixSourceChanged (int visibleRow);
    void matrixDetailChanged (int visibleRow);
    void matrixCadenceChanged (int visibleRow);
    void matrixDestinationChanged (int visibleRow);
    void matrixTargetChanged (int visibleRow);
    void matrixRangeChanged (int visibleRow, bool minimumMoved);

    Host host;
    Rows globalRows {};
    int matrixPage = 0;
    int matrixLearnRow = -1;
    int matrixRowsGeneration = 0;   // counts the times the rows were replaced as a whole
    bool buildingMatrixPage = false;
    MatrixRow matrixRowClipboard;   // the row last copied with the row menu
    bool hasMatrixRowClipboard = false;
    std::vector<std::unique_ptr<GlobalMatrixRowControls>> matrixRowControls;
    std::unique_ptr<juce::TextButton> matrixPrevButton, matrixNextButton;
    std::unique_ptr<juce::Label> matrixPageLabel;
    std::array<MidiPoolState, numMidiPools> matrixPoolCopies = makeDefaultMidiPools();
    std::vector<MatrixPort> matrixPorts;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalMatrixPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalMatrixPage)
};
