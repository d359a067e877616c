#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class StoredTree;

/** A node of a StoredTree: what the tree readers ask of a juce::ValueTree (type,
    properties, children), read only. A default node is invalid, as is a child asked
    for beyond the last; an invalid node has no type, properties or children. Valid
    while its tree is neither cleared nor filled again. */
class StoredNode
{
public:
    StoredNode() noexcept = default;

    bool isValid() const noexcept { return tree != nullptr; }
    const juce::Identifier& getType() const noexcept;
    bool hasType (const juce::Identifier& type) const noexcept;

    /** The value of a property; nullptr when the node has none of that name. */
    const juce::var* getPropertyPointer (const juce::Identifier& name) const noexcept;
    bool hasProperty (const juce::Identifier& name) const noexcept { return getPropertyPointer (name) != nullptr; }

    int getNumChildren() const noexcept;
    StoredNode getChild (int index) const noexcept;

    /** The first child of a type; an invalid node when there is none. */
    StoredNode getChildWithName (const juce::Identifier& type) const noexcept;

    class Iterator
    {
    public:
        Iterator (const StoredTree* t, const int* p) noexcept : tree (t), position (p) {}
        StoredNode operator*() const noexcept { return { tree, *position }; }
        Iterator& operator++() noexcept { ++position; return *this; }
        bool operator!= (const Iterator& other) const noexcept { return position != other.position; }
        bool operator== (const Iterator& other) const noexcept { return position == other.position; }

    private:
        const StoredTree* tree;
        const int* position;
    };

    Iterator begin() const noexcept;
    Iterator end() const noexcept;

private:
    friend class StoredTree;
    StoredNode (const StoredTree* t, int i) noexcept : tree (t), index (i) {}

    const StoredTree* tree = nullptr;
    int index = 0;
};

/** The nodes and properties of one tree in flat lists, filled node by node while a
    stream is read and cleared, keeping the room, for the next: reading a tree into it
    again costs no allocation per node. Names point to identifiers that the filler
    keeps alive as long as the tree is read. */
class StoredTree
{
public:
    /** Forgets every node; the room stays. */
    void clear() noexcept
    {
        nodes.clear();
        properties.clear();
        children.clear();
        pending.clear();
    }

    /** The first node added; an invalid node when there is none. */
    StoredNode getRoot() const noexcept { return nodes.empty() ? StoredNode() : StoredNode (this, 0); }

    //==============================================================================
    // Filling, in stream order: a node, then its properties, then its children.

    /** A new node without properties or children; returns its index. */
    int addNode (const juce::Identifier& type)
    {
        nodes.push_back ({ &type, (int) properties.size(), 0, 0, 0, -1 });
        return (int) nodes.size() - 1;
    }

    /** Adds a property to the node added last, whose names the caller keeps apart;
        returns where it is, for replaceProperty. */
    int addProperty (int node, const juce::Identifier& name, juce::var&& value)
    {
        properties.push_back ({ &name, std::move (value) });
        ++nodes[(size_t) node].numProperties;
        return (int) properties.size() - 1;
    }

    void replaceProperty (int slot, juce::var&& value) { properties[(size_t) slot].value = std::move (value); }

    /** Where the children of a node begin to be listed. */
    size_t beginChildren() const noexcept { return pending.size(); }

    /** Lists `child` (filled already) as the next child of the node whose children began last. */
    void addChild (int child) { pending.push_back (child); }

    /** Ends the children of `node`, listed since `begun`. */
    void endChildren (int node, size_t begun)
    {
        auto& n = nodes[(size_t) node];
        n.firstChild = (int) children.size();
        n.numChildren = (int) (pending.size() - begun);
        children.insert (children.end(), pending.begin() + (std::ptrdiff_t) begun, pending.end());
        pending.resize (begun);
    }

private:
    friend class StoredNode;

    struct Property
    {
        const juce::Identifier* name;
        juce::var value;
    };

    struct Node
    {
        const juce::Identifier* type;
        int firstProperty, numProperties, firstChild, numChildren;
        mutable int lastFound;   // the readers ask for properties mostly in their order
    };

    std::vector<Node> nodes;
    std::vector<Property> properties;
    std::vector<int> children;   // each node's children's indices together
    std::vector<int> pending;    // the children of the nodes being read
};

//==============================================================================
inline const juce::Identifier& StoredNode::getType() const noexcept
{
    static const juce::Identifier none;
    return tree != nullptr ? *tree->nodes[(size_t) index].type : none;
}

inline bool StoredNode::hasType (const juce::Identifier& type) const noexcept
{
    return tree != nullptr && *tree->nodes[(size_t) index].type == type;
}

inline const juce::var* StoredNode::getPropertyPointer (const juce::Identifier& name) const noexcept
{
    if (tree == nullptr)
        return nullptr;

    const auto& n = tree->nodes[(size_t) index];

    // From the property after the one found last, round to it.
    auto i = n.lastFound;

    for (int k = 0; k < n.numProperties; ++k)
    {
        if (++i >= n.numProperties)
            i = 0;

        const auto& property = tree->properties[(size_t) (n.firstProperty + i)];

        if (*property.name == name)
        {
            n.lastFound = i;
            return &property.value;
        }
    }

    return nullptr;
}

inline int StoredNode::getNumChildren() const noexcept
{
    return tree != nullptr ? tree->nodes[(size_t) index].numChildren : 0;
}

inline StoredNode StoredNode::getChild (int childIndex) const noexcept
{
    if (! juce::isPositiveAndBelow (childIndex, getNumChildren()))
        return {};

    return { tree, tree->children[(size_t) (tree->nodes[(size_t) index].firstChild + childIndex)] };
}

inline StoredNode StoredNode::getChildWithName (const juce::Identifier& type) const noexcept
{
    for (const auto child : *this)
        if (child.hasType (type))
            return child;

    return {};
}

inline StoredNode::Iterator StoredNode::begin() const noexcept
{
    if (tree == nullptr || tree->nodes[(size_t) index].numChildren == 0)
        return { tree, nullptr };

    return { tree, tree->children.data() + tree->nodes[(size_t) index].firstChild };
}

inline StoredNode::Iterator StoredNode::end() const noexcept
{
    if (tree == nullptr || tree->nodes[(size_t) index].numChildren == 0)
        return { tree, nullptr };

    const auto& n = tree->nodes[(size_t) index];
    return { tree, tree->children.data() + n.firstChild + n.numChildren };
}
