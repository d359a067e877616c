/*
 * Passes each call on to the pools member, with no check and no lock of its own; offerInputNote,
 * for one, takes the audio lock before it comes this way. An input note outside a queue drain is
 * marked as a hit, the event pools are evaluated, its event is routed, and then it goes to each
 * madrigal that listens to its channel.
 */
#include "Processor/VeltoAudioProcessor.h"

// The pools, the madrigals and the chained blocks run in PoolsAndMadrigals; the processor's
// own names for them pass through.

std::vector<int> VeltoAudioProcessor::getPoolMembers (int pool) const { return pools.getPoolMembers (pool); }
bool VeltoAudioProcessor::isPoolMember (int pool, int member) const { return pools.isPoolMember (pool, member); }
int VeltoAudioProcessor::getPoolMemberPosition (int pool, int member) const { return pools.getPoolMemberPosition (pool, member); }
int VeltoAudioProcessor::getPoolToggleIndex (int pool, int count) const { return pools.getPoolToggleIndex (pool, count); }
// This is a reference, not a copy: what is read through it later may have changed, so values that
// must agree are read under one lock.
const MidiPoolRuntime& VeltoAudioProcessor::getPoolRuntime (int pool) const { return pools.getPoolRuntime (pool); }

// The pool states are an argument, so an edited set can be tested for a cycle before setMidiPool
// is given any of it.
bool VeltoAudioProcessor::poolGraphHasCycle (const std::array<MidiPoolState, numMidiPools>& poolStates, int extraPool,
                                             int extraBlock) const
{
    return pools.poolGraphHasCycle (poolStates, extraPool, extraBlock);
}

bool VeltoAudioProcessor::canAddBlockToPool (int blockIndex, int pool) { return pools.canAddBlockToPool (blockIndex, pool); }
bool VeltoAudioProcessor::setMidiPool (int pool, const MidiPoolState& state) { return pools.setMidiPool (pool, state); }
// For an input note-on the mark falls between clearEventPoolHits and evaluateEventPools: made
// earlier it would be cleared, made later the evaluation would miss it. A note-off marks nothing.
void VeltoAudioProcessor::markPoolHit (int member) { pools.markPoolHit (member); }
void VeltoAudioProcessor::evaluateEventPools() { pools.evaluateEventPools(); }
void VeltoAudioProcessor::routePoolEvent (const PoolEvent& event) { pools.routePoolEvent (event); }
void VeltoAudioProcessor::handlePoolMemberStopped (int block) { pools.handlePoolMemberStopped (block); }

int VeltoAudioProcessor::findMadrigalOfBlock (int blockIndex) const { return pools.findMadrigalOfBlock (blockIndex); }
int VeltoAudioProcessor::getNumPendingMadrigalNotes() const { return pools.getNumPendingMadrigalNotes(); }
void VeltoAudioProcessor::setMadrigals (const std::vector<MadrigalState>& list) { pools.setMadrigals (list); }
MadrigalTargets VeltoAudioProcessor::selectMadrigalTargets (int madrigal) { return pools.selectMadrigalTargets (madrigal); }

// An input note has no voice and passes -1, with NoteSource codes for its channel as source and
// source bank. The caller matches channels beforehand: a madrigal with input channel 0 gets every
// note, one with 3 only those of channel 3.
void VeltoAudioProcessor::dispatchToMadrigal (int madrigal, int source, int sourceBank, int sourceVoice,
                                              MadrigalDelivery delivery, int channel, bool isOn, int note, int velocity)
{
    pools.dispatchToMadrigal (madrigal, source, sourceBank, sourceVoice, delivery, channel, isOn, note, velocity);
}

void VeltoAudioProcessor::dispatchBlockNoteToMadrigals (int block, int bank, int voice, bool queued, bool isOn, int note,
                                                        int velocity)
{
    pools.dispatchBlockNoteToMadrigals (block, bank, voice, queued, isOn, note, velocity);
}

void VeltoAudioProcessor::handleEngineNote (int block, int bank, bool isOn, int note, int velocity, juce::int64 playedAt)
{
    pools.handleEngineNote (block, bank, isOn, note, velocity, playedAt);
}

// The attribute tells the compiler that this path runs often, so extra work here would be paid for
// on each lane note.
[[gnu::hot]] void VeltoAudioProcessor::handleEngineLaneNote (int block, int bank, int voice, bool isOn, int note, int velocity,
                                                             juce::int64 playedAt)
{
    pools.handleEngineLaneNote (block, bank, voice, isOn, note, velocity, playedAt);
}

void VeltoAudioProcessor::forwardVoidNoteToChains (int block, bool isOn, int note, int velocity)
{
    pools.forwardVoidNoteToChains (block, isOn, note, velocity);
}

void VeltoAudioProcessor::dispatchChainedNotes() { pools.dispatchChainedNotes(); }
