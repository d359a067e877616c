#include "Panels/StepEffects/StepEffects.h"

#include "Model/MatrixVocabulary.h"

// The panel's side of the pattern's MIDI routing: the routing boxes' refresh
// with the Mono / Poly box and the lane header knobs that follow the cue bank.

void StepEffects::refreshMidiRouting()
{
    if (model == nullptr)
        return;

    const auto changed = midiRouting.refresh();
    monoPolyBox.setSelectedId (model->midiInputHandling == MidiInputHandling::bankMode ? 2 : 1, juce::dontSendNotification);

    // The lane header knobs follow the cue bank.
    if (auto* bank = cueBankOf())
        laneControls.showLanes (*bank);

    // What the refresh had to normalise is told, so that the processor and the
    // saved preset hold what the boxes show.
    if (changed)
        notifyChanged();
}

void StepEffects::monoPolyChosen()
{
    if (model == nullptr)
        return;

    model->midiInputHandling = monoPolyBox.getSelectedId() == 2 ? 1 : 0;

    if (model->midiInputHandling == MidiInputHandling::bankMode)
        for (auto& row : model->patternMatrix)
            if (row.destinationId == MatrixDestination::patternBank)
                row = MatrixRow();

    patternMatrix.rebuildMatrixRows();
    bankStrip.refreshBankButtons();
    notifyChanged();
}
