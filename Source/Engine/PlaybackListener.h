#pragma once

/** Told which step an engine plays: the step's note (-1 for a rest) and its
    index (-1 when the engine stopped). Implementations say from which threads
    they may be told. */
class PlaybackListener
{
public:
    virtual ~PlaybackListener() = default;

    virtual void playbackStepChanged (int note, int step) = 0;
};
