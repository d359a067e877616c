/*
 * Keeps one row of controls for each pool in step with the loader's shared pool array, and turns
 * each choice the user makes into an edit of that array followed by a poolEdited call. A build
 * reads the pools again, creates rows that do not exist yet and refills them all while
 * updatingPages blocks the handlers. Layout comes after a build, since it places only existing
 * rows, and visibility comes last because it depends on the bounds. The sources menu answers
 * asynchronously, so its result is applied to freshly fetched routes and pools.
 */
#include "Panels/Loader/MidiPoolsPage.h"

#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Widgets/Palette.h"

/*  The "Pools" page: the eight MIDI pools in two columns of four rows, each with its
    sources button (the menu of patterns and external channels), input rule, Toggle
    knob (Toggle rule only), output behaviour, evaluation and external output. The
    page edits the loader's copies and hands each changed pool to the editor; the
    processor may refuse it, so every build reads the processor's pools again. */

namespace
{
    namespace Lists = RoutingPageLists;

    // Zero-based position of "Toggle" in the list from Lists::poolRules, so it has to follow that
    // list's order.
    constexpr int toggleRule = 3;
}

PoolRowControls::PoolRowControls()
    : toggleKnob ("Pool Toggle", [] (int value) { return juce::String (value); })
{
    sourcesButton.setTooltip ("Pool sources - click to add/remove Patterns or external MIDI channels");
    sourcesButton.setColour (juce::TextButton::buttonColourId, Palette::routingListFill);
    sourcesButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.86f));
    styleRoutingCombo (ruleBox, "Input Rule");
    styleRoutingCombo (behaviourBox, "Output Behaviour");
    styleRoutingCombo (evaluationBox, "Evaluation: Held or Event");
    styleRoutingCombo (outputBox, "Pool external MIDI Out");
    toggleKnob.setTooltip ("Toggle source selector");
    // A one-step range until the first build sets the top from the pool's source count.
    toggleKnob.setRange (1, 1, 1);
}

PoolRowControls::~PoolRowControls()
{
    // Detaches the boxes from their look and feel while they are still alive, as JUCE expects no
    // component to use a look and feel when it is destroyed.
    for (auto* box : { &ruleBox, &behaviourBox, &evaluationBox, &outputBox })
        box->setLookAndFeel (nullptr);
}

//==============================================================================
MidiPoolsPage::MidiPoolsPage (Host hostToUse) : host (std::move (hostToUse))
{
    // Clicks on empty space fall through to what lies beneath, while the child controls still get
    // theirs.
    setInterceptsMouseClicks (false, true);
}

// Defined here because the header only forward-declares PoolRowControls, and destroying the
// unique_ptrs needs the complete type.
MidiPoolsPage::~MidiPoolsPage() = default;

PoolRowControls* MidiPoolsPage::getPoolRowControls (int pool) const noexcept
{
    // Gives null for a bad index and also before the first build, when there are no rows.
    return juce::isPositiveAndBelow (pool, (int) poolRows.size()) ? poolRows[(size_t) pool].get() : nullptr;
}

void MidiPoolsPage::buildPoolsPage()
{
    // Refilling must not look like a user edit, so the handlers return while this is set. The
    // setter restores the previous value on exit, which keeps the flag raised if another refill is
    // in progress.
    const juce::ScopedValueSetter<bool> guard (host.updatingPages, true);
    ++host.buildCount;

    // Without this callback the loader's own copies stay in use.
    if (host.getMidiPools)
        host.pools = host.getMidiPools();

    // Madrigal members are left out, so they count neither in the button text nor in the knob's
    // range.
    const auto listed = RoutingPageLists::listedRoutes (host.shownRoutes, host.madrigals);

    for (int i = 0; i < numMidiPools; ++i)
    {
        // Rows are made once and reused by later builds. Their handlers capture the pool index and
        // look the row up when they run.
        if ((int) poolRows.size() <= i)
        {
            auto row = std::make_unique<PoolRowControls>();

            for (auto* c : row->all())
                addChildComponent (c);

            row->sourcesButton.onClick = [this, i] { showPoolSourcesMenu (i); };
            row->ruleBox.onChange = [this, i] {
                if (host.updatingPages)
                    return;

                // Box ids start at 1 and stored rules at 0: "XOR" has id 3 and is stored as 2. An
                // empty selection, id 0, is clamped to 0.
                host.pools[(size_t) i].inputRule = juce::jlimit (0, 3, poolRows[(size_t) i]->ruleBox.getSelectedId() - 1);
                host.poolEdited (i);
            };
            row->behaviourBox.onChange = [this, i] {
                if (host.updatingPages)
                    return;

                host.pools[(size_t) i].outputBehaviour = juce::jlimit (0, 3, poolRows[(size_t) i]->behaviourBox.getSelectedId() - 1);
                host.poolEdited (i);
            };
            row->evaluationBox.onChange = [this, i] {
                if (host.updatingPages)
                    return;

                host.pools[(size_t) i].evaluation = juce::jlimit (0, 1, poolRows[(size_t) i]->evaluationBox.getSelectedId() - 1);
                host.poolEdited (i);
            };
            row->outputBox.onChange = [this, i] {
                if (host.updatingPages)
                    return;

                // Output ids are already channel numbers or the "None" item, so no offset is taken
                // off here.
                host.pools[(size_t) i].midiOutChannel = Lists::outputFor (poolRows[(size_t) i]->outputBox.getSelectedId());
                host.poolEdited (i);
            };
            row->toggleKnob.onValueChange = [this, i] (int value) {
                if (host.updatingPages)
                    return;

                // The knob counts from 1 and the stored index from 0, so knob 4 is stored as 3.
                host.pools[(size_t) i].toggleSourceIndex = value >= 2 ? value - 1 : 0;
                host.poolEdited (i);
            };

            poolRows.push_back (std::move (row));
        }

        auto& row = *poolRows[(size_t) i];
        const auto& pool = host.pools[(size_t) i];

        row.sourcesButton.setButtonText (Lists::poolButtonText (host.pools, i, listed));
        Lists::poolRules (pool.inputRule).fill (row.ruleBox);
        Lists::poolOutputBehaviours (pool.outputBehaviour).fill (row.behaviourBox);
        Lists::poolEvaluations (pool.evaluation).fill (row.evaluationBox);
        Lists::poolOutputs (pool.midiOutChannel).fill (row.outputBox);

        // The range is set before the value, which would otherwise be held to the old range.
        const auto [top, value] = Lists::toggleKnob (Lists::poolSourceCount (pool, listed), pool.toggleSourceIndex);
        row.toggleKnob.setRange (1, top, 1);
        row.toggleKnob.setSliderValue (value, juce::dontSendNotification);
    }

    // Uses the bounds of the last layout, so new rows stay hidden until they have been laid out.
    setPoolsPageControlsVisible (host.isOpen());
}

void MidiPoolsPage::layoutPoolsPage()
{
    const auto lanes = host.laneAreaBounds();

    for (int i = 0; i < (int) poolRows.size(); ++i)
    {
        auto& row = *poolRows[(size_t) i];
        // Knob space is reserved only under the Toggle rule, so a rule change needs a new layout
        // to move the neighbouring controls.
        const auto layout = Lists::poolRowLayout (Lists::routingCell (lanes, i, 13, 7, 10, 9),
                                                  host.pools[(size_t) i].inputRule == toggleRule);
        row.sourcesButton.setBounds (layout.sources);
        row.ruleBox.setBounds (layout.rule);
        row.toggleKnob.setBounds (layout.knob);
        row.behaviourBox.setBounds (layout.behaviour);
        row.evaluationBox.setBounds (layout.evaluation);
        row.outputBox.setBounds (layout.output);
    }

    setPoolsPageControlsVisible (host.isOpen());
}

void MidiPoolsPage::setPoolsPageControlsVisible (bool show)
{
    for (int i = 0; i < (int) poolRows.size(); ++i)
    {
        auto& row = *poolRows[(size_t) i];

        for (auto* c : row.all())
            c->setVisible (show && ! c->getBounds().isEmpty());

        // Decides the knob again after the loop, because its bounds may still date from a layout
        // under the Toggle rule.
        row.toggleKnob.setVisible (show && host.pools[(size_t) i].inputRule == toggleRule && ! row.toggleKnob.getBounds().isEmpty());
    }
}

// Builds from the pools and routes as last read and fetches nothing itself.
juce::PopupMenu MidiPoolsPage::buildPoolSourcesMenu (int pool) const
{
    juce::PopupMenu menu;

    if (! juce::isPositiveAndBelow (pool, numMidiPools))
        return menu;

    for (const auto& entry : Lists::poolSourcesMenu (host.pools[(size_t) pool], Lists::listedRoutes (host.shownRoutes, host.madrigals)))
    {
        if (entry.id == 0)
            menu.addSeparator();
        else
            menu.addItem (entry.id, entry.text, entry.enabled, entry.ticked);
    }

    return menu;
}

void MidiPoolsPage::showPoolSourcesMenu (int pool)
{
    if (! juce::isPositiveAndBelow (pool, numMidiPools))
        return;

    auto options = juce::PopupMenu::Options();

    if (auto* row = getPoolRowControls (pool))
        options = options.withTargetComponent (&row->sourcesButton);

    // The page may be deleted while the menu is open, hence the weak reference. Result 0 means the
    // menu was dismissed.
    host.launchMenu (buildPoolSourcesMenu (pool), options, [weak = juce::WeakReference<MidiPoolsPage> (this), pool] (int result) {
        if (weak != nullptr && result != 0)
            weak->applyPoolSourcesChoice (pool, result);
    });
}

void MidiPoolsPage::applyPoolSourcesChoice (int pool, int result)
{
    if (! juce::isPositiveAndBelow (pool, numMidiPools) || result == 0)
        return;

    // The menu answered later: read the sources as they are now.
    const auto listed = host.fetchListedRoutes();

    if (host.getMidiPools)
        host.pools = host.getMidiPools();

    // A choice that leaves the pool as it was is not passed on.
    if (Lists::applyPoolSourcesChoice (host.pools[(size_t) pool], result, listed))
        host.poolEdited (pool);
}
