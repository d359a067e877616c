#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velto::test
{
    /**
        The plug-in's own tree inside a host's saved state. The host keeps the plug-in's state
        as base64 text under "IComponent" in an XML of its own; `withTree` gets the tree (invalid
        where the host's state holds none), may change it, and says whether to hand it back,
        which the host then does as it hands a saved project back.
    */
    inline bool replacePluginState (juce::AudioPluginInstance& plugin,
                                    const std::function<bool (juce::ValueTree&)>& withTree)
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

        if (! withTree (tree) || ! tree.isValid())
            return false;

        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        component->deleteAllTextElements();
        component->addTextElement (out.getMemoryBlock().toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*hostXml, result);
        plugin.setStateInformation (result.getData(), (int) result.getSize());
        return true;
    }

    /** Edits the state of a plug-in loaded through JUCE's VST3 hosting as a tree, the way a
        saved project would carry it; `edit` gets the plug-in's tree. */
    inline bool editPluginState (juce::AudioPluginInstance& plugin, const std::function<void (juce::ValueTree&)>& edit)
    {
        return replacePluginState (plugin, [&edit] (juce::ValueTree& tree) {
            if (! tree.isValid())
                return false;

            edit (tree);
            return true;
        });
    }

    /** A saved global matrix row at `index`: controller 1 (the mod wheel) moves the
        velocity of every pattern over its whole range. */
    inline juce::ValueTree modWheelToVelocityRow (int index = 0)
    {
        juce::ValueTree row ("MatrixRow");
        row.setProperty ("index", index, nullptr);
        row.setProperty ("sourceId", 2, nullptr);
        row.setProperty ("sourceDetailId", 2, nullptr);
        row.setProperty ("amount", 100, nullptr);
        row.setProperty ("destinationId", 4, nullptr);
        row.setProperty ("rangeMin", 0, nullptr);
        row.setProperty ("rangeMax", 127, nullptr);
        return row;
    }

    /** Replaces the state's zone map by one zone of the blocks `blockIds` (in list order)
        with the behaviour `behaviourId`. */
    inline void setSingleZone (juce::ValueTree& state, const juce::StringArray& blockIds, int behaviourId)
    {
        state.removeChild (state.getChildWithName ("MultiPatternMap"), nullptr);
        juce::ValueTree map ("MultiPatternMap");
        juce::ValueTree region ("Region");
        region.setProperty ("regionKey", blockIds.joinIntoString (","), nullptr);
        region.setProperty ("behaviourId", behaviourId, nullptr);
        map.appendChild (region, nullptr);
        state.appendChild (map, nullptr);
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
