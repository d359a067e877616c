#include "Editor/PatternRoutes.h"

#include "Editor/Bindings/BindingSupport.h"
#include "Editor/FocusedPattern.h"
#include "Processor/VeltoAudioProcessor.h"

#include <algorithm>

using Binding::call;

namespace
{
    int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }

    bool holdsId (const std::vector<juce::int64>& ids, juce::int64 id)
    {
        return std::find (ids.begin(), ids.end(), id) != ids.end();
    }

    /** The edited bank of a block whose own input (or output) stands in for the pattern's. */
    const StepFxBank* separateBank (const PatternBlock& block, bool input)
    {
        const auto& bank = block.stepFx.banks[(size_t) clampBank (block.stepFx.cueBank)];

        if (block.isVoidPattern())
            return nullptr;

        return (input ? bank.separateMidiInput : bank.separateMidiOutput) ? &bank : nullptr;
    }
}

PatternRoutes::PatternRoutes (VeltoAudioProcessor& processorToUse, XYLoader& loaderToUse, StepEffects& steps, FocusedPattern& focusedPattern)
    : processor (processorToUse), loader (loaderToUse), stepEffects (steps), focused (focusedPattern)
{
}

//==============================================================================
void PatternRoutes::setInput (int pattern, int input, int source)
{
    auto* block = processor.getBlock (pattern);

    if (block == nullptr)
        return;

    const auto pool = input - MidiChannelCode::firstPool;

    // A pool that would feed the pattern back into itself is refused, with a word: the pages show the old route again.
    if (juce::isPositiveAndBelow (pool, MidiChannelCode::poolCount) && ! processor.canAddBlockToPool (pattern, pool))
    {
        loader.refusePoolInput();
        return;
    }

    processor.setBlockMidiInput (pattern, input, source);

    // "Trig Cycle" follows another pattern's notes; without them the pattern runs free.
    if (input != MidiChannelCode::internalBlock && block->seqSettings.sustainState == SustainState::codeOf (PlayMode::trigCycle))
    {
        if (pattern == processor.getFocusedBlock())
        {
            focused.setSustainMode (PlayMode::trigFree);
        }
        else
        {
            block->seqSettings.sustainState = SustainState::codeOf (PlayMode::trigFree);

            // The layer of the edited bank too, which the block's settings come from when it is focused.
            if (block->stepFxBankSequenceLayersInitialised)
                block->sequenceLayers[(size_t) clampBank (block->stepFx.cueBank)].sustainState = SustainState::codeOf (PlayMode::trigFree);

            processor.applySequenceSettingsToEngines (pattern);
        }
    }

    showChangedPattern (pattern);
    call (inputChanged);
}

void PatternRoutes::setOutputChannel (int pattern, int channel)
{
    if (! processor.setBlockMidiOutput (pattern, channel))
        return;

    showChangedPattern (pattern);
}

bool PatternRoutes::setMadrigalMemberInput (int pattern, bool takesMadrigalInput, int source)
{
    return loader.setMadrigalMemberInput (pattern, takesMadrigalInput, source);
}

bool PatternRoutes::setMadrigalMemberOutput (int pattern, bool feedsMadrigalOutput)
{
    return loader.setMadrigalMemberOutput (pattern, feedsMadrigalOutput);
}

void PatternRoutes::showAgain()
{
    loader.rebuildRoutingPages();
}

/** The processor rebuilds the routes; the pattern is rebuilt in place, the focused one shown afresh. */
void PatternRoutes::showChangedPattern (int pattern)
{
    processor.rebuildRoutingAndPublish();

    if (pattern == processor.getFocusedBlock())
        stepEffects.reloadFromModel (true);

    focused.applyBlock (pattern);
}

//==============================================================================
juce::String PatternRoutes::labelOf (int index) const
{
    const auto& loaderBlocks = loader.getBlocks();
    juce::String name;

    if (juce::isPositiveAndBelow (index, (int) loaderBlocks.size()))
        name = loaderBlocks[(size_t) index].getDisplayName();

    return name.isNotEmpty() ? name : "Pattern " + juce::String (index + 1);
}

std::vector<std::pair<int, juce::String>> PatternRoutes::getPatternChoices() const
{
    std::vector<std::pair<int, juce::String>> choices;

    for (int i = 0; i < processor.getNumBlocks(); ++i)
        if (i != processor.getFocusedBlock())
            choices.emplace_back (i, labelOf (i));

    return choices;
}

StepEffects::MadrigalRoutingContext PatternRoutes::getMadrigalContext (const StepFxPattern& stepFx) const
{
    StepEffects::MadrigalRoutingContext context;

    int index = -1;

    for (int i = 0; i < processor.getNumBlocks() && index < 0; ++i)
        if (&processor.getBlock (i)->stepFx == &stepFx)
            index = i;

    const auto& loaderBlocks = loader.getBlocks();

    if (! juce::isPositiveAndBelow (index, (int) loaderBlocks.size()))
        return context;

    const auto id = loaderBlocks[(size_t) index].id;
    const auto& madrigals = loader.getMadrigals();
    const auto found = std::find_if (madrigals.begin(), madrigals.end(),
                                     [id] (const MadrigalState& m) { return holdsId (m.members, id); });

    if (found == madrigals.end())
        return context;

    context.inMadrigal = true;
    context.takesMadrigalInput = id != 0 && ! holdsId (found->inputExcluded, id);
    context.feedsMadrigalOutput = id != 0 && ! holdsId (found->outputExcluded, id);

    for (size_t j = 0; j < found->members.size(); ++j)
    {
        const auto member = found->members[j];

        if (member == id)
            continue;

        if (const auto q = loader.getLookup().findBlockIndexById (member); q >= 0)
            context.otherMembers.emplace_back (q, "Pattern " + juce::String ((int) j + 1));
    }

    return context;
}

std::vector<XYLoader::PatternIoRoute> PatternRoutes::getIoRoutes() const
{
    std::vector<XYLoader::PatternIoRoute> routes;

    for (int i = 0; i < processor.getNumBlocks(); ++i)
    {
        const auto& block = *processor.getBlock (i);
        const auto& stepFx = block.stepFx;
        XYLoader::PatternIoRoute route;
        route.patternIndex = i;
        route.blockId = block.blockId;
        route.name = labelOf (i);

        if (const auto* bank = separateBank (block, true))
        {
            route.inputCode = bank->midiInOverrideChannel;
            route.sourcePatternIndex = bank->internalMidiSourceBlock;
        }
        else
        {
            route.inputCode = stepFx.midiInChannel;
            route.sourcePatternIndex = stepFx.internalMidiSourceBlock;
        }

        const auto* outputBank = separateBank (block, false);
        const auto output = outputBank != nullptr ? outputBank->midiOutChannel : stepFx.midiOutChannel;
        route.outputChannel = output == MidiChannelCode::globalMatrix ? MidiChannelCode::noOutput : output;
        routes.push_back (route);
    }

    return routes;
}

std::vector<XYLoader::AlternateStepTargetInfo> PatternRoutes::getAlternateStepTargets (juce::int64 blockId) const
{
    std::vector<XYLoader::AlternateStepTargetInfo> targets;
    const auto* block = processor.getBlock (processor.findBlockIndex (blockId));

    if (block == nullptr)
        return targets;

    const auto& banks = block->stepFx.banks;
    size_t steps = 0;

    for (const auto& bank : banks)
        steps = std::max (steps, bank.IntervalEntries.size());

    for (size_t s = 0; s < steps; ++s)
    {
        int count = 1;

        for (const auto& bank : banks)
        {
            if (s >= bank.IntervalEntries.size() || bank.IntervalEntries[s].alternatePlaybackMode != AlternateMode::fixed)
                continue;

            const auto mask = bank.IntervalEntries[s].alternateActiveMask;

            if (mask < 0)
                continue;

            if (mask >= 16 || (mask & 8) != 0)
                count = std::max (count, 4);
            else if ((mask & 4) != 0)
                count = std::max (count, 3);
            else if ((mask & 2) != 0)
                count = std::max (count, 2);
        }

        if (count > 1)
            targets.push_back ({ (int) s + 1, count });
    }

    return targets;
}
