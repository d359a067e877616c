/*
 * Gives the state tests short ways to write a tree down and to see what a tree holds. The
 * comparison walks two trees side by side, depth first, and carries a path along, so a mismatch
 * reads like "/Preset[0]/Block.index: 1 (int) vs 2 (int)". Counts are compared before the loops
 * that use them, which keeps each index valid in both trees.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  Tree building and comparison for the state tests.

    `node` makes a node with properties. Comparison: same types, the same properties in the
    same order with equal values of the same kind, the same children in order.
    Returns an empty text when the trees match, else where they first differ. */
namespace TreeCompare
{
    /* Properties are added in list order, which matters because the comparison checks order. A key
       given twice keeps its first place and takes the later value. */
    inline juce::ValueTree node (const juce::Identifier& type, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree tree (type);

        for (const auto& [key, value] : properties)
            tree.setProperty (key, value, nullptr);

        return tree;
    }

    /* The text of a value hides its kind: int 1, int64 1 and true all print as "1". Kinds not
       named here, such as void and arrays, share "other". */
    inline juce::String kindOf (const juce::var& v)
    {
        if (v.isInt64()) return "int64";
        if (v.isInt()) return "int";
        if (v.isBool()) return "bool";
        if (v.isDouble()) return "double";
        if (v.isString()) return "text";
        return "other";
    }

    inline juce::String firstDifference (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& path = {})
    {
        const auto here = path + "/" + a.getType().toString();

        if (a.getType() != b.getType())
            return here + ": type " + b.getType().toString();

        if (a.getNumProperties() != b.getNumProperties())
            return here + ": " + juce::String (a.getNumProperties()) + " vs " + juce::String (b.getNumProperties()) + " properties";

        /* Walking by position, not by name, makes the same properties in another order count as a
           difference. */
        for (int i = 0; i < a.getNumProperties(); ++i)
        {
            const auto key = a.getPropertyName (i);

            if (key != b.getPropertyName (i))
                return here + ": property " + juce::String (i) + " is " + key.toString() + " vs " + b.getPropertyName (i).toString();

            const auto& va = a.getProperty (key);
            const auto& vb = b.getProperty (key);

            if (kindOf (va) != kindOf (vb) || va.toString() != vb.toString())
                return here + "." + key.toString() + ": " + va.toString() + " (" + kindOf (va) + ") vs "
                    + vb.toString() + " (" + kindOf (vb) + ")";
        }

        if (a.getNumChildren() != b.getNumChildren())
            return here + ": " + juce::String (a.getNumChildren()) + " vs " + juce::String (b.getNumChildren()) + " children";

        for (int i = 0; i < a.getNumChildren(); ++i)
        {
            /* The child's position goes into the path, so that siblings of the same type can be
               told apart. The first difference found ends the search. */
            const auto difference = firstDifference (a.getChild (i), b.getChild (i), here + "[" + juce::String (i) + "]");

            if (difference.isNotEmpty())
                return difference;
        }

        return {};
    }

    /* Names come in stored order, so a test can check the order as well as the set. */
    inline juce::StringArray propertyNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());

        return names;
    }

    /* Repeated types are listed once per child, in child order. */
    inline juce::StringArray childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;

        for (const auto& child : tree)
            types.add (child.getType().toString());

        return types;
    }
}
