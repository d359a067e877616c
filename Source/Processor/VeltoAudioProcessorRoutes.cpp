#include "Processor/VeltoAudioProcessor.h"

/*  A pattern's own MIDI input and output as the routing pages and the step-effects
    panel choose them. Note routing reads these fields under the processor's locks on
    whichever thread serves it, so they change under them; the caller then rebuilds the
    routing, which republishes what the audio thread reads. */

namespace
{
    StepFxBank& editedBank (StepFxPattern& stepFx)
    {
        return stepFx.banks[(size_t) juce::jlimit (0, 3, stepFx.cueBank)];
    }
}

bool VeltoAudioProcessor::setBlockMidiInput (int index, int code, int source)
{
    bool changed = false;

    {
        const ScopedBlockLocks locks (*this);
        auto* block = getBlock (index);

        if (block == nullptr)
            return false;

        auto& stepFx = block->stepFx;
        auto& bank = editedBank (stepFx);
        const auto fromBlock = code == MidiChannelCode::internalBlock;
        const auto sourceBlock = fromBlock ? source : -1;

        const auto take = [&changed, code, sourceBlock] (int& input, int& inputSource) {
            changed = input != code || inputSource != sourceBlock;
            input = code;
            inputSource = sourceBlock;
        };

        if (! block->isVoidPattern() && bank.separateMidiInput)
        {
            take (bank.midiInOverrideChannel, bank.internalMidiSourceBlock);
        }
        else
        {
            take (stepFx.midiInChannel, stepFx.internalMidiSourceBlock);
            block->internalMidiSourceBlock = sourceBlock;

            for (auto& b : stepFx.banks)
                b.midiInChannel = fromBlock ? MidiChannelCode::noInput : code;
        }
    }

    // The keys the pattern holds were taken by the old input, and their releases will come by
    // it: they are released now, as those releases would have done (after the locks, as the
    // router routes a release, so that what the release reports waits for none of them).
    if (changed && router != nullptr)
        router->releaseHeldKeys (index);

    return true;
}

bool VeltoAudioProcessor::setBlockMidiOutput (int index, int channel)
{
    const ScopedBlockLocks locks (*this);
    auto* block = getBlock (index);

    if (block == nullptr)
        return false;

    auto& bank = editedBank (block->stepFx);

    if (! block->isVoidPattern() && bank.separateMidiOutput)
        bank.midiOutChannel = channel;
    else
        block->stepFx.midiOutChannel = channel;

    return true;
}
