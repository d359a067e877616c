#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/**
    Hands a block's MIDI output to the host without growing the host's buffer on the
    audio thread.

    A host's MIDI buffer may start small (JUCE's VST3 wrapper gives 2048 bytes; a panic
    alone takes about 19 KB), and adding more than it holds would allocate. The first time
    more than that has to go into a buffer whose storage is not known to be large, that
    storage is swapped for one prepared here: a swap moves no bytes and allocates nothing,
    the host keeps a buffer large enough from then on, and its old storage stays here until
    the next prepare. Hosts keep their buffers from block to block, so a few prepared
    storages cover them.
*/
class HostMidiOutput
{
public:
    /** What any host's buffer is taken to hold. */
    static constexpr int minimumHostBytes = 2048;

    /** Allocates the large storages (not on the audio thread). */
    void prepare (int capacityBytes);

    /** Replaces the host's buffer content by `output`. */
    void write (juce::MidiBuffer& hostBuffer, const juce::MidiBuffer& output);

    /** Whether the host's buffer is known to hold `capacityBytes`. */
    bool isLarge (const juce::MidiBuffer& buffer) const noexcept;

private:
    static constexpr int numSpares = 4;

    std::array<juce::MidiBuffer, numSpares> spares;
    std::array<const juce::uint8*, numSpares> largeStorage {};
    int sparesLeft = 0;
};
