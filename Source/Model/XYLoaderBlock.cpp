/*
 * Picks a block's label, so that a set name hides the file's.
 */
#include "Model/XYLoaderBlock.h"

juce::String XYLoaderBlock::getDisplayName() const
{
    if (name.isNotEmpty())
        return name;

    if (patchFile.getFullPathName().isNotEmpty())
        return patchFile.getFileNameWithoutExtension();

    return {};
}
