/*
 * Replaces a host buffer's bytes with a block's output, first exchanging its storage for a
 * prepared one when the output is over 2048 bytes; prepare has to come before write, since it
 * fills the spares that write counts down.
 */
#include "Processor/HostMidiOutput.h"

void HostMidiOutput::prepare (int capacityBytes)
{
    for (auto& spare : spares)
    {
        spare = juce::MidiBuffer();
        spare.ensureSize ((size_t) juce::jmax (1, capacityBytes));
    }

    largeStorage.fill (nullptr);
    sparesLeft = numSpares;
}

bool HostMidiOutput::isLarge (const juce::MidiBuffer& buffer) const noexcept
{
    const auto* storage = buffer.data.begin();

    for (const auto* large : largeStorage)
        if (large != nullptr && large == storage)
            return true;

    return false;
}

[[gnu::hot]] void HostMidiOutput::write (juce::MidiBuffer& hostBuffer, const juce::MidiBuffer& output)
{
    if (output.data.size() > minimumHostBytes && sparesLeft > 0 && ! isLarge (hostBuffer))
    {
        --sparesLeft;
        hostBuffer.swapWith (spares[(size_t) sparesLeft]);
        // Read after the swap, so this is the storage the host now has, and its next large write
        // takes no second spare.
        largeStorage[(size_t) sparesLeft] = hostBuffer.data.begin();
    }

    // Copied as bytes: adding the output's array as an array would copy it byte by byte.
    hostBuffer.clear();
    hostBuffer.data.addArray (output.data.begin(), output.data.size());
}
