/*
 * Keeps the matrix rows of a step pattern and the controls that edit them in agreement.
 * rebuildMatrixRows goes from pattern to controls: it normalises the stored rows, fills lists and
 * knobs without notification and tells the owner if normalising changed something. The control
 * callbacks go the other way: they adjust what depends on the changed control, then let
 * storeMatrixRow read the controls back into the row and notify. Order matters in both directions,
 * because the details depend on source and destination, the range on the destination, and the
 * amount's scale on all of these. The row armed for learning a controller is held here and not in
 * the pattern.
 */
#include "Panels/StepEffects/StepPatternMatrix.h"

#include "Panels/StepEffects/StepEffects.h"

#include "Panels/StepEffects/StepValueTexts.h"
#include "Model/MatrixVocabulary.h"
#include "State/MatrixRowTree.h"
#include "Widgets/MatrixChoiceGrids.h"
#include "Widgets/Palette.h"

#include <algorithm>

namespace
{
    const juce::Colour rowComboOutline = juce::Colours::white.withAlpha (0.24f);
    const juce::Colour rowComboText = juce::Colours::white.withAlpha (0.88f);
    const juce::Colour chooseButtonText = juce::Colours::white.withAlpha (0.88f);

    const char* const alternateTooltip = "Choose Alternate Steps";
    const char* const octShiftTooltip = "Choose semitone transpositions from -24 through +24; 0 remains neutral";

    namespace Src = MatrixSource;
    namespace Dst = MatrixDestination;

    // In semitones, two octaves each way. Stored choices outside these limits are dropped, picked
    // ones are clamped, and an octave shift row stores them as its fixed range.
    constexpr int octLow = -24, octHigh = 24;

    // Wide enough for "Expression Pedal" and "Midi Aftertouch" in the combo's font.
    constexpr int sourceWidth = 76;

    // One combo entry. The id is what a row stores, so the texts and the order of a table can
    // change freely while the ids cannot.
    struct ListItem
    {
        int id;
        const char* text;
    };

    // Listed in menu order. rebuildMatrixRow turns a stored source that has no entry here into
    // "-", so taking an entry out also changes the patterns that use it once they are shown.
    constexpr ListItem sourceItems[] = {
        { Src::none, "-" },
        { Src::midiCc, "Midi CC" },
        { Src::random, "Random" },
        { Src::roundRobin, "Round Robin" },
        { Src::pendulum, "Pendulum" },
        { Src::aftertouch, "Midi Aftertouch" },
        { Src::velocity, "Midi Velocity" },
        { Src::sustain, "Sustain Pedal" },
        { Src::expression, "Expression Pedal" },
        { Src::modWheel, "Mod Wheel" },
        { Src::pitchBend, "Pitch Bend" },
    };

    // The fixed part of the destination list. fillMatrixDestinations leaves out "Pattern Bank" in
    // bank mode and appends the amounts of other rows.
    constexpr ListItem destinationItems[] = {
        { Dst::none, "-" },
        { Dst::patternBank, "Pattern Bank" },
        { Dst::velocity, "Velocity" },
        { Dst::gateLength, "Gate Length" },
        { Dst::ratchetCount, "Ratchet count" },
        { Dst::ratchetType, "Ratchet Type" },
        { Dst::duration, "Duration" },
        { Dst::stackBank, "Stack bank choice" },
        { Dst::directionBank, "Direction bank choice" },
        { Dst::range, "Range" },
        { Dst::offset, "Offset" },
        { Dst::offsetOptimized, "Offset (optimized)" },
        { Dst::octShift, "Oct Shift" },
        { Dst::stackArp, "Stack Arp amount" },
        { Dst::stackNoteGate, "Stack Note Gate" },
        { Dst::stepReset, "Step Reset" },
        { Dst::alternateKnob, "Alternate Knob" },
    };

    bool isEventSource (int id) noexcept { return Src::isCadence (id); }
    // For these sources the amount is a signed step size, so updateMatrixAmountKnob gives it its
    // own scale and matrixSourceChanged does not leave it at 0.
    bool isSteppingSource (int id) noexcept { return id == Src::roundRobin || id == Src::pendulum; }
    bool offersTrigAndRatchet (int destination) noexcept
    {
        return destination == Dst::none || destination == Dst::velocity || destination == Dst::gateLength
            || destination == Dst::gateLengthAlt;
    }

    // With a stepping source these destinations keep an amount of -100 to 100 shown in percent;
    // the others get a scale in units of their own range.
    bool isPercentDestination (int d) noexcept
    {
        return d == Dst::velocity || d == Dst::gateLength || d == Dst::gateLengthAlt || d == Dst::range || d == Dst::stackArp
            || Dst::isPatternRowAmount (d) || Dst::isGlobalRowAmount (d);
    }

    // A combo with no selection reports 0, while stored ids start at 1; 0 and negative ids become
    // 1.
    int atLeastOne (int id) noexcept { return id < 2 ? 1 : id; }

    // Without notification, so that filling a combo does not run its onChange handler, which would
    // store the row while its other controls are still half filled.
    void selectQuietly (juce::ComboBox& box, int id)
    {
        box.setSelectedId (id, juce::dontSendNotification);
    }

    // A combo given an id it does not hold goes blank and then reports 0, so callers test the id
    // first and choose a fallback.
    bool hasItem (const juce::ComboBox& box, int id)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemId (i) == id)
                return true;

        return false;
    }

    // Changes the knob without running onValueChange. It repaints even if the value stays the
    // same, since callers may just have given the knob a new range or text function.
    void setKnobQuietly (CircleKnob& knob, int value)
    {
        knob.setSliderValue (value, juce::dontSendNotification);
        knob.repaint();
    }

    /** Whether a row can feed another row's amount: it has a source that is not
        "Random", and a "Midi CC" row has its controller. */
    bool isUsableLaneSource (const MatrixRow& row) noexcept
    {
        if (row.sourceId == Src::none || row.sourceId == Src::random)
            return false;

        // Controller n is stored as n + 1, so CC0 is 1 and CC127 is 128; any other detail id names
        // no controller.
        return row.sourceId != Src::midiCc || (row.sourceDetailId >= 1 && row.sourceDetailId <= 128);
    }

    // Replaces the whole list of choices. Values past maxEventChoices are dropped, unused slots
    // are zeroed so that sameRow does not see leftovers, and the probabilities start again from
    // their defaults on every call.
    void setChoices (MatrixRow& row, const std::vector<int>& values)
    {
        row.eventChoiceCount = juce::jmin ((int) values.size(), MatrixRow::maxEventChoices);
        row.eventChoices.fill (0);
        std::copy_n (values.begin(), row.eventChoiceCount, row.eventChoices.begin());
        fillDefaultChoiceProbabilities (row.eventChoiceProbabilities);
    }

    // The stored count is clamped before it bounds the loop, so a negative or oversized count in a
    // pattern cannot lead past the choices.
    std::vector<int> storedChoices (const MatrixRow& row)
    {
        const auto n = (size_t) juce::jlimit (0, MatrixRow::maxEventChoices, row.eventChoiceCount);
        std::vector<int> values;
        values.reserve (n);

        for (size_t i = 0; i < n; ++i)
            values.push_back (row.eventChoices[i]);

        return values;
    }

    /** The row's stored choices that `keep` accepts, each once, in their order. */
    template <typename Keep>
    std::vector<int> keptChoices (const MatrixRow& row, Keep keep)
    {
        std::vector<int> kept;

        for (auto v : storedChoices (row))
            if (keep (v) && std::find (kept.begin(), kept.end(), v) == kept.end())
                kept.push_back (v);

        return kept;
    }

    /** The semitones an octave shift row offers: all of them for a new row, the octaves
        of its range for a row that kept its range in octaves, else its kept choices with 0. */
    std::vector<int> octaveShiftChoices (const MatrixRow& r, bool isNew)
    {
        const auto kept = keptChoices (r, [] (int v) { return v >= octLow && v <= octHigh; });
        std::vector<int> choices;

        if (isNew)
        {
            for (int v = octLow; v <= octHigh; ++v)
                choices.push_back (v);
        }
        else if (kept.empty())
        {
            // Rows that kept their range in octaves.
            const auto from = juce::jlimit (-2, 2, juce::jmin (r.rangeMin, r.rangeMax));
            const auto to = juce::jlimit (-2, 2, juce::jmax (r.rangeMin, r.rangeMax));

            // A stored range of -1 to 2 gives -12, 0, 12 and 24. The ends may be stored in either
            // order, and an end beyond two octaves is cut to -2 or 2.
            for (int k = from; k <= to; ++k)
                choices.push_back (12 * k);
        }
        else
        {
            choices = kept;

            // 0 is the neutral shift and is offered even if the row did not store it: -7 and 5
            // become -7, 0 and 5. When every slot is taken it is left out, because setChoices
            // would then have to drop another value.
            if (std::find (choices.begin(), choices.end(), 0) == choices.end() && (int) choices.size() < MatrixRow::maxEventChoices)
                choices.push_back (0);

            std::sort (choices.begin(), choices.end());
        }

        return choices;
    }

    // Compared field by field. A field added to MatrixRow has to be added here too, or
    // rebuildMatrixRows will not report a change to it.
    bool sameRow (const MatrixRow& a, const MatrixRow& b)
    {
        return a.sourceId == b.sourceId && a.sourceDetailId == b.sourceDetailId && a.sourceDetail2Id == b.sourceDetail2Id
            && a.amount == b.amount && a.destinationId == b.destinationId && a.destinationBankTargetId == b.destinationBankTargetId
            && a.rangeMin == b.rangeMin && a.rangeMax == b.rangeMax && a.enabled == b.enabled
            && a.eventBehaviorId == b.eventBehaviorId && a.eventSelectionMethodId == b.eventSelectionMethodId
            && a.eventChoiceCount == b.eventChoiceCount && a.eventChoices == b.eventChoices
            && a.eventChoiceProbabilities == b.eventChoiceProbabilities && a.eventPersistence == b.eventPersistence;
    }

    /** Calls visit (step index, step) for the shown steps of every bank the row targets. */
    template <typename Visit>
    void forEachTargetStep (const StepFxPattern& pattern, int row, int stepCount, Visit visit)
    {
        // Targets 1 to 4 stand for banks 0 to 3, so target 3 visits bank 2 alone; any other value,
        // such as 0 for "All", visits the four banks in turn.
        const auto target = pattern.patternMatrix[(size_t) row].destinationBankTargetId;

        for (int b = 0; b < 4; ++b)
        {
            if (target >= 1 && target <= 4 && b != target - 1)
                continue;

            const auto& entries = pattern.banks[(size_t) b].PatternEntries;

            // Steps stored beyond the shown step count are left out. With several banks the same
            // index is visited once per bank, so a visitor that collects indices must handle
            // repeats.
            for (int j = 0; j < juce::jmin ((int) entries.size(), stepCount); ++j)
                visit (j, entries[(size_t) j]);
        }
    }

    // 3 reads "+3" or "+3%", -2 reads "-2" or "-2%", and 0 reads "-" because it makes no step.
    juce::String steppingAmountText (int v, bool percent)
    {
        if (v == 0)
            return "-";

        return (v > 0 ? "+" : "") + juce::String (v) + (percent ? "%" : "");
    }
}

//==============================================================================
StepMatrixRowControls::StepMatrixRowControls()
    : amount ("Amount", matrixAmountText),
      rangeMin ("Range Min", [] (int v) { return juce::String (v); }),
      rangeMax ("Range Max", [] (int v) { return juce::String (v); })
{
    menuButton.setTooltip ("Matrix Row Menu");
    source.setTooltip ("Source");
    detail1.setTooltip ("Source Detail 1");
    detail2.setTooltip ("Source Detail 2");
    amount.setTooltip ("Amount");
    destination.setTooltip ("Destination");
    bankTarget.setTooltip ("Destination Pattern Bank");
    rangeMin.setTooltip ("Range Min");
    rangeMax.setTooltip ("Range Max");
    choose.setButtonText ("Choose");
    choose.setTooltip (alternateTooltip);

    // Starting values until a pattern is shown; applyMatrixDestinationRange and
    // updateMatrixAmountKnob then set ranges that fit the row. The range goes in before the value,
    // as a slider limits its value to the range it has.
    amount.setRange (-100.0, 100.0, 1.0);
    amount.setSliderValue (0.0, juce::dontSendNotification);
    rangeMin.setRange (0.0, 127.0, 1.0);
    rangeMin.setSliderValue (0.0, juce::dontSendNotification);
    rangeMax.setRange (0.0, 127.0, 1.0);
    rangeMax.setSliderValue (127.0, juce::dontSendNotification);

    int id = 1;

    // The ids run from 1 to 5 and the row stores id - 1: 0 for "All", 1 to 4 for A to D.
    for (auto* text : { "All", "A", "B", "C", "D" })
        bankTarget.addItem (text, id++);

    bankTarget.setSelectedId (1, juce::dontSendNotification);

    for (auto* box : combos())
    {
        box->setColour (juce::ComboBox::backgroundColourId, Palette::matrixControl);
        box->setColour (juce::ComboBox::outlineColourId, rowComboOutline);
        box->setColour (juce::ComboBox::textColourId, rowComboText);
        box->setColour (juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    }

    choose.setColour (juce::TextButton::buttonColourId, Palette::matrixControl);
    choose.setColour (juce::TextButton::buttonOnColourId, Palette::matrixControlOn);
    choose.setColour (juce::TextButton::textColourOffId, chooseButtonText);
    choose.setColour (juce::TextButton::textColourOnId, chooseButtonText);
}

// An index outside the rows gives the first or the last row instead of failing.
StepMatrixRowControls& StepPatternMatrix::getMatrixRowControls (int row)
{
    return *matrixRows[(size_t) juce::jlimit (0, matrixRowCount - 1, row)];
}

// Creates the controls once; later rebuilds only refill them. addChildComponent leaves them
// invisible until updateMatrixRowVisibility decides what the tab shows.
void StepPatternMatrix::createMatrixRowControls()
{
    for (int i = 0; i < matrixRowCount; ++i)
    {
        auto controls = std::make_unique<StepMatrixRowControls>();
        auto& c = *controls;
        c.menuButton.setLookAndFeel (&rowMenuLookAndFeel.get());
        c.choose.setLookAndFeel (&chooseLookAndFeel);

        for (auto* box : c.combos())
            box->setLookAndFeel (&comboLookAndFeel.get());

        // The callbacks hold the row's index and look up its controls and stored row when they
        // run, so they act on whatever pattern the panel shows at that moment.
        c.menuButton.onClick = [this, i] { showMatrixRowMenu (i); };
        c.source.onChange = [this, i] { matrixSourceChanged (i); };
        c.detail1.onChange = [this, i] { matrixDetail1Changed (i); };
        c.detail2.onChange = [this, i] { matrixDetail2Changed (i); };
        // No other control depends on the amount, so its change is stored directly.
        c.amount.onValueChange = [this, i] (int) { storeMatrixRow (i); };
        c.destination.onChange = [this, i] { matrixDestinationChanged (i); };
        c.bankTarget.onChange = [this, i] { matrixBankTargetChanged (i); };
        c.rangeMin.onValueChange = [this, i] (int) { matrixRangeChanged (i, true); };
        c.rangeMax.onValueChange = [this, i] (int) { matrixRangeChanged (i, false); };
        // One button serves two destinations; which grid it opens is decided at the click from the
        // destination then selected.
        c.choose.onClick = [this, i] {
            if (matrixRows[(size_t) i]->destination.getSelectedId() == Dst::octShift)
                showOctShiftGrid (i);
            else
                showAlternateStepGrid (i);
        };

        addChildComponent (c.menuButton);

        for (auto* control : c.dimmable())
            addChildComponent (*control);

        matrixRows[(size_t) i] = std::move (controls);
    }
}

StepPatternMatrix::StepPatternMatrix (StepEffects& owner, juce::LookAndFeel& chooseButtonLookAndFeel)
    : panel (owner), chooseLookAndFeel (chooseButtonLookAndFeel)
{
    // Clicks between the controls pass through to what lies behind the matrix, while the controls
    // themselves still receive theirs.
    setInterceptsMouseClicks (false, true);
    createMatrixRowControls();
}

StepPatternMatrix::~StepPatternMatrix()
{
    // setLookAndFeel does not take ownership, and a look-and-feel must not be destroyed while a
    // component still uses it. Detaching here makes the order in which the members are destroyed
    // irrelevant.
    for (auto& row : matrixRows)
    {
        row->menuButton.setLookAndFeel (nullptr);
        row->choose.setLookAndFeel (nullptr);

        for (auto* box : row->combos())
            box->setLookAndFeel (nullptr);
    }
}

// Asked of the panel on every use instead of being kept, since the panel can switch patterns
// between two calls or have none, in which case this is null.
StepFxPattern* StepPatternMatrix::model() const noexcept
{
    return panel.getModel();
}

bool StepPatternMatrix::tabShown() const noexcept
{
    return panel.isMatrixTabShown();
}

void StepPatternMatrix::notifyChanged()
{
    if (onChanged)
        onChanged();
}

// Callers index the pattern's rows and the row controls straight after this test, so it covers
// both a missing pattern and a bad index, including -1.
bool StepPatternMatrix::matrixModelUsable (int row) const
{
    return model() != nullptr && juce::isPositiveAndBelow (row, matrixRowCount);
}

// Returns the lowest and highest value, both inclusive. For offsets and the alternate knob the
// upper end follows the pattern's contents, so it must be asked for again after an edit; jmax
// keeps it at 1 or more when there is nothing to count.
std::pair<int, int> StepPatternMatrix::matrixDestinationRange (int row, int destination) const
{
    if (destination == Dst::offset || destination == Dst::offsetOptimized)
        return { 1, getIntervalStepCount != nullptr ? juce::jmax (1, getIntervalStepCount()) : 1 };

    if (destination == Dst::alternateKnob)
        return { 1, juce::jmax (getAlternateKnobCount (row), 1) };

    if (destination == Dst::octShift)
        return { octLow, octHigh };

    return getMatrixTargetRange (destination);
}

//==============================================================================
void StepPatternMatrix::rebuildMatrixRows()
{
    if (model() == nullptr)
        return;

    // Copied before the loop because rebuildMatrixRow corrects the stored rows in place; the
    // comparison at the end needs them as they were.
    const auto before = std::make_unique<std::array<MatrixRow, matrixRowCount>> (model()->patternMatrix);

    for (int i = 0; i < matrixRowCount; ++i)
        rebuildMatrixRow (i);

    // Visibility and layout read the selected source and destination from the combos, so they wait
    // until the rows have been filled.
    updateMatrixRowVisibility();
    layoutMatrixRows();

    // What the rebuild had to normalise is told, so the processor and the saved
    // preset hold what the rows show.
    for (int i = 0; i < matrixRowCount; ++i)
        if (! sameRow ((*before)[(size_t) i], model()->patternMatrix[(size_t) i]))
        {
            notifyChanged();
            break;
        }
}

// Fills one row's controls and corrects the row where it holds something they cannot show. The
// source comes first because the details depend on it, the destination before the event details
// and the range, and the amount's scale after all of them.
void StepPatternMatrix::rebuildMatrixRow (int i)
{
    auto& r = model()->patternMatrix[(size_t) i];
    auto& c = *matrixRows[(size_t) i];

    resetRetiredMatrixRow (r);

    // Bank mode does not offer the pattern bank as a destination, so such a row is emptied as a
    // whole instead of keeping a source with nowhere to go.
    if (model()->midiInputHandling == MidiInputHandling::bankMode && r.destinationId == Dst::patternBank)
        r = MatrixRow();

    // Source; one the list does not hold becomes "-".
    c.source.clear (juce::dontSendNotification);

    for (const auto& item : sourceItems)
        c.source.addItem (item.text, item.id);

    if (! hasItem (c.source, r.sourceId))
        r.sourceId = Src::none;

    selectQuietly (c.source, r.sourceId);

    fillMatrixSourceDetails (i);

    // The full range goes in first so that a stored amount is not clipped to the scale of the
    // pattern shown before. updateMatrixAmountKnob reads this knob later and narrows the scale if
    // needed.
    c.amount.setRange (-100.0, 100.0, 1.0);
    setKnobQuietly (c.amount, juce::jlimit (-100, 100, r.amount));

    fillMatrixDestinations (i);

    // This has to follow fillMatrixDestinations: whether "Trig" and "Ratchet" are offered is read
    // from the destination combo.
    if (isEventSource (r.sourceId))
    {
        fillMatrixEventDetails (i, r.sourceDetailId);
        fillMatrixEventCounts (i, r.sourceDetail2Id);
    }

    // Stored targets 0 to 4 are ids 1 to 5. A value outside is moved to the nearest end and
    // written back: 7 becomes "D", -3 becomes "All".
    const auto bank = juce::jlimit (1, 5, r.destinationBankTargetId + 1);
    selectQuietly (c.bankTarget, bank);
    r.destinationBankTargetId = bank - 1;

    // Without a reset the stored range is kept and only clamped, unless the destination shown
    // differs from the stored one, which counts as a new destination.
    applyMatrixDestinationRange (i, false);
    updateBankTargetVisibility (i);
    updateMatrixAmountKnob (i);
    c.detail1.setVisible (tabShown() && isEventSource (r.sourceId));
    updateMatrixRowAlpha (i);
}

/** The source's detail lists: the controllers of a MIDI CC source, "-" for a source without details. */
void StepPatternMatrix::fillMatrixSourceDetails (int i)
{
    auto& r = model()->patternMatrix[(size_t) i];
    auto& c = *matrixRows[(size_t) i];

    // An event source passes both branches below with this list empty; rebuildMatrixRow fills its
    // details once the destination is known.
    c.detail2.clear (juce::dontSendNotification);

    if (r.sourceId == Src::midiCc)
    {
        c.detail1.clear (juce::dontSendNotification);
        c.detail2.addItem ("-", Src::ccDetailNone);
        c.detail2.addItem ("Learn", Src::ccDetailLearn);

        for (int n = 0; n < 128; ++n)
            c.detail2.addItem ("CC" + juce::String (n), n + 1);

        // "Learn" is only ever shown, never stored: a stored one reads as no controller.
        auto detail = r.sourceDetailId < 1 ? Src::ccDetailNone : r.sourceDetailId;

        if (detail == Src::ccDetailLearn || ! hasItem (c.detail2, detail))
            detail = Src::ccDetailNone;

        r.sourceDetailId = detail;
        r.sourceDetail2Id = 1;
        // An armed row goes on showing "Learn" through a rebuild, while the controller it had
        // stays in the row.
        selectQuietly (c.detail2, armedLearnRow == i ? Src::ccDetailLearn : detail);
    }
    else if (! isEventSource (r.sourceId))
    {
        c.detail1.clear (juce::dontSendNotification);
        c.detail2.addItem ("-", 1);
        selectQuietly (c.detail2, 1);
        r.sourceDetailId = 1;
        r.sourceDetail2Id = 1;
    }
}

/** The destination list, with the amounts of the other rows that can feed one. */
void StepPatternMatrix::fillMatrixDestinations (int i)
{
    auto& r = model()->patternMatrix[(size_t) i];
    auto& c = *matrixRows[(size_t) i];

    c.destination.clear (juce::dontSendNotification);

    for (const auto& item : destinationItems)
        if (item.id != Dst::patternBank || model()->midiInputHandling != MidiInputHandling::bankMode)
            c.destination.addItem (item.text, item.id);

    bool separated = false;

    for (int j = 0; j < matrixRowCount; ++j)
    {
        // A row cannot feed its own amount, and a row without a usable source has nothing to give.
        if (j == i || ! isUsableLaneSource (model()->patternMatrix[(size_t) j]))
            continue;

        // std::exchange returns the previous value, so the separator goes in once, before the
        // first lane, and not at all if there are no lanes.
        if (! std::exchange (separated, true))
            c.destination.addSeparator();

        // The text counts from 1 and the id from 0: the row at index 2 is "Lane 3 Source Amount"
        // with the id firstPatternRowAmount + 2.
        c.destination.addItem ("Lane " + juce::String (j + 1) + " Source Amount", Dst::firstPatternRowAmount + j);
    }

    const auto destination = r.destinationId < 1 ? Dst::none : r.destinationId;
    // A destination missing from the list is shown as "-", but the row is left alone here.
    // applyMatrixDestinationRange notices the difference, gives the row the new range and stores
    // the destination.
    selectQuietly (c.destination, hasItem (c.destination, destination) ? destination : Dst::none);
}

// Offers the details that fit the selected destination and writes the resulting choice to the row.
// A choice no longer offered falls back to "Step Qty", as "Ratchet" does when the destination
// changes from Velocity to Range.
void StepPatternMatrix::fillMatrixEventDetails (int row, int selectedId)
{
    if (! matrixModelUsable (row))
        return;

    auto& c = *matrixRows[(size_t) row];
    c.detail1.clear (juce::dontSendNotification);
    c.detail1.addItem ("Step Qty", Src::cadenceStepQty);

    if (offersTrigAndRatchet (c.destination.getSelectedId()))
    {
        c.detail1.addItem ("Trig", Src::cadenceTrig);
        c.detail1.addItem ("Ratchet", Src::cadenceRatchet);
    }

    c.detail1.addItem ("Specific", Src::cadenceSpecific);
    c.detail1.addItem ("Rotation", Src::cadenceRotation);
    selectQuietly (c.detail1, hasItem (c.detail1, selectedId) ? selectedId : Src::cadenceStepQty);
    model()->patternMatrix[(size_t) row].sourceDetailId = c.detail1.getSelectedId();
}

void StepPatternMatrix::fillMatrixEventCounts (int row, int selectedId)
{
    if (! matrixModelUsable (row))
        return;

    auto& c = *matrixRows[(size_t) row];
    c.detail2.clear (juce::dontSendNotification);
    const auto n = getIntervalStepCount != nullptr ? juce::jmax (1, getIntervalStepCount()) : 1;

    for (int k = 1; k <= n; ++k)
        c.detail2.addItem (juce::String (k), k);

    const auto s = atLeastOne (selectedId);

    // A count above the current number of steps is kept through an item of its own: with 8 steps
    // and a stored 12 the list is 1 to 8 and 12, so shortening the pattern does not lose the
    // setting.
    if (s > n)
        c.detail2.addItem (juce::String (s), s);

    selectQuietly (c.detail2, s);

    if (c.detail2.getSelectedId() == 0)
        selectQuietly (c.detail2, 1);

    model()->patternMatrix[(size_t) row].sourceDetail2Id = c.detail2.getSelectedId();
}

//==============================================================================
void StepPatternMatrix::storeMatrixRow (int row)
{
    // Reads the row's controls back into the pattern, limits them to what the destination allows
    // and tells the owner. Lists and knob ranges must already fit the selected source and
    // destination, so the handlers call their fill and range methods first. The enabled state and
    // the choices are not touched here.
    if (! matrixModelUsable (row))
        return;

    auto& r = model()->patternMatrix[(size_t) row];
    auto& c = *matrixRows[(size_t) row];

    r.sourceId = atLeastOne (c.source.getSelectedId());

    if (isEventSource (r.sourceId))
    {
        r.sourceDetailId = atLeastOne (c.detail1.getSelectedId());
        r.sourceDetail2Id = atLeastOne (c.detail2.getSelectedId());
    }
    else
    {
        // A row armed for learning shows "Learn" and keeps the controller it had.
        const auto detail = c.detail2.getSelectedId();

        if (detail == Src::ccDetailLearn)
            r.sourceDetailId = r.sourceDetailId == Src::ccDetailLearn ? Src::ccDetailNone : r.sourceDetailId;
        else
            r.sourceDetailId = atLeastOne (detail);

        r.sourceDetail2Id = 1;
    }

    r.destinationId = atLeastOne (c.destination.getSelectedId());
    // Must be stored before the amount and range below: getAlternateKnobCount takes the bank
    // target from the row, not from the combo.
    r.destinationBankTargetId = juce::jlimit (0, 4, c.bankTarget.getSelectedId() - 1);

    const auto v = juce::roundToInt (c.amount.getValue());

    if (r.destinationId == Dst::alternateKnob)
    {
        // The amount is the number of an alternative, from 1 to count. With a count of 3, a knob
        // value of 5 is stored as 3 and -2 as 1.
        const auto count = juce::jmax (getAlternateKnobCount (row), 1);
        r.amount = v > 0 ? juce::jmin (count, v) : 1;
    }
    else
    {
        r.amount = juce::jlimit (-100, 100, v);
    }

    const auto [lo, hi] = matrixDestinationRange (row, r.destinationId);

    // These destinations show "Choose" in place of the range knobs, so the knobs' values are
    // ignored and the full range is stored.
    if (r.destinationId == Dst::alternateKnob || r.destinationId == Dst::octShift)
    {
        r.rangeMin = lo;
        r.rangeMax = hi;
    }
    else
    {
        // The bounds are copied into the lambda by name because structured bindings cannot be
        // captured directly before C++20.
        const auto bound = [lo = lo, hi = hi] (double knob) {
            const auto value = juce::roundToInt (knob);
            return value < lo ? lo : juce::jmin (value, hi);
        };
        const auto a = bound (c.rangeMin.getValue()), b = bound (c.rangeMax.getValue());
        // Stored in ascending order whichever knob is higher: a minimum of 90 and a maximum of 40
        // give 40 to 90.
        r.rangeMin = juce::jmin (a, b);
        r.rangeMax = juce::jmax (juce::jmax (a, b), r.rangeMin);
    }

    // The knobs get back what was actually stored, quietly, so that this does not start another
    // store.
    setKnobQuietly (c.rangeMin, r.rangeMin);
    setKnobQuietly (c.rangeMax, r.rangeMax);
    notifyChanged();
}

void StepPatternMatrix::clearMatrixRow (int row)
{
    if (! matrixModelUsable (row))
        return;

    model()->patternMatrix[(size_t) row] = MatrixRow();
    // All rows are rebuilt, not just this one, because the destination lists of the others depend
    // on whether this row has a usable source.
    rebuildMatrixRows();
    // rebuildMatrixRows compares with the row as already cleared, so it does not report the
    // clearing itself.
    notifyChanged();
    repaint();
}

// Fits the row's range, and for the two choosing destinations its choices, to the destination in
// the combo, then stores that destination. With reset the row starts from the destination's
// defaults; otherwise what it holds is kept as far as it still fits. It does not notify.
void StepPatternMatrix::applyMatrixDestinationRange (int row, bool reset)
{
    if (! matrixModelUsable (row))
        return;

    auto& r = model()->patternMatrix[(size_t) row];
    auto& c = *matrixRows[(size_t) row];
    const auto selected = c.destination.getSelectedId();
    // An empty combo reports 0; the stored destination then stands.
    const auto d = selected != 0 ? selected : r.destinationId;
    const auto isNew = reset || d != r.destinationId;
    const auto [lo, hi] = matrixDestinationRange (row, d);

    if (d == Dst::alternateKnob)
    {
        const auto steps = getAlternateKnobSteps (row);
        const auto count = getAlternateKnobCount (row);

        if (isNew)
        {
            // A new row takes every step that has alternatives, with the amount at the highest
            // one.
            setChoices (r, steps);
            r.amount = count;
        }
        else
        {
            // Steps that have lost their alternatives since the row was stored drop out of its
            // choices.
            setChoices (r, keptChoices (r, [&steps] (int v) { return std::find (steps.begin(), steps.end(), v) != steps.end(); }));
            // An amount of 0 or less counts as not set and becomes the highest alternative.
            r.amount = juce::jlimit (1, hi, r.amount <= 0 ? count : r.amount);
        }

        r.rangeMin = 1;
        r.rangeMax = hi;
    }
    else if (d == Dst::octShift)
    {
        const auto choices = octaveShiftChoices (r, isNew);

        // A row that has just become an octave shift starts at full amount; one that already was
        // keeps its amount through a reset. The knob is not moved here, so updateMatrixAmountKnob
        // must follow.
        if (isNew && r.destinationId != Dst::octShift)
            r.amount = 100;

        setChoices (r, choices);
        r.rangeMin = octLow;
        r.rangeMax = octHigh;
    }
    else if (isNew)
    {
        r.rangeMin = lo;
        r.rangeMax = hi;
    }
    else
    {
        const auto bound = [lo = lo, hi = hi] (int v) { return v < lo ? lo : juce::jmin (v, hi); };
        r.rangeMin = bound (r.rangeMin);
        // A maximum below the minimum is raised to it: within a range that allows both, 80 and 20
        // become 80 and 80. storeMatrixRow, which reads two knobs, swaps them instead.
        r.rangeMax = juce::jmax (bound (r.rangeMax), r.rangeMin);
    }

    for (auto* knob : { &c.rangeMin, &c.rangeMax })
    {
        knob->setRange (lo, hi, 1.0);
        // The destination is captured by value because the knob calls this text function long
        // after the method has returned.
        knob->valueToText = [d] (int v) { return getMatrixTargetValueText (d, v, 1); };
    }

    setKnobQuietly (c.rangeMin, r.rangeMin);
    setKnobQuietly (c.rangeMax, r.rangeMax);
    // Written last, since the tests above compare the new destination with the one stored before.
    r.destinationId = d;
}

// Gives the amount knob the scale, text and interactivity that the selected source and destination
// call for, then clips the amount and writes it to both knob and row. It does not notify; handlers
// follow it with storeMatrixRow or notifyChanged. Without a pattern only the knob is set.
void StepPatternMatrix::updateMatrixAmountKnob (int row)
{
    if (! juce::isPositiveAndBelow (row, matrixRowCount))
        return;

    auto& c = *matrixRows[(size_t) row];
    auto* r = model() != nullptr ? &model()->patternMatrix[(size_t) row] : nullptr;
    const auto s = c.source.getSelectedId();
    const auto d = c.destination.getSelectedId();
    const auto v = juce::roundToInt (c.amount.getValue());
    auto& knob = c.amount;

    if (d == Dst::alternateKnob)
    {
        const auto count = juce::jmax (getAlternateKnobCount (row), 1);
        knob.setRange (1.0, count, 1.0);
        knob.valueToText = alternativeText;
        // With a single alternative or no chosen step there is nothing to set, so the knob does
        // not respond.
        knob.setInteractive (count > 1 && r != nullptr && r->eventChoiceCount > 0);
        const auto amount = juce::jlimit (1, count, r == nullptr ? v : (r->amount <= 0 ? count : r->amount));

        if (r != nullptr)
            r->amount = amount;

        setKnobQuietly (knob, amount);
        return;
    }

    knob.setRange (-100.0, 100.0, 1.0);

    if (d == Dst::octShift)
    {
        knob.valueToText = matrixAmountText;
        knob.setInteractive (s != Src::random);
        // Taken from the row and not from the knob, because applyMatrixDestinationRange may just
        // have set the row to 100 without moving the knob.
        const auto amount = juce::jlimit (-100, 100, r != nullptr ? r->amount : v);

        if (r != nullptr)
            r->amount = amount;

        setKnobQuietly (knob, amount);
        return;
    }

    if (! isSteppingSource (s))
    {
        knob.valueToText = matrixAmountText;
        knob.setInteractive (s != Src::random);
        // Here the knob's own value counts and is copied to the row, the reverse of the two cases
        // above.
        const auto amount = juce::jlimit (-100, 100, v);

        if (r != nullptr)
            r->amount = amount;

        setKnobQuietly (knob, amount);
        return;
    }

    knob.setInteractive (true);

    if (isPercentDestination (d))
    {
        knob.valueToText = [] (int value) { return steppingAmountText (value, true); };
    }
    else
    {
        auto [lo, hi] = matrixDestinationRange (row, d);
        // Half the number of values the destination has, at least 1. An offset range of 1 to 16
        // gives (16 - 1 + 1) / 2 = 8, so the knob runs from -8 to 8; a range of one value gives -1
        // to 1.
        const auto h = juce::jmax (1, (hi - lo + 1) / 2);
        knob.setRange (-h, h, 1.0);
        knob.valueToText = [] (int value) { return steppingAmountText (value, false); };
    }

    // An amount from a wider scale moves to the nearest end: 40 becomes 8 when the knob now runs
    // from -8 to 8.
    const auto amount = juce::roundToInt (knob.getSlider().getRange().clipValue (v));

    if (r != nullptr)
        r->amount = amount;

    setKnobQuietly (knob, amount);
}

void StepPatternMatrix::updateMatrixRowAlpha (int row)
{
    if (! matrixModelUsable (row))
        return;

    const auto alpha = model()->patternMatrix[(size_t) row].enabled ? 1.0f : disabledMatrixRowAlpha;
    auto& c = *matrixRows[(size_t) row];

    for (auto* control : c.dimmable())
        control->setAlpha (alpha);

    // The menu holds "Activate", so its button stays at full strength on a deactivated row.
    c.menuButton.setAlpha (1.0f);
}

void StepPatternMatrix::updateBankTargetVisibility (int row)
{
    if (! juce::isPositiveAndBelow (row, matrixRowCount))
        return;

    auto& c = *matrixRows[(size_t) row];
    const auto d = c.destination.getSelectedId();
    // Without a destination, or with the pattern bank as one, there is no bank to aim at; 0 means
    // that the combo has no selection.
    c.bankTarget.setVisible (tabShown() && d != Dst::none && d != Dst::patternBank && d != 0);
}

//==============================================================================
std::vector<int> StepPatternMatrix::getAlternateKnobSteps (int row) const
{
    std::vector<int> steps;

    if (! matrixModelUsable (row))
        return steps;

    // Collects step numbers counted from 1. Bit 0 of the mask is treated as set, so masks 0 and 1
    // mean a single alternative and are passed over, while 4 becomes 5 and counts. The search
    // keeps a step found in several banks from being listed twice.
    forEachTargetStep (*model(), row, panel.getStepCount(), [&steps] (int j, const IntervalEntry& e) {
        if (juce::jmin (e.alternatePlaybackMode, 2) <= 0 && (e.alternateActiveMask | 1) != 1
            && std::find (steps.begin(), steps.end(), j + 1) == steps.end())
            steps.push_back (j + 1);
    });

    // Steps arrive bank by bank, so bank A may give 5 before bank B gives 2; the grid and the
    // stored choices get them in ascending order.
    std::sort (steps.begin(), steps.end());
    return steps;
}

int StepPatternMatrix::getAlternateKnobCount (int row) const
{
    if (! matrixModelUsable (row))
        return 1;

    int count = 1;

    forEachTargetStep (*model(), row, panel.getStepCount(), [&count] (int, const IntervalEntry& e) {
        if (e.alternateActiveMask < 0 || juce::jmin (e.alternatePlaybackMode, 2) > 0)
            return;

        // Bit 0 is set and anything above 15 is read as 15, which leaves four alternatives at
        // most.
        const auto m = juce::jmin (e.alternateActiveMask | 1, 15);
        // The highest set bit decides, not the number of bits: mask 4 becomes 5 and gives 3, mask
        // 2 becomes 3 and gives 2, mask 16 becomes 15 and gives 4. The largest result over the
        // visited steps wins.
        count = juce::jmax (count, (m & 8) != 0 ? 4 : ((m & 4) != 0 ? 3 : ((m & 2) != 0 ? 2 : 1)));
    });

    return count;
}

void StepPatternMatrix::showAlternateStepGrid (int row)
{
    if (! matrixModelUsable (row) || model()->patternMatrix[(size_t) row].destinationId != Dst::alternateKnob)
        return;

    const auto steps = getAlternateKnobSteps (row);

    if (steps.empty())
        return;

    std::vector<int> selected;

    // Stored steps without alternatives are left out of the preselection; the row itself changes
    // only when the grid reports a choice.
    for (auto v : storedChoices (model()->patternMatrix[(size_t) row]))
        if (std::find (steps.begin(), steps.end(), v) != steps.end())
            selected.push_back (v);

    juce::Component::SafePointer<StepPatternMatrix> matrix (this);
    juce::PopupMenu menu;
    // The grid reports after this method has returned. By then the matrix may be gone, which the
    // SafePointer shows, or the panel may hold another pattern, which the comparison with shown
    // catches. That pointer is only compared, not followed.
    menu.addCustomItem (1, std::make_unique<PatternMatrixAlternateStepGrid> (steps, selected, [matrix, row, shown = model()] (const std::vector<int>& v) {
                            if (matrix != nullptr && matrix->model() == shown)
                                matrix->applyAlternateStepChoices (row, v);
                        }),
                        nullptr);
    // The grid delivers its choice through its own callback, so the menu's result is not needed.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&matrixRows[(size_t) row]->choose), [] (int) {});
}

void StepPatternMatrix::showOctShiftGrid (int row)
{
    if (! matrixModelUsable (row) || model()->patternMatrix[(size_t) row].destinationId != Dst::octShift)
        return;

    std::vector<int> selected;

    for (auto v : storedChoices (model()->patternMatrix[(size_t) row]))
        if (v >= octLow && v <= octHigh && std::find (selected.begin(), selected.end(), v) == selected.end())
            selected.push_back (v);

    // 0 is preselected even if the row does not store it, in keeping with its role as the neutral
    // shift.
    if (std::find (selected.begin(), selected.end(), 0) == selected.end())
        selected.push_back (0);

    juce::Component::SafePointer<StepPatternMatrix> matrix (this);
    juce::PopupMenu menu;
    menu.addCustomItem (1, std::make_unique<PatternMatrixOctShiftGrid> (selected, [matrix, row, shown = model()] (const std::vector<int>& v) {
                            if (matrix != nullptr && matrix->model() == shown)
                                matrix->applyOctShiftChoices (row, v);
                        }),
                        nullptr);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&matrixRows[(size_t) row]->choose), [] (int) {});
}

void StepPatternMatrix::applyAlternateStepChoices (int row, const std::vector<int>& steps)
{
    if (! matrixModelUsable (row))
        return;

    setChoices (model()->patternMatrix[(size_t) row], steps);
    // Follows setChoices because an empty selection makes the knob unresponsive and a filled one
    // can release it.
    updateMatrixAmountKnob (row);
    updateMatrixRowAlpha (row);
    notifyChanged();
    repaint();
}

void StepPatternMatrix::applyOctShiftChoices (int row, const std::vector<int>& semitones)
{
    if (! matrixModelUsable (row))
        return;

    std::vector<int> clamped;

    // Values are only limited here, so 30 becomes 24. Repeats and a missing 0 are settled by
    // octaveShiftChoices at the next rebuild.
    for (auto v : semitones)
        clamped.push_back (juce::jlimit (octLow, octHigh, v));

    auto& r = model()->patternMatrix[(size_t) row];
    setChoices (r, clamped);
    r.rangeMin = octLow;
    r.rangeMax = octHigh;
    updateMatrixAmountKnob (row);
    updateMatrixRowAlpha (row);
    notifyChanged();
    repaint();
}

//==============================================================================
juce::PopupMenu StepPatternMatrix::getMatrixRowMenu (int row) const
{
    juce::PopupMenu menu;

    if (! matrixModelUsable (row))
        return menu;

    // The item ids are the cases of handleMatrixRowMenuResult, so the two have to change together.
    menu.addItem (1, model()->patternMatrix[(size_t) row].enabled ? "Deactivate" : "Activate");
    menu.addSeparator();
    menu.addItem (2, "Clear");
    menu.addSeparator();
    menu.addItem (3, "Copy");
    menu.addItem (4, "Paste", hasCopiedMatrixRow);
    return menu;
}

void StepPatternMatrix::showMatrixRowMenu (int row)
{
    if (! matrixModelUsable (row))
        return;

    auto& button = matrixRows[(size_t) row]->menuButton;
    juce::Component::SafePointer<StepPatternMatrix> matrix (this);
    getMatrixRowMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button).withTargetScreenArea (button.getScreenBounds()),
                                          [matrix, row, shown = model()] (int result) {
        // Dropped when another pattern's rows are shown meanwhile.
        if (matrix != nullptr && matrix->model() == shown)
            matrix->handleMatrixRowMenuResult (row, result);
    });
}

void StepPatternMatrix::handleMatrixRowMenuResult (int row, int result)
{
    // 0 means that the menu was closed without a choice.
    if (! matrixModelUsable (row) || result == 0)
        return;

    auto& r = model()->patternMatrix[(size_t) row];

    switch (result)
    {
        case 1:
            r.enabled = ! r.enabled;
            updateMatrixRowAlpha (row);
            notifyChanged();
            repaint();
            break;

        case 2:
            clearMatrixRow (row);
            break;

        case 3:
            // A copy by value, kept apart from the pattern, so later edits of the source row do
            // not affect it and it can be pasted after the panel has switched patterns.
            copiedMatrixRow = r;
            hasCopiedMatrixRow = true;
            break;

        case 4:
            if (! hasCopiedMatrixRow)
                break;

            r = copiedMatrixRow;

            // A pasted row must not feed its own amount: a copy aimed at "Lane 4 Source Amount"
            // loses that destination when pasted into the fourth row.
            if (r.destinationId == Dst::firstPatternRowAmount + row)
                r.destinationId = Dst::none;

            rebuildMatrixRows();
            // The rebuild takes its comparison copy after the paste, so the paste has to be told
            // separately.
            notifyChanged();
            repaint();
            break;

        default:
            break;
    }
}

//==============================================================================
bool StepPatternMatrix::applyLearnedCc (int controllerNumber)
{
    // Gives a received controller to the armed row and returns true only if a row took it, so a
    // caller can tell whether the controller was used for learning.
    if (! juce::isPositiveAndBelow (armedLearnRow, matrixRowCount))
        return false;

    // Disarmed before anything else: one controller number fills one row, the rebuild below does
    // not show "Learn" again, and a row whose source is no longer "Midi CC" does not stay armed.
    const auto row = std::exchange (armedLearnRow, -1);

    if (model() == nullptr || matrixRows[(size_t) row]->source.getSelectedId() != Src::midiCc)
        return false;

    // Controller 74 becomes id 75; a negative number gives 1 and one above 127 gives 128.
    const auto id = controllerNumber < 0 ? 1 : (controllerNumber <= 127 ? controllerNumber + 1 : 128);
    // storeMatrixRow reads the detail from this combo, so the learned controller has to be
    // selected before the row is stored.
    selectQuietly (matrixRows[(size_t) row]->detail2, id);
    auto& r = model()->patternMatrix[(size_t) row];
    r.sourceId = Src::midiCc;
    r.sourceDetailId = id;
    storeMatrixRow (row);
    // With a controller the row can feed other rows, so their destination lists have to be filled
    // again.
    rebuildMatrixRows();
    repaint();
    return true;
}

//==============================================================================
void StepPatternMatrix::matrixSourceChanged (int row)
{
    if (! matrixModelUsable (row))
        return;

    auto& c = *matrixRows[(size_t) row];
    const auto s = c.source.getSelectedId();

    if (isEventSource (s))
    {
        fillMatrixEventDetails (row, 1);
        fillMatrixEventCounts (row, 1);
    }
    else
    {
        c.detail2.clear (juce::dontSendNotification);

        if (s == Src::midiCc)
        {
            c.detail2.addItem ("-", Src::ccDetailNone);
            c.detail2.addItem ("Learn", Src::ccDetailLearn);

            for (int n = 0; n < 128; ++n)
                c.detail2.addItem ("CC" + juce::String (n), n + 1);

            selectQuietly (c.detail2, Src::ccDetailNone);
        }
        else
        {
            c.detail2.addItem ("-", 1);
            selectQuietly (c.detail2, 1);
        }
    }

    // Choosing a source anew ends a pending learn on this row; one armed elsewhere stays.
    if (armedLearnRow == row)
        armedLearnRow = -1;

    updateMatrixAmountKnob (row);

    // A stepping source with amount 0 would not move, so a row switched to Round Robin or Pendulum
    // at 0 starts with 1. This follows the knob update, which sets the range, and precedes the
    // store, which reads the knob.
    if (isSteppingSource (s) && juce::roundToInt (c.amount.getValue()) == 0)
        setKnobQuietly (c.amount, 1);

    storeMatrixRow (row);
    // The rebuild fills the controls from the stored row, so the store must come first; the other
    // rows need it because their lists name this row as a lane.
    rebuildMatrixRows();
    panel.resized();
}

void StepPatternMatrix::matrixDetail1Changed (int row)
{
    if (! matrixModelUsable (row))
        return;

    auto& c = *matrixRows[(size_t) row];
    const auto count = c.detail2.getSelectedId();
    // The count already chosen survives the refill; an empty combo starts at 1.
    fillMatrixEventCounts (row, count != 0 ? count : 1);
    model()->patternMatrix[(size_t) row].sourceDetailId = atLeastOne (c.detail1.getSelectedId());
    storeMatrixRow (row);
}

void StepPatternMatrix::matrixDetail2Changed (int row)
{
    if (! matrixModelUsable (row))
        return;

    auto& c = *matrixRows[(size_t) row];

    if (c.detail2.getSelectedId() == Src::ccDetailLearn && c.source.getSelectedId() == Src::midiCc)
    {
        // Arming: nothing is stored; a row armed before shows its controller again.
        const auto previous = std::exchange (armedLearnRow, row);

        // Only one row can wait for a controller. Its stored detail was untouched while it was
        // armed, so it can simply be selected again.
        if (juce::isPositiveAndBelow (previous, matrixRowCount) && previous != row)
            selectQuietly (matrixRows[(size_t) previous]->detail2, model()->patternMatrix[(size_t) previous].sourceDetailId);

        return;
    }

    if (armedLearnRow == row)
        armedLearnRow = -1;

    storeMatrixRow (row);
    // Going from "-" to a controller or back decides whether other rows may use this one as a
    // lane, so their lists are rebuilt.
    rebuildMatrixRows();
}

void StepPatternMatrix::matrixDestinationChanged (int row)
{
    if (! matrixModelUsable (row))
        return;

    auto& c = *matrixRows[(size_t) row];
    // This comes first because it stores the new destination and its default range; the details,
    // the amount scale and the final store all build on it. The other rows need no rebuild, since
    // their lists depend on this row's source and not on its destination.
    applyMatrixDestinationRange (row, true);
    updateBankTargetVisibility (row);

    if (isEventSource (c.source.getSelectedId()))
        fillMatrixEventDetails (row, c.detail1.getSelectedId());

    updateMatrixAmountKnob (row);
    storeMatrixRow (row);
    updateMatrixRowVisibility();
    layoutMatrixRows();
}

void StepPatternMatrix::matrixBankTargetChanged (int row)
{
    if (! matrixModelUsable (row))
        return;

    // Stored before the recalculation because the search for alternatives reads the bank target
    // from the row.
    storeMatrixRow (row);

    if (model()->patternMatrix[(size_t) row].destinationId == Dst::alternateKnob)
    {
        // Another bank has other steps with alternatives, so the choices and the amount start
        // over; the second store then reads the knobs as updated.
        applyMatrixDestinationRange (row, true);
        updateMatrixAmountKnob (row);
        storeMatrixRow (row);
        updateMatrixRowAlpha (row);
        repaint();
    }
}

void StepPatternMatrix::matrixRangeChanged (int row, bool minimum)
{
    if (! matrixModelUsable (row))
        return;

    auto& c = *matrixRows[(size_t) row];
    const auto low = c.rangeMin.getValue(), high = c.rangeMax.getValue();

    // The knob being turned pushes the other along: raising the minimum to 90 with the maximum at
    // 60 moves the maximum to 90. Otherwise storeMatrixRow would swap the two values under the
    // user's hand.
    if (minimum && high < low)
        setKnobQuietly (c.rangeMax, juce::roundToInt (low));
    else if (! minimum && low > high)
        setKnobQuietly (c.rangeMin, juce::roundToInt (high));

    storeMatrixRow (row);
}

//==============================================================================
void StepPatternMatrix::updateMatrixRowVisibility()
{
    const auto shown = tabShown() && ! panel.isVoidPatternMode();

    for (auto& controls : matrixRows)
    {
        auto& c = *controls;
        const auto s = c.source.getSelectedId();
        const auto d = c.destination.getSelectedId();
        // "Choose" takes the place of both range knobs, so exactly one of the two is visible while
        // the matrix is shown.
        const auto choosing = d == Dst::octShift || d == Dst::alternateKnob;

        for (auto* control : { static_cast<juce::Component*> (&c.menuButton), static_cast<juce::Component*> (&c.source),
                               static_cast<juce::Component*> (&c.detail2), static_cast<juce::Component*> (&c.amount),
                               static_cast<juce::Component*> (&c.destination) })
            control->setVisible (shown);

        c.detail1.setVisible (shown && isEventSource (s));
        c.bankTarget.setVisible (shown && d != Dst::none && d != Dst::patternBank && d != 0);
        c.rangeMin.setVisible (shown && ! choosing);
        c.rangeMax.setVisible (shown && ! choosing);
        c.choose.setVisible (shown && choosing);
        c.choose.setTooltip (d == Dst::octShift ? octShiftTooltip : alternateTooltip);
    }
}

void StepPatternMatrix::layoutMatrixRows()
{
    const auto rows = panel.getMatrixRowBounds();

    for (int i = 0; i < matrixRowCount; ++i)
    {
        auto& c = *matrixRows[(size_t) i];
        const auto& frame = rows[(size_t) i];
        const auto m = frame.getHeight();

        // The knobs lose 4 pixels of the frame's height, so a frame this low has no room for them;
        // empty bounds also clear what an earlier layout left.
        if (m <= 4)
        {
            c.menuButton.setBounds ({});

            for (auto* control : c.dimmable())
                control->setBounds ({});

            continue;
        }

        const auto controlY = frame.getY() + 1, controlH = m - 2;
        const auto knobY = frame.getY() + 2, knobH = m - 4;
        const auto right = frame.getRight() - 4;
        auto x = frame.getX() + 3;

        // Places controls from left to right with a gap of 3 and returns start and width. In a
        // frame starting at 0 the menu button takes 3 to 21, the source starts at 24 and the next
        // control at 103. Near the right edge the width shrinks to 0 instead of going negative.
        const auto take = [&x, right] (int width) {
            const auto w = juce::jmax (0, juce::jmin (width, right - x));
            const auto start = x;
            x += w + 3;
            return std::pair { start, w };
        };

        const auto [menuX, menuW] = take (18);
        c.menuButton.setBounds (menuX, controlY, menuW, controlH);
        const auto [sourceX, sourceW] = take (sourceWidth);
        c.source.setBounds (sourceX, controlY, sourceW, controlH);

        const auto s = c.source.getSelectedId();

        if (isEventSource (s))
        {
            const auto [d1X, d1W] = take (54);
            c.detail1.setBounds (d1X, controlY, d1W, controlH);
        }
        else
        {
            c.detail1.setBounds ({});
        }

        // An event source shows two detail boxes, so its second one is narrower.
        const auto [d2X, d2W] = take (isEventSource (s) ? 30 : 48);
        c.detail2.setBounds (d2X, controlY, d2W, controlH);
        const auto [amountX, amountW] = take (22);
        c.amount.setBounds (amountX + 1, knobY, juce::jmax (0, amountW - 2), knobH);

        // The range knobs (or "Choose") at the right end; the destination between.
        const auto maxX = right - 22;
        // Two slots of 22 with a gap of 2: with right at 400 they start at 354 and 378. "Choose"
        // spans both, from 354 to 400.
        const auto minX = maxX - 2 - 22;
        c.rangeMax.setBounds (maxX + 1, knobY, 20, knobH);
        c.rangeMin.setBounds (minX + 1, knobY, 20, knobH);
        c.choose.setBounds (minX, controlY, right - minX, controlH);

        // Never left of x, so in a narrow frame the destination shrinks to width 0 rather than a
        // negative one.
        auto destinationRight = juce::jmax (x, minX - 3);
        const auto d = c.destination.getSelectedId();

        if (d != Dst::none && d != Dst::patternBank && d != 0)
        {
            // The bank box is cut from the right end of the destination's space, at most 42 wide;
            // if less is left it takes all of it and the destination gets none.
            const auto bankW = juce::jmin (42, destinationRight - x);
            c.bankTarget.setBounds (destinationRight - bankW, controlY, bankW, controlH);
            destinationRight = juce::jmax (x, destinationRight - bankW - 3);
        }
        else
        {
            c.bankTarget.setBounds ({});
        }

        c.destination.setBounds (x, controlY, destinationRight - x, controlH);
    }
}
