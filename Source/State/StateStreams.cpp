#include "StateStreams.h"

void valueTreeToBinary (const juce::ValueTree& tree, juce::MemoryBlock& dest)
{
    dest.reset();
    juce::MemoryOutputStream stream (dest, false);
    tree.writeToStream (stream);
}

juce::ValueTree valueTreeFromBinary (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    juce::MemoryInputStream stream (data, (size_t) size, false);
    return juce::ValueTree::readFromStream (stream);
}

juce::ValueTree writePresetTree (const PresetSnapshot& snapshot)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("version", 13, nullptr);
    tree.setProperty ("name", snapshot.presetName, nullptr);
    tree.setProperty ("uuid", snapshot.presetUuid, nullptr);
    tree.setProperty ("tempo", snapshot.tempo, nullptr);
    return tree;
}

bool readPresetTree (const juce::ValueTree& tree, PresetSnapshot& snapshot)
{
    if (! tree.hasType ("Preset"))
        return false;

    snapshot.presetName = tree.getProperty ("name", "Init").toString();
    snapshot.presetUuid = tree.getProperty ("uuid").toString();
    snapshot.tempo = (double) tree.getProperty ("tempo", 120.0);
    return true;
}
