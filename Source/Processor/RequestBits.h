#pragma once

/**
    The request bits: raised by whoever hands the message thread work or news (the audio
    thread, the engines, the host's thread, the message thread itself), read and cleared by
    the request hub's asynchronous update.
*/
struct RequestBits
{
    enum Bit
    {
        RequestValuesChanged = 0x01,
        RequestMidiLearn = 0x02,
        RequestChainedNotes = 0x04,
        RequestRoutedNotes = 0x08,
        RequestModulationPass = 0x10,
        RequestNoteInput = 0x20,
        RequestPoolEvents = 0x40,

        // Hooks raised off the message thread, delivered on it.
        RequestStateReplaced = 0x80,
        RequestHookCalls = 0x100,

        // Engines that stopped while an audio block rendered them.
        RequestEngineStops = 0x200,

        // Values were refreshed off the message thread: the editor hears of it there.
        RequestModulationRefreshed = 0x400,

        // A restore left old records and step lists for the message thread to free.
        RequestFreeRestoreLeftovers = 0x800
    };

    /** The work that the engines queue while audio blocks render them. */
    static constexpr int engineReportedWork = RequestEngineStops | RequestRoutedNotes | RequestChainedNotes
        | RequestPoolEvents;

    /** The requests whose work changes what plays, as opposed to those that only tell the editor. */
    static constexpr int queuedWorkRequests = RequestEngineStops | RequestNoteInput | RequestRoutedNotes
        | RequestChainedNotes | RequestPoolEvents
        | RequestModulationPass | RequestValuesChanged;
};
