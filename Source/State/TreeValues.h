#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

/*  Value conversions shared by the tree readers and writers.

    Trees read from XML hold every value as text, trees read from the host state
    keep the kind they were written with. These helpers convert either without
    trusting the data: numbers in text are parsed the way juce::String does for
    well-formed values, but without signed overflow, and doubles that do not
    fit an int are clamped instead of being cast. The node getters take any node
    with getPropertyPointer: a juce::ValueTree or a StoredNode.
*/
namespace TreeValues
{
    /** Parses leading blanks, an optional minus and the digits that follow, the way
        juce::String::getIntValue / getLargeIntValue read them; further characters are
        ignored and a text without digits gives 0. The value wraps like the juce
        parser does, computed in unsigned arithmetic. */
    template <typename IntType>
    IntType parseInteger (juce::CharPointer_UTF8 text) noexcept
    {
        using Unsigned = typename std::make_unsigned<IntType>::type;
        Unsigned value = 0;
        auto p = text.findEndOfWhitespace();
        const bool negative = (*p == '-');

        if (negative)
            ++p;

        for (;;)
        {
            const auto c = *p;

            if (c < '0' || c > '9')
                break;

            value = (Unsigned) (value * 10u + (Unsigned) (c - '0'));
            ++p;
        }

        if (negative)
            value = (Unsigned) (Unsigned (0) - value);

        return (IntType) value;
    }

    template <typename IntType>
    IntType parseInteger (const juce::String& text) noexcept
    {
        return parseInteger<IntType> (text.getCharPointer());
    }

    inline int clampDoubleToInt (double d) noexcept
    {
        if (std::isnan (d))
            return 0;

        return (int) std::clamp (d, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
    }

    inline juce::int64 clampDoubleToInt64 (double d) noexcept
    {
        if (std::isnan (d))
            return 0;

        // 2^63 is exactly representable; anything at or above it saturates.
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<juce::int64>::max();

        if (d <= -9223372036854775808.0)
            return std::numeric_limits<juce::int64>::min();

        return (juce::int64) d;
    }

    inline int toInt (const juce::var& v) noexcept
    {
        if (v.isString())
            return parseInteger<int> (v.toString());

        if (v.isDouble())
            return clampDoubleToInt ((double) v);

        return (int) v;
    }

    inline juce::int64 toInt64 (const juce::var& v) noexcept
    {
        if (v.isString())
            return parseInteger<juce::int64> (v.toString());

        if (v.isDouble())
            return clampDoubleToInt64 ((double) v);

        return (juce::int64) v;
    }

    inline bool toBool (const juce::var& v) noexcept
    {
        if (v.isString())
        {
            const auto s = v.toString();
            const auto trimmed = s.trim();
            return parseInteger<int> (s) != 0 || trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
        }

        return (bool) v;
    }

    inline double toDouble (const juce::var& v) noexcept
    {
        return (double) v;
    }

    template <typename Node>
    int getInt (const Node& node, const juce::Identifier& key, int fallback) noexcept
    {
        if (const auto* v = node.getPropertyPointer (key))
            return toInt (*v);

        return fallback;
    }

    template <typename Node>
    juce::int64 getInt64 (const Node& node, const juce::Identifier& key, juce::int64 fallback) noexcept
    {
        if (const auto* v = node.getPropertyPointer (key))
            return toInt64 (*v);

        return fallback;
    }

    template <typename Node>
    bool getBool (const Node& node, const juce::Identifier& key, bool fallback) noexcept
    {
        if (const auto* v = node.getPropertyPointer (key))
            return toBool (*v);

        return fallback;
    }

    template <typename Node>
    double getDouble (const Node& node, const juce::Identifier& key, double fallback) noexcept
    {
        if (const auto* v = node.getPropertyPointer (key))
            return toDouble (*v);

        return fallback;
    }

    /** A double narrowed to float; values beyond the float range saturate instead of
        overflowing the conversion. */
    inline float narrowToFloat (double d) noexcept
    {
        if (std::isnan (d))
            return std::numeric_limits<float>::quiet_NaN();

        return (float) std::clamp (d, (double) std::numeric_limits<float>::lowest(), (double) std::numeric_limits<float>::max());
    }

    template <typename Node>
    float getFloat (const Node& node, const juce::Identifier& key, float fallback) noexcept
    {
        return narrowToFloat (getDouble (node, key, (double) fallback));
    }

    template <typename Node>
    juce::String getString (const Node& node, const juce::Identifier& key) noexcept
    {
        if (const auto* v = node.getPropertyPointer (key))
            return v->toString();

        return {};
    }

    /** Counts the nodes of a type in a tree and says whether there are more than
        `limit`; stops counting as soon as there are. */
    template <typename Node>
    bool hasMoreNodesThan (const Node& tree, const juce::Identifier& type, int limit, int& counted)
    {
        if (tree.hasType (type) && ++counted > limit)
            return true;

        for (const auto& child : tree)
            if (hasMoreNodesThan (child, type, limit, counted))
                return true;

        return false;
    }

    template <typename Node>
    bool hasMoreNodesThan (const Node& tree, const juce::Identifier& type, int limit)
    {
        int counted = 0;
        return hasMoreNodesThan (tree, type, limit, counted);
    }

    /** Writes a float the way floatText does at `dest`, which must have room for
        maxFloatTextLength characters; returns the end of the text. For finite
        values std::to_chars with a fixed precision gives the digits of printf's
        "%.6f", which is what juce::String (double, 6, false) produces through its
        stream; anything else goes through juce::String itself. */
    constexpr size_t maxFloatTextLength = 64;

    inline char* writeFloatText (char* dest, float value)
    {
        if (std::isfinite (value))
        {
            const auto result = std::to_chars (dest, dest + maxFloatTextLength, (double) value, std::chars_format::fixed, 6);

            if (result.ec == std::errc())
                return result.ptr;
        }

        const auto text = juce::String ((double) value, 6, false);
        const auto length = juce::jmin (text.getNumBytesAsUTF8(), maxFloatTextLength);
        std::memcpy (dest, text.toRawUTF8(), length);
        return dest + length;
    }

    /** Floats in list texts: six decimal places, no scientific notation. */
    inline juce::String floatText (float value)
    {
        char buffer[maxFloatTextLength];
        const auto* end = writeFloatText (buffer, value);
        return juce::String (juce::CharPointer_UTF8 (buffer), juce::CharPointer_UTF8 (end));
    }
}   // namespace TreeValues
