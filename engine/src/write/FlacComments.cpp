/*
 * Splices extra comments into a FLAC stream while an encoder is still writing it. An Insertion
 * stands between the writer and the file and holds bytes back until completeHead finds the end of
 * the block flagged as last; rebuiltHead then makes the longer head and passOn writes it. From
 * then on writes go straight through, and the writer goes on counting positions as if nothing had
 * been added, which setPosition translates for the file. complete has to follow the writer's last
 * write, and carried is meaningful only after the head has passed.
 */
#include "write/FlacComments.h"

namespace tarvox
{
namespace
{
    constexpr int vorbisCommentType = 4;
    // A block header stores its length in 24 bits, so no body can be longer than 16777215 bytes.
    constexpr juce::int64 maxBlockBytes = (1 << 24) - 1;

    // Lengths and counts inside a comment block are little-endian, unlike the length in the
    // block's header: 300 becomes 2C 01 00 00.
    void appendLittle32 (juce::MemoryBlock& block, juce::uint64 value)
    {
        const char bytes[4] = { static_cast<char> (value & 0xff), static_cast<char> ((value >> 8) & 0xff), static_cast<char> ((value >> 16) & 0xff), static_cast<char> ((value >> 24) & 0xff) };
        block.append (bytes, 4);
    }

    // The first byte has the last-block flag in its top bit and the type below, so a final comment
    // block starts with 0x84. The length follows big-endian: 300 becomes 00 01 2C.
    void appendBlockHeader (juce::MemoryBlock& block, int type, bool last, juce::uint64 length)
    {
        const char bytes[4] = { static_cast<char> (type | (last ? 0x80 : 0)), static_cast<char> ((length >> 16) & 0xff), static_cast<char> ((length >> 8) & 0xff), static_cast<char> (length & 0xff) };
        block.append (bytes, 4);
    }

    /** A comment block's body with the comments after its own; nothing when it is malformed or
        would not fit a block.
    */
    std::optional<juce::MemoryBlock> extendedBody (const juce::uint8* body, juce::int64 length, const std::vector<std::string>& comments)
    {
        if (length < 4)
            return std::nullopt;

        // The body opens with the vendor text's length and the text, so a vendor of 32 bytes puts
        // the comment count at offset 36. The sum is made in 64 bits so that a huge stored length
        // cannot wrap and pass the check below.
        const auto vendorEnd = 4 + static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (body));

        if (vendorEnd + 4 > length)
            return std::nullopt;

        const auto count = juce::ByteOrder::littleEndianInt (body + vendorEnd);
        juce::MemoryBlock extended (body, static_cast<size_t> (vendorEnd));
        // Only the count changes in what was there: 2 comments held and 3 added give 5, the old
        // ones copied byte for byte and the new ones behind them.
        appendLittle32 (extended, static_cast<juce::uint64> (count) + comments.size());
        extended.append (body + vendorEnd + 4, static_cast<size_t> (length - vendorEnd - 4));

        for (const auto& comment : comments)
        {
            appendLittle32 (extended, comment.size());
            extended.append (comment.data(), comment.size());
        }

        if (static_cast<juce::int64> (extended.getSize()) > maxBlockBytes)
            return std::nullopt;
        return extended;
    }
} // namespace

/** Holds back the stream's head until its metadata blocks are all there, then passes it on with
    the comment block extended, and everything after it moved on by the bytes added.
*/
class FlacComments::Insertion final : public juce::OutputStream
{
public:
    Insertion (juce::OutputStream& fileToWrite, const std::vector<std::string>& commentsToAdd)
        : file (fileToWrite), comments (commentsToAdd)
    {
    }

    bool inserted() const noexcept { return added; }

    /** Passes on what is held back as it is, when the head never completed. */
    void release()
    {
        // The head serves as its own replacement, which makes shift 0. Once passing is set this
        // does nothing, so flush and complete can both call it.
        if (! passing)
            passOn (head, head.getSize());
    }

    void flush() override
    {
        // A flush before the head is complete ends the holding back, and the comments are then not
        // added.
        release();
        file.flush();
    }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! passing)
        {
            // Seeking back into the held bytes is fine, but starting past their end would leave a
            // gap nobody has written.
            if (newPosition > static_cast<juce::int64> (head.getSize()))
                return false;
            position = newPosition;
            return true;
        }

        // Only the blocks before the comment block are written again (STREAMINFO, once the
        // encoder knows its figures); they have not moved.
        if (newPosition >= commentStart && newPosition < headEnd)
            return false;

        position = newPosition;
        // With a head grown from 86 to 136 bytes, shift is 50 and the writer's position 86 is the
        // file's 136; positions before commentStart are the same in both.
        return file.setPosition (newPosition < commentStart ? newPosition : newPosition + shift);
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (passing)
        {
            position += static_cast<juce::int64> (numBytes);
            return file.write (data, numBytes);
        }

        // A write after a seek back may overlap held bytes, so the buffer grows only when the end
        // lies beyond it: 4 bytes at offset 10 leave a head of 42 bytes at 42.
        const auto end = static_cast<size_t> (position) + numBytes;
        if (end > head.getSize())
            head.setSize (end);
        head.copyFrom (data, static_cast<int> (position), numBytes);
        position = static_cast<juce::int64> (end);

        // The head may end in the middle of this write; passOn also sends the bytes behind it.
        if (const auto headLength = completeHead(); headLength > 0)
            return passOn (rebuiltHead (headLength), static_cast<size_t> (headLength));
        return true;
    }

private:
    /** The length of the head once every metadata block is held, otherwise 0. */
    juce::int64 completeHead()
    {
        const auto* bytes = static_cast<const juce::uint8*> (head.getData());
        const auto size = static_cast<juce::int64> (head.getSize());

        if (size < 4)
            return 0;

        if (std::memcmp (bytes, "fLaC", 4) != 0)
            return size; // nothing to extend: it passes as it is

        // Each step skips a 4-byte header and its body: a first block with a 34-byte body starts
        // at 4 and ends at 42. An offset beyond size means that the body is still arriving.
        for (juce::int64 offset = 4; offset + 4 <= size;)
        {
            const auto length = (static_cast<juce::int64> (bytes[offset + 1]) << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3];
            const auto last = (bytes[offset] & 0x80) != 0;
            offset += 4 + length;

            if (offset > size)
                return 0;
            if (last)
                return offset;
        }

        return 0;
    }

    /** The head with the comments in its comment block, or in one of their own after the
        last block where there is none; the head as it is when they cannot go in.
    */
    juce::MemoryBlock rebuiltHead (juce::int64 headLength)
    {
        const auto* bytes = static_cast<const juce::uint8*> (head.getData());

        if (headLength < 4 || std::memcmp (bytes, "fLaC", 4) != 0)
            return juce::MemoryBlock (bytes, static_cast<size_t> (headLength));

        juce::MemoryBlock rebuilt (bytes, 4);
        bool haveComments = false;

        for (juce::int64 offset = 4; offset < headLength;)
        {
            const auto type = bytes[offset] & 0x7f;
            const auto last = (bytes[offset] & 0x80) != 0;
            const auto length = (static_cast<juce::int64> (bytes[offset + 1]) << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3];
            const auto* body = bytes + offset + 4;

            // Only the first comment block is extended, in its place and with its own last flag,
            // so the blocks before it keep their offsets, as setPosition relies on.
            if (type == vorbisCommentType && ! haveComments)
            {
                const auto extended = extendedBody (body, length, comments);

                if (! extended.has_value())
                    return juce::MemoryBlock (bytes, static_cast<size_t> (headLength));

                commentStart = offset;
                appendBlockHeader (rebuilt, type, last, extended->getSize());
                rebuilt.append (extended->getData(), extended->getSize());
                haveComments = true;
            }
            else if (last && ! haveComments)
            {
                // These eight bytes are an empty vendor and a count of 0, the smallest body
                // extendedBody accepts.
                juce::MemoryBlock emptyBody;
                appendLittle32 (emptyBody, 0);
                appendLittle32 (emptyBody, 0);
                const auto extended = extendedBody (static_cast<const juce::uint8*> (emptyBody.getData()), 8, comments);

                if (! extended.has_value())
                    return juce::MemoryBlock (bytes, static_cast<size_t> (headLength));

                // The block that was last loses its flag, because a reader would otherwise stop
                // before the comment block that now follows.
                appendBlockHeader (rebuilt, type, false, static_cast<juce::uint64> (length));
                rebuilt.append (body, static_cast<size_t> (length));
                // The new block begins where the old head ended, so the range that setPosition
                // refuses is empty.
                commentStart = headLength;
                appendBlockHeader (rebuilt, vorbisCommentType, true, extended->getSize());
                rebuilt.append (extended->getData(), extended->getSize());
                haveComments = true;
            }
            else
            {
                rebuilt.append (bytes + offset, static_cast<size_t> (4 + length));
            }

            offset += 4 + length;
        }

        // Reached only when no early return gave back the old head. passOn reads the flag next,
        // and carried reports it later.
        added = haveComments;
        return rebuilt;
    }

    /** Writes the new head and what followed the old one, and passes everything on from now. */
    bool passOn (const juce::MemoryBlock& newHead, size_t oldHeadLength)
    {
        passing = true;
        headEnd = static_cast<juce::int64> (oldHeadLength);
        shift = static_cast<juce::int64> (newHead.getSize()) - headEnd;

        // An unchanged head has no moved blocks, so every position in it may be written again.
        if (! added)
            commentStart = headEnd;

        const auto rest = head.getSize() - oldHeadLength;
        const auto written = file.write (newHead.getData(), newHead.getSize())
                             && (rest == 0 || file.write (static_cast<const char*> (head.getData()) + oldHeadLength, rest));
        // newHead can be head itself, when release calls, so the buffer may be emptied only after
        // both writes.
        head.reset();
        return written;
    }

    juce::OutputStream& file;
    const std::vector<std::string>& comments;
    juce::MemoryBlock head;
    // position, commentStart and headEnd count bytes as the writer sees them, without the added
    // ones.
    juce::int64 position = 0, commentStart = 0, headEnd = 0, shift = 0;
    bool passing = false, added = false;
};

FlacComments::FlacComments (std::vector<std::string> commentsToAdd)
    : comments (std::move (commentsToAdd))
{
}

// Defined here because destroying the unique_ptr needs the complete Insertion type. insertion is
// declared after comments, so it goes before the list it refers to.
FlacComments::~FlacComments() = default;

juce::OutputStream& FlacComments::streamFor (juce::OutputStream& file)
{
    // The stream stays owned by this object, and another call destroys the one handed out before.
    insertion = std::make_unique<Insertion> (file, comments);
    return *insertion;
}

bool FlacComments::complete (DurableFile&)
{
    // A head that never completed may still be only in memory, so it has to be passed on before
    // the file is finished.
    if (insertion != nullptr)
        insertion->release();
    return true;
}

std::vector<std::string> FlacComments::carried() const
{
    // Judged by what went in, not by what was asked for: comments too large for a block are not
    // reported.
    if (insertion != nullptr && insertion->inserted())
        return { "VORBIS_COMMENT" };
    return {};
}
} // namespace tarvox
