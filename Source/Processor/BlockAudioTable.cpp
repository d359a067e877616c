/*
 * Copies one block's run of the shared taker list into the caller's array; an unknown index gives
 * zero.
 */
#include "Processor/BlockAudioTable.h"

int BlockAudioTable::findChainTakers (int source, BlockRouter::ChainTakers& out) const noexcept
{
    const auto* entry = getBlock (source);

    if (entry == nullptr)
        return 0;

    for (int t = 0; t < entry->numTakers; ++t)
        out[(size_t) t] = takers[(size_t) (entry->firstTaker + t)];

    return entry->numTakers;
}
