#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

/** A property's value as the tree writers give it, for the moment of the call that takes
    it. The kinds the writers use most (numbers, flags, texts) are handed over as they are,
    without a juce::var made and let go of for each property; a text or a juce::var is
    referred to, not copied, so it must outlive the value. */
class TreeValue
{
public:
    enum class Kind { integer, integer64, flag, real, text, characters, other };

    TreeValue (int v) noexcept : kind (Kind::integer) { held.integer = v; }
    TreeValue (juce::int64 v) noexcept : kind (Kind::integer64) { held.integer64 = v; }
    TreeValue (bool v) noexcept : kind (Kind::flag) { held.flag = v; }
    TreeValue (double v) noexcept : kind (Kind::real) { held.real = v; }
    TreeValue (const char* v) noexcept : kind (Kind::characters) { held.characters = v; }
    TreeValue (const juce::String& v) noexcept : kind (Kind::text) { held.text = &v; }
    TreeValue (const juce::var& v) noexcept : kind (Kind::other) { held.other = &v; }

    Kind getKind() const noexcept { return kind; }
    int getInt() const noexcept { return held.integer; }
    juce::int64 getInt64() const noexcept { return held.integer64; }
    bool getFlag() const noexcept { return held.flag; }
    double getReal() const noexcept { return held.real; }
    const juce::String& getText() const noexcept { return *held.text; }
    const char* getCharacters() const noexcept { return held.characters; }
    const juce::var& getOther() const noexcept { return *held.other; }

    /** The juce::var that the value stands for. */
    juce::var toVar() const
    {
        switch (kind)
        {
            case Kind::integer:    return held.integer;
            case Kind::integer64:  return held.integer64;
            case Kind::flag:       return held.flag;
            case Kind::real:       return held.real;
            case Kind::text:       return *held.text;
            case Kind::characters: return held.characters;
            case Kind::other:      return *held.other;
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
        const juce::String* text;
        const char* characters;
        const juce::var* other;
    } held {};
};

/*  Where the tree writers put a tree: node by node, each node's properties before
    its children. The same writer code makes a juce::ValueTree (for preset and
    pattern files, and for callers that edit the tree) or writes the host state's
    binary stream in one pass (`BinaryTreeSink` in StateStreams), without a tree in
    between. */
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

    /** True where the writers leave out what reads back the same without being written
        (see CompactTreeSink); the writers then also leave out the nodes that only repeat
        another node of the same record. */
    virtual bool isCompact() const noexcept { return false; }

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

/** What a reader takes for each property that a node of a given type leaves out, in the
    order the writers write them. */
class PropertyDefaults
{
public:
    struct Default
    {
        juce::Identifier name;
        juce::var value;
        bool key = false;   // always written: its reader takes no fixed default for it
    };

    /** `omittable`: a node of the type with nothing but defaults and its keys reads as a
        missing one, so it may be left out whole. */
    void add (const juce::Identifier& type, std::vector<Default> defaults, bool omittable);

    /** A default's value as the writers hand values over, so that it is compared without a
        juce::var call. */
    struct Plain
    {
        TreeValue::Kind kind = TreeValue::Kind::other;
        juce::int64 number = 0;   // an integer, a 64-bit one or a flag
        double real = 0.0;
        juce::String text;
    };

    struct Type
    {
        juce::Identifier type;
        std::vector<Default> defaults;
        std::vector<Plain> plain;   // each default's value
        bool omittable = false;

        /** Where each name stands in `defaults`, by its pooled text. */
        std::unordered_map<const char*, size_t> positions;

        /** The position of `name` in `defaults`, or its size when it has none. */
        size_t positionOf (const juce::Identifier& name) const noexcept
        {
            const auto found = positions.find (name.getCharPointer().getAddress());
            return found != positions.end() ? found->second : defaults.size();
        }
    };

    const Type* find (const juce::Identifier& type) const noexcept;

private:
    std::vector<Type> types;
};

/** Takes the properties that the writers give the first node of a type (the root's when no
    type is given): the defaults of a node type are what its writer writes of the record its
    reader makes of an empty node. */
class NodePropertySink final : public TreeSink
{
public:
    void take (const juce::Identifier& type) { wanted = type; }

    void beginNode (const juce::Identifier& type) override;
    void setProperty (const juce::Identifier& name, const TreeValue& value) override;
    void endNode() override;

    /** What was written, with `keys` (the properties that a reader takes no fixed default
        for) marked as such; the sink is ready for the next node. */
    std::vector<PropertyDefaults::Default> takeWithKeys (std::initializer_list<const juce::Identifier*> keys);

private:
    juce::Identifier wanted;
    int depth = 0, takenAt = 0;
    bool done = false;
    std::vector<PropertyDefaults::Default> properties;
};

/** Hands on to `target` what the writers write, less every property of a node that equals
    what the reader takes when it is left out, and less the omittable nodes that hold
    nothing but defaults. */
class CompactTreeSink final : public TreeSink
{
public:
    CompactTreeSink (TreeSink& target, const PropertyDefaults& defaults);

    void beginNode (const juce::Identifier& type) override;
    void setProperty (const juce::Identifier& name, const TreeValue& value) override;
    void endNode() override;
    bool isCompact() const noexcept override { return true; }

private:
    struct OpenNode
    {
        const PropertyDefaults::Type* known;
        size_t next;     // where the next property is looked for among the defaults
        bool passedOn;   // begun on the target
    };

    struct Held
    {
        const juce::Identifier* name;
        TreeValue value;
    };

    TreeSink& target;
    const PropertyDefaults& defaults;
    std::vector<OpenNode> open;
    std::vector<Held> held;   // the properties of an omittable node not begun yet
    const juce::Identifier* heldType = nullptr;

    /** True when `value` is what the node's reader takes for `name` left out; `isKey` tells
        whether the reader takes no fixed default for it. */
    bool isDefault (OpenNode& node, const juce::Identifier& name, const TreeValue& value, bool& isKey) noexcept;
    void passOnHeldNode();
};

/** The whole form of what the writers write, as bytes that stand for the tree within this
    process: two writings are the same tree (the same bytes once saved) exactly when their
    forms are equal. A name is its pooled identifier; a value, its kind of var and what it
    holds. Given the form of another writing, the sink compares with it as it goes instead
    of keeping its own. */
class WrittenFormSink final : public TreeSink
{
public:
    WrittenFormSink() = default;
    explicit WrittenFormSink (const juce::MemoryOutputStream& formToMatch) : other (&formToMatch) {}

    void beginNode (const juce::Identifier& type) override;
    void setProperty (const juce::Identifier& name, const TreeValue& value) override;
    void endNode() override;

    const juce::MemoryOutputStream& getBytes() const noexcept { return bytes; }

    /** Given a form to match: true when this writing's form is that form, whole. */
    bool matchesWhole() const noexcept { return matching && other != nullptr && offset == other->getDataSize(); }

private:
    juce::MemoryOutputStream bytes;
    const juce::MemoryOutputStream* other = nullptr;
    size_t offset = 0;
    bool matching = true;

    void put (const void* data, size_t size);
    void putByte (char c) { put (&c, 1); }
    void putName (const juce::Identifier& name);
    void putText (const char* utf8, size_t size);
    void putValue (const TreeValue& value);
    void putVar (const juce::var& value);
};

/** True when `writeA` and `writeB` write the same tree. */
template <typename WriteA, typename WriteB>
bool writeTheSame (WriteA&& writeA, WriteB&& writeB)
{
    WrittenFormSink a;
    writeA (static_cast<TreeSink&> (a));
    WrittenFormSink b (a.getBytes());
    writeB (static_cast<TreeSink&> (b));
    return b.matchesWhole();
}

/** The tree that `write (sink)` writes. */
template <typename Write>
juce::ValueTree buildTree (Write&& write)
{
    ValueTreeSink sink;
    write (static_cast<TreeSink&> (sink));
    return sink.getTree();
}

/** The tree that `write (sink)` writes in the compact form of `defaults`. */
template <typename Write>
juce::ValueTree buildCompactTree (const PropertyDefaults& defaults, Write&& write)
{
    ValueTreeSink sink;
    CompactTreeSink compact (sink, defaults);
    write (static_cast<TreeSink&> (compact));
    return sink.getTree();
}
