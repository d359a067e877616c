#pragma once

#include <juce_core/juce_core.h>

#include <dlfcn.h>

namespace velto::test
{
    /** The bundle's own count of host note-ons that reached a pattern in real time, and of
        those whose patterns started at their own sample from builds made ahead, summed over
        every instance loaded in this process. */
    struct HostNoteStarts
    {
        long long triggers = 0, startedAhead = 0;

        HostNoteStarts operator- (const HostNoteStarts& earlier) const noexcept
        {
            return { triggers - earlier.triggers, startedAhead - earlier.startedAhead };
        }
    };

    /** Reads the counts from the loaded bundle; all zero while it is not loaded. */
    inline HostNoteStarts readHostNoteStarts()
    {
        HostNoteStarts counts;
        const auto path = juce::File (VELTO_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Velto.so");

        if (auto* handle = dlopen (path.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
        {
            using Read = void (*) (long long*, long long*);

            if (auto read = reinterpret_cast<Read> (dlsym (handle, "veltoHostNoteStarts")))
                read (&counts.triggers, &counts.startedAhead);

            dlclose (handle);
        }

        return counts;
    }
}
