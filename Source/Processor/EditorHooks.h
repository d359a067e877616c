#pragma once

#include <functional>

class CompiledPattern;

/**
    The window's hooks: the editor sets them on the message thread when it is built and clears
    them when it goes; they are called on the message thread only (the request hub delivers
    those raised elsewhere from the next asynchronous update). A hook that is empty is not called.
*/
struct EditorHooks
{
    std::function<void (bool isOn, int note, int channel)> onInputNoteChanged;
    std::function<void (int block)> onVoidPatternNote;
    std::function<void (int block, int note)> onBlockNoteReceived;
    std::function<void (int block)> onBankLatchChanged;
    std::function<void (int block)> onBlockTriggered;
    std::function<void (int block, const CompiledPattern&)> onPatternCompiled;
    std::function<void()> onCommitPendingEdits;
    std::function<void()> onStateReplaced;
    std::function<void()> onModulationRefreshed;
    std::function<void (int controllerNumber)> onMidiLearnController;

    void clearEditorHooks()
    {
        onCommitPendingEdits = nullptr;
        onStateReplaced = nullptr;
        onModulationRefreshed = nullptr;
        onMidiLearnController = nullptr;
        onInputNoteChanged = nullptr;
        onVoidPatternNote = nullptr;
        onBlockNoteReceived = nullptr;
        onBankLatchChanged = nullptr;
        onBlockTriggered = nullptr;
        onPatternCompiled = nullptr;
    }
};
