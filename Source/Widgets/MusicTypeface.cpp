#include "Widgets/MusicTypeface.h"

#include "Widgets/EmbeddedResources.h"

namespace
{
    /** Whether the bytes begin as a TrueType or OpenType font does: a known
        version tag and a table directory that fits. JUCE's font loader on
        Linux fails on bytes that the font library refuses, so they are looked
        at first. */
    bool looksLikeFont (const void* data, size_t size)
    {
        if (data == nullptr || size < 12)
            return false;

        const auto* bytes = static_cast<const juce::uint8*> (data);
        const auto tag = juce::ByteOrder::bigEndianInt (bytes);
        const auto tables = (size_t) juce::ByteOrder::bigEndianShort (bytes + 4);
        const auto knownTag = tag == 0x00010000u || tag == juce::ByteOrder::bigEndianInt ("OTTO")
            || tag == juce::ByteOrder::bigEndianInt ("true");

        return knownTag && tables > 0 && 12 + 16 * tables <= size;
    }
}

juce::Typeface::Ptr makeMusicTypeface (const void* fontData, size_t fontSize)
{
    if (looksLikeFont (fontData, fontSize))
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (fontData, fontSize);

        // A typeface made of bytes that are no font has no name.
        if (typeface != nullptr && typeface->getName().isNotEmpty())
            return typeface;
    }

    return juce::Font (musicTypefaceFamily, 12.0f, juce::Font::plain).getTypefacePtr();
}

juce::Typeface::Ptr musicTypeface()
{
    static const juce::Typeface::Ptr shared = [] {
        size_t size = 0;
        const auto* data = embeddedResource ("BravuraText.ttf", size);
        return makeMusicTypeface (data, size);
    }();

    return shared;
}

bool glyphPathForText (juce::Typeface* typeface, const juce::String& text, juce::Path& out)
{
    if (typeface == nullptr || text.isEmpty())
        return false;

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (text, glyphs, offsets);

    if (glyphs.isEmpty() || offsets.size() < glyphs.size() + 1)
        return false;

    // A character the font lacks comes back as the font's "missing glyph"
    // (a box in most fonts, nothing in some): the outline and advance of a code
    // point that no font has tell which one that is.
    const auto missingGlyph = juce::String::charToString ((juce::juce_wchar) 0x10ffff);
    juce::Array<int> missingGlyphs;
    juce::Array<float> missingOffsets;
    typeface->getGlyphPositions (missingGlyph, missingGlyphs, missingOffsets);
    juce::Path missing;

    if (! missingGlyphs.isEmpty())
        typeface->getOutlineForGlyph (missingGlyphs.getFirst(), missing);

    const auto missingOutline = missing.toString();
    const auto missingAdvance = missingOffsets.size() > 1 ? missingOffsets[1] : -1.0f;

    juce::Path laidOut;
    auto anyGlyph = false;

    for (int i = 0; i < glyphs.size(); ++i)
    {
        juce::Path glyph;

        if (! typeface->getOutlineForGlyph (glyphs.getUnchecked (i), glyph))
            continue;

        const auto advance = offsets.getUnchecked (i + 1) - offsets.getUnchecked (i);

        if (std::abs (advance - missingAdvance) < 1.0e-6f && glyph.toString() == missingOutline)
            continue;

        anyGlyph = true;

        if (! glyph.isEmpty())
            laidOut.addPath (glyph, juce::AffineTransform::translation (offsets.getUnchecked (i), 0.0f));
    }

    if (! anyGlyph)
        return false;

    out = laidOut;
    const auto bounds = out.getBounds();
    return bounds.getWidth() > 0.001f && bounds.getHeight() > 0.001f;
}

bool glyphPathForText (const juce::String& text, juce::Path& out)
{
    return glyphPathForText (musicTypeface().get(), text, out);
}

bool glyphPathForCodepoint (juce::juce_wchar codepoint, juce::Path& out)
{
    return glyphPathForText (juce::String::charToString (codepoint), out);
}
