/*
 * Gives router tests a block list, region map, build service and router wired together, so that a
 * note played into the router shows up as entries in plain vectors. The constructor hooks the
 * callbacks to those vectors, the helpers add and configure blocks, and a test then routes notes
 * and compares what was recorded. Blocks are named by their index in the list, so an entry fits
 * its block only until the list changes.
 */
#pragma once

#include <gtest/gtest.h>

#include "Processor/BlockRouter.h"

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace velto::test
{
    /** A block list, a region map, a pattern-build service and a router over them, with every report recorded. */
    struct RouterFixture : ::testing::Test
    {
        RouterFixture()
        {
            router.onBlockNoteReceived = [this] (int block, int note) { received.emplace_back (block, note); };
            router.onBankLatchChanged = [this] (int block) { latched.push_back (block); };
            router.onBlockTriggered = [this] (int block) { triggered.push_back (block); };
            router.onInputNote = [this] (bool on, int note, int channel) { inputNotes.emplace_back (on, note, channel); };
            router.onVoidPatternNote = [this] (int block, bool on, int note, int velocity) {
                voidNotes.emplace_back (block, on, note, velocity);
            };
            builds.onPatternCompiled = [this] (int block, const CompiledPattern&) { compiled.push_back (block); };
        }

        /** Appends a host-driven block over notes lo..hi in the given lane. */
        PatternBlock& addBlock (int lo = 21, int hi = 108, int lane = 0)
        {
            /* The block lives on the heap, so the returned reference stays good when later calls
               grow the list; it ends when the block is erased. */
            blocks.push_back (std::make_unique<PatternBlock>());
            auto& block = *blocks.back();
            block.noteMin = lo;
            block.noteMax = hi;
            block.laneIndex = lane;
            block.forEachEngine ([] (PlaybackEngine& engine) { engine.setHostDriven (true); });
            return block;
        }

        PatternBlock& addVoidBlock (int lo = 21, int hi = 108, int lane = 0)
        {
            auto& block = addBlock (lo, hi, lane);
            block.patternType = patternTypeVoid;
            return block;
        }

        /** The bank engines a block gets, in the processor, once it uses banks. */
        static void giveBankEngines (PatternBlock& block)
        {
            /* Keeps engines the block already has, so useBanks and giveBankOwnInput can both be
               used on one block without replacing them. */
            if (block.hasBankEngines())
                return;

            auto engines = block.makeBankEngines();
            block.swapBankEngines (engines);
        }

        /** Puts a block in bank mode with only the given banks active. */
        static void useBanks (PatternBlock& block, std::initializer_list<int> activeBanks)
        {
            block.stepFx.midiInputHandling = 1;
            giveBankEngines (block);

            /* Every bank goes off first, so the outcome does not depend on defaults or an earlier
               call: after { 1 } only index 1 is active, after an empty list none. */
            for (auto& bank : block.stepFx.banks)
                bank.patternBankActive = false;

            for (auto bank : activeBanks)
                block.stepFx.banks[(size_t) bank].patternBankActive = true;
        }

        /* Leaves the bank's active flag alone; a test sets that through useBanks or directly. */
        static void giveBankOwnInput (PatternBlock& block, int bank, int channel, int sourceBlock = -1)
        {
            auto& b = block.stepFx.banks[(size_t) bank];
            b.separateMidiInput = true;
            b.midiInOverrideChannel = channel;
            b.internalMidiSourceBlock = sourceBlock;
            giveBankEngines (block);
        }

        std::vector<int> blocksThatReceived() const
        {
            std::vector<int> out;

            for (const auto& entry : received)
                out.push_back (entry.first);

            return out;
        }

        void clearReports()
        {
            received.clear();
            latched.clear();
            triggered.clear();
            inputNotes.clear();
            voidNotes.clear();
            compiled.clear();
        }

        /* Members are built in this order and destroyed in reverse, so the first three must stay
           above the router that is constructed from them. */
        BlockRouter::BlockList blocks;
        RegionMap regions;
        PatternBuildService builds { blocks };
        BlockRouter router { blocks, regions, builds };

        std::vector<std::pair<int, int>> received;
        std::vector<int> latched, triggered, compiled;
        std::vector<std::tuple<bool, int, int>> inputNotes;
        std::vector<std::tuple<int, bool, int, int>> voidNotes;
    };
}
