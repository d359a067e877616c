#pragma once

#include <juce_graphics/juce_graphics.h>

/** The family name of the program's music font. */
inline constexpr const char* musicTypefaceFamily = "VeltoFM Text";

/** The music typeface shared by the whole process (a new reference each call),
    made from the embedded "BravuraText.ttf" on first use. */
juce::Typeface::Ptr musicTypeface();

/** Makes a music typeface from font bytes; when there are none, or they are no
    font, the system's typeface for the family "VeltoFM Text" stands in. */
juce::Typeface::Ptr makeMusicTypeface (const void* fontData, size_t fontSize);

/** The outline of `text` in `typeface`, in its units (1.0 = font height), the
    glyphs side by side from x = 0 on the baseline. True when the outline is
    wider and taller than 0.001; `out` is left as it was when no glyph was laid
    out. */
bool glyphPathForText (juce::Typeface* typeface, const juce::String& text, juce::Path& out);

/** The same in the shared music typeface. */
bool glyphPathForText (const juce::String& text, juce::Path& out);

/** The outline of one code point (such as U+E1D7) in the shared music typeface. */
bool glyphPathForCodepoint (juce::juce_wchar codepoint, juce::Path& out);
