/*
 * Finds hashtags in comment text, either to list the distinct ones or to cut the text into runs.
 * Both walks stop at a "#", take the stretch up to the next white space as a candidate and judge
 * it by its trimmed form. For a file, the attribute values are pulled out first, then the tags of
 * each value are merged into one list.
 */
#include "Widgets/Hashtags.h"

namespace
{
    bool isTrailingPunctuation (juce::juce_wchar c)
    {
        return juce::String (".,;:!?)]}\"'").containsChar (c);
    }
}

int hashtagCandidateEnd (const juce::String& text, int start)
{
    const auto length = text.length();
    auto end = start;

    while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
        ++end;

    return end;
}

juce::String trimHashtag (const juce::String& candidate)
{
    auto end = candidate.length();

    // Works from the end only, so punctuation inside a tag stays: "#a.b)." becomes "#a.b".
    while (end > 0 && isTrailingPunctuation (candidate[end - 1]))
        --end;

    return candidate.substring (0, end);
}

void addHashtagOnce (juce::StringArray& tags, const juce::String& tag)
{
    if (! tags.contains (tag, true))
        tags.add (tag);
}

juce::StringArray extractHashtags (const juce::String& text)
{
    juce::StringArray tags;
    const auto length = text.length();

    for (int i = 0; i < length; ++i)
    {
        if (text[i] != '#')
            continue;

        const auto end = hashtagCandidateEnd (text, i);
        const auto tag = trimHashtag (text.substring (i, end));

        if (isHashtag (tag))
            addHashtagOnce (tags, tag);

        // The loop's ++i steps past the white space at `end`. A second "#" inside a candidate
        // starts no tag of its own, so "#a#b" is one tag.
        i = end - 1;
    }

    return tags;
}

juce::StringArray findUserCommentValues (const juce::String& text)
{
    static const juce::String key ("userComment=\"");
    juce::StringArray values;
    int from = 0;

    for (;;)
    {
        const auto start = text.indexOf (from, key);

        if (start < 0)
            break;

        const auto valueStart = start + key.length();
        const auto close = text.indexOfChar (valueStart, '"');

        // A value without a closing quote ends the search; those found before it are kept.
        if (close < 0)
            break;

        // "&amp;" has to be replaced last: "&amp;lt;" then gives "&lt;" and not "<".
        values.add (text.substring (valueStart, close)
                        .replace ("&quot;", "\"")
                        .replace ("&apos;", "'")
                        .replace ("&lt;", "<")
                        .replace ("&gt;", ">")
                        .replace ("&amp;", "&"));
        from = close + 1;
    }

    return values;
}

juce::String collectCommentHashtags (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::StringArray all;

    for (const auto& value : findUserCommentValues (file.loadFileAsString()))
        for (const auto& tag : extractHashtags (value))
            addHashtagOnce (all, tag);

    return all.joinIntoString (" ");
}

std::vector<HashtagRun> splitHashtagRuns (const juce::String& text)
{
    std::vector<HashtagRun> runs;

    const auto add = [&runs] (const juce::String& piece, bool isTag) {
        if (piece.isEmpty())
            return;

        // A candidate that is no tag, such as a lone "#", joins the plain run before it, which
        // keeps the runs alternating.
        if (! runs.empty() && runs.back().isTag == isTag)
            runs.back().text += piece;
        else
            runs.push_back ({ piece, isTag });
    };

    const auto length = text.length();
    int plainStart = 0;

    for (int i = 0; i < length;)
    {
        if (text[i] != '#')
        {
            ++i;
            continue;
        }

        add (text.substring (plainStart, i), false);
        const auto end = hashtagCandidateEnd (text, i);
        const auto candidate = text.substring (i, end);
        // Only the test uses the trimmed form. The run keeps every character, so the runs joined
        // together give the text back.
        add (candidate, isHashtag (trimHashtag (candidate)));
        i = plainStart = end;
    }

    add (text.substring (plainStart), false);
    return runs;
}
