#include "State/TreeSink.h"

#include <cstring>

namespace
{
    bool sameValue (const TreeValue& value, const juce::var& given)
    {
        switch (value.getKind())
        {
            case TreeValue::Kind::integer:    return given.isInt() && (int) given == value.getInt();
            case TreeValue::Kind::integer64:  return given.isInt64() && (juce::int64) given == value.getInt64();
            case TreeValue::Kind::flag:       return given.isBool() && (bool) given == value.getFlag();
            case TreeValue::Kind::text:       return given.isString() && given.toString() == value.getText();
            case TreeValue::Kind::characters: return given.isString() && given.toString() == value.getCharacters();
            case TreeValue::Kind::real:
            {
                // Bit for bit, so that -0 and 0 stay apart.
                const double a = value.getReal(), b = given;
                return given.isDouble() && std::memcmp (&a, &b, sizeof (double)) == 0;
            }
            case TreeValue::Kind::other:      return false;
        }

        return false;
    }

    bool isHeldKind (const TreeValue& value)
    {
        const auto kind = value.getKind();
        return kind == TreeValue::Kind::integer || kind == TreeValue::Kind::integer64
            || kind == TreeValue::Kind::flag || kind == TreeValue::Kind::real;
    }
}

//==============================================================================
void PropertyDefaults::add (const juce::Identifier& type, std::vector<Default> defaults, bool omittable)
{
    types.push_back ({ type, std::move (defaults), omittable });
}

const PropertyDefaults::Type* PropertyDefaults::find (const juce::Identifier& type) const noexcept
{
    for (const auto& t : types)
        if (t.type == type)
            return &t;

    return nullptr;
}

//==============================================================================
CompactTreeSink::CompactTreeSink (TreeSink& targetSink, const PropertyDefaults& table)
    : target (targetSink), defaults (table)
{
    open.reserve (32);
    held.reserve (4);
}

void CompactTreeSink::beginNode (const juce::Identifier& type)
{
    if (heldType != nullptr)
        passOnHeldNode();

    const auto* known = defaults.find (type);

    if (known != nullptr && known->omittable)
    {
        heldType = &known->type;
        open.push_back ({ known, 0, false });
        return;
    }

    target.beginNode (type);
    open.push_back ({ known, 0, true });
}

void CompactTreeSink::setProperty (const juce::Identifier& name, const TreeValue& value)
{
    jassert (! open.empty());
    auto& node = open.back();

    if (isDefault (node, name, value))
        return;

    if (! node.passedOn)
    {
        // A key of the node (a property without a default) waits for what follows it.
        if (isHeldKind (value) && held.size() < held.capacity())
        {
            bool keyed = true;

            for (const auto& d : node.known->defaults)
                keyed = keyed && d.name != name;

            if (keyed)
            {
                held.push_back ({ &name, value });
                return;
            }
        }

        passOnHeldNode();
    }

    target.setProperty (name, value);
}

void CompactTreeSink::endNode()
{
    jassert (! open.empty());

    if (open.back().passedOn)
        target.endNode();

    held.clear();
    heldType = nullptr;
    open.pop_back();
}

bool CompactTreeSink::isDefault (OpenNode& node, const juce::Identifier& name, const TreeValue& value) noexcept
{
    if (node.known == nullptr)
        return false;

    const auto& list = node.known->defaults;

    // The writers give the properties in the order of the list: most are found at once.
    for (size_t tried = 0; tried < list.size(); ++tried)
    {
        const auto i = (node.next + tried) % list.size();

        if (list[i].name == name)
        {
            node.next = i + 1;
            return sameValue (value, list[i].value);
        }
    }

    return false;
}

void CompactTreeSink::passOnHeldNode()
{
    jassert (heldType != nullptr && ! open.empty());
    target.beginNode (*heldType);

    for (const auto& h : held)
        target.setProperty (*h.name, h.value);

    held.clear();
    heldType = nullptr;
    open.back().passedOn = true;
}

//==============================================================================
void WrittenFormSink::beginNode (const juce::Identifier& type)
{
    bytes.writeByte ('<');
    bytes.writeString (type.toString());
}

void WrittenFormSink::setProperty (const juce::Identifier& name, const TreeValue& value)
{
    bytes.writeByte ('=');
    bytes.writeString (name.toString());
    value.toVar().writeToStream (bytes);
}

void WrittenFormSink::endNode()
{
    bytes.writeByte ('>');
}
