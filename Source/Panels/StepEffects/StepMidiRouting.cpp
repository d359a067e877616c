/*
 * Translates between the MIDI routing stored in a pattern and its four banks and the item ids of
 * three combo boxes: input, output and clock multiplier. refresh() runs the stored-to-shown
 * direction: it first repairs the stored codes, then rebuilds both lists, then selects what is in
 * force, and reports whether the repair changed anything. A user's choice runs the other way
 * through the Chosen methods, which decode the item id, write either the cue bank (when it has a
 * separate input or output) or the whole pattern, and then notify the owner. Inside a madrigal the
 * input and output choices are handed to the panel's callbacks instead of being stored here.
 * Selections made by code send no notification, so they do not come back as user choices.
 */
#include "Panels/StepEffects/StepMidiRouting.h"

#include "Panels/StepEffects/StepEffects.h"

#include "Panels/StepEffects/StepPatternOptions.h"
#include "Model/MatrixVocabulary.h"

namespace
{
    namespace Code = MidiChannelCode;

    // Input items live in separate id ranges so that an id alone tells its kind: channel 7 is 107,
    // the first pool is 300, pattern 3 is 10003. None is 0, which a ComboBox uses for no
    // selection. A new kind of item must stay clear of these ranges.
    constexpr int offItem = 1, allItem = 2, firstChannelItem = 100, globalMatrixItem = 200, firstPoolItem = 300;
    constexpr int madrigalInItem = 5000, firstPatternItem = 10000, firstMadrigalPlusItem = 20000;
    // Output channels use their own number as the id, and stored codes are passed to the box
    // directly, so noOutputItem has to equal Code::noOutput.
    constexpr int noOutputItem = 18, madrigalOutItem = 1000;

    bool isPoolCode (int code) noexcept { return code >= Code::firstPool && code < Code::firstPool + Code::poolCount; }

    /** Input codes the list has an item for (1000 only with a source pattern). */
    bool isKnownInputCode (int code) noexcept
    {
        return code == Code::noInput || (code >= Code::anyChannel && code <= 16) || code == Code::globalMatrix
            || code == Code::internalBlock || isPoolCode (code);
    }

    /** The stored input code as the refresh keeps it: input from a pattern when a
        source is set; codes without an item stay as they are, shown as missing. */
    void normaliseInput (int& code, int& source)
    {
        // A source wins over the code: code 5 with source 2 becomes input from pattern 2, while
        // code 5 with source -1 stays channel 5. Input from a pattern without a source is left
        // alone and later shown as missing.
        if (source >= 0)
            code = Code::internalBlock;

        if (code != Code::internalBlock)
            source = -1;
    }

    /** The output item that shows a stored code: the global matrix has none and shows as no output. */
    int normaliseOutput (int code) noexcept
    {
        if (code == Code::globalMatrix || code == Code::noOutput)
            return Code::noOutput;

        // A code outside the sixteen channels falls back to channel 1, so 40 becomes 1.
        return code >= 1 && code <= 16 ? code : 1;
    }

    /** The stored output code as the refresh keeps it: a block that sends into the global
        matrix keeps doing so (its notes feed the matrix's routes) until another output is chosen. */
    int normaliseStoredOutput (int code) noexcept
    {
        return code == Code::globalMatrix ? code : normaliseOutput (code);
    }

    int normaliseMultiplier (int m) noexcept
    {
        // Rounds down to the nearest multiplier the box offers: 3 becomes 2, 7 becomes 4, and 0 or
        // a negative value becomes 1.
        return m >= 8 ? 8 : (m >= 4 ? 4 : (m >= 2 ? 2 : 1));
    }

    /** The MIDI In text of a pattern entry: "MIDI In:" becomes "In:", anything
        else that does not begin with "In:" gets "In: " in front. */
    juce::String patternInputText (int pattern, const juce::String& label)
    {
        // An empty label is replaced by the pattern's number counted from 1, so pattern 2 reads
        // "In: Pattern 3". "MIDI In: Bass" loses its first eight characters and reads "In: Bass".
        const auto text = label.isNotEmpty() ? label : "Pattern " + juce::String (pattern + 1);

        if (text.startsWith ("MIDI In:"))
            return "In:" + text.substring (8);

        return text.startsWith ("In:") ? text : "In: " + text;
    }

    // A copy of the routing values, taken before and after normaliseRouting() to find out whether
    // it changed anything. A field that normaliseRouting() starts to write must be added here and
    // to the comparison, or its repair goes unreported.
    struct RoutingFields
    {
        int patternIn, patternSource, patternMultiplier, patternOut, laneCount;
        std::array<std::array<int, 5>, 4> banks;
        std::array<std::array<int, 24>, 4> lanes;

        explicit RoutingFields (const StepFxPattern& p)
            : patternIn (p.midiInChannel), patternSource (p.internalMidiSourceBlock),
              patternMultiplier (p.internalMidiClockMultiplier), patternOut (p.midiOutChannel),
              laneCount (p.banks[(size_t) juce::jlimit (0, 3, p.cueBank)].midiCcLaneCount)
        {
            for (size_t b = 0; b < 4; ++b)
            {
                const auto& bank = p.banks[b];
                banks[b] = { bank.midiInChannel, bank.midiInOverrideChannel, bank.internalMidiSourceBlock,
                             bank.internalMidiClockMultiplier, bank.midiOutChannel };

                for (size_t k = 0; k < 12; ++k)
                {
                    // Each lane takes two neighbouring places, number then slew: lane index 5
                    // fills places 10 and 11 of the 24.
                    lanes[b][2 * k] = bank.bankCcLanes[k].ccNumber;
                    lanes[b][2 * k + 1] = bank.bankCcLanes[k].ccSlew;
                }
            }
        }

        bool operator== (const RoutingFields& o) const
        {
            return patternIn == o.patternIn && patternSource == o.patternSource && patternMultiplier == o.patternMultiplier
                && patternOut == o.patternOut && laneCount == o.laneCount && banks == o.banks && lanes == o.lanes;
        }
    };

    /** The input code and source pattern (-1: none) that an item of the MIDI input box stands for. */
    std::pair<int, int> inputOfItem (int c)
    {
        // The reverse of midiInItemId() for items that have a code of their own. An id outside the
        // ranges below, 0 included, keeps these defaults and reads as any channel without a
        // source.
        int code = Code::anyChannel, source = -1;

        if (c == offItem)
            code = Code::noInput;
        else if (c == allItem)
            code = Code::anyChannel;
        else if (c == globalMatrixItem)
            code = Code::globalMatrix;
        else if (c >= firstPoolItem && c < firstPoolItem + Code::poolCount)
            code = Code::firstPool + c - firstPoolItem;
        else if (c > firstChannelItem && c <= firstChannelItem + 16)
            code = c - firstChannelItem;
        else if (c >= firstPatternItem)
        {
            // The pattern range has no upper end, so ids of the "Madrigal +" items would land here
            // too; midiInChosen() branches off to chooseMadrigalInput() before they can.
            code = Code::internalBlock;
            source = c - firstPatternItem;
        }

        return { code, source };
    }
}

//==============================================================================
StepMidiRouting::StepMidiRouting (StepEffects& panelToServe)
    : panel (panelToServe)
{
    // The item id is the multiplier itself, so the selected id can be stored without a lookup.
    for (auto m : { 1, 2, 4, 8 })
        clockMultiplierBox.addItem ("x" + juce::String (m), m);

    clockMultiplierBox.setSelectedId (1, juce::dontSendNotification);

    midiInBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        midiInChosen();
    };
    midiOutBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        midiOutChosen();
    };
    clockMultiplierBox.onChange = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        clockMultiplierChosen();
    };
}

// Returns a reference into the model, so writes through it change the stored bank. An out-of-range
// cue index is clamped to 0..3.
StepFxBank& StepMidiRouting::cueBankOf (StepFxPattern& model) const
{
    return model.banks[(size_t) juce::jlimit (0, 3, model.cueBank)];
}

int StepMidiRouting::midiInItemId (int code, int source) noexcept
{
    // Input from a pattern is settled first because it alone needs the source: source 3 gives item
    // 10003, a negative source the missing item. Codes that match no test below end at the missing
    // item as well.
    if (code == Code::internalBlock)
        return source >= 0 ? firstPatternItem + source : missingInputItemId;

    if (isPoolCode (code))
        return code - Code::firstPool + firstPoolItem;

    if (code == Code::noInput)
        return offItem;

    if (code == Code::anyChannel)
        return allItem;

    if (code == Code::globalMatrix)
        return globalMatrixItem;

    if (code >= 1 && code <= 16)
        return firstChannelItem + code;

    return missingInputItemId;
}

// Brings the stored routing into the form the boxes can show and returns true if any value
// changed. The lane count and lane values are repaired in the cue bank only, the channels in all
// four banks.
bool StepMidiRouting::normaliseRouting (StepFxPattern& model)
{
    const RoutingFields before (model);
    auto& cue = cueBankOf (model);
    cue.midiCcLaneCount = juce::jlimit (0, maxCcLanes, cue.midiCcLaneCount);

    normaliseInput (model.midiInChannel, model.internalMidiSourceBlock);
    model.midiOutChannel = normaliseStoredOutput (model.midiOutChannel);

    for (auto& bank : model.banks)
    {
        // Each bank mirrors the pattern's input, so this has to follow the repair of the pattern's
        // own code above. Input from a pattern is mirrored as no input. A bank's separate input is
        // held in midiInOverrideChannel and its own source, and is repaired on its own.
        bank.midiInChannel = model.midiInChannel == Code::internalBlock ? Code::noInput : model.midiInChannel;
        normaliseInput (bank.midiInOverrideChannel, bank.internalMidiSourceBlock);
        bank.internalMidiClockMultiplier = normaliseMultiplier (bank.internalMidiClockMultiplier);
        bank.midiOutChannel = normaliseStoredOutput (bank.midiOutChannel);
    }

    for (int k = 0; k < 12; ++k)
    {
        auto& lane = cue.bankCcLanes[(size_t) k];

        // The matrix value is exempt from the clamp, which could otherwise turn it into an
        // ordinary controller number.
        if (lane.ccNumber != MidiCcLane::matrixValue)
            lane.ccNumber = juce::jlimit (0, 127, lane.ccNumber);

        lane.ccSlew = juce::jlimit (0, 100, lane.ccSlew);
    }

    return ! (RoutingFields (model) == before);
}

bool StepMidiRouting::refresh()
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return false;

    // The order matters: the lists are built from repaired codes, and an item must be in its list
    // before it can be selected.
    const auto changed = normaliseRouting (*model);
    rebuildMidiInChoices();
    rebuildMidiOutChoices();
    selectShownRouting (*model);
    return changed;
}

void StepMidiRouting::selectShownRouting (StepFxPattern& model)
{
    const auto voidPatternMode = panel.isVoidPatternMode();
    const auto input = shownMidiInput (model);
    const auto& cue = cueBankOf (model);
    const auto separateIn = ! voidPatternMode && cue.separateMidiInput;
    const auto separateOut = ! voidPatternMode && cue.separateMidiOutput;
    const auto context = panel.getMadrigalRoutingContext ? panel.getMadrigalRoutingContext (model) : StepEffects::MadrigalRoutingContext {};

    // Inside a madrigal the rebuilds have already selected the madrigal items, and a channel or
    // pattern code from the model must not replace them.
    if (! context.inMadrigal)
    {
        const auto code = voidPatternMode ? model.midiInChannel : input.code;
        const auto source = voidPatternMode ? model.internalMidiSourceBlock : input.sourceBlock;
        midiInBox.setSelectedId (midiInItemId (code, source), juce::dontSendNotification);
        midiOutBox.setSelectedId (normaliseOutput (separateOut ? cue.midiOutChannel : model.midiOutChannel), juce::dontSendNotification);
    }

    // The multiplier goes with the input, so it is taken from the cue bank exactly when that bank
    // has a separate input.
    const auto multiplier = voidPatternMode ? model.internalMidiClockMultiplier
                                            : normaliseMultiplier (separateIn ? cue.internalMidiClockMultiplier
                                                                              : model.internalMidiClockMultiplier);
    clockMultiplierBox.setSelectedId (multiplier, juce::dontSendNotification);
}

void StepMidiRouting::rebuildMidiInChoices()
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return;

    const auto voidPatternMode = panel.isVoidPatternMode();
    const auto remembered = midiInBox.getSelectedId();
    const auto context = panel.getMadrigalRoutingContext ? panel.getMadrigalRoutingContext (*model) : StepEffects::MadrigalRoutingContext {};
    const auto input = shownMidiInput (*model);
    midiInBox.clear (juce::dontSendNotification);

    if (context.inMadrigal)
    {
        midiInBox.addItem ("In: Madrigal", madrigalInItem);

        // Each other member is offered twice, alone and together with the madrigal's input:
        // pattern 4 gets ids 10004 and 20004. Negative pattern indexes are skipped, as they would
        // fall below the range.
        for (const auto& [pattern, label] : context.otherMembers)
            if (pattern >= 0)
                midiInBox.addItem ("In: " + label, firstPatternItem + pattern);

        if (! context.otherMembers.empty())
        {
            midiInBox.addSeparator();

            for (const auto& [pattern, label] : context.otherMembers)
                if (pattern >= 0)
                    midiInBox.addItem ("In: Madrigal + " + label, firstMadrigalPlusItem + pattern);
        }

        // The same source selects 10004 or 20004, depending on whether the madrigal's input is
        // taken as well; without another pattern as source, the plain madrigal item is selected.
        const auto selected = input.isAnotherPattern()
            ? input.sourceBlock + (context.takesMadrigalInput ? firstMadrigalPlusItem : firstPatternItem)
            : madrigalInItem;
        midiInBox.setSelectedId (selected, juce::dontSendNotification);
        return;
    }

    midiInBox.addItem ("In: Off", offItem);
    midiInBox.addItem ("In: All", allItem);

    for (int ch = 1; ch <= 16; ++ch)
        midiInBox.addItem ("In: " + juce::String (ch), firstChannelItem + ch);

    midiInBox.addItem ("In: Global Matrix", globalMatrixItem);

    for (int k = 0; k < Code::poolCount; ++k)
        midiInBox.addItem ("In: Pool " + juce::String (k + 1), firstPoolItem + k);

    // Remembers whether the source in force is among the offered patterns, so that it can be given
    // an item below if it is not.
    bool sourceListed = false;

    if (panel.getPatternChoices)
        for (const auto& [pattern, label] : panel.getPatternChoices())
        {
            if (pattern < 0)
                continue;

            midiInBox.addItem (patternInputText (pattern, label), firstPatternItem + pattern);
            sourceListed = sourceListed || pattern == input.sourceBlock;
        }

    const auto code = voidPatternMode ? model->midiInChannel : input.code;
    const auto source = voidPatternMode ? model->internalMidiSourceBlock : input.sourceBlock;

    // A stored source that is no longer offered keeps its regular id, so the box can still select
    // it and choosing it decodes to the same source.
    if (code == Code::internalBlock && source >= 0 && ! sourceListed)
        midiInBox.addItem ("In: Missing Pattern", firstPatternItem + source);

    // A code without an item of its own is shown as what it is until the user chooses.
    if (! isKnownInputCode (code) || (code == Code::internalBlock && source < 0))
        midiInBox.addItem (code == Code::internalBlock ? "In: Missing Pattern" : "In: Missing Input", missingInputItemId);

    // Clearing the box dropped the selection, so the earlier one is put back. In refresh() this is
    // provisional: selectShownRouting() then selects what the model holds.
    if (remembered != 0)
        midiInBox.setSelectedId (remembered, juce::dontSendNotification);
}

void StepMidiRouting::rebuildMidiOutChoices()
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return;

    const auto voidPatternMode = panel.isVoidPatternMode();
    const auto context = panel.getMadrigalRoutingContext ? panel.getMadrigalRoutingContext (*model) : StepEffects::MadrigalRoutingContext {};
    midiOutBox.clear (juce::dontSendNotification);
    midiOutBox.addItem ("Out: None", noOutputItem);

    if (context.inMadrigal)
    {
        midiOutBox.addItem ("Out: Madrigal", madrigalOutItem);
        // The madrigal's output is a yes or no choice, so these two items are the whole list and
        // the channels are left out.
        midiOutBox.setSelectedId (context.feedsMadrigalOutput ? madrigalOutItem : noOutputItem, juce::dontSendNotification);
        return;
    }

    for (int ch = 1; ch <= 16; ++ch)
        midiOutBox.addItem ("Out: " + juce::String (ch), ch);

    const auto& cue = cueBankOf (*model);
    const auto separateOut = ! voidPatternMode && cue.separateMidiOutput;
    midiOutBox.setSelectedId (normaliseOutput (separateOut ? cue.midiOutChannel : model->midiOutChannel), juce::dontSendNotification);
}

//==============================================================================
void StepMidiRouting::midiInChosen()
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return;

    const auto c = midiInBox.getSelectedId();
    const auto context = panel.getMadrigalRoutingContext ? panel.getMadrigalRoutingContext (*model) : StepEffects::MadrigalRoutingContext {};

    if (context.inMadrigal)
    {
        chooseMadrigalInput (c);
        return;
    }

    auto* cue = &cueBankOf (*model);
    const auto separate = ! panel.isVoidPatternMode() && cue->separateMidiInput;
    // The pair in force is read before anything is written, so that a refused choice can put the
    // box back on it.
    const auto inForceCode = separate ? cue->midiInOverrideChannel : model->midiInChannel;
    const auto inForceSource = separate ? cue->internalMidiSourceBlock : model->internalMidiSourceBlock;

    // The missing item only shows what is stored: choosing it changes nothing.
    if (c == missingInputItemId)
        return;

    const auto [code, source] = inputOfItem (c);

    // A pool that would feed the pattern back into itself is refused, and the owner says why.
    if (isPoolCode (code) && panel.canUsePoolInput && ! panel.canUsePoolInput (code - Code::firstPool))
    {
        // Nothing has been stored at this point, so resetting the box is enough to undo the
        // choice, and neither onInputStored nor onChanged is told.
        midiInBox.setSelectedId (midiInItemId (inForceCode, inForceSource), juce::dontSendNotification);

        if (panel.onPoolInputRefused)
            panel.onPoolInputRefused();

        return;
    }

    if (separate)
    {
        // Only the cue bank changes here; the pattern's input and the copies of it in the banks
        // stay as they are.
        cue->midiInOverrideChannel = code;
        cue->internalMidiSourceBlock = source;
    }
    else
    {
        model->midiInChannel = code;
        model->internalMidiSourceBlock = source;

        // Keeps the banks' copies equal to the pattern's input by the same rule as
        // normaliseRouting(), so the next refresh finds nothing to repair in them.
        for (auto& bank : model->banks)
            bank.midiInChannel = code == Code::internalBlock ? Code::noInput : code;
    }

    // Listeners are told only once the model holds the new route: first that the input is stored,
    // then which route was chosen, and last the general change.
    tell (onInputStored);

    if (panel.onMidiInputRouteChosen)
        panel.onMidiInputRouteChosen (code, source);

    tell (onChanged);
}

/** Inside a madrigal the box chooses the madrigal's input; anything else shows the choices again. */
void StepMidiRouting::chooseMadrigalInput (int c)
{
    const auto known = c == madrigalInItem || c >= firstPatternItem;

    if (known && panel.onMadrigalInputChosen)
    {
        // The flag says whether the madrigal's input is taken, the number which pattern is, with
        // -1 for none. Item 10004 becomes (false, 4) and item 20004 becomes (true, 4).
        if (c == madrigalInItem)
            panel.onMadrigalInputChosen (true, -1);
        else if (c < firstMadrigalPlusItem)
            panel.onMadrigalInputChosen (false, c - firstPatternItem);
        else
            panel.onMadrigalInputChosen (true, c - firstMadrigalPlusItem);
    }
    else
    {
        // The rebuild selects the input in force again, which takes the unusable choice out of the
        // box.
        rebuildMidiInChoices();
    }
}

void StepMidiRouting::midiOutChosen()
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return;

    const auto c = midiOutBox.getSelectedId();
    const auto context = panel.getMadrigalRoutingContext ? panel.getMadrigalRoutingContext (*model) : StepEffects::MadrigalRoutingContext {};

    if (context.inMadrigal)
    {
        // An item that is neither of the two, or a missing callback, leads to a rebuild, which
        // puts the selection back on the current state.
        if ((c == noOutputItem || c == madrigalOutItem) && panel.onMadrigalOutputChosen)
            panel.onMadrigalOutputChosen (c == madrigalOutItem);
        else
            rebuildMidiOutChoices();

        return;
    }

    // The item id serves as the code: 1 to 16 are channels, and an id that means nothing here
    // becomes channel 1. The result replaces a stored global matrix output, which
    // normaliseRouting() would have kept.
    const auto code = normaliseOutput (c);
    auto& cue = cueBankOf (*model);

    if (! panel.isVoidPatternMode() && cue.separateMidiOutput)
        cue.midiOutChannel = code;
    else
        model->midiOutChannel = code;

    // Same order as for the input: the store is reported first, then the chosen code, then the
    // general change.
    tell (onOutputStored);

    if (panel.onMidiOutputChannelChosen)
        panel.onMidiOutputChannelChosen (code);

    tell (onChanged);
}

void StepMidiRouting::clockMultiplierChosen()
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return;

    // With nothing selected the id is 0, which is stored as 1.
    const auto m = normaliseMultiplier (clockMultiplierBox.getSelectedId());
    auto& cue = cueBankOf (*model);

    if (cue.separateMidiInput)
        cue.internalMidiClockMultiplier = m;
    else
        model->internalMidiClockMultiplier = m;

    tell (onChanged);
}
