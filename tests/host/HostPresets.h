#pragma once

#include "support/HostRender.h"

#include <functional>
#include <memory>

// The states the host tests play through the bundle, made from the small fixtures in
// host/fixtures: the heavy preset (8 blocks on keys 36..43, each a 16-step pattern of
// 3-note stacks and 4-hit ratchets) and what is built on it.

namespace velto::test::presets
{
    inline juce::ValueTree readFixture (const juce::String& name)
    {
        auto xml = juce::parseXML (readGzippedFixture (name));
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    inline std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree& state)
    {
        return state.isValid() ? state.createXml() : nullptr;
    }

    inline juce::ValueTree blockAt (juce::ValueTree& state, int index)
    {
        int seen = 0;

        for (auto child : state)
            if (child.hasType ("Block") && seen++ == index)
                return child;

        return {};
    }

    inline void setBlockOutput (juce::ValueTree block, int channel)
    {
        auto stepFx = block.getChildWithName ("Patch").getChildWithName ("StepFx");
        stepFx.setProperty ("midiOutChannel", channel, nullptr);

        for (auto bank : stepFx)
            if (bank.hasType ("Bank"))
                bank.setProperty ("midiOutChannel", channel, nullptr);
    }

    inline void feedFrom (juce::ValueTree block, int sourceIndex)
    {
        block.setProperty ("patternMidiInChannel", 1000, nullptr);
        block.setProperty ("internalMidiSourceBlock", sourceIndex, nullptr);
    }

    inline juce::ValueTree poolAt (juce::ValueTree& state, int index)
    {
        return state.getChildWithName ("MidiPools").getChildWithProperty ("index", index);
    }

    /** The heavy preset with a madrigal over blocks 4..7 (Void patterns answering on 11..14),
        Round Robin, input channel 1. */
    inline juce::ValueTree heavyMadrigal() { return readFixture ("heavy-madrigal.xml.gz"); }

    /** Two heavy blocks: block 1 hears block 0 and answers on channel 2. */
    inline juce::ValueTree heavyChain() { return readFixture ("heavy-chain.xml.gz"); }

    /** The default state, its block deaf, pool 0 (event evaluation, Round Robin) over host
        channels 1 and 2 answering on channel 5. */
    inline juce::ValueTree poolOverTwoChannels() { return readFixture ("pool-two-channels.xml.gz"); }

    /** The heavy preset as it is: every block a pattern on channel 1, no madrigal. */
    inline juce::ValueTree heavy()
    {
        auto state = heavyMadrigal();
        state.removeChild (state.getChildWithName ("Madrigals"), nullptr);

        for (int k = 4; k < 8; ++k)
        {
            auto block = blockAt (state, k);
            block.setProperty ("patternType", 0, nullptr);
            setBlockOutput (block, 1);
        }

        return state;
    }

    /** Every stack bank of every block strums its notes `arpMs` apart ("Stack Arp"). */
    inline void setStackArp (juce::ValueTree& state, int arpMs)
    {
        std::function<void (juce::ValueTree)> visit = [&] (juce::ValueTree node) {
            if (node.hasType ("StkBank"))
                node.setProperty ("arpMs", arpMs, nullptr);

            for (auto child : node)
                visit (child);
        };

        visit (state);
    }

    /** A copy of block `index` of `state` added after the others, with the next id, out of the
        keys' way (it plays only what feeds it). */
    inline juce::ValueTree addCopyOfBlock (juce::ValueTree& state, int index)
    {
        int count = 0;
        juce::int64 lastId = 0;

        for (auto child : state)
            if (child.hasType ("Block"))
            {
                ++count;
                lastId = juce::jmax (lastId, (juce::int64) child["blockId"]);
            }

        auto copy = blockAt (state, index).createCopy();
        copy.setProperty ("index", count, nullptr);
        copy.setProperty ("blockId", lastId + 1, nullptr);
        copy.setProperty ("blockName", "Fed " + juce::String (count + 1), nullptr);
        copy.setProperty ("noteMin", 108, nullptr);
        copy.setProperty ("noteMax", 108, nullptr);
        state.addChild (copy, state.indexOf (blockAt (state, count - 1)) + 1, nullptr);
        return copy;
    }

    /** The heavy preset with every way notes go on: block 1 hears block 0 (on 2), block 3 hears
        block 1 (on 4), block 2 a Void pattern (on 3), pool 0 over host channels 1 and 2 in Round
        Robin (on 5), the madrigal over blocks 4..7 (on 11..14), block 8 (a heavy pattern) hears
        the Void pattern (on 6) and block 9 hears the pool (on 7), a global row from the modulation
        wheel into every pattern's velocity and an overlap zone of blocks 0 and 1 over keys 36..40.
        With `sharedChannel`, every block, the pool and the madrigal answer on channel 1. */
    inline juce::ValueTree rich (bool sharedChannel)
    {
        auto state = heavyMadrigal();
        auto out = [sharedChannel] (int channel) { return sharedChannel ? 1 : channel; };

        auto fedByVoid = addCopyOfBlock (state, 3);
        feedFrom (fedByVoid, 2);
        setBlockOutput (fedByVoid, out (6));

        auto fedByPool = addCopyOfBlock (state, 3);
        fedByPool.setProperty ("patternMidiInChannel", 1100, nullptr);
        setBlockOutput (fedByPool, out (7));

        feedFrom (blockAt (state, 1), 0);
        setBlockOutput (blockAt (state, 1), out (2));
        feedFrom (blockAt (state, 3), 1);
        setBlockOutput (blockAt (state, 3), out (4));
        blockAt (state, 2).setProperty ("patternType", 1, nullptr);
        setBlockOutput (blockAt (state, 2), out (3));

        for (int k = 4; k < 8; ++k)
            setBlockOutput (blockAt (state, k), out (7 + k));

        auto pool = poolAt (state, 0);
        pool.setProperty ("evaluation", 1, nullptr);
        pool.setProperty ("inputRule", 0, nullptr);
        pool.setProperty ("outputBehaviour", 2, nullptr);
        pool.setProperty ("sourceExternalChannelMask", 0b11, nullptr);
        pool.setProperty ("midiOutChannel", out (5), nullptr);

        state.getChildWithName ("Madrigals").getChild (0).setProperty ("midiOutChannel", out (11), nullptr);

        state.getChildWithName ("GlobalModMatrix").appendChild (velto::test::modWheelToVelocityRow(), nullptr);

        juce::StringArray zoneIds;

        for (int k = 0; k < 2; ++k)
        {
            auto block = blockAt (state, k);
            block.setProperty ("noteMin", 36, nullptr);
            block.setProperty ("noteMax", 40, nullptr);
            zoneIds.add (block["blockId"].toString());
        }

        velto::test::setSingleZone (state, zoneIds, 3);
        return state;
    }
}
