#include <gtest/gtest.h>

#include "State/TreeSink.h"

#include <functional>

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

// A layer the same as the main settings is left out of the host state: two writings count as
// the same exactly when the trees they make are saved as the same bytes, whatever kind each
// value was handed over as.
TEST (TreeSink, TwoWritingsAreTheSameExactlyWhenTheirTreesSaveAlike)
{
    using Write = std::function<void (TreeSink&)>;
    const juce::String text ("words"), accented (juce::CharPointer_UTF8 ("caf\xc3\xa9"));
    const juce::var list (juce::Array<juce::var> { 1, "two" }), otherList (juce::Array<juce::var> { 1, "three" });
    const juce::var three (3), textVar (text);   // a value refers to its var

    // One node holding `value` under `name`, with a child node after it.
    const auto node = [] (const char* name, TreeValue value, const char* child = "Child") {
        return Write ([=] (TreeSink& sink) {
            const TreeSink::Node n (sink, "Node");
            sink.setProperty (juce::Identifier (name), value);
            const TreeSink::Node c (sink, juce::Identifier (child));
        });
    };

    struct Case
    {
        const char* what;
        Write a, b;
        bool same;
    };

    const Case cases[] = {
        { "the same int", node ("v", 3), node ("v", 3), true },
        { "another int", node ("v", 3), node ("v", 4), false },
        { "int and int64", node ("v", 3), node ("v", (juce::int64) 3), false },
        { "int and flag", node ("v", 1), node ("v", true), false },
        { "0 and -0", node ("v", 0.0), node ("v", -0.0), false },
        { "text and characters", node ("v", text), node ("v", "words"), true },
        { "text and a longer text", node ("v", "word"), node ("v", text), false },
        { "non-ASCII text", node ("v", accented), node ("v", accented), true },
        { "a var and its value", node ("v", three), node ("v", 3), true },
        { "a var string and text", node ("v", textVar), node ("v", text), true },
        { "the same list", node ("v", list), node ("v", list), true },
        { "another list", node ("v", list), node ("v", otherList), false },
        { "another name", node ("v", 3), node ("w", 3), false },
        { "another child", node ("v", 3), node ("v", 3, "Other"), false },
        { "one property more", node ("v", 3),
          [] (TreeSink& sink) { const TreeSink::Node n (sink, "Node"); sink.setProperties ({ { "v", 3 }, { "w", 3 } });
                                const TreeSink::Node c (sink, "Child"); }, false },
        { "a node less", node ("v", 3), [] (TreeSink& sink) { const TreeSink::Node n (sink, "Node"); sink.setProperty ("v", 3); }, false },
    };

    const auto savedBytes = [] (const Write& write) {
        juce::MemoryOutputStream out;
        buildTree (write).writeToStream (out);
        return out.getMemoryBlock();
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (savedBytes (c.a) == savedBytes (c.b), c.same) << c.what;
        EXPECT_EQ (writeTheSame (c.a, c.b), c.same) << c.what;
        EXPECT_EQ (writeTheSame (c.b, c.a), c.same) << c.what << ", the other way round";
    }
}
