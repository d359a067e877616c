#include "State/TreeSink.h"

#include <algorithm>
#include <cstring>

namespace
{
    /** Byte for byte, which for two texts is character for character: the lists a record
        writes as text run to hundreds of characters, and juce::String's comparison decodes
        each one. */
    bool sameText (const juce::String& a, const juce::String& b) noexcept
    {
        const auto* x = a.toRawUTF8();
        const auto* y = b.toRawUTF8();
        return x == y || std::strcmp (x, y) == 0;
    }

    bool sameValue (const TreeValue& value, const juce::var& given)
    {
        switch (value.getKind())
        {
            case TreeValue::Kind::integer:    return given.isInt() && (int) given == value.getInt();
            case TreeValue::Kind::integer64:  return given.isInt64() && (juce::int64) given == value.getInt64();
            case TreeValue::Kind::flag:       return given.isBool() && (bool) given == value.getFlag();
            case TreeValue::Kind::text:       return given.isString() && sameText (given.toString(), value.getText());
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
    Type added { type, std::move (defaults), omittable, {} };

    for (size_t i = 0; i < added.defaults.size(); ++i)
    {
        [[maybe_unused]] const auto isNew = added.positions.emplace (added.defaults[i].name.getCharPointer().getAddress(), i).second;
        jassert (isNew);   // a name has one default
    }

    types.push_back (std::move (added));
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
        if (isHeldKind (value) && held.size() < held.capacity()
            && node.known->positionOf (name) == node.known->defaults.size())
        {
            held.push_back ({ &name, value });
            return;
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
    auto i = node.next;

    if (i >= list.size() || list[i].name != name)
        i = node.known->positionOf (name);

    if (i == list.size())
        return false;

    node.next = i + 1;
    return sameValue (value, list[i].value);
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
void WrittenFormSink::put (const void* data, size_t size)
{
    if (other == nullptr)
    {
        bytes.write (data, size);
        return;
    }

    // Once apart, the rest of the writing is only counted past.
    matching = matching && offset + size <= other->getDataSize()
            && std::memcmp (static_cast<const char*> (other->getData()) + offset, data, size) == 0;
    offset += size;
}

void WrittenFormSink::putName (const juce::Identifier& name)
{
    // Identifiers with the same text share one pooled string, wherever they were made.
    const auto* pooled = name.getCharPointer().getAddress();
    put (&pooled, sizeof (pooled));
}

void WrittenFormSink::putText (const char* utf8, size_t size)
{
    putByte ('s');
    put (&size, sizeof (size));
    put (utf8, size);
}

void WrittenFormSink::putVar (const juce::var& value)
{
    // As the value of a kind of its own would be put, so that a var and the same value
    // handed over as it is read alike, as their saved bytes do.
    if (value.isInt())         putValue ((int) value);
    else if (value.isInt64())  putValue ((juce::int64) value);
    else if (value.isBool())   putValue ((bool) value);
    else if (value.isDouble()) putValue ((double) value);
    else if (value.isString()) putValue (value.toString());
    else
    {
        juce::MemoryOutputStream saved;
        value.writeToStream (saved);
        putByte ('v');
        put (saved.getData(), saved.getDataSize());
    }
}

void WrittenFormSink::beginNode (const juce::Identifier& type)
{
    putByte ('<');
    putName (type);
}

void WrittenFormSink::setProperty (const juce::Identifier& name, const TreeValue& value)
{
    putByte ('=');
    putName (name);
    putValue (value);
}

void WrittenFormSink::putValue (const TreeValue& value)
{
    switch (value.getKind())
    {
        case TreeValue::Kind::integer:
        {
            const auto v = value.getInt();
            putByte ('i');
            put (&v, sizeof (v));
            break;
        }
        case TreeValue::Kind::integer64:
        {
            const auto v = value.getInt64();
            putByte ('l');
            put (&v, sizeof (v));
            break;
        }
        case TreeValue::Kind::flag:
            putByte (value.getFlag() ? 'T' : 'F');
            break;
        case TreeValue::Kind::real:
        {
            const auto v = value.getReal();   // bit for bit, as saved: -0 and 0 stay apart
            putByte ('d');
            put (&v, sizeof (v));
            break;
        }
        case TreeValue::Kind::text:
        {
            const auto& text = value.getText();
            putText (text.toRawUTF8(), text.getNumBytesAsUTF8());
            break;
        }
        case TreeValue::Kind::characters:
        {
            // Read as a juce::String reads them (each byte a character): the same bytes where
            // all are ASCII, as the writers' names and words are.
            const auto* chars = value.getCharacters();
            const auto size = std::strlen (chars);

            if (std::all_of (chars, chars + size, [] (char c) { return (unsigned char) c < 0x80; }))
                putText (chars, size);
            else
                putValue (juce::String (chars));

            break;
        }
        case TreeValue::Kind::other:
            putVar (value.getOther());
            break;
    }
}

void WrittenFormSink::endNode()
{
    putByte ('>');
}
