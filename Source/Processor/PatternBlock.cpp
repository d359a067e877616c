#include "Processor/PatternBlock.h"

#include "State/StepFxTree.h"

#include <algorithm>

//==============================================================================
namespace
{
    // Only the standalone program sounds the engines' notes itself; the plug-in sends MIDI.
    bool enginesNeedSineVoices()
    {
        return juce::JUCEApplicationBase::isStandaloneApp();
    }
}

//==============================================================================
PatternBlock::PatternBlock()
{
    primaryEngine = std::make_unique<PlaybackEngine> (enginesNeedSineVoices());
    blockId = takeNextBlockId();

    initialiseRuntimeRecords();
    initialiseSequenceLayers();
    // Comes after initialiseSequenceLayers, because it marks the banks only when
    // stepFxBankSequenceLayersInitialised is set.
    normaliseFreshContent();
}

void PatternBlock::normaliseFreshContent()
{
    if (stepFxBankSequenceLayersInitialised)
        for (size_t bank = 1; bank < stepFx.banks.size(); ++bank)
            stepFx.banks[bank].patternBankInitialised = true;

    clampBankStepCountsToCycle (intervalInput, stepFx);
}

PatternBlock::PatternBlock (const PatternBlockState& records)
    : PatternBlockState (records)
{
    initialiseRuntimeRecords();
}

PatternBlock::PatternBlock (PatternBlockState&& records)
    : PatternBlockState (std::move (records))
{
    initialiseRuntimeRecords();
}

std::unique_ptr<PatternBlock> PatternBlock::makeStandIn (const PatternBlockState& records)
{
    return std::unique_ptr<PatternBlock> (new PatternBlock (records));
}

std::unique_ptr<PatternBlock> PatternBlock::makeStandIn (PatternBlockState&& records)
{
    return std::unique_ptr<PatternBlock> (new PatternBlock (std::move (records)));
}

// The slot tables have no initialisers in the class, so each constructor must come through here;
// otherwise a free slot would hold an indeterminate value instead of -1.
void PatternBlock::initialiseRuntimeRecords()
{
    for (auto& count : bankStepCount)
        count.store (0);

    for (auto& generation : bankBuildGeneration)
        generation.store (0);

    resetBankSlots();
    voidNoteVelocities.fill (0);
}

void PatternBlock::forgetVoidNotes (HostKeyNotes& hostKeyNotes) noexcept
{
    for (auto& queue : voidNoteQueues)
    {
        // The record number is read from the queued note, so the table entry is struck before the
        // queue is cleared.
        for (const auto& note : queue)
            hostKeyNotes.forgetRecord (note.hostRecord);

        queue.clear();
    }
}

PatternBlock::~PatternBlock()
{
    // The engines are destroyed in the body, while the atomics and tables declared after them
    // still exist. Member destruction runs in reverse order and would remove those first, though
    // step callbacks write to two of them.
    for (auto& queue : voidNoteQueues)
        queue.clear();

    for (auto& engine : bankEngines)
        engine.reset();

    primaryEngine.reset();
}

bool PatternBlock::usesBankEngines() const noexcept
{
    if (isInBankMode())
        return true;

    for (const auto& bank : stepFx.banks)
        if (bank.separateMidiInput)
            return true;

    return false;
}

PatternBlock::BankEngines PatternBlock::makeBankEngines() const
{
    BankEngines engines;
    const auto* primary = primaryEngine.get();
    // Out-of-range modes are pulled in: 5 becomes 2 and -1 becomes 0.
    const auto syncMode = juce::jlimit (0, 2, seqSettings.clockSyncMode);

    for (int bank = 0; bank < 4; ++bank)
    {
        auto engine = std::make_unique<PlaybackEngine> (primary != nullptr ? primary->getSineSynth() != nullptr
                                                                           : enginesNeedSineVoices());

        if (primary != nullptr)
        {
            engine->setSampleRate (primary->getSampleRate());
            engine->setHostDriven (primary->isHostDriven());
            engine->setTempo (primary->getTempo());
        }

        engine->setClockSyncMode (syncMode);
        engine->setClockMultiplier (stepFx.getBankClockMultiplier (bank));
        engines[(size_t) bank] = std::move (engine);
    }

    return engines;
}

void PatternBlock::swapBankEngines (BankEngines& engines) noexcept
{
    // Only pointers change hands. The former engines live on in the caller's array, so they can be
    // destroyed after the audio lock is released.
    std::swap (bankEngines, engines);
    PlaybackEngine::countEnginesInstalled();
}

PlaybackEngine* PatternBlock::getBankEngine (int bank) const noexcept
{
    return bankEngines[(size_t) juce::jlimit (0, 3, bank)].get();
}

bool PatternBlock::anyEnginePlays() const noexcept
{
    if (primaryEngine != nullptr && primaryEngine->isPlaying())
        return true;

    return std::any_of (bankEngines.begin(), bankEngines.end(),
                        [] (const auto& engine) { return engine != nullptr && engine->isPlaying(); });
}

void PatternBlock::prepareEngines (double newSampleRate)
{
    const auto syncMode = juce::jlimit (0, 2, seqSettings.clockSyncMode);

    forEachEngine ([&] (PlaybackEngine& engine) {
        engine.setSampleRate (newSampleRate);
        engine.setClockSyncMode (syncMode);
    });

    applyClockMultipliers();
}

void PatternBlock::applyClockMultipliers()
{
    // With live bank 2, the primary engine and bank engine 2 run at the same multiplier.
    if (primaryEngine != nullptr)
        primaryEngine->setClockMultiplier (stepFx.getBankClockMultiplier (juce::jlimit (0, 3, stepFx.liveBank)));

    for (int bank = 0; bank < 4; ++bank)
        if (auto* engine = bankEngines[(size_t) bank].get())
            engine->setClockMultiplier (stepFx.getBankClockMultiplier (bank));
}

void PatternBlock::applyClockSyncMode()
{
    const auto syncMode = juce::jlimit (0, 2, seqSettings.clockSyncMode);
    forEachEngine ([syncMode] (PlaybackEngine& engine) { engine.setClockSyncMode (syncMode); });
}

void PatternBlock::resetBankSlots()
{
    // The tables point both ways, from note to slot and from slot to note, so they are cleared
    // together; clearing one side would leave notes naming free slots.
    bankSlotByNote.fill (-1);
    bankSlotNote.fill (-1);

    for (auto& row : bankSlotByChannelNote)
        row.fill (-1);

    bankSlotChannel.fill (-1);
    chainedSlotNote.fill (-1);
    chainedSlotSource.fill (-1);
    // Here -2 marks an empty record, so filling with -1 as in the other tables would not read as
    // empty.
    chainedSlotSourceBank.fill (-2);
    chainedSlotSourceVoice.fill (-1);

    for (auto& count : bankStepCount)
        count.store (0);
}
