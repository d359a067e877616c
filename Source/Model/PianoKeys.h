#pragma once

/** The keys of an 88-key piano, A0..C8: the span in which blocks lie, zones
    form and the global matrix maps notes between blocks. */
namespace PianoKeys
{
    constexpr int lowest = 21;
    constexpr int highest = 108;
}
