#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/*  Hashtags in comments: a "#" and the characters up to the next white space,
    with trailing punctuation (. , ; : ! ? ) ] } " ') trimmed off; it counts only
    when more than one character is left. Tags compare without regard to case. */

/** The candidate starting at `start` (a "#") runs to here: the next white space or the end. */
int hashtagCandidateEnd (const juce::String& text, int start);

/** The candidate with its trailing punctuation trimmed off. */
juce::String trimHashtag (const juce::String& candidate);

/** Whether a trimmed candidate is a tag. */
inline bool isHashtag (const juce::String& trimmed) { return trimmed.length() > 1; }

/** The distinct tags of a text, in order of first appearance. */
juce::StringArray extractHashtags (const juce::String& text);

/** Adds `tag` to `tags` unless it is there already (without regard to case). */
void addHashtagOnce (juce::StringArray& tags, const juce::String& tag);

/** The values of every userComment="..." attribute in a file's text, unescaped. */
juce::StringArray findUserCommentValues (const juce::String& text);

/** The distinct tags of every comment stored in a file, joined by single spaces. */
juce::String collectCommentHashtags (const juce::File& file);

/** One run of a comment: plain text or a tag (with its trailing punctuation). */
struct HashtagRun
{
    juce::String text;
    bool isTag = false;
};

/** A text cut into alternating plain and tag runs. */
std::vector<HashtagRun> splitHashtagRuns (const juce::String& text);
