#include "VeltoAudioProcessorEditor.h"

#include "../Processor/VeltoAudioProcessor.h"

/*  Notes from the computer keyboard in the standalone program: two rows of keys
    a little over an octave each, Shift with Z/X for the octave and A/S for the
    velocity. Every press and release enters the processor like a MIDI note on
    channel 1. */

namespace
{
    constexpr const char* lowerRow = "zsxdcvgbhnjm,l.;/";
    constexpr const char* upperRow = "q2w3er5t6y7ui9o0p[=]";

    int positionIn (const char* row, int character)
    {
        for (int i = 0; row[i] != 0; ++i)
            if ((int) (unsigned char) row[i] == character)
                return i;

        return -1;
    }
}

bool VeltoAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! keyboardInputEnabled || ! juce::JUCEApplicationBase::isStandaloneApp())
        return false;

    auto character = (int) key.getTextCharacter();

    if (character >= 'A' && character <= 'Z')
        character += 'a' - 'A';

    if (key.getModifiers().isShiftDown())
    {
        switch (character)
        {
            case 'z': shiftKeyboardOctave (-1); return true;
            case 'x': shiftKeyboardOctave (1); return true;
            case 'a': keyboardVelocity = juce::jlimit (0, 127, keyboardVelocity - 8); return true;
            case 's': keyboardVelocity = juce::jlimit (0, 127, keyboardVelocity + 8); return true;
            default:  return false;
        }
    }

    int note = -1;

    if (const auto lower = positionIn (lowerRow, character); lower >= 0)
        note = 60 + 12 * keyboardOctave + lower;
    else if (const auto upper = positionIn (upperRow, character); upper >= 0)
        note = 72 + 12 * keyboardOctave + upper;
    else
        return false;

    if (heldKeyboardNotes.count (character) > 0)
        return true;   // the key repeats while held

    note = juce::jlimit (0, 127, note);
    heldKeyboardNotes[character] = note;
    processor.receiveNoteOn (note, keyboardVelocity, 1);
    return true;
}

bool VeltoAudioProcessorEditor::keyStateChanged (bool, juce::Component*)
{
    if (! keyboardInputEnabled || ! juce::JUCEApplicationBase::isStandaloneApp())
    {
        releaseAllKeyboardNotes();
        return false;
    }

    bool released = false;

    for (auto it = heldKeyboardNotes.begin(); it != heldKeyboardNotes.end();)
    {
        if (juce::KeyPress::isKeyCurrentlyDown (it->first))
        {
            ++it;
            continue;
        }

        const auto note = it->second;
        it = heldKeyboardNotes.erase (it);
        processor.receiveNoteOff (note, 1);
        released = true;
    }

    return released;
}

void VeltoAudioProcessorEditor::releaseAllKeyboardNotes()
{
    const auto held = std::move (heldKeyboardNotes);
    heldKeyboardNotes.clear();

    for (const auto& [character, note] : held)
        processor.receiveNoteOff (note, 1);
}

void VeltoAudioProcessorEditor::shiftKeyboardOctave (int delta)
{
    releaseAllKeyboardNotes();
    keyboardOctave = juce::jlimit (-5, 5, keyboardOctave + delta);
}
