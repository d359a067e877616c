/*
 * Finds embedded files by their original name and hands their bytes on raw, as a shared image or
 * as text.
 */
#include "Widgets/EmbeddedResources.h"

#include <VeltoBinaryData.h>

const void* embeddedResource (const juce::String& fileName, size_t& size)
{
    size = 0;

    for (int i = 0; i < VeltoBinaryData::namedResourceListSize; ++i)
    {
        // The two name arrays run in parallel: the index of the file name picks the resource name
        // that getNamedResource takes.
        if (fileName == VeltoBinaryData::originalFilenames[i])
        {
            int bytes = 0;
            const auto* data = VeltoBinaryData::getNamedResource (VeltoBinaryData::namedResourceList[i], bytes);
            size = data != nullptr ? (size_t) bytes : 0;
            // An empty file counts as a missing one.
            return size > 0 ? data : nullptr;
        }
    }

    return nullptr;
}

juce::Image embeddedImage (const juce::String& fileName)
{
    size_t size = 0;

    if (const auto* data = embeddedResource (fileName, size))
        return juce::ImageCache::getFromMemory (data, (int) size);

    return {};
}

juce::String embeddedText (const juce::String& fileName)
{
    size_t size = 0;

    if (const auto* data = embeddedResource (fileName, size))
        return juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);

    return {};
}
