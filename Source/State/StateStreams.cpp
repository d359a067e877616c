#include "State/StateStreams.h"

#include "State/StateIds.h"
#include "State/StepFxTree.h"
#include "State/StoredNode.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace
{
    // No saved tree nests deeper than about ten levels.
    constexpr int maxTreeDepth = 32;

    // A state of more blocks than this is read whole, as it is refused there.
    constexpr int maxBlocksReadApart = 512;

    // Files larger than this are not state files of this program.
    constexpr juce::int64 maxStateFileBytes = 64 * 1024 * 1024;

    /** Reads the binary ValueTree stream of juce::ValueTree::writeToStream, building
        the same tree that juce::ValueTree::readFromStream builds, but without
        trusting the bytes: a count larger than the remaining bytes could hold (the
        juce reader reserves memory for it up front), a compressed integer it cannot
        decode, nesting deeper than any saved tree (the juce reader recurses), a value
        kind that the tree writers never produce, text that is not UTF-8 or that runs
        past the end: any of these gives an invalid tree. Property and type names
        repeat throughout a state, so their identifiers are looked up once each. */
    class BinaryTreeReader
    {
    public:
        BinaryTreeReader (const juce::uint8* bytes, size_t size) : data (bytes), end (bytes + size) {}

        juce::ValueTree read()
        {
            const juce::Identifier* type = nullptr;

            if (! readName (type) || type == nullptr)
                return {};

            juce::ValueTree tree (*type);

            if (! readProperties (tree) || ! readChildren (tree, 0))
                return {};

            return tree;
        }

        /** Where a node's properties begin and its children end in the stream. */
        struct NodeBytes
        {
            const juce::uint8* begin;
            const juce::uint8* end;
        };

        /** Reads the root, when it is of type `rootType`, with its properties and every child
            but those of type `apart`: these are skipped and their bytes listed instead (the
            bytes after their type name). An invalid tree when the stream is refused. */
        juce::ValueTree readLeavingApart (const juce::Identifier& rootType, const juce::Identifier& apart, std::vector<NodeBytes>& skipped)
        {
            const juce::Identifier* type = nullptr;

            if (! readName (type) || type == nullptr || *type != rootType)
                return {};

            juce::ValueTree tree (*type);
            int numChildren = 0;

            if (! readProperties (tree) || ! readCount (numChildren) || (size_t) numChildren > remaining() / 3)
                return {};

            for (int i = 0; i < numChildren; ++i)
            {
                const juce::Identifier* childType = nullptr;

                if (! readName (childType))
                    return {};

                if (childType == nullptr)
                    break;

                if (*childType == apart)
                {
                    const auto* begin = data;

                    if (! skipProperties() || ! skipChildren (1))
                        return {};

                    skipped.push_back ({ begin, data });
                    continue;
                }

                juce::ValueTree child (*childType);

                if (! readProperties (child))
                    return {};

                tree.appendChild (child, nullptr);

                if (! readChildren (child, 1))
                    return {};
            }

            return tree;
        }

        /** Reads a child of the root of type `type`, from the bytes readLeavingApart listed
            for it, into `tree` (cleared first). False, the tree of no use, unless the child
            takes exactly those bytes. */
        bool readChildOfRoot (const juce::Identifier& type, NodeBytes bytes, StoredTree& tree)
        {
            data = bytes.begin;
            end = bytes.end;
            tree.clear();
            StoredTarget node { tree, tree.addNode (type), ++storedNodes };
            return readProperties (node) && readChildren (node, 1) && data == end;
        }

    private:
        const juce::uint8* data;
        const juce::uint8* end;

        /** A name met in the stream (its text points into the stream) and the name
            that followed it the last time it was met. */
        struct KnownName
        {
            std::string_view text;
            juce::Identifier id;
            KnownName* next = nullptr;

            // The StoredTree node that last took a property of this name, and where.
            juce::uint32 node = 0;
            int slot = 0;
        };

        std::deque<KnownName> knownNames;
        std::unordered_map<std::string_view, KnownName*> names;
        KnownName* previous = nullptr;
        juce::uint32 storedNodes = 0;   // numbers the StoredTree nodes read, from 1

        size_t remaining() const noexcept { return (size_t) (end - data); }

        /** A name up to its terminating zero; an empty name gives nullptr. The names
            of a state come in much the same order again and again, so the name that
            followed the previous one last time is tried first; otherwise the name is
            looked up, or checked and made an identifier when it is new. */
        bool readName (const juce::Identifier*& name)
        {
            if (previous != nullptr && previous->next != nullptr)
            {
                const auto& expected = previous->next->text;

                if (expected.size() < remaining()
                    && data[expected.size()] == 0
                    && std::memcmp (data, expected.data(), expected.size()) == 0)
                {
                    data += expected.size() + 1;
                    previous = previous->next;
                    name = &previous->id;
                    return true;
                }
            }

            const auto* zero = static_cast<const juce::uint8*> (std::memchr (data, 0, remaining()));

            if (zero == nullptr)
                return false;

            const std::string_view text (reinterpret_cast<const char*> (data), (size_t) (zero - data));
            data = zero + 1;

            if (text.empty())
            {
                name = nullptr;
                previous = nullptr;
                return true;
            }

            KnownName* known = nullptr;

            if (const auto found = names.find (text); found != names.end())
            {
                known = found->second;
            }
            else
            {
                if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
                    return false;

                known = &knownNames.emplace_back (KnownName { text, juce::Identifier (juce::String::fromUTF8 (text.data(), (int) text.size())) });
                names.emplace (text, known);
            }

            if (previous != nullptr)
                previous->next = known;

            previous = known;
            name = &known->id;
            return true;
        }

        /** A non-negative compressed integer as OutputStream::writeCompressedInt makes it. */
        bool readCount (int& value) noexcept
        {
            if (remaining() < 1)
                return false;

            const auto sizeByte = *data++;
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if ((sizeByte & 0x80) != 0 || numBytes > 4 || remaining() < numBytes)
                return false;

            juce::uint32 v = 0;

            for (size_t i = 0; i < numBytes; ++i)
                v |= (juce::uint32) data[i] << (8 * i);

            data += numBytes;

            if (v > (juce::uint32) std::numeric_limits<int>::max())
                return false;

            value = (int) v;
            return true;
        }

        template <typename Integer>
        bool readLittleEndian (Integer& value) noexcept
        {
            if (remaining() < sizeof (Integer))
                return false;

            juce::uint64 v = 0;

            for (size_t i = 0; i < sizeof (Integer); ++i)
                v |= (juce::uint64) data[i] << (8 * i);

            data += sizeof (Integer);
            value = (Integer) v;
            return true;
        }

        bool readValue (juce::var& value)
        {
            int numBytes = 0;

            if (! readCount (numBytes))
                return false;

            if (numBytes == 0)
            {
                value = juce::var();
                return true;
            }

            if (remaining() < 1)
                return false;

            switch (*data++)
            {
                case 1:
                {
                    juce::uint32 v = 0;
                    if (! readLittleEndian (v)) return false;
                    value = (int) v;
                    return true;
                }
                case 2: value = true; return true;
                case 3: value = false; return true;
                case 4:
                {
                    juce::uint64 bits = 0;

                    if (! readLittleEndian (bits))
                        return false;

                    double d;
                    std::memcpy (&d, &bits, sizeof (d));
                    value = d;
                    return true;
                }
                case 6:
                {
                    juce::uint64 v = 0;
                    if (! readLittleEndian (v)) return false;
                    value = (juce::int64) v;
                    return true;
                }
                case 5:
                {
                    // The text is stored with its terminating zero.
                    const auto length = (size_t) numBytes - 1;

                    if (length == 0 || remaining() < length || data[length - 1] != 0)
                        return false;

                    const auto* text = reinterpret_cast<const char*> (data);
                    const auto textLength = (int) std::strlen (text);

                    if (! juce::CharPointer_UTF8::isValidString (text, textLength))
                        return false;

                    value = juce::String::fromUTF8 (text, textLength);
                    data += length;
                    return true;
                }
                default:
                    return false;
            }
        }

        /** Past a name, without looking it up. */
        bool skipName() noexcept
        {
            const auto* zero = static_cast<const juce::uint8*> (std::memchr (data, 0, remaining()));

            if (zero == nullptr)
                return false;

            data = zero + 1;
            return true;
        }

        /** Past a value, taking the bytes that readValue takes. */
        bool skipValue() noexcept
        {
            int numBytes = 0;

            if (! readCount (numBytes))
                return false;

            if (numBytes == 0)
                return true;

            if (remaining() < 1)
                return false;

            size_t size = 0;

            switch (*data++)
            {
                case 1: size = 4; break;
                case 2:
                case 3: size = 0; break;
                case 4:
                case 6: size = 8; break;
                case 5:
                    size = (size_t) numBytes - 1;

                    if (size == 0 || remaining() < size || data[size - 1] != 0)
                        return false;

                    break;
                default: return false;
            }

            if (remaining() < size)
                return false;

            data += size;
            return true;
        }

        bool skipProperties() noexcept
        {
            int numProperties = 0;

            if (! readCount (numProperties) || (size_t) numProperties > remaining() / 3)
                return false;

            for (int i = 0; i < numProperties; ++i)
                if (! skipName() || ! skipValue())
                    return false;

            return true;
        }

        bool skipChildren (int depth) noexcept
        {
            if (depth >= maxTreeDepth)
                return false;

            int numChildren = 0;

            if (! readCount (numChildren) || (size_t) numChildren > remaining() / 3)
                return false;

            for (int i = 0; i < numChildren; ++i)
            {
                if (remaining() < 1)
                    return false;

                if (*data == 0)
                {
                    ++data;
                    break;
                }

                if (! skipName() || ! skipProperties() || ! skipChildren (depth + 1))
                    return false;
            }

            return true;
        }

        /** Where a node read into a StoredTree goes. */
        struct StoredTarget
        {
            StoredTree& tree;
            int index;
            juce::uint32 number;
        };

        static void setProperty (juce::ValueTree& node, KnownName& name, juce::var&& value)
        {
            node.setProperty (name.id, std::move (value), nullptr);
        }

        /** A name met again in the same node replaces the value it gave, as in a juce::ValueTree. */
        static void setProperty (StoredTarget& node, KnownName& name, juce::var&& value)
        {
            if (name.node == node.number)
            {
                node.tree.replaceProperty (name.slot, std::move (value));
                return;
            }

            name.node = node.number;
            name.slot = node.tree.addProperty (node.index, name.id, std::move (value));
        }

        static juce::ValueTree makeChild (juce::ValueTree&, const juce::Identifier& type) { return juce::ValueTree (type); }

        StoredTarget makeChild (StoredTarget& parent, const juce::Identifier& type)
        {
            return { parent.tree, parent.tree.addNode (type), ++storedNodes };
        }

        static size_t beginChildren (juce::ValueTree&) noexcept { return 0; }
        static size_t beginChildren (StoredTarget& node) noexcept { return node.tree.beginChildren(); }

        static void addChild (juce::ValueTree& node, juce::ValueTree& child) { node.appendChild (child, nullptr); }
        static void addChild (StoredTarget& node, StoredTarget& child) { node.tree.addChild (child.index); }

        static void endChildren (juce::ValueTree&, size_t) noexcept {}
        static void endChildren (StoredTarget& node, size_t begun) { node.tree.endChildren (node.index, begun); }

        template <typename Target>
        bool readProperties (Target& node)
        {
            int numProperties = 0;

            // Each property takes at least a one-character name, its zero and a size byte.
            if (! readCount (numProperties) || (size_t) numProperties > remaining() / 3)
                return false;

            for (int i = 0; i < numProperties; ++i)
            {
                const juce::Identifier* name = nullptr;
                juce::var value;

                if (! readName (name) || name == nullptr || ! readValue (value))
                    return false;

                setProperty (node, *previous, std::move (value));   // readName left `previous` at the name
            }

            return true;
        }

        /** The children of a node whose type and properties were read. */
        template <typename Target>
        bool readChildren (Target& node, int depth)
        {
            if (depth >= maxTreeDepth)
                return false;

            int numChildren = 0;

            // Each child takes at least an empty type name and two counts.
            if (! readCount (numChildren) || (size_t) numChildren > remaining() / 3)
                return false;

            const auto begun = beginChildren (node);

            for (int i = 0; i < numChildren; ++i)
            {
                const juce::Identifier* type = nullptr;

                if (! readName (type))
                    return false;

                if (type == nullptr)
                    break;   // a child without a type ends the node, as the juce reader does

                // A child is added with its properties but before its own children, so
                // that neither adding it nor setting its properties walks a subtree.
                auto child = makeChild (node, *type);

                if (! readProperties (child))
                    return false;

                addChild (node, child);

                if (! readChildren (child, depth + 1))
                    return false;
            }

            endChildren (node, begun);
            return true;
        }
    };

    /** The stream that juce::ValueTree::writeToStream writes a host state into: the
        bytes go straight into the caller's block, which is given room ahead (from a
        size hint, then doubling) and cut to the bytes written by finish(). The many
        small writes of a tree are copied inline. */
    class BlockOutputStream final : public juce::OutputStream
    {
    public:
        BlockOutputStream (juce::MemoryBlock& destination, size_t sizeHint) : block (destination)
        {
            reserve (juce::jmax ((size_t) 4096, sizeHint + sizeHint / 16));
        }

        /** Cuts the block to the bytes written and returns their number. */
        size_t finish()
        {
            block.setSize (used, false);
            return used;
        }

        bool write (const void* source, size_t numBytes) override
        {
            if (numBytes > block.getSize() - used)
                reserve (juce::jmax (used + numBytes, block.getSize() * 2));

            auto* dest = static_cast<char*> (block.getData()) + used;

            copy (dest, static_cast<const char*> (source), numBytes);

            used += numBytes;
            return true;
        }

        bool writeByte (char byte) override
        {
            if (used == block.getSize())
                reserve (block.getSize() * 2);

            static_cast<char*> (block.getData())[used++] = byte;
            return true;
        }

        bool writeRepeatedByte (juce::uint8 byte, size_t numTimes) override
        {
            if (numTimes > block.getSize() - used)
                reserve (juce::jmax (used + numTimes, block.getSize() * 2));

            std::memset (static_cast<char*> (block.getData()) + used, byte, numTimes);
            used += numTimes;
            return true;
        }

        void flush() override {}
        juce::int64 getPosition() override { return (juce::int64) used; }
        bool setPosition (juce::int64) override { return false; }

    private:
        juce::MemoryBlock& block;
        size_t used = 0;

        void reserve (size_t capacity) { block.setSize (capacity, false); }

        /** Names, counts and values are a few bytes each: these are copied with two
            overlapping fixed-size copies instead of a call. */
        static void copy (char* dest, const char* source, size_t numBytes) noexcept
        {
            if (numBytes >= 8 && numBytes <= 16)
            {
                std::memcpy (dest, source, 8);
                std::memcpy (dest + numBytes - 8, source + numBytes - 8, 8);
            }
            else if (numBytes >= 4 && numBytes < 8)
            {
                std::memcpy (dest, source, 4);
                std::memcpy (dest + numBytes - 4, source + numBytes - 4, 4);
            }
            else if (numBytes < 4)
            {
                for (size_t i = 0; i < numBytes; ++i)
                    dest[i] = source[i];
            }
            else
            {
                std::memcpy (dest, source, numBytes);
            }
        }
    };

    /** Writes the binary ValueTree stream of juce::ValueTree::writeToStream while the
        writers walk the records: no tree is built. The stream gives each count before
        what it counts, so a node's property count and child count are written into
        room kept for them (the two bytes that every count from 1 to 255 takes) once
        they are known; the rare other count (no properties, over 255 children) moves
        what follows it by a byte or two. Every node without children ends in the
        one-byte count 0 as it closes. */
    class BinaryTreeSink final : public TreeSink
    {
    public:
        BinaryTreeSink (juce::MemoryBlock& destination, size_t sizeHint) : block (destination)
        {
            reserve (juce::jmax ((size_t) 4096, sizeHint + sizeHint / 16));
        }

        /** Cuts the block to the bytes written and returns their number. */
        size_t finish()
        {
            jassert (open.empty());
            block.setSize (used, false);
            return used;
        }

        void beginNode (const juce::Identifier& type) override
        {
            if (! open.empty())
            {
                auto& parent = open.back();

                if (! parent.inChildren)
                    startChildren (parent);

                ++parent.count;
            }

            writeName (type);
            open.push_back ({ used, 0, false });
            keepCountRoom();
        }

        void setProperty (const juce::Identifier& name, const TreeValue& value) override
        {
            jassert (! open.empty() && ! open.back().inChildren);
            writeName (name);
            writeValue (value);
            ++open.back().count;
        }

        void endNode() override
        {
            jassert (! open.empty());
            auto& node = open.back();
            writeCount (node.countAt, node.count);

            if (! node.inChildren)
                writeByte (0);   // no children

            open.pop_back();
        }

    private:
        struct OpenNode
        {
            size_t countAt;   // where the count of properties, later of children, goes
            int count;
            bool inChildren;
        };

        juce::MemoryBlock& block;
        size_t used = 0;
        std::vector<OpenNode> open;

        void reserve (size_t capacity) { block.setSize (capacity, false); }

        char* room (size_t numBytes)
        {
            if (numBytes > block.getSize() - used)
                reserve (juce::jmax (used + numBytes, block.getSize() * 2));

            return static_cast<char*> (block.getData()) + used;
        }

        void writeByte (char byte)
        {
            *room (1) = byte;
            ++used;
        }

        void writeBytes (const void* source, size_t numBytes)
        {
            std::memcpy (room (numBytes), source, numBytes);
            used += numBytes;
        }

        template <typename Integer>
        void writeLittleEndian (Integer value)
        {
            auto* dest = room (sizeof (Integer));

            for (size_t i = 0; i < sizeof (Integer); ++i)
                dest[i] = (char) (juce::uint8) ((juce::uint64) value >> (8 * i));

            used += sizeof (Integer);
        }

        /** A name as OutputStream::writeString writes it, with its terminating zero. */
        void writeName (const juce::Identifier& name)
        {
            const auto* text = name.getCharPointer().getAddress();
            writeBytes (text, std::strlen (text) + 1);
        }

        /** OutputStream::writeCompressedInt for a count (never negative). */
        static size_t encodeCount (int count, juce::uint8* dest) noexcept
        {
            auto value = (juce::uint32) count;
            size_t numBytes = 0;

            while (value > 0)
            {
                dest[++numBytes] = (juce::uint8) value;
                value >>= 8;
            }

            dest[0] = (juce::uint8) numBytes;
            return numBytes + 1;
        }

        void keepCountRoom()
        {
            room (2);
            used += 2;
        }

        /** Puts `count` into the two bytes kept at `at`, moving what follows them when
            the count takes another number of bytes. */
        void writeCount (size_t at, int count)
        {
            juce::uint8 encoded[5];
            const auto size = encodeCount (count, encoded);

            if (size > 2)
                room (size - 2);

            auto* data = static_cast<char*> (block.getData());

            if (size != 2)
            {
                std::memmove (data + at + size, data + at + 2, used - at - 2);
                used = used + size - 2;
            }

            std::memcpy (data + at, encoded, size);
        }

        void startChildren (OpenNode& node)
        {
            writeCount (node.countAt, node.count);
            node = { used, 0, true };
            keepCountRoom();
        }

        /** var::writeToStream for the juce::var that `value` stands for. */
        void writeValue (const TreeValue& value)
        {
            switch (value.getKind())
            {
                case TreeValue::Kind::integer:   writeInt (value.getInt()); return;
                case TreeValue::Kind::integer64: writeInt64 (value.getInt64()); return;
                case TreeValue::Kind::flag:      writeFlag (value.getFlag()); return;
                case TreeValue::Kind::real:      writeReal (value.getReal()); return;
                case TreeValue::Kind::text:      writeText (value.getText()); return;
                case TreeValue::Kind::characters: writeText (juce::String (value.getCharacters())); return;
                case TreeValue::Kind::other:     writeValue (value.getOther()); return;
            }
        }

        void writeInt (int v)
        {
            writeBytes ("\x01\x05\x01", 3);
            writeLittleEndian ((juce::uint32) v);
        }

        void writeInt64 (juce::int64 v)
        {
            writeBytes ("\x01\x09\x06", 3);
            writeLittleEndian ((juce::uint64) v);
        }

        void writeFlag (bool v)
        {
            writeBytes (v ? "\x01\x01\x02" : "\x01\x01\x03", 3);
        }

        void writeReal (double d)
        {
            juce::uint64 bits;
            std::memcpy (&bits, &d, sizeof (bits));
            writeBytes ("\x01\x09\x04", 3);
            writeLittleEndian (bits);
        }

        void writeText (const juce::String& text)
        {
            const auto* utf8 = text.toRawUTF8();
            const auto length = std::strlen (utf8) + 1;
            juce::uint8 encoded[5];
            writeBytes (encoded, encodeCount ((int) length + 1, encoded));
            writeByte (5);
            writeBytes (utf8, length);
        }

        /** var::writeToStream, without a copy of a text. */
        void writeValue (const juce::var& value)
        {
            if (value.isInt())
                writeInt ((int) value);
            else if (value.isBool())
                writeFlag ((bool) value);
            else if (value.isDouble())
                writeReal ((double) value);
            else if (value.isInt64())
                writeInt64 ((juce::int64) value);
            else if (value.isString())
                writeText (value.toString());
            else
            {
                juce::MemoryOutputStream stream;
                value.writeToStream (stream);
                writeBytes (stream.getData(), stream.getDataSize());
            }
        }
    };

    /**
        Whether the XML parser would make elements only of names that an element can hold,
        and recurse no deeper than `maxDepth`. The parser forgives a lot (a closing tag is
        only looked for, not read), but it makes an element of any run of letters, digits
        and "_-:." it finds where a name should be (one starting with a digit, say), which
        an element cannot hold, and an attribute without quotes ends its element, what
        follows being read into the parent; such a text is refused before it is parsed. The
        walk follows the parser's own way through the text and refuses where the parser
        fails.
    */
    class XmlNameCheck
    {
    public:
        XmlNameCheck (const juce::String& text, int maxDepth)
            : p (text.getCharPointer()), depthLimit (maxDepth) {}

        bool passes()
        {
            if (! skipProlog())
                return false;

            return *p == '<' && element (1);
        }

    private:
        static bool isNameCharacter (juce::juce_wchar c)
        {
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        bool startsWith (const char* text) const
        {
            return p.compareUpTo (juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0;
        }

        bool skipPast (const char* terminator)
        {
            const auto found = p.indexOf (juce::CharPointer_ASCII (terminator));

            if (found < 0)
                return false;

            p += found + (int) std::strlen (terminator);
            return true;
        }

        /** White space, comments and processing instructions, as the parser skips them. */
        bool skipSpace()
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->")) return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast ("?>")) return false;
                }
                else
                    return true;
            }
        }

        bool skipProlog()
        {
            if (! skipSpace())
                return false;

            if (startsWith ("<!DOCTYPE"))
            {
                // An internal subset may define entities that expand into elements: more than
                // a state file holds.
                for (; ! p.isEmpty() && *p != '>'; ++p)
                    if (*p == '[')
                        return false;

                if (p.isEmpty())
                    return false;

                ++p;
            }

            return skipSpace();
        }

        bool validName()
        {
            const auto start = p;

            while (! p.isEmpty() && isNameCharacter (*p))
                ++p;

            return p != start && juce::XmlElement::isValidXmlName (juce::String (start, p));
        }

        bool element (int depth)
        {
            if (depth > depthLimit)
                return false;

            ++p;

            if (! isNameCharacter (*p))
                p.incrementToEndOfWhitespace();

            if (! validName())
                return false;

            for (;;)
            {
                if (! skipSpace())
                    return false;

                if (startsWith ("/>"))
                {
                    p += 2;
                    return true;
                }

                if (*p == '>')
                {
                    ++p;
                    break;
                }

                if (! isNameCharacter (*p) || ! validName() || ! skipSpace() || p.getAndAdvance() != '=' || ! skipSpace())
                    return false;

                const auto quote = *p;

                // The parser would end the element here without a word and read what follows
                // into its parent: a damaged file that loads in part. It is refused whole.
                if (quote != '"' && quote != '\'')
                    return false;

                ++p;

                while (! p.isEmpty() && *p != quote)
                    ++p;

                if (p.isEmpty())
                    return false;

                ++p;
            }

            for (;;)
            {
                while (! p.isEmpty() && *p != '<')
                    ++p;

                if (p.isEmpty())
                    return false;

                if (startsWith ("</"))
                {
                    skipPast (">");
                    return true;
                }

                if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->")) return false;
                    continue;
                }
                if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("]]>")) return false;
                    continue;
                }
                if (startsWith ("<?"))
                {
                    if (! skipPast ("?>")) return false;
                    continue;
                }

                if (! element (depth + 1))
                    return false;
            }
        }

        juce::String::CharPointerType p;
        const int depthLimit;
    };

    /** A tree holds no text, so the text between elements (white space, CDATA) is dropped. */
    void removeTextElements (juce::XmlElement& element)
    {
        element.deleteAllTextElements();

        for (auto* child : element.getChildIterator())
            removeTextElements (*child);
    }

}

//==============================================================================
void valueTreeToBinary (const juce::ValueTree& tree, juce::MemoryBlock& dest)
{
    // States of one session are of much the same size: start with room for the
    // last one written, so that writing a large state does not grow the block
    // again and again.
    static std::atomic<size_t> lastSize { 0 };

    BlockOutputStream stream (dest, lastSize.load (std::memory_order_relaxed));
    tree.writeToStream (stream);
    lastSize.store (stream.finish(), std::memory_order_relaxed);
}

namespace
{
    /** Writes a host state into `dest` in one pass. As for a tree, the block starts with
        room for the last state written, so that a large state does not grow it again and again. */
    std::atomic<size_t> lastHostStateSize { 0 };

    template <typename WriteTree>
    void writeHostStateWith (juce::MemoryBlock& dest, WriteTree&& writeTree)
    {
        BinaryTreeSink sink (dest, lastHostStateSize.load (std::memory_order_relaxed));
        CompactTreeSink compact (sink, hostStatePropertyDefaults());
        writeTree (compact);
        lastHostStateSize.store (sink.finish(), std::memory_order_relaxed);
    }
}

void writeHostState (const PresetSnapshot& snapshot, juce::MemoryBlock& dest)
{
    writeHostStateWith (dest, [&] (TreeSink& sink) { writePresetTree (sink, snapshot); });
}

void writeHostState (const PresetSnapshot& snapshot, const std::vector<PresetBlockView>& blocks, juce::MemoryBlock& dest)
{
    writeHostStateWith (dest, [&] (TreeSink& sink) { writePresetTree (sink, snapshot, blocks); });
}

juce::ValueTree hostStateTree (const PresetSnapshot& snapshot)
{
    return buildCompactTree (hostStatePropertyDefaults(), [&] (TreeSink& sink) { writePresetTree (sink, snapshot); });
}

void releaseTree (juce::ValueTree& tree)
{
    // Only the caller's reference and, below the root, the parent's are expected.
    struct Dismantle
    {
        static void children (juce::ValueTree& node)
        {
            for (int i = node.getNumChildren(); --i >= 0;)
            {
                auto child = node.getChild (i);

                if (child.getReferenceCount() <= 2)
                    children (child);

                node.removeChild (i, nullptr);
            }
        }
    };

    if (tree.isValid() && tree.getReferenceCount() == 1)
        Dismantle::children (tree);

    tree = {};
}

juce::ValueTree valueTreeFromBinary (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    BinaryTreeReader reader (static_cast<const juce::uint8*> (data), (size_t) size);
    return reader.read();
}

bool readCurrentPresetState (const void* data, int size, PresetSnapshot& snapshot)
{
    if (data == nullptr || size <= 0)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    std::vector<BinaryTreeReader::NodeBytes> blockBytes;
    auto preset = BinaryTreeReader (bytes, (size_t) size).readLeavingApart (PresetIds::Preset, PatchIds::Block, blockBytes);

    if (! preset.hasType (PresetIds::Preset) || storedTreeVersion (preset) < currentPresetVersion
        || blockBytes.size() > (size_t) maxBlocksReadApart)
    {
        releaseTree (preset);
        return false;
    }

    // Each block is read from its own bytes into one reused StoredTree, and from there into
    // its own records.
    std::vector<PatternBlockState> records (blockBytes.size());
    std::vector<StoredPresetBlock> blocks (blockBytes.size());
    BinaryTreeReader reader (bytes, (size_t) size);
    StoredTree tree;
    bool refused = false;

    for (size_t i = 0; i < blocks.size() && ! refused; ++i)
    {
        refused = ! reader.readChildOfRoot (PatchIds::Block, blockBytes[i], tree);

        if (! refused)
            readStoredPresetBlock (tree.getRoot(), (int) i, records[i], blocks[i]);
    }

    const bool read = ! refused && readPresetTree (preset, std::move (records), blocks, snapshot);
    releaseTree (preset);
    return read;
}

juce::String valueTreeToXmlText (const juce::ValueTree& tree)
{
    if (auto xml = tree.createXml())
        return xml->toString (juce::XmlElement::TextFormat());

    return {};
}

juce::ValueTree valueTreeFromXmlText (const juce::String& text)
{
    if (! XmlNameCheck (text, maxTreeDepth).passes())
        return {};

    if (auto xml = juce::parseXML (text))
    {
        removeTextElements (*xml);
        return juce::ValueTree::fromXml (*xml);
    }

    return {};
}

bool writeStateTextFile (const juce::File& file, const juce::String& text)
{
    // A file goes only into a folder that is there: none is made on the way.
    if (! file.getParentDirectory().isDirectory())
        return false;

    // Written beside the file and moved over it only once every byte is on the disk: a write
    // that fails part of the way (a full disk) leaves the old file as it was.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    juce::int64 written = 0;

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, "\r\n"))
            return false;

        out.flush();
        written = out.getPosition();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.getFile().getSize() == written && temporary.overwriteTargetFileWithTemporary();
}

juce::String readStateTextFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxStateFileBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    const auto isUtf16 = size >= 2 && (((juce::uint8) data[0] == 0xff && (juce::uint8) data[1] == 0xfe) || ((juce::uint8) data[0] == 0xfe && (juce::uint8) data[1] == 0xff));

    if (isUtf16 || juce::CharPointer_UTF8::isValidString (data, size))
        return juce::String::createStringFromData (data, size);

    // Text that is not UTF-8 (an older editor's Latin-1, a damaged file) is read one
    // character per byte rather than decoded wrongly.
    std::vector<juce::juce_wchar> characters ((size_t) size + 1, 0);

    for (int i = 0; i < size; ++i)
        characters[(size_t) i] = (juce::juce_wchar) (juce::uint8) data[i];

    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

bool savePresetFile (const PresetSnapshot& snapshot, const juce::File& file)
{
    return writeStateTextFile (file, valueTreeToXmlText (writePresetTree (snapshot)));
}

bool loadPresetFile (const juce::File& file, PresetSnapshot& snapshot)
{
    return readPresetTree (valueTreeFromXmlText (readStateTextFile (file)), snapshot);
}
