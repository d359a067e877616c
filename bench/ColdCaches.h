#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/** Fills the calling thread's caches with memory of its own, as a paced audio thread finds them
    after a host's other work or an idle core: each call writes a byte of every cache line of
    `bytes`. Made with no bytes, a call does nothing. */
class ColdCaches
{
public:
    explicit ColdCaches (std::size_t bytes) : memory (bytes) {}

    void operator()()
    {
        for (std::size_t i = 0; i < memory.size(); i += 64)
            memory[i] = (std::uint8_t) (memory[i] + 1);

        benchmark::DoNotOptimize (memory.data());
    }

private:
    std::vector<std::uint8_t> memory;
};
