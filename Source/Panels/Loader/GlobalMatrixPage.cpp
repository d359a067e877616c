/*
 * Holds the page's working copy of the global matrix and keeps it in step with eight sets of
 * reusable row controls. A control's handler settles the boxes that depend on it, commits what all
 * the controls show into the row, refreshes that row and usually rebuilds the page. The build
 * re-points references, refills the lists and tells the host when it had to alter a row. Handlers
 * address a row by its place on the page, while menus and choosers keep its absolute index and a
 * generation count, because their results arrive later. Building must come before anything touches
 * the header or the row controls, which are first created there.
 */
#include "Panels/Loader/GlobalMatrixPage.h"

#include "Engine/MatrixTargets.h"
#include "Model/MatrixVocabulary.h"
#include "Panels/Loader/GlobalMatrixRowControls.h"
#include "Panels/Loader/GlobalMatrixRowEditing.h"
#include "Widgets/IntervalEditorLookAndFeels.h"
#include "Widgets/MatrixChoiceGrids.h"
#include "Widgets/Palette.h"

#include <algorithm>

/*  The loader's "Matrix" page: the 64 rows of the global matrix, eight at a time,
    each edited through its source, detail, amount, destination, target and range
    controls. What each control writes into its row is GlobalMatrixRowEditing's;
    the lists the boxes offer are GlobalMatrixLists'. */

namespace
{
    namespace Editing = GlobalMatrixRowEditing;
    namespace Destination = MatrixDestination;

    // The layout and the painting split these rows into two columns of four with k / 4 and k % 4,
    // and the page label adds 7 to its first row, so those literals have to change together with
    // this number.
    constexpr int rowsPerPage = 8;
    // With 64 rows and eight to a page this is 8, so valid page indices run from 0 to 7.
    constexpr int pageCount = PresetSnapshot::numGlobalRows / rowsPerPage;

    /** A row's chosen values that a grid offers, with the probability of each. */
    struct ChosenValues
    {
        // Parallel lists: the probability at an index belongs to the value at the same index.
        std::vector<int> values, probabilities;
    };

    // Keeps the row's choices that pass the `offered` test, in their stored order. The row itself
    // is not altered, so a choice the grid cannot show stays stored until the grid reports a new
    // selection.
    template <typename Offered>
    ChosenValues chosenValues (const MatrixRow& row, Offered offered)
    {
        ChosenValues chosen;

        for (int i = 0; i < row.eventChoiceCount; ++i)
        {
            const auto value = row.eventChoices[(size_t) i];

            if (offered (value))
            {
                chosen.values.push_back (value);
                // Probabilities are percentages; a stored value outside 0..100 is pulled to the
                // nearer end before the grid sees it.
                chosen.probabilities.push_back (juce::jlimit (0, 100, (int) row.eventChoiceProbabilities[(size_t) i]));
            }
        }

        return chosen;
    }

    /** The row's distinct shifts within two octaves, with 0 always among them. */
    std::vector<int> chosenOctaveShifts (const MatrixRow& row)
    {
        std::vector<int> chosen;

        for (int i = 0; i < row.eventChoiceCount; ++i)
        {
            const auto value = row.eventChoices[(size_t) i];

            // The linear search drops repeats while keeping the first occurrence's place. Stored
            // choices 12, 12, -30, 7 give 12, 7 here, and the step below then adds 0.
            if (std::abs (value) <= 24 && std::find (chosen.begin(), chosen.end(), value) == chosen.end())
                chosen.push_back (value);
        }

        // An empty or zero-less choice list still yields 0, the untransposed position, so the grid
        // never receives an empty list.
        if (std::find (chosen.begin(), chosen.end(), 0) == chosen.end())
            chosen.push_back (0);

        return chosen;
    }

    /** An event row whose destination takes values from a range (not a pattern's MIDI
        input, nor a pool's or a madrigal's toggle). */
    bool choosesEventValues (const MatrixRow& row)
    {
        return Editing::isEventRow (row) && row.destinationId != Destination::none
            && ! Destination::isBlockMidiIn (row.destinationId) && ! Destination::isPoolToggle (row.destinationId)
            && ! Destination::isMadrigalToggle (row.destinationId);
    }

    const char* const chooseTooltip = "Choose destination values. Drag a value label to set its probability; drag the "
                                      "top-right value for Soft, Sticky, or 1-16 trigger persistence.";

    void styleCombo (juce::ComboBox& box, const juce::String& tooltip)
    {
        // One look serves every styled box. It is static because a component only points to its
        // look-and-feel and does not own it, so the look has to outlive the boxes.
        static NoArrowComboLookAndFeel look;
        box.setLookAndFeel (&look);
        box.setColour (juce::ComboBox::backgroundColourId, Palette::matrixControl);
        box.setColour (juce::ComboBox::outlineColourId, juce::Colours::white.withAlpha (0.24f));
        box.setColour (juce::ComboBox::textColourId, juce::Colours::white.withAlpha (0.88f));
        box.setColour (juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
        box.setTooltip (tooltip);
    }

    void styleButton (juce::TextButton& button, float offTextAlpha, float onTextAlpha)
    {
        button.setColour (juce::TextButton::buttonColourId, Palette::matrixControl);
        button.setColour (juce::TextButton::buttonOnColourId, Palette::matrixControlOn);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (offTextAlpha));
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white.withAlpha (onTextAlpha));
    }

    bool isSteppingRow (const MatrixRow& row) noexcept { return Editing::isSteppingSource (row.sourceId); }

    // Rows that pick from a set of values have no use for a minimum and maximum, so the Choose
    // button takes the place of the two range knobs. The layout asks this only after event choice
    // rows have been dealt with, since those have their own arrangement.
    bool showsChooseInRangeBlock (const MatrixRow& row) noexcept
    {
        return row.destinationId == Destination::alternateKnob || Editing::isOctaveShiftRoute (row);
    }

    /** Cuts a control's width off the left of `rest`, limited to what is left, then the gap. */
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& rest, int width)
    {
        // Both cuts are limited to what remains, so a narrow row gives controls of zero width
        // instead of negative ones. From a rest of 50, a width of 48 takes 48, and the gap then
        // gets 2 of its 3 pixels.
        const auto taken = rest.removeFromLeft (juce::jmin (width, rest.getWidth()));
        rest.removeFromLeft (juce::jmin (3, rest.getWidth()));
        return taken;
    }

    // Mirror of takeLeft. Successive calls place controls from the right edge inwards, so the
    // first one called ends up rightmost.
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& rest, int width)
    {
        const auto taken = rest.removeFromRight (juce::jmin (width, rest.getWidth()));
        rest.removeFromRight (juce::jmin (3, rest.getWidth()));
        return taken;
    }

    juce::Rectangle<int> knobBounds (juce::Rectangle<int> area)
    {
        return area.reduced (1);
    }
}

//==============================================================================
GlobalMatrixRowControls::GlobalMatrixRowControls()
    : amountKnob ("Amount", [] (int v) { return v == 0 ? juce::String ("-") : juce::String (v); }),
      rangeMinKnob ("Range Min", [] (int v) { return juce::String (v); }),
      rangeMaxKnob ("Range Max", [] (int v) { return juce::String (v); })
{
    // Shared by the menu buttons of all rows and static for the same lifetime reason as the look
    // in styleCombo.
    static MatrixLaneMenuHitLookAndFeel menuLook;

    styleCombo (sourceBox, "Source");
    styleCombo (sourceDetailBox, "Source Detail");
    styleCombo (sourceDetail1Box, "Source Detail 1");
    styleCombo (destinationBox, "Destination");
    styleCombo (targetBox, "Target");
    styleCombo (selectionMethodBox, "Selection Method");
    styleCombo (sourceDetail2Box, "Source Detail 2: Fixed uses the first chosen value; Random chooses on each matching "
                                  "note; Round Robin advances through the chosen values; Toggle exposes Source Amount "
                                  "as a selector");

    // Item ids are the row's eventSelectionMethodId plus 1, because a combo box reserves id 0 for
    // "nothing selected".
    selectionMethodBox.addItem ("Range", 1);
    selectionMethodBox.addItem ("Selection", 2);
    selectionMethodBox.setSelectedId (1, juce::dontSendNotification);

    // The behaviours get ids 1 to 4, which are eventBehaviorId 0 to 3 plus 1. Their order is
    // therefore part of the stored format: Toggle, the fourth, is the 3 that the layout tests for.
    int id = 1;

    for (const auto* behaviour : { "Fixed", "Random", "Round Robin", "Toggle" })
        sourceDetail2Box.addItem (behaviour, id++);

    sourceDetail2Box.setSelectedId (1, juce::dontSendNotification);

    // These ranges and values are only starting points. Filling a row replaces them with limits
    // that suit its destination.
    amountKnob.setTooltip ("Amount");
    amountKnob.setRange (-100, 100, 1);
    amountKnob.setSliderValue (0, juce::dontSendNotification);
    rangeMinKnob.setTooltip ("Range Min");
    rangeMinKnob.setRange (0, 127, 1);
    rangeMinKnob.setSliderValue (0, juce::dontSendNotification);
    rangeMaxKnob.setTooltip ("Range Max");
    rangeMaxKnob.setRange (0, 127, 1);
    rangeMaxKnob.setSliderValue (127, juce::dontSendNotification);

    chooseButton.setTooltip (chooseTooltip);
    styleButton (chooseButton, 0.88f, 0.96f);
    rowMenuButton.setTooltip ("Matrix Row Menu");
    rowMenuButton.setLookAndFeel (&menuLook);
}

// Detaches the shared looks before the components go, so that none is destroyed while still
// pointing to a look-and-feel it does not own.
GlobalMatrixRowControls::~GlobalMatrixRowControls()
{
    for (auto* box : { &sourceBox, &sourceDetailBox, &sourceDetail1Box, &destinationBox, &targetBox,
                       &selectionMethodBox, &sourceDetail2Box })
        box->setLookAndFeel (nullptr);

    rowMenuButton.setLookAndFeel (nullptr);
}

// The set that is added to the page, dimmed for a disabled row, and hidden before a layout. A new
// control has to be listed here, and the array size raised, or it would miss all three.
std::array<juce::Component*, 12> GlobalMatrixRowControls::all() noexcept
{
    return { &sourceBox, &sourceDetailBox, &sourceDetail1Box, &amountKnob, &destinationBox, &targetBox,
             &selectionMethodBox, &chooseButton, &sourceDetail2Box, &rangeMinKnob, &rangeMaxKnob, &rowMenuButton };
}

//==============================================================================
GlobalMatrixPage::GlobalMatrixPage (Host hostToUse) : host (std::move (hostToUse))
{
    // The page lets clicks through its empty areas to whatever lies behind it, while its child
    // controls still receive theirs.
    setInterceptsMouseClicks (false, true);
}

GlobalMatrixPage::~GlobalMatrixPage() = default;

// Keeps madrigal toggles pointing at the right madrigal once one has left the list. With `removed`
// = 2, a row toggling madrigal 2 loses its destination and a row toggling madrigal 3 now names 2.
// The result says whether a row changed; announcing that and rebuilding the page are left to the
// caller.
bool GlobalMatrixPage::madrigalRemoved (int removed)
{
    auto rowsChanged = false;

    for (auto& row : globalRows)
    {
        const auto madrigal = row.destinationId - Destination::firstMadrigalToggle;

        if (madrigal == removed)
        {
            // The row keeps its source and other settings, but goes back to the empty destination
            // with the full 0..127 range.
            row.destinationId = 1;
            row.destinationBlockId = 0;
            row.rangeMin = 0;
            row.rangeMax = 127;
            rowsChanged = true;
        }
        else if (madrigal > removed && madrigal < maxMadrigals)
        {
            // The upper bound in the condition keeps higher destination codes, such as those for
            // another row's amount, from being shifted by mistake.
            row.destinationId -= 1;
            rowsChanged = true;
        }
    }

    return rowsChanged;
}

// The scene holds references, not copies: it is cheap to make for each use and shows edits to the
// rows at once, but it must not outlive the page or the host's lists.
GlobalMatrixScene GlobalMatrixPage::matrixScene() const
{
    return { matrixPorts, host.blocks, matrixPoolCopies, host.madrigals, host.zones, globalRows };
}

// Turns a place on the page into a row of the whole matrix: page 2, place 3 is row 2 * 8 + 3 = 19.
// Both parts are clamped, so the reference is valid for any argument, though an out-of-range place
// silently gives the nearest row.
MatrixRow& GlobalMatrixPage::matrixRowAt (int visibleRow) noexcept
{
    return globalRows[(size_t) (juce::jlimit (0, pageCount - 1, matrixPage) * rowsPerPage
                                + juce::jlimit (0, rowsPerPage - 1, visibleRow))];
}

// Gives null for a place off the page, including the -1 that means no row is learning, and for
// every place until the first build has created the controls.
GlobalMatrixRowControls* GlobalMatrixPage::getMatrixRowControls (int visibleRow) const noexcept
{
    return juce::isPositiveAndBelow (visibleRow, (int) matrixRowControls.size())
        ? matrixRowControls[(size_t) visibleRow].get()
        : nullptr;
}

juce::TextButton* GlobalMatrixPage::getMatrixPageButton (bool next) const noexcept
{
    return next ? matrixNextButton.get() : matrixPrevButton.get();
}

juce::String GlobalMatrixPage::getMatrixPageText() const
{
    return matrixPageLabel != nullptr ? matrixPageLabel->getText() : juce::String();
}

void GlobalMatrixPage::setGlobalMatrixRows (const std::array<MatrixRow, PresetSnapshot::numGlobalRows>& rows)
{
    takeGlobalMatrixRows (rows);
    buildGlobalMatrixPage();
}

// Replaces the rows without touching the controls, so a caller that wants them shown must build
// the page afterwards. Raising the generation makes choosers and row menus that are still open
// drop their results, and a pending controller learn is cancelled because its row is gone.
void GlobalMatrixPage::takeGlobalMatrixRows (const std::array<MatrixRow, PresetSnapshot::numGlobalRows>& rows)
{
    globalRows = rows;
    ++matrixRowsGeneration;
    matrixLearnRow = -1;
}

void GlobalMatrixPage::globalMatrixChanged()
{
    if (host.onGlobalMatrixChanged)
        host.onGlobalMatrixChanged();
}

//==============================================================================
void GlobalMatrixPage::createMatrixPageHeader()
{
    // Made once, on the first build. The children are added hidden and appear only when
    // setGlobalMatrixPageVisible shows them.
    matrixPrevButton = std::make_unique<juce::TextButton> ("<");
    matrixNextButton = std::make_unique<juce::TextButton> (">");
    matrixPageLabel = std::make_unique<juce::Label>();

    for (auto* button : { matrixPrevButton.get(), matrixNextButton.get() })
    {
        styleButton (*button, 0.82f, 0.82f);
        addChildComponent (*button);
    }

    matrixPrevButton->onClick = [this] { turnMatrixPage (-1); };
    matrixNextButton->onClick = [this] { turnMatrixPage (1); };

    matrixPageLabel->setJustificationType (juce::Justification::centredLeft);
    matrixPageLabel->setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.78f));
    matrixPageLabel->setFont (juce::Font (10.5f, juce::Font::bold));
    matrixPageLabel->setInterceptsMouseClicks (false, false);
    addChildComponent (*matrixPageLabel);
}

// The handlers capture the place on the page, not a matrix row, so the same controls serve every
// page: matrixRowAt resolves the place against the page shown when the handler runs.
void GlobalMatrixPage::createMatrixRowControls (int k)
{
    auto& controls = *matrixRowControls.emplace_back (std::make_unique<GlobalMatrixRowControls>());

    controls.sourceBox.onChange = [this, k] { matrixSourceChanged (k); };
    controls.sourceDetailBox.onChange = [this, k] { matrixDetailChanged (k); };
    controls.sourceDetail1Box.onChange = [this, k] { matrixCadenceChanged (k); };
    controls.amountKnob.onValueChange = [this, k] (int) { commitGlobalMatrixRow (k); };
    controls.destinationBox.onChange = [this, k] { matrixDestinationChanged (k); };
    controls.targetBox.onChange = [this, k] { matrixTargetChanged (k); };
    // The build follows the refresh because the behaviour can alter what other rows may offer:
    // Toggle makes this row's amount a selector.
    controls.sourceDetail2Box.onChange = [this, k] {
        commitGlobalMatrixRow (k);
        refreshGlobalMatrixRow (k);
        buildGlobalMatrixPage();
    };
    controls.selectionMethodBox.onChange = [this, k] {
        commitGlobalMatrixRow (k);
        refreshGlobalMatrixRow (k);
    };
    // The flag tells the handler which knob the user moved, so that the other one gives way when
    // they cross.
    controls.rangeMinKnob.onValueChange = [this, k] (int) { matrixRangeChanged (k, true); };
    controls.rangeMaxKnob.onValueChange = [this, k] (int) { matrixRangeChanged (k, false); };
    controls.chooseButton.onClick = [this, k] { showGlobalMatrixChooser (k); };
    controls.rowMenuButton.onClick = [this, k] { showGlobalMatrixRowMenu (k); };

    // Added hidden; the layout shows just those that the row's kind uses.
    for (auto* component : controls.all())
        addChildComponent (*component);
}

void GlobalMatrixPage::buildGlobalMatrixPage()
{
    // What the build mends in the rows (references re-pointed, rows the page cannot
    // show as stored) is announced, so that the processor plays and saves what the page shows.
    std::vector<std::array<juce::int64, 4>> endpointsBefore;
    // Endpoints are recorded for all rows, not only those on the page, because the remapping below
    // runs over the whole matrix.
    endpointsBefore.reserve (globalRows.size());

    for (const auto& row : globalRows)
        endpointsBefore.push_back ({ row.sourceId, row.sourceBlockId, row.destinationId, row.destinationBlockId });

    std::vector<juce::int64> blockIds;

    for (const auto& block : host.blocks)
        blockIds.push_back (block.id);

    // Must run before the lists are made, since these are built from the rows' block references
    // and would otherwise describe the old ones.
    remapMatrixRowEndpoints (globalRows, blockIds, true);

    if (matrixPrevButton == nullptr)
        createMatrixPageHeader();

    // Clamped before the rows are read, so that the label, the page buttons and matrixRowAt agree
    // on the same page.
    matrixPage = juce::jlimit (0, pageCount - 1, matrixPage);

    // Creates the controls on the first build only. The current count serves as the next place, so
    // place and index in the vector always match.
    while ((int) matrixRowControls.size() < rowsPerPage)
        createMatrixRowControls ((int) matrixRowControls.size());

    // The rows name only the patterns the loader shows: when the last block is deleted the
    // processor keeps it until the next one drawn replaces it, and the window shows none.
    matrixPorts = host.getMatrixPorts ? host.getMatrixPorts() : std::vector<MatrixPort>();
    // Drops every port whose block is not among the loader's blocks, so an empty loader leaves no
    // ports to offer.
    matrixPorts.erase (std::remove_if (matrixPorts.begin(), matrixPorts.end(),
                                       [&blockIds] (const MatrixPort& port) {
                                           return std::find (blockIds.begin(), blockIds.end(), port.blockId) == blockIds.end();
                                       }),
                       matrixPorts.end());

    if (host.getMidiPools)
        matrixPoolCopies = host.getMidiPools();

    // Taken after the remapping, so it catches only what filling the rows alters; the endpoints
    // recorded above cover the remapping. Together they reveal both kinds of change without
    // comparing whole rows across the matrix.
    std::vector<MatrixRow> shownBefore;
    shownBefore.reserve (rowsPerPage);

    for (int k = 0; k < rowsPerPage; ++k)
        shownBefore.emplace_back (matrixRowAt (k));

    {
        // The build fills each list once and lays the page out once, at its end.
        const juce::ScopedValueSetter<bool> building (buildingMatrixPage, true);

        for (int k = 0; k < rowsPerPage; ++k)
            fillGlobalMatrixRow (k);
    }

    // Rows are numbered from 1 for the user: page 2 reads "17-24 / 64".
    const auto first = matrixPage * rowsPerPage + 1;
    matrixPageLabel->setText (juce::String (first) + "-" + juce::String (juce::jmin (first + 7, 64)) + " / 64",
                              juce::dontSendNotification);
    matrixPrevButton->setEnabled (matrixPage > 0);
    matrixNextButton->setEnabled (matrixPage < pageCount - 1);

    // When the loader is open this also lays the page out, which the rows skipped while they were
    // being filled.
    setGlobalMatrixPageVisible (host.isOpen());

    auto changed = false;

    for (size_t i = 0; i < globalRows.size() && ! changed; ++i)
    {
        const auto& row = globalRows[i];
        changed = endpointsBefore[i] != std::array<juce::int64, 4> { row.sourceId, row.sourceBlockId, row.destinationId, row.destinationBlockId };
    }

    for (int k = 0; k < rowsPerPage && ! changed; ++k)
        changed = ! matrixRowsMatch (shownBefore[(size_t) k], matrixRowAt (k));

    // A build that mended nothing stays silent, so merely showing or turning a page does not count
    // as an edit.
    if (changed)
        globalMatrixChanged();
}

void GlobalMatrixPage::fillGlobalMatrixRow (int k)
{
    // Brings one place's controls in line with its row, list by list. The order matters: the row
    // is prepared first, the lists are made from it, and the range and the refresh come last
    // because they read the destination box.
    auto& row = matrixRowAt (k);
    auto& controls = *matrixRowControls[(size_t) k];
    const auto scene = matrixScene();

    Editing::prepareForPage (row, scene);

    GlobalMatrixLists::sources (row, scene).fill (controls.sourceBox);
    fillSourceDetailLists (k, row);
    controls.amountKnob.setSliderValue (juce::jlimit (-100, 100, row.amount), juce::dontSendNotification);

    // Destination codes start at 1, so a stored 0 or negative code becomes the empty destination
    // before the list is made.
    row.destinationId = juce::jmax (1, row.destinationId);
    GlobalMatrixLists::destinations (matrixPage * rowsPerPage + k, row, scene).fill (controls.destinationBox);

    // The cadences on offer depend on what the destination box shows. During the first call it
    // could still show the destination of the row that used these controls before, so stepping
    // rows fill their details again now.
    if (isSteppingRow (row))
        fillSourceDetailLists (k, row);

    GlobalMatrixLists::targets (row, scene).fill (controls.targetBox);
    // Stored values outside 0..1 are clamped before the shift to item ids, so the box always has a
    // valid selection.
    controls.selectionMethodBox.setSelectedId (juce::jlimit (0, 1, row.eventSelectionMethodId) + 1,
                                               juce::dontSendNotification);
    controls.sourceDetail2Box.setSelectedId (juce::jlimit (0, 3, row.eventBehaviorId) + 1, juce::dontSendNotification);
    controls.chooseButton.setButtonText ("Choose");

    // The row is only being shown, so the range is not reset; the handler for a newly picked
    // destination passes true instead.
    applyMatrixDestinationRange (k, false);
    refreshGlobalMatrixRow (k);
    row.scopeId = 2;
}

void GlobalMatrixPage::fillSourceDetailLists (int k, const MatrixRow& shown)
{
    // Fills the detail boxes for `shown`, which need not be the stored row: when the source
    // changes it is a copy carrying the new source, ahead of the commit.
    auto& controls = *matrixRowControls[(size_t) k];
    GlobalMatrixLists::sourceDetails (shown, matrixScene()).fill (controls.sourceDetailBox);

    if (isSteppingRow (shown))
    {
        // The box wins over the row because, while a destination change is being handled, the row
        // still has the old code. With nothing selected (id 0) the row's own destination is used,
        // and never less than 1.
        const auto destination = juce::jmax (1, controls.destinationBox.getSelectedId() != 0 ? controls.destinationBox.getSelectedId() : shown.destinationId);
        GlobalMatrixLists::cadences (shown, destination).fill (controls.sourceDetail1Box);
    }
    else
    {
        // Rows that do not step have no cadence. An empty box also reports id 0, so no cadence
        // left from an earlier source reaches a commit.
        controls.sourceDetail1Box.clear (juce::dontSendNotification);
    }
}

//==============================================================================
void GlobalMatrixPage::commitGlobalMatrixRow (int k)
{
    // Writes everything the controls show into the row, not just the control that changed. Whoever
    // calls this must first bring every box and knob up to date, or a stale selection overwrites
    // the row.
    auto& controls = *matrixRowControls[(size_t) k];
    auto& row = matrixRowAt (k);
    const auto scene = matrixScene();

    GlobalMatrixControlValues shown;
    shown.sourceId = controls.sourceBox.getSelectedId();
    shown.detailId = controls.sourceDetailBox.getSelectedId();
    shown.cadenceId = controls.sourceDetail1Box.getSelectedId();
    shown.destinationId = controls.destinationBox.getSelectedId();
    shown.targetId = controls.targetBox.getSelectedId();
    shown.behaviourItemId = controls.sourceDetail2Box.getSelectedId();
    shown.amount = controls.amountKnob.getValue();
    shown.rangeMin = juce::roundToInt (controls.rangeMinKnob.getValue());
    shown.rangeMax = juce::roundToInt (controls.rangeMaxKnob.getValue());

    Editing::commit (row, shown, { scene, host.getAlternateStepTargets });

    // The commit may settle on all patterns whatever the box said, so the box is made to agree. A
    // box with no selection is left alone.
    if (controls.targetBox.getSelectedId() != 0 && row.targetTypeId == MatrixTargetType::allPatterns)
        controls.targetBox.setSelectedId (GlobalMatrixLists::targetAll, juce::dontSendNotification);

    // The commit may store a different range from the one shown, so the knobs are read back from
    // the row. Without notification, this does not set off another commit.
    controls.rangeMinKnob.setSliderValue (row.rangeMin, juce::dontSendNotification);
    controls.rangeMaxKnob.setSliderValue (row.rangeMax, juce::dontSendNotification);
    globalMatrixChanged();
}

void GlobalMatrixPage::applyMatrixDestinationRange (int k, bool reset)
{
    // Gives the range knobs the limits that go with the destination box's selection. It works from
    // the box because handlers call it before the commit has stored a new destination.
    auto& controls = *matrixRowControls[(size_t) k];
    auto& row = matrixRowAt (k);
    const auto scene = matrixScene();
    const auto [lo, hi] = Editing::applyDestinationRange (row, controls.destinationBox.getSelectedId(), reset,
                                                          { scene, host.getAlternateStepTargets });
    const auto destination = row.destinationId;

    for (auto* knob : { &controls.rangeMinKnob, &controls.rangeMaxKnob })
    {
        // An upper limit below the lower one is raised to it, which leaves a knob with a single
        // position instead of an inverted range.
        knob->setRange (lo, juce::jmax (lo, hi), 1);
        // Captures the destination by value, since the knob calls this long after the method has
        // returned.
        knob->valueToText = [destination] (int value) { return getMatrixTargetValueText (destination, value); };
    }

    // Set after the limits, because the previous destination's limits may not have included these
    // values.
    controls.rangeMinKnob.setSliderValue (row.rangeMin, juce::dontSendNotification);
    controls.rangeMaxKnob.setSliderValue (row.rangeMax, juce::dontSendNotification);
    controls.rangeMinKnob.repaint();
    controls.rangeMaxKnob.repaint();
}

void GlobalMatrixPage::refreshMatrixAmountKnob (int k)
{
    using Kind = GlobalMatrixAmountKnob::Kind;
    // Limits, value, text and whether the knob can be moved all come from one description of the
    // row, so they cannot disagree. Call it again whenever the source, destination, target or
    // choices change.
    auto& controls = *matrixRowControls[(size_t) k];
    const auto& row = matrixRowAt (k);
    const auto knob = Editing::amountKnob (row, { matrixScene(), host.getAlternateStepTargets });
    const auto tooltip = knob.kind == Kind::alternates ? "Amount: highest Alternate value"
        : knob.kind == Kind::octaveShift               ? "Amount: signed chromatic depth from 0 through the values enabled in Choose"
        : knob.kind == Kind::toggleChoice              ? "Source Amount: choose one of the values in Choose"
                                                       : "Amount";

    controls.amountKnob.setRange (knob.minimum, juce::jmax (knob.minimum, knob.maximum), 1);
    controls.amountKnob.setSliderValue (knob.value, juce::dontSendNotification);
    // Looks the row up on every call, so the text follows later edits to its choices, while the
    // description is a copy taken now.
    controls.amountKnob.valueToText = [this, k, knob] (int value) { return knob.textFor (matrixRowAt (k), value); };
    controls.amountKnob.setInteractive (knob.interactive);
    controls.amountKnob.setTooltip (tooltip);
    controls.amountKnob.repaint();
}

void GlobalMatrixPage::refreshMatrixChooseButton (int k)
{
    // Sets whether the button can be used and what its tooltip says. The button is live only where
    // showGlobalMatrixChooser has something to offer, so the conditions here and there need to be
    // kept in step.
    auto& controls = *matrixRowControls[(size_t) k];
    const auto& row = matrixRowAt (k);
    const auto choiceRow = Editing::isEventChoiceRow (row);
    // Looked up from the current scene each time, since whether a pattern has alternates can
    // change without an edit to this row.
    const auto hasAlternates = ! GlobalMatrixEditContext { matrixScene(), host.getAlternateStepTargets }
                                     .alternateTargetsOfRow (row)
                                     .empty();
    juce::String tooltip;

    if (row.destinationId == Destination::alternateKnob)
        tooltip = hasAlternates ? "Choose which steps' Alternate knobs are affected"
                                : "Specify a Pattern with active Alternates (local Random/RR must be Off)";
    else if (Editing::isOctaveShiftRoute (row))
        tooltip = "Choose the semitone transpositions this Pattern Matrix route may visit; 0 is always neutral";
    else if (choiceRow && row.destinationId == Destination::octShift)
        tooltip = row.eventChoiceCount == 0 ? juce::String ("Choose exact semitone transpositions from -24 through +24")
                                            : Editing::describeMatrixChoices (row, row.destinationId) + " semitones";
    else
        tooltip = Editing::describeMatrixChoices (row, row.destinationId);

    // Three cases open a chooser: an event choice row with a destination, an alternate-knob row
    // whose target has steps to offer, and an octave-shift route. Other rows use the range knobs.
    controls.chooseButton.setEnabled ((choiceRow && row.destinationId != Destination::none)
                                      || (row.destinationId == Destination::alternateKnob && hasAlternates)
                                      || Editing::isOctaveShiftRoute (row));
    controls.chooseButton.setTooltip (tooltip);
}

void GlobalMatrixPage::refreshGlobalMatrixRow (int k)
{
    // Updates everything that depends on the row's kind: tooltips, dimming, which boxes are live,
    // and the layout. It also corrects the row where its settings do not fit its kind, so calling
    // it can change stored data.
    auto& controls = *matrixRowControls[(size_t) k];
    auto& row = matrixRowAt (k);
    const auto choiceRow = Editing::isEventChoiceRow (row);

    controls.sourceDetailBox.setTooltip (Editing::isEventRow (row) ? "Key / Listen For"
                                             : isSteppingRow (row) ? "Source Detail 2: Quantity"
                                                                   : "Source Detail");
    controls.sourceDetail1Box.setTooltip ("Source Detail 1: Cadence Mode");
    refreshMatrixAmountKnob (k);

    // A disabled row is dimmed as a whole except for its menu button, which is where it can be
    // activated again.
    for (auto* component : controls.all())
        component->setAlpha (component == &controls.rowMenuButton || row.enabled ? 1.0f
                                                                                 : GlobalMatrixRowControls::disabledRowAlpha);

    const auto d = row.destinationId;
    // These destinations already name what they act on (a block's input, a pool, a madrigal or
    // another row), so a target would have no meaning and the box is locked.
    controls.targetBox.setEnabled (! (Destination::isBlockMidiIn (d) || Destination::isPoolToggle (d)
                                      || Destination::isMadrigalToggle (d) || Destination::isGlobalRowAmount (d)));
    controls.targetBox.setTooltip (choiceRow ? "Specify Pattern / Zone / Madrigal" : "Target");

    // Choice rows always work by selection, so the stored method is forced to 1, which the box
    // shows as item 2.
    if (choiceRow)
        row.eventSelectionMethodId = 1;

    // The method follows from the kind of row, so the box reports it and cannot be used to change
    // it.
    controls.selectionMethodBox.setEnabled (false);
    controls.selectionMethodBox.setSelectedId (choiceRow ? 2 : juce::jlimit (0, 1, row.eventSelectionMethodId) + 1,
                                               juce::dontSendNotification);
    refreshMatrixChooseButton (k);

    // Alternate-knob events act on a set of checked steps, so only Fixed (0) makes sense; a
    // behaviour kept from another destination is cleared.
    if (d == Destination::alternateKnob && choiceRow)
        row.eventBehaviorId = 0;

    controls.sourceDetail2Box.setEnabled (choiceRow && d != Destination::none && d != Destination::alternateKnob);
    controls.sourceDetail2Box.setSelectedId (juce::jlimit (0, 3, row.eventBehaviorId) + 1, juce::dontSendNotification);
    controls.sourceDetail2Box.setTooltip (d == Destination::alternateKnob
                                              ? "Fixed: the Pattern-note event affects the checked steps"
                                              : "Source Detail 2: Fixed, Random, Round Robin, or Toggle");

    // Another change in this row may have altered which destinations it can have. During a build
    // fillGlobalMatrixRow has just made this list, so it is not made twice.
    if (! buildingMatrixPage)
        GlobalMatrixLists::destinations (matrixPage * rowsPerPage + k, row, matrixScene()).fill (controls.destinationBox);

    // Notes from a block may not act on that same block, so such a row loses its destination. The
    // test for 0 matters: 0 stands for no block, and without it two unset ids would count as a
    // match.
    if (MatrixSource::isPatternNote (row.sourceId) && row.sourceBlockId != 0 && row.sourceBlockId == row.destinationBlockId)
    {
        row.destinationId = Destination::none;
        row.destinationBlockId = 0;
        controls.destinationBox.setSelectedId (Destination::none, juce::dontSendNotification);
        applyMatrixDestinationRange (k, true);
        // Announced here because this correction does not go through a commit.
        globalMatrixChanged();
    }

    // The row's kind decides which controls are visible, so a change needs a new layout. A build
    // lays the page out once at its end instead.
    if (! buildingMatrixPage)
        layoutGlobalMatrixPage();
}

//==============================================================================
void GlobalMatrixPage::matrixSourceChanged (int k)
{
    auto& controls = *matrixRowControls[(size_t) k];
    auto& row = matrixRowAt (k);
    // The row still holds the old source until the commit below, which is what lets the steps in
    // between compare old with new.
    const auto newSource = juce::jmax (1, controls.sourceBox.getSelectedId());

    // A detail means something different for each source, so the old selection is dropped before
    // the new list is made.
    controls.sourceDetailBox.setSelectedId (0, juce::dontSendNotification);

    // Only a switch from another kind of source starts the choices afresh. Going from one
    // pattern's notes to another's keeps the values already chosen.
    if (MatrixSource::isPatternNote (newSource) && ! MatrixSource::isPatternNote (row.sourceId))
    {
        row.eventSelectionMethodId = 1;
        Editing::clearChoices (row);
        row.eventPersistence = 0;
        row.eventBehaviorId = 0;
        row.amount = 1;
        controls.selectionMethodBox.setSelectedId (2, juce::dontSendNotification);
        controls.sourceDetail2Box.setSelectedId (1, juce::dontSendNotification);
    }

    // An amount of 0 would give a stepping source nothing to step by, so it starts at 1. The knob
    // is set too, because the commit reads the knob.
    if ((newSource == MatrixSource::roundRobin || newSource == MatrixSource::pendulum)
        && juce::roundToInt (controls.amountKnob.getValue()) == 0)
    {
        row.amount = 1;
        controls.amountKnob.setSliderValue (1, juce::dontSendNotification);
    }

    matrixLearnRow = -1;

    // A copy with the new source is enough to make the detail lists; the row itself changes only
    // in the commit.
    MatrixRow shown (row);
    shown.sourceId = newSource;
    fillSourceDetailLists (k, shown);
    commitGlobalMatrixRow (k);
    refreshGlobalMatrixRow (k);
    buildGlobalMatrixPage();
}

void GlobalMatrixPage::matrixDetailChanged (int k)
{
    auto& controls = *matrixRowControls[(size_t) k];

    // Choosing Learn commits nothing. The row keeps its previous controller until applyLearnedCc
    // supplies a number, and any other detail chosen meanwhile cancels the wait.
    if (controls.sourceBox.getSelectedId() == MatrixSource::midiCc
        && controls.sourceDetailBox.getSelectedId() == MatrixSource::ccDetailLearn)
    {
        matrixLearnRow = k;
        return;
    }

    matrixLearnRow = -1;
    commitGlobalMatrixRow (k);
    refreshGlobalMatrixRow (k);
    buildGlobalMatrixPage();
}

void GlobalMatrixPage::matrixCadenceChanged (int k)
{
    auto& row = matrixRowAt (k);

    // The cadence box is only filled for stepping rows, and for other sources sourceDetailId has a
    // different meaning, so it must not be overwritten from here.
    if (! isSteppingRow (row))
        return;

    // Stored before the quantity list is made, because that list is built from the row and has to
    // match the new cadence.
    row.sourceDetailId = juce::jmax (1, matrixRowControls[(size_t) k]->sourceDetail1Box.getSelectedId());
    GlobalMatrixLists::sourceDetails (row, matrixScene()).fill (matrixRowControls[(size_t) k]->sourceDetailBox);
    commitGlobalMatrixRow (k);
    refreshGlobalMatrixRow (k);
    buildGlobalMatrixPage();
}

void GlobalMatrixPage::matrixDestinationChanged (int k)
{
    auto& controls = *matrixRowControls[(size_t) k];
    auto& row = matrixRowAt (k);

    // Picking the same destination again keeps the choices. A different one clears them, since
    // values chosen for one destination may be meaningless for another, and resets the amount to
    // 1.
    if (juce::jmax (1, controls.destinationBox.getSelectedId()) != row.destinationId)
    {
        Editing::clearChoices (row);
        row.eventPersistence = 0;
        row.eventBehaviorId = 0;
        row.amount = 1;
        controls.amountKnob.setSliderValue (1, juce::dontSendNotification);
        controls.sourceDetail2Box.setSelectedId (1, juce::dontSendNotification);
    }

    // The destination decides which cadences are offered, so a stepping row needs its lists made
    // again before they are committed.
    if (isSteppingRow (row))
        fillSourceDetailLists (k, row);

    applyMatrixDestinationRange (k, true);
    // The commit reads the amount from the knob, so the knob has to show the row's amount first.
    controls.amountKnob.setSliderValue (row.amount, juce::dontSendNotification);
    commitGlobalMatrixRow (k);
    refreshGlobalMatrixRow (k);
    buildGlobalMatrixPage();
}

void GlobalMatrixPage::matrixTargetChanged (int k)
{
    auto& controls = *matrixRowControls[(size_t) k];
    auto& row = matrixRowAt (k);
    // Committed first so that the row carries the new target when the test below asks whether it
    // is a Void pattern.
    commitGlobalMatrixRow (k);

    const auto d = row.destinationId;

    // A Void pattern accepts only the empty destination, velocity and octave shift; any other is
    // removed together with its choices. The box must be emptied as well, or the second commit
    // would write the old destination back.
    if (GlobalMatrixLists::targetsVoidPattern (row, matrixScene())
        && d != Destination::none && d != Destination::velocity && d != Destination::octShift)
    {
        row.destinationId = Destination::none;
        row.destinationBlockId = 0;
        Editing::clearChoices (row);
        row.eventBehaviorId = 0;
        controls.destinationBox.setSelectedId (Destination::none, juce::dontSendNotification);
    }

    // For the alternate knob the range depends on the targeted pattern's steps, so a new target
    // resets it; other destinations keep their range.
    applyMatrixDestinationRange (k, row.destinationId == Destination::alternateKnob);
    controls.amountKnob.setSliderValue (row.amount, juce::dontSendNotification);
    commitGlobalMatrixRow (k);
    refreshGlobalMatrixRow (k);
    buildGlobalMatrixPage();
}

void GlobalMatrixPage::matrixRangeChanged (int k, bool minimumMoved)
{
    auto& controls = *matrixRowControls[(size_t) k];
    const auto minimum = controls.rangeMinKnob.getValue();
    const auto maximum = controls.rangeMaxKnob.getValue();

    // The knob being dragged pushes the other along, so the minimum never exceeds the maximum.
    // Dragging the minimum to 80 with the maximum at 60 sets both to 80; dragging the maximum to
    // 20 with the minimum at 40 sets both to 20.
    if (minimumMoved && maximum < minimum)
        controls.rangeMaxKnob.setSliderValue (minimum, juce::dontSendNotification);
    else if (! minimumMoved && minimum > maximum)
        controls.rangeMinKnob.setSliderValue (maximum, juce::dontSendNotification);

    commitGlobalMatrixRow (k);
}

//==============================================================================
void GlobalMatrixPage::clearGlobalMatrixRow (int k)
{
    auto& controls = *matrixRowControls[(size_t) k];
    auto& row = matrixRowAt (k);
    // Resets the row first, then brings each control to the empty state, so that no old selection
    // is left to be committed later.
    row = MatrixRow();

    GlobalMatrixLists::sources (row, matrixScene()).fill (controls.sourceBox);
    fillSourceDetailLists (k, row);
    controls.amountKnob.setSliderValue (0, juce::dontSendNotification);
    controls.destinationBox.setSelectedId (Destination::none, juce::dontSendNotification);
    controls.targetBox.setSelectedId (GlobalMatrixLists::targetAll, juce::dontSendNotification);
    controls.selectionMethodBox.setSelectedId (1, juce::dontSendNotification);
    controls.sourceDetail2Box.setSelectedId (1, juce::dontSendNotification);
    controls.chooseButton.setButtonText ("Choose");

    applyMatrixDestinationRange (k, true);
    refreshGlobalMatrixRow (k);
    buildGlobalMatrixPage();
    // Needed even though the build can announce changes: it takes its snapshot after the row was
    // cleared and so does not see the clearing as a change.
    globalMatrixChanged();
    repaint();
}

void GlobalMatrixPage::showGlobalMatrixChooser (int k)
{
    // Opens the grid that fits the row's destination. The grid reports through callbacks while the
    // popup is open, possibly several times, and each report is applied to the row straight away.
    const auto& row = matrixRowAt (k);
    const auto context = GlobalMatrixEditContext { matrixScene(), host.getAlternateStepTargets };
    // -1 is a setting of its own and passes through unclamped; other values are limited to
    // 0..maxPersistence.
    const auto persistence = row.eventPersistence == -1 ? -1 : juce::jlimit (0, Editing::maxPersistence, row.eventPersistence);
    const auto weak = juce::WeakReference<GlobalMatrixPage> (this);

    // A result acts on the row it was opened for, wherever the page has turned meanwhile;
    // it is dropped when the rows were replaced (a preset applied, a state restored).
    const auto absolute = matrixPage * rowsPerPage + k;
    const auto generation = matrixRowsGeneration;

    // Wraps an action so that it runs only while the page exists and its rows are the same
    // generation, and then updates the page. The weak reference covers a page destroyed while the
    // popup is open.
    auto withRow = [weak, absolute, generation] (auto action) {
        return [weak, absolute, generation, action] (auto&&... arguments) {
            auto* page = weak.get();

            if (page == nullptr || page->matrixRowsGeneration != generation)
                return;

            action (*page, page->globalRows[(size_t) absolute], arguments...);
            page->afterMatrixRowResult (absolute);
        };
    };

    auto onPersistence = withRow ([] (GlobalMatrixPage&, MatrixRow& shown, int value) {
        Editing::takePersistence (shown, value);
    });

    std::unique_ptr<juce::PopupMenu::CustomComponent> grid;

    if (row.destinationId == Destination::alternateKnob)
    {
        std::vector<int> targets;

        for (const auto& target : context.alternateTargetsOfRow (row))
            targets.push_back (target.step);

        // Without steps to offer there is nothing to choose, so no popup appears.
        if (targets.empty())
            return;

        // Steps that were chosen earlier but that the target no longer offers are left out of the
        // grid.
        const auto chosen = chosenValues (row, [&targets] (int value) {
            return std::find (targets.begin(), targets.end(), value) != targets.end();
        });

        grid = std::make_unique<GlobalMatrixAlternateStepGrid> (
            targets, chosen.values, chosen.probabilities, Editing::isEventRow (row), persistence,
            withRow ([] (GlobalMatrixPage&, MatrixRow& shown, const std::vector<int>& values, const std::vector<int>& chances) {
                Editing::takeAlternateChoices (shown, values, chances);
            }),
            onPersistence);
    }
    else if (Editing::isOctaveShiftRoute (row))
    {
        grid = std::make_unique<GlobalMatrixOctShiftGrid> (
            chosenOctaveShifts (row), withRow ([] (GlobalMatrixPage&, MatrixRow& shown, const std::vector<int>& values) {
                Editing::takeOctaveShiftChoices (shown, values);
            }));
    }
    else if (choosesEventValues (row))
    {
        // Choices outside the destination's present range are left out. The bounds are copied into
        // the lambda under the same names because C++17 does not allow a structured binding to be
        // captured directly.
        const auto [lo, hi] = Editing::valueRange (row, context.scene);
        const auto chosen = chosenValues (row, [lo = lo, hi = hi] (int value) { return value >= lo && value <= hi; });

        grid = std::make_unique<GlobalMatrixChoiceGrid> (
            row.destinationId, lo, hi, chosen.values, chosen.probabilities, persistence,
            withRow ([] (GlobalMatrixPage&, MatrixRow& shown, const std::vector<int>& values, const std::vector<int>& chances) {
                Editing::takeEventChoices (shown, values, chances);
            }),
            onPersistence);
    }

    // The row has no chooser, for instance an event row without a destination or one that toggles
    // a pool.
    if (grid == nullptr)
        return;

    juce::PopupMenu menu;
    // The menu takes over the grid. The empty result handler further down is deliberate, since the
    // grid's own callbacks deliver the choices.
    menu.addCustomItem (1, std::move (grid), nullptr);
    host.launchMenu (menu, juce::PopupMenu::Options().withTargetComponent (&matrixRowControls[(size_t) k]->chooseButton),
                [] (int) {});
}

void GlobalMatrixPage::showGlobalMatrixRowMenu (int k)
{
    juce::PopupMenu menu;
    menu.addItem (1, matrixRowAt (k).enabled ? "Deactivate" : "Activate");
    menu.addSeparator();
    menu.addItem (2, "Clear");
    menu.addSeparator();
    menu.addItem (3, "Copy");
    // Greyed out until a row has been copied.
    menu.addItem (4, "Paste", hasMatrixRowClipboard);

    auto& button = matrixRowControls[(size_t) k]->rowMenuButton;
    host.launchMenu (menu, juce::PopupMenu::Options().withTargetComponent (&button),
                [weak = juce::WeakReference<GlobalMatrixPage> (this), absolute = matrixPage * rowsPerPage + k,
                 generation = matrixRowsGeneration] (int result) {
        // Like the chooser, the result goes to the row the menu was opened for, by absolute index,
        // and is ignored if the page is gone or the rows were replaced.
        if (auto* page = weak.get(); page != nullptr && page->matrixRowsGeneration == generation)
            page->applyGlobalMatrixRowMenu (absolute, result);
    });
}

void GlobalMatrixPage::applyGlobalMatrixRowMenu (int absolute, int result)
{
    auto& row = globalRows[(size_t) absolute];

    switch (result)
    {
        case 1:
            row.enabled = ! row.enabled;
            break;

        case 2:
            row = MatrixRow();
            break;

        case 3:
            // Copying changes no row, so it returns without a refresh or an announcement.
            matrixRowClipboard = row;
            hasMatrixRowClipboard = true;
            return;

        case 4:
            if (! hasMatrixRowClipboard)
                return;

            // The absolute index goes along because a row can refer to other rows by number, so
            // where it lands matters.
            row = Editing::pastedRow (matrixRowClipboard, absolute);
            break;

        default:
            // Also reached with result 0, which a popup menu gives when it is dismissed without a
            // choice.
            return;
    }

    const auto k = absolute - matrixPage * rowsPerPage;

    // A visible row goes through clearGlobalMatrixRow, which also resets its controls. A row on
    // another page has none, so the reset above is enough and the common path below announces it.
    if (result == 2 && juce::isPositiveAndBelow (k, rowsPerPage))
    {
        clearGlobalMatrixRow (k);
        return;
    }

    afterMatrixRowResult (absolute);
}

void GlobalMatrixPage::afterMatrixRowResult (int absolute)
{
    // The page may have turned since the popup opened. Row 19 seen from page 0 gives place 19,
    // which is off the page, so no controls are touched; the change is still announced.
    const auto k = absolute - matrixPage * rowsPerPage;

    if (juce::isPositiveAndBelow (k, rowsPerPage))
    {
        refreshGlobalMatrixRow (k);
        buildGlobalMatrixPage();
    }

    globalMatrixChanged();
    repaint();
}

void GlobalMatrixPage::turnMatrixPage (int delta)
{
    const auto page = juce::jlimit (0, pageCount - 1, matrixPage + delta);

    // At the first and last page the clamp returns the same page, so nothing is rebuilt.
    if (page == matrixPage)
        return;

    matrixPage = page;
    // The learning row is kept as a place on the page and would mean a different row after the
    // turn.
    matrixLearnRow = -1;
    buildGlobalMatrixPage();
    layoutGlobalMatrixPage();
    repaint();
}

bool GlobalMatrixPage::applyLearnedCc (int controllerNumber)
{
    const auto k = matrixLearnRow;
    // Cleared before any test, so a learn is used up by one controller message even if it cannot
    // be applied.
    matrixLearnRow = -1;

    auto* controls = getMatrixRowControls (k);

    // False tells the caller that no row took the controller: none was waiting, or its source box
    // no longer shows Midi CC.
    if (controls == nullptr || controls->sourceBox.getSelectedId() != MatrixSource::midiCc)
        return false;

    const auto detail = Editing::learnedDetail (controllerNumber);
    // The box has to show the learned detail before the commit, which takes the detail from the
    // box and would otherwise store Learn.
    controls->sourceDetailBox.setSelectedId (detail, juce::dontSendNotification);

    auto& row = matrixRowAt (k);
    row.sourceId = MatrixSource::midiCc;
    row.sourceDetailId = detail;
    commitGlobalMatrixRow (k);
    buildGlobalMatrixPage();
    repaint();
    return true;
}

//==============================================================================
void GlobalMatrixPage::setGlobalMatrixPageVisible (bool visible)
{
    // Nothing to show or hide until the first build has made the header.
    if (matrixPrevButton == nullptr)
        return;

    for (auto* header : std::initializer_list<juce::Component*> { matrixPrevButton.get(), matrixNextButton.get(),
                                                                  matrixPageLabel.get() })
        header->setVisible (visible);

    if (visible)
    {
        // Showing is left to the layout, because which controls are visible depends on each row's
        // kind and on the room available.
        layoutGlobalMatrixPage();
        return;
    }

    for (auto& controls : matrixRowControls)
        for (auto* component : controls->all())
            component->setVisible (false);
}

void GlobalMatrixPage::layoutGlobalMatrixPage()
{
    if (matrixPrevButton == nullptr)
        return;

    // Places the header in the zone strip and the rows in the lane area. Every size is kept at
    // zero or above, so a very small window gives empty bounds, not negative ones.
    const auto strip = host.zoneStripBounds();
    auto header = juce::Rectangle<int> (strip.getX() + 8, strip.getY() + 2, juce::jmax (strip.getWidth() - 16, 0),
                                        juce::jmax (strip.getHeight() - 4, 0));
    matrixPrevButton->setBounds (takeLeft (header, 24));
    matrixNextButton->setBounds (header.removeFromLeft (juce::jmin (24, header.getWidth())));
    header.removeFromLeft (juce::jmin (6, header.getWidth()));
    matrixPageLabel->setBounds (header.removeFromLeft (juce::jmin (92, header.getWidth())));

    const auto lanes = host.laneAreaBounds();
    // Two columns with a gap of 7 between them, each holding four rows. A lane area of 823 by 408
    // gives columns of (823 - 23) / 2 = 400 and a pitch of (408 - 8) / 4 = 100.
    const auto column = juce::jmax (1, (lanes.getWidth() - 23) / 2);
    const auto pitch = juce::jmax (1, (lanes.getHeight() - 8) / 4);

    for (int k = 0; k < (int) matrixRowControls.size(); ++k)
    {
        // Places run down the first column, then the second: place 5 is column 1, row 1. The slot
        // sits 3 pixels inside the painted box at each side and 1 pixel at top and bottom.
        const auto x = lanes.getX() + (k / 4) * (column + 7) + 11;
        const auto y = lanes.getY() + (k % 4) * pitch + 5;
        const juce::Rectangle<int> slot (x, y, juce::jmax (0, column - 6), pitch <= 4 ? 0 : pitch - 5);
        // A row appears only if its slot fits entirely inside the lanes. The size is raised to at
        // least 1 for the test, so that an empty slot is still judged by its position.
        const auto shown = host.isOpen() && lanes.contains (slot.withWidth (juce::jmax (slot.getWidth(), 1)).withHeight (juce::jmax (slot.getHeight(), 1)));

        // Everything is hidden first because each kind of row uses a different set of controls;
        // one left from the previous kind would otherwise stay on top.
        for (auto* component : matrixRowControls[(size_t) k]->all())
            component->setVisible (false);

        if (shown)
            layoutGlobalMatrixRow (k, slot);
    }

    // Told last, once every control has its final bounds and visibility.
    host.pageLaidOut();
}

void GlobalMatrixPage::layoutGlobalMatrixRow (int k, juce::Rectangle<int> slot)
{
    auto& c = *matrixRowControls[(size_t) k];
    const auto& row = matrixRowAt (k);
    // Placing a control also shows it, so a control the row's kind does not mention stays hidden.
    auto place = [] (juce::Component& component, juce::Rectangle<int> bounds) {
        component.setBounds (bounds);
        component.setVisible (true);
    };

    place (c.rowMenuButton, slot.removeFromLeft (juce::jmin (18, slot.getWidth())));
    auto rest = slot;

    if (Editing::isEventChoiceRow (row))
    {
        // The left block is 136 wide: source 48, gap 3, detail 20, gap 3, and 62 for the
        // behaviour.
        auto left = rest.removeFromLeft (juce::jmin (136, rest.getWidth()));
        rest.removeFromLeft (juce::jmin (3, rest.getWidth()));
        place (c.sourceBox, takeLeft (left, 48));
        place (c.sourceDetailBox, takeLeft (left, 20));

        // Toggle (3) and the alternate knob need the amount as well, so the behaviour box shrinks
        // to 39 and the knob takes 20 of the 62 pixels.
        if (row.eventBehaviorId == 3 || row.destinationId == Destination::alternateKnob)
        {
            place (c.sourceDetail2Box, left.removeFromLeft (juce::jmin (39, left.getWidth())));
            place (c.amountKnob, knobBounds (left.removeFromLeft (juce::jmin (20, left.getWidth()))));
        }
        else
        {
            place (c.sourceDetail2Box, left.removeFromLeft (juce::jmin (62, left.getWidth())));
        }

        place (c.chooseButton, takeRight (rest, 46));
        place (c.targetBox, takeRight (rest, 78));
        // The destination takes whatever is left. In a slot 394 wide that is 394 - 18 - 139 - 49 -
        // 81 = 107 pixels.
        place (c.destinationBox, rest);
        return;
    }

    // Stepping rows show an extra box, with the cadence ahead of the quantity. That costs 39
    // pixels more than the source and detail of other rows, which the destination box gives up.
    if (isSteppingRow (row))
    {
        place (c.sourceBox, takeLeft (rest, 62));
        place (c.sourceDetail1Box, takeLeft (rest, 54));
        place (c.sourceDetailBox, takeLeft (rest, 30));
    }
    else
    {
        place (c.sourceBox, takeLeft (rest, 62));
        place (c.sourceDetailBox, takeLeft (rest, 48));
    }

    place (c.amountKnob, knobBounds (takeLeft (rest, 20)));
    // Cut off before the target, so the range block keeps the right edge. Its 46 pixels hold two
    // knobs of 22 with a gap of 2, or the Choose button alone.
    auto rangeBlock = takeRight (rest, 46);

    if (showsChooseInRangeBlock (row))
    {
        place (c.chooseButton, rangeBlock);
    }
    else
    {
        place (c.rangeMinKnob, knobBounds (rangeBlock.removeFromLeft (juce::jmin (22, rangeBlock.getWidth()))));
        rangeBlock.removeFromLeft (juce::jmin (2, rangeBlock.getWidth()));
        place (c.rangeMaxKnob, knobBounds (rangeBlock.removeFromLeft (juce::jmin (22, rangeBlock.getWidth()))));
    }

    place (c.targetBox, takeRight (rest, 78));
    place (c.destinationBox, rest);
}

void GlobalMatrixPage::paintGlobalMatrixPage (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.setColour (Palette::loaderLanes);
    g.fillRect (area);

    const auto lanes = host.laneAreaBounds();
    // The same column and pitch sums as in layoutGlobalMatrixPage. Both have to change together,
    // or the painted boxes drift away from the controls.
    const auto column = juce::jmax (1, (lanes.getWidth() - 23) / 2);
    const auto pitch = juce::jmax (1, (lanes.getHeight() - 8) / 4);

    juce::Graphics::ScopedSaveState saved (g);
    // Confines the boxes to the lane area; the saved state restores the previous clip when the
    // method ends.
    g.reduceClipRegion (lanes.getX() + 8, lanes.getY() + 4, lanes.getWidth() - 16, lanes.getHeight() - 8);
    g.setFont (juce::Font (8.5f, juce::Font::bold));

    for (int k = 0; k < rowsPerPage; ++k)
    {
        const auto columnOffset = (k / 4) * (column + 7);
        const juce::Rectangle<float> box ((float) (lanes.getX() + 8 + columnOffset),
                                          (float) (lanes.getY() + 4 + (k % 4) * pitch), (float) column,
                                          (float) (pitch - 3));
        g.setColour (Palette::matrixRowFace.withAlpha (0.88f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.58f));
        // Draws the row's number in the whole matrix, counted from 1 as in the page label: page 2,
        // place 0 gives 17. It falls within the 18 pixels at the row's left that the menu button
        // covers.
        g.drawText (juce::String (matrixPage * rowsPerPage + k + 1),
                    juce::Rectangle<float> ((float) (lanes.getX() + columnOffset + 12), box.getY(),
                                            (float) juce::jmin (17, column - 8), box.getHeight()),
                    juce::Justification::centred);
    }
}
