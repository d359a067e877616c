#include <gtest/gtest.h>

#include "State/TreeSink.h"

// The writers hand their values over without making a juce::var for each: every kind
// must still become the var (and so the saved bytes) that the value itself would make.
TEST (TreeSink, EachValueBecomesTheVarItStandsFor)
{
    const juce::String text ("text");
    const juce::var list (juce::Array<juce::var> { 1, "two" });

    struct Case
    {
        const char* what;
        TreeValue value;
        juce::var expected;
    };

    const Case cases[] = {
        { "int", -7, juce::var (-7) },
        { "int64", (juce::int64) 1 << 40, juce::var ((juce::int64) 1 << 40) },
        { "true", true, juce::var (true) },
        { "false", false, juce::var (false) },
        { "double", 0.1, juce::var (0.1) },
        { "float", 0.3f, juce::var (0.3f) },
        { "characters", "chars", juce::var ("chars") },
        { "text", text, juce::var (text) },
        { "other var", list, list },
    };

    const auto bytesOf = [] (const juce::var& v) {
        juce::MemoryOutputStream out;
        v.writeToStream (out);
        return out.getMemoryBlock();
    };

    for (const auto& c : cases)
    {
        const auto tree = buildTree ([&] (TreeSink& sink) {
            const TreeSink::Node node (sink, "Node");
            sink.setProperties ({ { "value", c.value } });
        });

        EXPECT_EQ (bytesOf (tree.getProperty ("value")), bytesOf (c.expected)) << c.what;
    }
}
