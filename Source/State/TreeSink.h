#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>
#include <vector>

/*  Where the tree writers put a tree: node by node, each node's properties before
    its children. The same writer code makes a juce::ValueTree (for preset and
    pattern files, and for callers that edit the tree) or writes the host state's
    binary stream in one pass (`BinaryTreeSink` in StateStreams), without a tree in
    between. */
/** A property's value as the tree writers give it. The kinds the writers use most (numbers,
    flags, text) are held as they are, without a juce::var made and let go of for each
    property; anything else refers to the juce::var given, which must outlive the value. */
class TreeValue
{
public:
    enum class Kind { integer, integer64, flag, real, text, other };

    TreeValue (int v) noexcept : kind (Kind::integer) { number.integer = v; }
    TreeValue (juce::int64 v) noexcept : kind (Kind::integer64) { number.integer64 = v; }
    TreeValue (bool v) noexcept : kind (Kind::flag) { number.flag = v; }
    TreeValue (double v) noexcept : kind (Kind::real) { number.real = v; }
    TreeValue (const char* v) : kind (Kind::text), text (v) {}
    TreeValue (const juce::String& v) : kind (Kind::text), text (v) {}
    TreeValue (const juce::var& v) noexcept : kind (Kind::other), other (&v) {}

    Kind getKind() const noexcept { return kind; }
    int getInt() const noexcept { return number.integer; }
    juce::int64 getInt64() const noexcept { return number.integer64; }
    bool getFlag() const noexcept { return number.flag; }
    double getReal() const noexcept { return number.real; }
    const juce::String& getText() const noexcept { return text; }
    const juce::var& getOther() const noexcept { return *other; }

    /** The juce::var that the value stands for. */
    juce::var toVar() const
    {
        switch (kind)
        {
            case Kind::integer:   return number.integer;
            case Kind::integer64: return number.integer64;
            case Kind::flag:      return number.flag;
            case Kind::real:      return number.real;
            case Kind::text:      return text;
            case Kind::other:     return *other;
        }

        return {};
    }

private:
    Kind kind;

    union
    {
        int integer;
        juce::int64 integer64;
        bool flag;
        double real;
    } number {};

    juce::String text;
    const juce::var* other = nullptr;
};

class TreeSink
{
public:
    virtual ~TreeSink() = default;

    /** Opens a node: a child of the open node, or the root when none is open. */
    virtual void beginNode (const juce::Identifier& type) = 0;

    /** Sets a property of the open node; a node's properties come before its first child.
        Each name is given once per node. */
    virtual void setProperty (const juce::Identifier& name, const TreeValue& value) = 0;

    /** Closes the open node. */
    virtual void endNode() = 0;

    struct Property
    {
        const juce::Identifier& name;
        TreeValue value;
    };

    void setProperties (std::initializer_list<Property> properties)
    {
        for (const auto& p : properties)
            setProperty (p.name, p.value);
    }

    /** A node open for the scope. */
    class Node
    {
    public:
        Node (TreeSink& s, const juce::Identifier& type) : sink (s) { sink.beginNode (type); }
        ~Node() { sink.endNode(); }

        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;

    private:
        TreeSink& sink;
    };
};

/** Builds a juce::ValueTree. Each node is added to its parent once its properties are
    set and before its children are added, so that building a large tree never walks a
    finished subtree again (juce::ValueTree tells every node of an appended subtree
    about its new parent). */
class ValueTreeSink final : public TreeSink
{
public:
    void beginNode (const juce::Identifier& type) override
    {
        attachOpenNode();
        open.push_back ({ juce::ValueTree (type), false });
    }

    void setProperty (const juce::Identifier& name, const TreeValue& value) override
    {
        jassert (! open.empty());
        open.back().node.setProperty (name, value.toVar(), nullptr);
    }

    void endNode() override
    {
        jassert (! open.empty());
        attachOpenNode();

        if (open.size() == 1)
            root = open.back().node;

        open.pop_back();
    }

    /** The finished tree (the last root node closed). */
    juce::ValueTree getTree() const { return root; }

private:
    struct OpenNode
    {
        juce::ValueTree node;
        bool attached;
    };

    std::vector<OpenNode> open;
    juce::ValueTree root;

    void attachOpenNode()
    {
        if (open.size() < 2 || open.back().attached)
            return;

        open[open.size() - 2].node.appendChild (open.back().node, nullptr);
        open.back().attached = true;
    }
};

/** The tree that `write (sink)` writes. */
template <typename Write>
juce::ValueTree buildTree (Write&& write)
{
    ValueTreeSink sink;
    write (static_cast<TreeSink&> (sink));
    return sink.getTree();
}
