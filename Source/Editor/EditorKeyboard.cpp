#include "Editor/VeltoAudioProcessorEditor.h"

#include "Processor/VeltoAudioProcessor.h"

/*  Notes from the computer keyboard in the standalone program: two rows of keys
    a little over an octave each, Shift with Z/X for the octave and A/S for the
    velocity. Every press and release enters the processor like a MIDI note on
    channel 1. */

namespace
{
    // How long a released key waits for the press that an auto-repeat sends with its
    // release. The X server sends both at once, a repeat every 40 ms at the earliest.
    constexpr juce::uint32 autoRepeatGapMs = 25;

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
            default: return false;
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
    {
        keysLetGo.erase (character);   // the key repeats while held
        return true;
    }

    note = juce::jlimit (0, 127, note);
    heldKeyboardNotes[character] = note;
    wakePoll();   // serves the key's release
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

    // A key reported up may be an auto-repeat, whose press follows its release: the note
    // ends a moment later when no press came (releaseKeysLetGo, on the timer).
    bool released = false;
    const auto now = juce::Time::getMillisecondCounter();

    for (const auto& [character, note] : heldKeyboardNotes)
    {
        if (juce::KeyPress::isKeyCurrentlyDown (character))
        {
            keysLetGo.erase (character);
            continue;
        }

        keysLetGo.emplace (character, now);
        released = true;
    }

    if (released)
        wakePoll();

    return released;
}

void VeltoAudioProcessorEditor::releaseKeysLetGo()
{
    const auto now = juce::Time::getMillisecondCounter();

    for (auto it = keysLetGo.begin(); it != keysLetGo.end();)
    {
        const auto character = it->first;

        if (juce::KeyPress::isKeyCurrentlyDown (character))
        {
            it = keysLetGo.erase (it);
            continue;
        }

        if (now - it->second < autoRepeatGapMs)
        {
            ++it;
            continue;
        }

        it = keysLetGo.erase (it);

        if (const auto held = heldKeyboardNotes.find (character); held != heldKeyboardNotes.end())
        {
            const auto note = held->second;
            heldKeyboardNotes.erase (held);
            processor.receiveNoteOff (note, 1);
        }
    }
}

void VeltoAudioProcessorEditor::releaseAllKeyboardNotes()
{
    const auto held = std::move (heldKeyboardNotes);
    heldKeyboardNotes.clear();
    keysLetGo.clear();

    for (const auto& [character, note] : held)
        processor.receiveNoteOff (note, 1);
}

void VeltoAudioProcessorEditor::shiftKeyboardOctave (int delta)
{
    releaseAllKeyboardNotes();
    keyboardOctave = juce::jlimit (-5, 5, keyboardOctave + delta);
}
