#pragma once

#include "Processor/PatternBlock.h"
#include "Processor/VeltoAudioProcessor.h"

#include <functional>
#include <utility>

/*  What every panel's binding shares: the focused block as the processor holds it, and
    calls through the window's connections that may be left unset (a binding built with
    a processor and its panel alone, as its tests build it, has no window around it). */
namespace Binding
{
    /** The block the window shows, or nothing while no valid block is focused. */
    inline PatternBlock* focusedBlock (const VeltoAudioProcessor& processor)
    {
        const auto index = processor.getFocusedBlock();
        return processor.isValidBlockIndex (index) ? processor.getBlock (index) : nullptr;
    }

    /** Holds the processor's state lock while it lives: the records of the blocks change under
        it only, on whichever thread. Recursive, so a call made under it already may take it again. */
    class RecordsLock
    {
    public:
        explicit RecordsLock (const VeltoAudioProcessor& processor) : held (processor.getStateLock()) {}

    private:
        const StateLock::ScopedLockType held;
        JUCE_DECLARE_NON_COPYABLE (RecordsLock)
    };

    /** Calls a connection when it is set. */
    template <typename Signature, typename... Args>
    void call (const std::function<Signature>& connection, Args&&... args)
    {
        if (connection)
            connection (std::forward<Args> (args)...);
    }

    /** Asks a connection when it is set, else answers the fallback. */
    template <typename Result, typename... Params, typename... Args>
    Result ask (const std::function<Result (Params...)>& connection, Result fallback, Args&&... args)
    {
        return connection ? connection (std::forward<Args> (args)...) : fallback;
    }
}
