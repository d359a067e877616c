#include "StateStreams.h"

#include <cstring>
#include <string_view>

namespace
{
    // No saved tree nests deeper than about ten levels.
    constexpr int maxTreeDepth = 32;

    // Files larger than this are not state files of this program.
    constexpr juce::int64 maxStateFileBytes = 64 * 1024 * 1024;

    /** Walks a binary ValueTree stream the way juce::ValueTree::readFromStream reads
        it, without building anything, and refuses what that reader would trust
        blindly: element counts larger than the remaining bytes could hold (the
        reader reserves memory for them up front), compressed integers it cannot
        decode, nesting deeper than any saved tree (the reader recurses), value
        kinds other than those the tree writers produce, and text that is not
        UTF-8. A stream that passes is read by JUCE exactly as checked here. */
    class BinaryTreeChecker
    {
    public:
        BinaryTreeChecker (const juce::uint8* bytes, size_t size) noexcept : data (bytes), end (bytes + size) {}

        bool check() noexcept
        {
            return checkTree (0);
        }

    private:
        const juce::uint8* data;
        const juce::uint8* end;

        size_t remaining() const noexcept { return (size_t) (end - data); }

        /** A string up to its terminating zero, which must lie inside the data. */
        bool readString (bool& isEmpty) noexcept
        {
            const auto* zero = static_cast<const juce::uint8*> (std::memchr (data, 0, remaining()));

            if (zero == nullptr)
                return false;

            const auto length = (size_t) (zero - data);

            if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) length))
                return false;

            isEmpty = (length == 0);
            data = zero + 1;
            return true;
        }

        /** A non-negative compressed integer as OutputStream::writeCompressedInt makes it. */
        bool readCount (int& value) noexcept
        {
            if (remaining() < 1)
                return false;

            const auto sizeByte = *data++;

            if (sizeByte == 0)
            {
                value = 0;
                return true;
            }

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

        bool skip (size_t numBytes) noexcept
        {
            if (remaining() < numBytes)
                return false;

            data += numBytes;
            return true;
        }

        bool checkValue() noexcept
        {
            int numBytes = 0;

            if (! readCount (numBytes))
                return false;

            if (numBytes == 0)
                return true; // a void value

            if (remaining() < 1)
                return false;

            switch (*data++)
            {
                case 1:  return skip (4);                                   // int
                case 2:  return true;                                       // true
                case 3:  return true;                                       // false
                case 4:  return skip (8);                                   // double
                case 6:  return skip (8);                                   // int64
                case 5:                                                     // text
                {
                    const auto length = (size_t) numBytes - 1;

                    if (length == 0 || remaining() < length)
                        return false;

                    // The text is stored with its terminating zero.
                    const auto* text = reinterpret_cast<const char*> (data);

                    if (data[length - 1] != 0
                        || ! juce::CharPointer_UTF8::isValidString (text, (int) length - 1))
                        return false;

                    data += length;
                    return true;
                }
                default:
                    return false;
            }
        }

        bool checkTree (int depth) noexcept
        {
            if (depth > maxTreeDepth)
                return false;

            bool typeIsEmpty = false;

            if (! readString (typeIsEmpty))
                return false;

            if (typeIsEmpty)
                return depth > 0; // an empty type ends the parent's children; no tree at the top

            int numProperties = 0;

            // Each property takes at least a one-character name, its zero and a size byte.
            if (! readCount (numProperties) || (size_t) numProperties > remaining() / 3)
                return false;

            for (int i = 0; i < numProperties; ++i)
            {
                bool nameIsEmpty = false;

                if (! readString (nameIsEmpty) || nameIsEmpty || ! checkValue())
                    return false;
            }

            int numChildren = 0;

            // Each child takes at least an empty type name and two counts.
            if (! readCount (numChildren) || (size_t) numChildren > remaining() / 3)
                return false;

            for (int i = 0; i < numChildren; ++i)
            {
                const bool childEndsList = (remaining() > 0 && *data == 0);

                if (! checkTree (depth + 1))
                    return false;

                if (childEndsList)
                    break; // the reader stops at an invalid child and ignores the rest
            }

            return true;
        }
    };

    /** Whether the elements of an XML text nest deeper than `limit`, counted from
        the tags (comments, CDATA, declarations and quoted attribute values are
        skipped). The XML parser recurses once per level, so deeper text is refused
        before it is parsed. */
    bool xmlNestsDeeperThan (const juce::String& text, int limit)
    {
        const std::string_view xml (text.toRawUTF8(), text.getNumBytesAsUTF8());
        size_t pos = 0;
        int depth = 0;

        const auto skipPast = [&xml, &pos] (std::string_view terminator)
        {
            const auto found = xml.find (terminator, pos);
            pos = (found == std::string_view::npos) ? xml.size() : found + terminator.size();
        };

        while ((pos = xml.find ('<', pos)) != std::string_view::npos)
        {
            ++pos;
            const auto rest = xml.substr (pos);

            if (rest.substr (0, 3) == "!--")             { skipPast ("-->"); continue; }
            if (rest.substr (0, 8) == "![CDATA[")        { skipPast ("]]>"); continue; }
            if (! rest.empty() && (rest[0] == '?' || rest[0] == '!')) { skipPast (">"); continue; }
            if (! rest.empty() && rest[0] == '/')        { --depth; skipPast (">"); continue; }

            if (++depth > limit)
                return true;

            char quote = 0;

            for (; pos < xml.size(); ++pos)
            {
                const char c = xml[pos];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    ++pos;
                    break;
                }
                else if (c == '/' && pos + 1 < xml.size() && xml[pos + 1] == '>')
                {
                    --depth;
                    pos += 2;
                    break;
                }
            }
        }

        return false;
    }
}

//==============================================================================
void valueTreeToBinary (const juce::ValueTree& tree, juce::MemoryBlock& dest)
{
    dest.reset();
    juce::MemoryOutputStream stream (dest, false);
    tree.writeToStream (stream);
}

juce::ValueTree valueTreeFromBinary (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    BinaryTreeChecker checker (static_cast<const juce::uint8*> (data), (size_t) size);

    if (! checker.check())
        return {};

    juce::MemoryInputStream stream (data, (size_t) size, false);
    return juce::ValueTree::readFromStream (stream);
}

juce::String valueTreeToXmlText (const juce::ValueTree& tree)
{
    if (auto xml = tree.createXml())
        return xml->toString (juce::XmlElement::TextFormat());

    return {};
}

juce::ValueTree valueTreeFromXmlText (const juce::String& text)
{
    if (xmlNestsDeeperThan (text, maxTreeDepth))
        return {};

    if (auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);

    return {};
}

bool writeStateTextFile (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\r\n");
}

juce::String readStateTextFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxStateFileBytes)
        return {};

    return file.loadFileAsString();
}

bool savePresetFile (const PresetSnapshot& snapshot, const juce::File& file)
{
    return writeStateTextFile (file, valueTreeToXmlText (writePresetTree (snapshot)));
}

bool loadPresetFile (const juce::File& file, PresetSnapshot& snapshot)
{
    return readPresetTree (valueTreeFromXmlText (readStateTextFile (file)), snapshot);
}
