#include "VeltoAudioProcessorEditor.h"

#include "EditorPanels.h"
#include "../Processor/VeltoAudioProcessor.h"

/*  The display feeds: what the piano, the note displays and the rows of related
    patterns show of the focused pattern and the patterns around it. */

void VeltoAudioProcessorEditor::notePatternRestart (int index)       { juce::ignoreUnused (index); }
void VeltoAudioProcessorEditor::refreshPianoDisplay()                {}
void VeltoAudioProcessorEditor::refreshVoidPatternNotes()            {}
void VeltoAudioProcessorEditor::refreshNoteDisplays()                {}
void VeltoAudioProcessorEditor::rebuildPianoRows()                   {}
void VeltoAudioProcessorEditor::recordVoidPatternNote (int note)     { juce::ignoreUnused (note); }
