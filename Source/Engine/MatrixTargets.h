#pragma once

struct SequenceSettings;
struct PatternRuntimeState;

/*  Services that apply modulation-matrix rows to pattern data, and the small
    key lookups that the compiler and the matrix share.
*/

/** The direction bank 0..3 that takes a note: the note's own table entry
    ("MIDI Transpose": per pitch class, "Fixed": per interval above the
    fundamental), else the global direction bank. The runtime state is not read. */
int laneForPitchClass (const SequenceSettings& settings, const PatternRuntimeState& runtime, int note);

/** The root pitch class 0..11: the reference note's pitch class in
    "MIDI Transpose" mode, the clamped fundamental in "Fixed" mode. */
int effectiveRootPitchClass (const SequenceSettings& settings, const PatternRuntimeState& runtime);
