#include "MatrixTargets.h"

#include "Processor/Model/MatrixRouteEntry.h"
#include "Processor/Model/MatrixVocabulary.h"
#include "Processor/Model/SequenceSettings.h"
#include "Processor/Model/PatternBlockState.h"

#include <algorithm>
#include <cmath>

namespace
{
    int pitchClassOf (int note) noexcept
    {
        return ((note % 12) + 12) % 12;
    }
}

int laneForPitchClass (const SequenceSettings& settings, const PatternRuntimeState&, int note)
{
    const auto pc = pitchClassOf (note);

    if (settings.midiTransposeActive)
    {
        auto bank = settings.midiXposeDirBanks[(size_t) pc];

        if (bank < 0)
            bank = settings.globalDirBankIdx;

        if (bank < 0)
            bank = 0;

        return std::min (bank, 3);
    }

    const auto fundamental = std::clamp (settings.fundamentalPC, 0, 11);
    const auto interval = (pc - fundamental + 12) % 12;
    const auto bank = interval == 0 ? settings.rootDirectionBank
                                    : settings.fixedKnobDirBanks[(size_t) (interval - 1)];

    if (bank >= 0)
        return std::min (bank, 3);

    return std::clamp (settings.globalDirBankIdx, 0, 3);
}

int effectiveRootPitchClass (const SequenceSettings& settings, const PatternRuntimeState& runtime)
{
    if (settings.midiTransposeActive)
        return pitchClassOf (runtime.referenceNote);

    return std::clamp (settings.fundamentalPC, 0, 11);
}

//==============================================================================
int mapKeyPositionToRange (int note, const MatrixRouteEntry& entry)
{
    const auto played = std::clamp (note, 0, 127);
    const auto a = std::clamp (entry.rangeLow, PianoKeys::lowest, PianoKeys::highest);
    const auto b = std::clamp (entry.rangeHigh, PianoKeys::lowest, PianoKeys::highest);
    const auto low = std::min (a, b);
    const auto high = std::max (a, b);

    const auto keySpan = (float) (PianoKeys::highest - PianoKeys::lowest);
    const auto position = (float) (std::clamp (played, PianoKeys::lowest, PianoKeys::highest) - PianoKeys::lowest) / keySpan;
    const auto place = entry.amount < 0 ? 1.0f - position : position;
    const auto goal = std::round ((float) (high - low) * place + (float) low);

    // The float keeps |amount| from overflowing for the most negative int.
    const auto depth = std::clamp (std::abs ((float) entry.amount) * 0.01f, 0.0f, 1.0f);
    return std::clamp ((int) std::round ((goal - (float) played) * depth + (float) played), 0, 127);
}

//==============================================================================
namespace
{
    /** The index at which the matrix knows a block that has none in the list. */
    constexpr int missingBlockIndex = 64;

    /** The last block index an id of each kind can hold and stay of its kind:
        10000 + index below 20000, 20000 + 100 index + lane below 30000. */
    constexpr int lastIndexInNoteId = 9999;
    constexpr int lastIndexInLaneId = 99;
    constexpr int lastIndexInMidiInId = 9999;

    /** Where `blockId` stands in `blockIds`, or missingBlockIndex when it is 0, absent,
        or at an index that `lastEncodable` says the row's id cannot hold. */
    int encodedBlockIndex (juce::int64 blockId, const std::vector<juce::int64>& blockIds, int lastEncodable)
    {
        if (blockId == 0)
            return missingBlockIndex;

        const auto found = std::find (blockIds.begin(), blockIds.end(), blockId);

        if (found == blockIds.end())
            return missingBlockIndex;

        const auto index = (int) std::distance (blockIds.begin(), found);
        return index <= lastEncodable ? index : missingBlockIndex;
    }

    juce::int64 idAtIndex (const std::vector<juce::int64>& blockIds, int index)
    {
        return juce::isPositiveAndBelow (index, (int) blockIds.size()) ? blockIds[(size_t) index] : 0;
    }

    void remapSource (MatrixRow& row, const std::vector<juce::int64>& blockIds, bool bindMissingIds)
    {
        using namespace MatrixSource;
        constexpr int lanesPerBlock = 100;

        const auto isNoteSource = row.sourceId >= firstPatternNote && row.sourceId < firstPatternCc;
        const auto isLaneSource = row.sourceId >= firstPatternCc && row.sourceId < firstPatternCc + 10000;

        if (! isNoteSource && ! isLaneSource)
        {
            row.sourceBlockId = 0;
            return;
        }

        const auto lane = isLaneSource ? (row.sourceId - firstPatternCc) % lanesPerBlock : 0;

        if (bindMissingIds && row.sourceBlockId == 0)
            row.sourceBlockId = idAtIndex (blockIds, isNoteSource ? row.sourceId - firstPatternNote
                                                                  : (row.sourceId - firstPatternCc) / lanesPerBlock);

        // A lane source holds its block index in two digits: a block further down the
        // list counts as missing rather than turning the id into another kind of id.
        if (isNoteSource)
            row.sourceId = firstPatternNote + encodedBlockIndex (row.sourceBlockId, blockIds, lastIndexInNoteId);
        else
            row.sourceId = firstPatternCc + lanesPerBlock * encodedBlockIndex (row.sourceBlockId, blockIds, lastIndexInLaneId) + lane;
    }

    void remapDestination (MatrixRow& row, const std::vector<juce::int64>& blockIds, bool bindMissingIds)
    {
        using namespace MatrixDestination;

        if (! isBlockMidiIn (row.destinationId))
        {
            row.destinationBlockId = 0;
            return;
        }

        if (bindMissingIds && row.destinationBlockId == 0)
            row.destinationBlockId = idAtIndex (blockIds, row.destinationId - firstBlockMidiIn);

        row.destinationId = firstBlockMidiIn + encodedBlockIndex (row.destinationBlockId, blockIds, lastIndexInMidiInId);
    }
}

void remapMatrixRowEndpoints (std::array<MatrixRow, 64>& rows, const std::vector<juce::int64>& blockIds,
                              bool bindMissingIds)
{
    for (auto& row : rows)
    {
        remapSource (row, blockIds, bindMissingIds);
        remapDestination (row, blockIds, bindMissingIds);
    }
}
