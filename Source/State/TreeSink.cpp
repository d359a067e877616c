/*
 * Takes the calls of the tree writers and thins out, collects or compares what is written.
 * CompactTreeSink looks up each node type in a PropertyDefaults table and hands on to another sink
 * what differs from it; NodePropertySink records one node's properties in the form that
 * PropertyDefaults::add takes. WrittenFormSink turns a whole writing into tagged bytes, or checks
 * it against such bytes. Calls to beginNode and endNode must be paired, since the sinks track the
 * open node by them.
 */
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

    // A value of another kind, such as an array, keeps Kind::other, which sameValue never accepts,
    // so such a property is not taken for a default.
    PropertyDefaults::Plain plainOf (const juce::var& v)
    {
        PropertyDefaults::Plain plain;

        if (v.isInt())         { plain.kind = TreeValue::Kind::integer;   plain.number = (int) v; }
        else if (v.isInt64())  { plain.kind = TreeValue::Kind::integer64; plain.number = (juce::int64) v; }
        else if (v.isBool())   { plain.kind = TreeValue::Kind::flag;      plain.number = (bool) v ? 1 : 0; }
        else if (v.isDouble()) { plain.kind = TreeValue::Kind::real;      plain.real = (double) v; }
        else if (v.isString()) { plain.kind = TreeValue::Kind::text;      plain.text = v.toString(); }

        return plain;
    }

    // Kinds must agree as well as contents: an int 1 equals neither a 64-bit 1 nor true.
    // Characters are compared with a text default because toVar turns them into a string.
    bool sameValue (const TreeValue& value, const PropertyDefaults::Plain& given)
    {
        switch (value.getKind())
        {
            case TreeValue::Kind::integer:    return given.kind == TreeValue::Kind::integer && given.number == value.getInt();
            case TreeValue::Kind::integer64:  return given.kind == TreeValue::Kind::integer64 && given.number == value.getInt64();
            case TreeValue::Kind::flag:       return given.kind == TreeValue::Kind::flag && (given.number != 0) == value.getFlag();
            case TreeValue::Kind::text:       return given.kind == TreeValue::Kind::text && sameText (given.text, value.getText());
            case TreeValue::Kind::characters: return given.kind == TreeValue::Kind::text && given.text == value.getCharacters();
            case TreeValue::Kind::real:
            {
                // Bit for bit, so that -0 and 0 stay apart.
                const double a = value.getReal(), b = given.real;
                return given.kind == TreeValue::Kind::real && std::memcmp (&a, &b, sizeof (double)) == 0;
            }
            case TreeValue::Kind::other:      return false;
        }

        return false;
    }

    // These kinds carry their value inside TreeValue. Texts and vars are only pointed to and may
    // be gone after the call, so they can't wait.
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
    Type added { type, std::move (defaults), {}, omittable, {} };

    for (size_t i = 0; i < added.defaults.size(); ++i)
    {
        [[maybe_unused]] const auto isNew = added.positions.emplace (added.defaults[i].name.getCharPointer().getAddress(), i).second;
        jassert (isNew);   // a name has one default
        // Keeps `plain` in step with `defaults`, since isDefault uses one index for both.
        added.plain.push_back (plainOf (added.defaults[i].value));
    }

    // May move the earlier entries, so pointers from `find` don't survive an add: fill the table
    // before a CompactTreeSink uses it.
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
void NodePropertySink::beginNode (const juce::Identifier& type)
{
    ++depth;

    // takenAt is 0 while no node is being taken, and depth counts from 1. If the wanted type first
    // appears at depth 2, takenAt is 2 until that node ends; `done` then keeps later nodes of the
    // type out.
    if (takenAt == 0 && ! done && (wanted.isNull() ? depth == 1 : type == wanted))
        takenAt = depth;
}

void NodePropertySink::endNode()
{
    if (depth-- == takenAt)
    {
        takenAt = 0;
        done = true;
    }
}

void NodePropertySink::setProperty (const juce::Identifier& name, const TreeValue& value)
{
    if (depth == takenAt)
        properties.push_back ({ name, value.toVar() });
}

std::vector<PropertyDefaults::Default> NodePropertySink::takeWithKeys (std::initializer_list<const juce::Identifier*> keys)
{
    auto taken = std::move (properties);

    for (auto& p : taken)
        p.key = std::any_of (keys.begin(), keys.end(), [&p] (const juce::Identifier* k) { return *k == p.name; });

    // A moved-from vector has no promised contents, hence the clear. `depth` isn't reset, so open
    // nodes must be closed before this call.
    properties.clear();
    wanted = {};
    done = false;
    return taken;
}

//==============================================================================
CompactTreeSink::CompactTreeSink (TreeSink& targetSink, const PropertyDefaults& table)
    : target (targetSink), defaults (table)
{
    open.reserve (32);
    // This capacity is also a limit: setProperty holds a property only while there is room, and
    // otherwise passes the node on.
    held.reserve (4);
}

void CompactTreeSink::beginNode (const juce::Identifier& type)
{
    // The target must see the parent and its keys before the child, so an omittable node that has
    // a child is still written.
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

    bool isKey = true;

    if (isDefault (node, name, value, isKey))
        return;

    if (! node.passedOn)
    {
        // A key of the node (a property without a default) waits for what follows it.
        if (isKey && isHeldKind (value) && held.size() < held.capacity())
        {
            // Only the address of the name is kept, so the Identifier must outlive the wait.
            held.push_back ({ &name, value });
            return;
        }

        // Say an omittable node has a key of 3, which is held. A property at its default leaves it
        // waiting; one that differs begins the node, hands on the 3 and then follows it.
        passOnHeldNode();
    }

    target.setProperty (name, value);
}

void CompactTreeSink::endNode()
{
    jassert (! open.empty());

    // A node still waiting here had nothing but defaults and held keys, so the target never hears
    // of it.
    if (open.back().passedOn)
        target.endNode();

    held.clear();
    heldType = nullptr;
    open.pop_back();
}

bool CompactTreeSink::isDefault (OpenNode& node, const juce::Identifier& name, const TreeValue& value, bool& isKey) noexcept
{
    // A name that the table lacks counts as a key and is not taken for a default.
    isKey = true;

    if (node.known == nullptr)
        return false;

    const auto& list = node.known->defaults;

    // The writers give the properties in the order of the list: most are found at once.
    auto i = node.next;

    if (i >= list.size() || list[i].name != name)
        i = node.known->positionOf (name);

    if (i == list.size())
        return false;

    // The quick path resumes behind the entry found: with a, b, c in the list and b not written, c
    // is looked up by name and the next is expected after c.
    node.next = i + 1;
    isKey = list[i].key;
    return ! isKey && sameValue (value, node.known->plain[i]);
}

void CompactTreeSink::passOnHeldNode()
{
    jassert (heldType != nullptr && ! open.empty());
    target.beginNode (*heldType);

    for (const auto& h : held)
        target.setProperty (*h.name, h.value);

    held.clear();
    heldType = nullptr;
    // From here on properties go straight to the target, and endNode closes the node there.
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
    // matchesWhole compares this count with the full size, so a writing that equals only the
    // beginning of the other form doesn't match. The length test above comes before memcmp to keep
    // it from reading past the end.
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
    // The length goes before the text, so that bytes inside it can't be taken for the tags that
    // follow.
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
    // Each kind has letters of its own, so an int 1 and a 64-bit 1 give different bytes.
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
    // Without this mark, c inside b and c after b would give the same bytes.
    putByte ('>');
}
