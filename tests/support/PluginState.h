#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velto::test
{
    /**
        Edits the state of a plug-in loaded through JUCE's VST3 hosting as a tree, the way a
        saved project would carry it. The host keeps the plug-in's own state as base64 text
        under "IComponent" in an XML of its own; `edit` gets the plug-in's tree.
    */
    inline bool editPluginState (juce::AudioPluginInstance& plugin, const std::function<void (juce::ValueTree&)>& edit)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;

        if (component == nullptr)
            return false;

        juce::MemoryBlock pluginState;
        pluginState.fromBase64Encoding (component->getAllSubText());
        auto tree = juce::ValueTree::readFromData (pluginState.getData(), pluginState.getSize());

        if (! tree.isValid())
            return false;

        edit (tree);

        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        component->deleteAllTextElements();
        component->addTextElement (out.getMemoryBlock().toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*hostXml, result);
        plugin.setStateInformation (result.getData(), (int) result.getSize());
        return true;
    }

    /** The first node of a type anywhere below `node`. */
    inline juce::ValueTree findNode (const juce::ValueTree& node, const juce::Identifier& type)
    {
        for (auto child : node)
        {
            if (child.hasType (type))
                return child;

            if (auto found = findNode (child, type); found.isValid())
                return found;
        }

        return {};
    }

    /** Copies the state's first block until there are `count`, each with an id of its own. */
    inline void copyFirstBlock (juce::ValueTree& state, int count)
    {
        auto first = findNode (state, "Block");

        if (! first.isValid())
            return;

        auto parent = first.getParent();

        for (int i = 1; i < count; ++i)
        {
            auto copy = first.createCopy();
            copy.setProperty ("index", i, nullptr);
            copy.setProperty ("blockId", (juce::int64) (1000 + i), nullptr);
            copy.setProperty ("laneIndex", i % 4, nullptr);
            parent.appendChild (copy, nullptr);
        }
    }
}
