#include "MatrixTargets.h"

#include "Processor/Model/SequenceSettings.h"
#include "Processor/Model/PatternBlockState.h"

#include <algorithm>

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
