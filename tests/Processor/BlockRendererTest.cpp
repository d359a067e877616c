#include <gtest/gtest.h>

#include "Processor/BlockRenderer.h"

#include <cmath>

// Where a looping host's position reaches the loop's end inside a block, and where the part
// after it begins.

namespace
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    /** A host that gives no tempo moves at the engines' own tempo, which the renderer is given. */
    constexpr double enginesTempo = 90.0;

    /** A looping host's position; `bpm` 0: a host that gives none. */
    PositionInfo looping (double ppq, double loopStart, double loopEnd, double bpm = 120.0)
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setIsLooping (true);

        if (bpm > 0.0)
            info.setBpm (bpm);

        info.setPpqPosition (ppq);
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { loopStart, loopEnd });
        info.setTimeInSamples (1000);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
        info.setPpqPositionOfLastBarStart (3.0);
        return info;
    }
}

TEST (BlockRendererLoops, TheLoopsEndIsFoundInsideTheBlockOnly)
{
    // 48 kHz at 120 BPM: 24000 samples a quarter.
    struct Case
    {
        const char* what;
        BlockRenderer::Position position;
        int numSamples;
        int expected;
    };

    auto notLooping = looping (3.99, 2.0, 4.0);
    notLooping.setIsLooping (false);
    auto stopped = looping (3.99, 2.0, 4.0);
    stopped.setIsPlaying (false);

    const Case cases[] = {
        { "the end 240 samples in", looping (3.99, 2.0, 4.0), 512, 240 },
        { "the end between two samples: the first past it", looping (3.99 + 0.5 / 24000.0, 2.0, 4.0), 512, 240 },
        { "the end at the block's end", looping (4.0 - 512.0 / 24000.0, 2.0, 4.0), 512, -1 },
        { "the end after the block", looping (3.0, 2.0, 4.0), 512, -1 },
        { "the block's start a hair before the end (a host's rounding)", looping (4.0 - 1.0e-13, 2.0, 4.0), 512, 0 },
        { "the position at the end already", looping (4.0, 2.0, 4.0), 512, -1 },
        { "not looping", notLooping, 512, -1 },
        { "stopped", stopped, 512, -1 },
        { "an empty loop", looping (3.99, 4.0, 4.0), 512, -1 },
        { "no position", {}, 512, -1 },
        { "no tempo given: the engines' tempo, 32000 samples a quarter", looping (3.99, 2.0, 4.0, 0.0), 512, 320 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BlockRenderer::loopEndInside (c.position, 48000.0, c.numSamples, enginesTempo), c.expected) << c.what;
}

TEST (BlockRendererLoops, ThePartAfterTheEndBeginsAtTheLoopsStartOnTheBarGrid)
{
    // 240 samples to the end, taken 241 samples in: one sample past it.
    const auto info = looping (3.99, 2.0, 4.0);
    const auto after = BlockRenderer::positionAfterLoopEnd (info, 48000.0, 241, enginesTempo);

    EXPECT_NEAR (*after.getPpqPosition(), 2.0 + 1.0 / 24000.0, 1.0e-12);
    // Without the host's tempo: 320 samples to the end, taken 321 samples in.
    EXPECT_NEAR (*BlockRenderer::positionAfterLoopEnd (looping (3.99, 2.0, 4.0, 0.0), 48000.0, 321, enginesTempo).getPpqPosition(),
                 2.0 + 1.0 / 32000.0, 1.0e-12);
    EXPECT_EQ (*after.getTimeInSamples(), 1241);
    // Bars of three quarters from 3.0: the last bar start at or before 2.00004 is 0.
    EXPECT_DOUBLE_EQ (*after.getPpqPositionOfLastBarStart(), 0.0);

    // An end on a sample is passed by nothing, whatever the host rounded its position to: the
    // part starts exactly at the loop's start (a host at 44.1 kHz looping over the first quarter,
    // its block 4 samples before the second time round ends, and at 96 kHz over 1.74 quarters).
    const auto rounded = looping (std::fmod (44096.0 / 22050.0, 1.0), 0.0, 1.0);
    ASSERT_EQ (BlockRenderer::loopEndInside (rounded, 44100.0, 64, enginesTempo), 4);
    EXPECT_EQ (*BlockRenderer::positionAfterLoopEnd (rounded, 44100.0, 4, enginesTempo).getPpqPosition(), 0.0);

    const auto longer = looping (std::fmod (166912.0 / 48000.0, 1.74), 0.0, 1.74);
    const auto end = BlockRenderer::loopEndInside (longer, 96000.0, 256, enginesTempo);
    ASSERT_EQ (end, 2 * 83520 - 166912);
    EXPECT_EQ (*BlockRenderer::positionAfterLoopEnd (longer, 96000.0, end, enginesTempo).getPpqPosition(), 0.0);

    // At 96 kHz over 1.74 quarters, a block that begins where the third time round ends is given
    // a position a hair before the end: it starts at the loop's start.
    const auto third = looping (std::fmod (250560.0 / 48000.0, 1.74), 0.0, 1.74);
    ASSERT_EQ (BlockRenderer::loopEndInside (third, 96000.0, 64, enginesTempo), 0);
    EXPECT_EQ (*BlockRenderer::positionAfterLoopEnd (third, 96000.0, 0, enginesTempo).getPpqPosition(), 0.0);
}
