#pragma once

#include "Processor/AudioLockWaits.h"
#include "Engine/Realtime/StateLock.h"

class ProcessorCore;

/**
    The processor's state lock, then its audio lock: the order every path that takes both keeps
    (docs/threads.md). Taken by the message thread and the host's thread around a change of the
    block list or of what the engines play; the audio thread never takes it.
*/
struct ScopedBlockLocks
{
    explicit ScopedBlockLocks (ProcessorCore& core, const char* file = __builtin_FILE(),
                               int line = __builtin_LINE());

    const StateLock::ScopedLockType state;
    const AudioLockHold audio;
};
