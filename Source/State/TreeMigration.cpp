/*
 * Raises stored patch and preset trees to a target version by filling in missing properties and
 * rewriting old ones. migratePatch and migratePreset copy the tree and hand the copy to the
 * upgrade steps, which edit it through juce::ValueTree handles that share its data. Preset steps
 * run in rising order, since later ones read what earlier ones wrote, and the version is set last.
 * The needs-migration tests look for the same gaps on the caller's tree.
 */
#include "State/TreeMigration.h"

#include "State/StateIds.h"
#include "State/StoredNode.h"
#include "State/TreeValues.h"

using namespace TreeValues;

namespace
{
    // Limits both the tokens read from a choice list and the entries made from a range, so a huge
    // range can't produce a huge string.
    constexpr int maxChoices = 1024;
    // Patterns inside a preset go to this version whatever version the preset itself is migrated
    // to.
    constexpr int currentPatchTargetForPresets = 4;

    template <typename Node>
    int storedVersion (const Node& tree)
    {
        // A missing version reads as 0 and a negative one is raised to 0, so such trees count as
        // old.
        return juce::jmax (0, getInt (tree, PatchIds::version, 0));
    }

    bool isEventSource (int sourceId) { return sourceId >= 10000 && sourceId <= 19999; }

    // Step 8 takes only 1000 to 1127 of these. 1 is also what rowIds gives for a missing detail,
    // so an event row without one passes.
    bool isEventDetail (int detailId)
    {
        return detailId == 1 || (detailId >= 1000 && detailId <= 1127) || (detailId >= 2000 && detailId <= 2011);
    }

    bool isEventStyleDestination (int destinationId)
    {
        return (destinationId >= 30000 && destinationId <= 39999)
            || (destinationId >= 50000 && destinationId <= 50007)
            || (destinationId >= 51000 && destinationId <= 51003);
    }

    struct RowIds
    {
        int source, detail, destination;
    };

    RowIds rowIds (const juce::ValueTree& row)
    {
        return { getInt (row, PresetIds::sourceId, 1),
                 getInt (row, PresetIds::sourceDetailId, 1),
                 getInt (row, PresetIds::destinationId, 1) };
    }

    /** Calls `change` on every "MatrixRow" of the first "GlobalModMatrix". */
    template <typename Change>
    void forEachGlobalRow (juce::ValueTree& preset, Change&& change)
    {
        // Without a matrix this is an invalid tree with no children, so nothing happens. The loop
        // counts upwards, so `change` may set properties but must not add or remove rows.
        auto matrix = preset.getChildWithName (PatchIds::GlobalModMatrix);

        for (int i = 0; i < matrix.getNumChildren(); ++i)
        {
            auto row = matrix.getChild (i);

            if (row.hasType (PresetIds::MatrixRow))
                change (row);
        }
    }

    /** The trimmed, non-empty tokens among the first 1024 tokens of a comma list. */
    juce::StringArray nonEmptyChoiceTokens (const juce::String& text)
    {
        juce::StringArray tokens;
        auto p = text.getCharPointer();
        int seen = 0;

        while (! p.isEmpty() && seen < maxChoices)
        {
            auto start = p;

            while (! p.isEmpty() && *p != ',')
                ++p;

            ++seen;
            const auto token = juce::String (start, p).trim();

            if (token.isNotEmpty())
                tokens.add (token);

            if (! p.isEmpty())
                ++p;
        }

        return tokens;
    }
}

//==============================================================================
template <typename Node>
bool patchNeedsMigration (const Node& patch, int targetVersion)
{
    if (! patch.hasType (PatchIds::Patch))
        return false;

    const int s = storedVersion (patch);

    if (s > targetVersion)
        return false;

    // A tree already at the target can still lack properties that upgradePatchFields fills in, so
    // the version alone doesn't decide.
    if (s != targetVersion || ! patch.hasProperty (PatchIds::userComment))
        return true;

    const auto settings = patch.getChildWithName (PatchIds::SeqSettings);

    return settings.isValid()
        && (! settings.hasProperty (PatchIds::midiVelocityEnabled) || ! settings.hasProperty (PatchIds::clockSyncMode));
}

bool presetNeedsMigration (const juce::ValueTree& preset, int targetVersion)
{
    if (! preset.hasType (PresetIds::Preset))
        return false;

    const int s = storedVersion (preset);

    if (s > targetVersion)
        return false;

    if (s != targetVersion)
        return true;

    for (const auto& block : preset)
        if (block.hasType (PatchIds::Block) && presetBlockNeedsMigration (block))
            return true;

    return false;
}

template <typename Node>
bool presetBlockNeedsMigration (const Node& block)
{
    // A missing block id reads as 0 and so counts as unset. A block without a pattern gives an
    // invalid tree, for which patchNeedsMigration returns false.
    return getInt64 (block, PresetIds::blockId, 0) <= 0
        || ! block.hasProperty (PresetIds::internalMidiClockMultiplier)
        || patchNeedsMigration (block.getChildWithName (PatchIds::Patch), currentPatchTargetForPresets);
}

void upgradePatchFields (juce::ValueTree& patch)
{
    if (! patch.hasProperty (PatchIds::userComment))
        patch.setProperty (PatchIds::userComment, juce::String(), nullptr);

    auto settings = patch.getChildWithName (PatchIds::SeqSettings);

    if (! settings.isValid())
        return;

    if (! settings.hasProperty (PatchIds::midiVelocityEnabled))
        settings.setProperty (PatchIds::midiVelocityEnabled, true, nullptr);

    if (settings.hasProperty (PatchIds::clockSyncMode))
        return;

    // Takes the mode from the first ClkBank with index 0 that has one, limited to 0 to 2: a stored
    // 7 becomes 2. A bank without an index reads as -1 and isn't used.
    for (const auto& child : settings)
    {
        if (child.hasType (PatchIds::ClkBank)
            && getInt (child, PatchIds::index, -1) == 0
            && child.hasProperty (PatchIds::clockSyncMode))
        {
            settings.setProperty (PatchIds::clockSyncMode,
                                  juce::jlimit (0, 2, getInt (child, PatchIds::clockSyncMode, 0)),
                                  nullptr);
            return;
        }
    }
}

void upgradePatchInPlace (juce::ValueTree& patch, int targetVersion)
{
    if (! patch.hasType (PatchIds::Patch) || storedVersion (patch) > targetVersion)
        return;

    if (targetVersion > 1)
        upgradePatchFields (patch);

    patch.setProperty (PatchIds::version, targetVersion, nullptr);
}

juce::ValueTree migratePatch (const juce::ValueTree& tree, int targetVersion)
{
    if (! tree.isValid())
        return {};

    auto copy = tree.createCopy();
    upgradePatchInPlace (copy, targetVersion);
    return copy;
}

//==============================================================================
void upgradePresetBlocks (juce::ValueTree& preset, int patchTargetVersion)
{
    int blockNumber = 0;

    for (int i = 0; i < preset.getNumChildren(); ++i)
    {
        auto block = preset.getChild (i);

        if (! block.hasType (PatchIds::Block))
            continue;

        const int j = blockNumber++;

        if (getInt64 (block, PresetIds::blockId, 0) <= 0)
        {
            // Ids start at 1 because 0 and below mean unset. A block with index 3 gets 4; one
            // without an index takes its position among the blocks, so the first gets 1. In 64
            // bits the largest int plus 1 doesn't overflow.
            const auto index = (juce::int64) getInt (block, PresetIds::index, j);
            block.setProperty (PresetIds::blockId, juce::jmax<juce::int64> (index, 0) + 1, nullptr);
        }

        if (! block.hasProperty (PresetIds::internalMidiClockMultiplier))
            block.setProperty (PresetIds::internalMidiClockMultiplier, 1, nullptr);

        // The block is already part of the copy, so its first pattern is upgraded in
        // place: the same result as replacing it by a migrated copy.
        auto patch = block.getChildWithName (PatchIds::Patch);

        if (patch.isValid())
            upgradePatchInPlace (patch, patchTargetVersion);
    }
}

void upgradePresetToV8 (juce::ValueTree& preset)
{
    forEachGlobalRow (preset, [] (juce::ValueTree& row) {
        const auto ids = rowIds (row);

        if (isEventSource (ids.source) && ids.detail >= 1000 && ids.detail <= 1127
            && ! isEventStyleDestination (ids.destination)
            && ! row.hasProperty (PresetIds::eventChoices))
        {
            // The top of the old range becomes a list of one choice: rangeMax 64 gives "64", and a
            // missing rangeMax gives "127". Rows that already have a list keep it.
            row.setProperty (PresetIds::eventBehaviorId, 0, nullptr);
            row.setProperty (PresetIds::eventChoices, juce::String (getInt (row, PresetIds::rangeMax, 127)), nullptr);
        }
    });
}

// Replaces a stored method too. Step 10 selects the same rows but only those with method 0, so
// when both steps run, step 10 finds nothing left to expand.
void upgradePresetToV9 (juce::ValueTree& preset)
{
    forEachGlobalRow (preset, [] (juce::ValueTree& row) {
        const auto ids = rowIds (row);

        if (isEventSource (ids.source) && isEventDetail (ids.detail) && ! isEventStyleDestination (ids.destination))
            row.setProperty (PresetIds::eventSelectionMethodId, 1, nullptr);
    });
}

void upgradePresetToV10 (juce::ValueTree& preset)
{
    forEachGlobalRow (preset, [] (juce::ValueTree& row) {
        const auto ids = rowIds (row);

        if (! (isEventSource (ids.source) && isEventDetail (ids.detail) && ! isEventStyleDestination (ids.destination)))
            return;

        if (getInt (row, PresetIds::eventSelectionMethodId, 0) != 0)
            return;

        // The range comes from the file: its size is computed in 64 bits.
        const auto a = (juce::int64) getInt (row, PresetIds::rangeMin, 0);
        const auto b = (juce::int64) getInt (row, PresetIds::rangeMax, 127);
        // The ends may be stored in either order: 5 and 2 give "2,3,4,5". A range of more than
        // 1024 numbers keeps the lowest 1024.
        const auto lo = juce::jmin (a, b);
        const auto hi = juce::jmax (a, b);
        const auto count = juce::jmin<juce::int64> (hi - lo + 1, maxChoices);

        juce::String choices;

        for (juce::int64 i = 0; i < count; ++i)
        {
            if (i > 0)
                choices << ",";

            choices << (lo + i);
        }

        row.setProperty (PresetIds::eventChoices, choices, nullptr);
        row.setProperty (PresetIds::eventSelectionMethodId, 1, nullptr);
    });
}

void upgradePresetToV11 (juce::ValueTree& preset)
{
    forEachGlobalRow (preset, [] (juce::ValueTree& row) {
        if (! row.hasProperty (PresetIds::eventPersistence))
            row.setProperty (PresetIds::eventPersistence, 0, nullptr);

        if (! row.hasProperty (PresetIds::eventChoiceProbabilities))
        {
            // Steps 8 and 10 must have run, as they may write the list counted here. Blank tokens
            // get no probability: "60, ,64" gives "100,100".
            const auto tokens = nonEmptyChoiceTokens (getString (row, PresetIds::eventChoices));
            juce::String probabilities;

            for (int i = 0; i < tokens.size(); ++i)
                probabilities << (i > 0 ? ",100" : "100");

            row.setProperty (PresetIds::eventChoiceProbabilities, probabilities, nullptr);
        }
    });
}

void upgradePresetToV12 (juce::ValueTree& preset)
{
    forEachGlobalRow (preset, [] (juce::ValueTree& row) {
        const int source = getInt (row, PresetIds::sourceId, 1);

        if (source != 3 && source != 10 && source != 11)
            return;

        // The old detail is split in two: 2 becomes 1 and 4, 3 becomes 5 and 1, 1001 to 5096
        // become 1 with 1 to 4096, and the rest become 1 and 1. A second run would turn 5 into 1,
        // so the version test in migratePreset must guard this step.
        const int d = getInt (row, PresetIds::sourceDetailId, 1);
        const int detail2 = (d == 2) ? 4 : ((d >= 1001 && d <= 5096) ? d - 1000 : 1);
        row.setProperty (PresetIds::sourceDetailId, d == 3 ? 5 : 1, nullptr);
        row.setProperty (PresetIds::sourceDetail2Id, detail2, nullptr);
    });
}

void upgradePresetToV13 (juce::ValueTree& preset)
{
    forEachGlobalRow (preset, [] (juce::ValueTree& row) {
        const auto ids = rowIds (row);

        if (! (isEventSource (ids.source) && isEventDetail (ids.detail) && ids.destination == 15))
            return;

        // Drops blank tokens just as step 11 does, so the new list keeps one entry for each
        // probability made there.
        const auto tokens = nonEmptyChoiceTokens (getString (row, PresetIds::eventChoices));
        juce::String choices;

        for (int i = 0; i < tokens.size(); ++i)
        {
            if (i > 0)
                choices << ",";

            // Limiting comes before multiplying, so results stay within the range set below:
            // "-1,0,3" becomes "-12,0,24". A second run would turn 12 into 24, so this step must
            // not be repeated either.
            choices << juce::jlimit (-2, 2, parseInteger<int> (tokens[i])) * 12;
        }

        row.setProperty (PresetIds::eventChoices, choices, nullptr);
        row.setProperty (PresetIds::rangeMin, -24, nullptr);
        row.setProperty (PresetIds::rangeMax, 24, nullptr);
    });
}

juce::ValueTree migratePreset (const juce::ValueTree& tree, int targetVersion)
{
    if (! tree.isValid())
        return {};

    auto copy = tree.createCopy();

    if (! copy.hasType (PresetIds::Preset))
        return copy;

    const int s = storedVersion (copy);
    const int t = targetVersion;

    if (s > t)
        return copy;

    // Selects the steps after the stored version, up to and including the target: from 8 to 11,
    // that is 9, 10 and 11.
    const auto runs = [s, t] (int step) { return s < step && step <= t; };

    // Doesn't ask `runs`, because blocks of a preset already at the target may still be
    // incomplete; presetNeedsMigration checks them for the same reason.
    if (t >= 2)
        upgradePresetBlocks (copy, currentPatchTargetForPresets);

    if (runs (5))
    {
        auto matrix = copy.getChildWithName (PatchIds::GlobalModMatrix);

        // Counts down because removing a child moves the later ones forward. Rows with an index
        // below 8 stay, as do rows without one, read as -1.
        for (int i = matrix.getNumChildren(); --i >= 0;)
        {
            const auto row = matrix.getChild (i);

            if (row.hasType (PresetIds::MatrixRow) && getInt (row, PresetIds::index, -1) >= 8)
                matrix.removeChild (i, nullptr);
        }
    }

    if (runs (8)) upgradePresetToV8 (copy);
    if (runs (9)) upgradePresetToV9 (copy);
    if (runs (10)) upgradePresetToV10 (copy);
    if (runs (11)) upgradePresetToV11 (copy);
    if (runs (12)) upgradePresetToV12 (copy);
    if (runs (13)) upgradePresetToV13 (copy);

    copy.setProperty (PresetIds::version, t, nullptr);
    return copy;
}

//==============================================================================
template bool patchNeedsMigration (const juce::ValueTree& patch, int targetVersion);
template bool patchNeedsMigration (const StoredNode& patch, int targetVersion);
// The templates are defined in this source file, so each node type that other sources use needs
// its instantiation here, or linking fails.
template bool presetBlockNeedsMigration (const juce::ValueTree& block);
template bool presetBlockNeedsMigration (const StoredNode& block);
