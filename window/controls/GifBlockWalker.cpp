/*
 * Measures GIF blocks by their fixed parts plus their chains of length-prefixed sub-blocks, and
 * uses those lengths to step from block to block. FindGraphicBlock does all the walking. It skips
 * non-frame extensions up to a frame and, after a graphic control extension, goes on to the image
 * or plain-text block that closes the frame. SkipGraphicBlock and ExtractFrame only use its
 * results. Every step needs a non-zero BlockLength, so an unknown block, the trailer or a length
 * that overruns the data ends a walk. ExtractFrame puts the header and global colour table in
 * front of the frame's bytes and appends a trailer.
 */
#include "window/controls/GifBlockWalker.h"

#include <cstring>

namespace {
constexpr size_t kHeaderSize = 13;  // signature, version, logical screen descriptor
}

// A null pointer is treated as empty data, so every bounds check against m_size fails at once and
// no byte is read.
CGifBlockWalker::CGifBlockWalker(const unsigned char* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

bool CGifBlockWalker::IsGif(const unsigned char* data, size_t size) {
    if (!data || size < 6 || std::memcmp(data, "GIF", 3) != 0) return false;
    return std::memcmp(data + 3, "87a", 3) == 0 || std::memcmp(data + 3, "89a", 3) == 0;
}

int CGifBlockWalker::Width() const { return static_cast<int>(Word(6)); }
int CGifBlockWalker::Height() const { return static_cast<int>(Word(8)); }

// Bit 0x80 of the packed byte marks a global table, and its low three bits n give 2^(n+1) entries
// of three bytes; n = 7 gives 3 x 256 = 768 bytes.
size_t CGifBlockWalker::GlobalColourTableSize() const {
    const unsigned packed = Byte(10);
    return (packed & 0x80) ? 3u * (1u << ((packed & 7) + 1)) : 0u;
}

size_t CGifBlockWalker::FirstBlockOffset() const { return kHeaderSize + GlobalColourTableSize(); }

// Extensions are told apart by their second byte, which is checked against the size before it is
// read.
CGifBlockWalker::BlockKind CGifBlockWalker::Classify(size_t offset) const {
    if (offset >= m_size) return kUnrecognised;
    switch (m_data[offset]) {
    case 0x21:
        if (offset + 1 >= m_size) return kUnrecognised;
        switch (m_data[offset + 1]) {
        case 0x01: return kPlainText;
        case 0xF9: return kGraphicControl;
        case 0xFE: return kComment;
        case 0xFF: return kApplication;
        default: return kUnrecognised;
        }
    case 0x2C: return kImage;
    case 0x3B: return kTrailer;
    default: return kUnrecognised;
    }
}

// Adds each sub-block's count byte and its bytes, then one for the zero terminator: counts 3 then
// 0 give 3 + 1 + 1 = 5. A real chain is at least 1 long, so 0 can safely mean that the chain ran
// off the end of the data.
size_t CGifBlockWalker::SubBlocksLength(size_t offset) const {
    size_t length = 0;
    for (size_t at = offset; at < m_size;) {
        const size_t n = m_data[at];
        if (n == 0) return length + 1;
        length += n + 1;
        at += n + 1;
    }
    return 0;  // no terminator inside the data
}

// The fixed parts include the introducer and label bytes. The graphic control extension's 8
// already include its terminator. An image adds its local colour table, found from the packed byte
// at +9 the same way as the global one.
size_t CGifBlockWalker::BlockLength(size_t offset) const {
    size_t fixed = 0;
    bool subBlocks = true;
    switch (Classify(offset)) {
    case kApplication: fixed = 14; break;
    case kComment: fixed = 2; break;
    case kGraphicControl: fixed = 8; subBlocks = false; break;
    case kPlainText: fixed = 15; break;
    case kImage: {
        if (offset + 10 > m_size) return 0;
        const unsigned packed = m_data[offset + 9];
        fixed = 11 + ((packed & 0x80) ? 3u * (1u << ((packed & 7) + 1)) : 0u);
        break;
    }
    case kTrailer: fixed = 1; subBlocks = false; break;
    default: return 0;
    }
    size_t length = fixed;
    if (subBlocks) {
        // The sub-block chain must start inside the data; the final check also rejects a fixed
        // part that alone runs past the end.
        if (offset + fixed >= m_size) return 0;
        const size_t rest = SubBlocksLength(offset + fixed);
        if (rest == 0) return 0;
        length += rest;
    }
    return offset + length <= m_size ? length : 0;
}

// offset is written only on success, so a failed walk leaves the caller's position untouched;
// controlAt stays all ones when the frame has no graphic control extension.
bool CGifBlockWalker::FindGraphicBlock(size_t& offset, size_t& frameStart, size_t& controlAt, size_t& end) const {
    size_t at = offset;
    // Up to the frame's first block.
    for (;;) {
        const BlockKind kind = Classify(at);
        if (kind == kGraphicControl || kind == kImage || kind == kPlainText) break;
        if (kind == kUnrecognised || kind == kTrailer) return false;
        const size_t length = BlockLength(at);
        if (length == 0) return false;
        at += length;
    }
    frameStart = at;
    controlAt = static_cast<size_t>(-1);
    // Blocks after the control extension are stepped over until the image or plain-text block that
    // closes the frame; a trailer or unknown block before it drops the whole frame.
    if (Classify(at) == kGraphicControl) {
        controlAt = at;
        for (;;) {
            const BlockKind kind = Classify(at);
            if (at != controlAt && (kind == kImage || kind == kPlainText)) break;
            if (kind == kUnrecognised || kind == kTrailer) return false;
            const size_t length = BlockLength(at);
            if (length == 0) return false;
            at += length;
        }
    }
    // end is the offset just past the frame's closing block.
    const size_t length = BlockLength(at);
    if (length == 0) return false;
    end = at + length;
    offset = end;
    return true;
}

bool CGifBlockWalker::SkipGraphicBlock(size_t& offset) const {
    size_t frameStart = 0, controlAt = 0, end = 0;
    return FindGraphicBlock(offset, frameStart, controlAt, end);
}

bool CGifBlockWalker::ExtractFrame(size_t& offset, GifFrame& frame) const {
    size_t at = offset, frameStart = 0, controlAt = 0, end = 0;
    if (!FindGraphicBlock(at, frameStart, controlAt, end)) return false;
    GifFrame result;
    // The word at +4 is the delay; bits 2 to 4 of the packed byte at +3 are the disposal, so a
    // packed byte of 0x09 gives disposal 2.
    if (controlAt != static_cast<size_t>(-1)) {
        result.delay = static_cast<int>(Word(controlAt + 4));
        result.disposal = static_cast<int>((Byte(controlAt + 3) >> 2) & 7);
    }
    // The frame ends with its image or plain-text block; only an image
    // descriptor gives an offset and a size.
    size_t last = frameStart;
    // FindGraphicBlock already measured each of these blocks as non-zero, so the walk always
    // advances, and last ends on the closing block.
    for (size_t walk = frameStart; walk < end;) {
        last = walk;
        walk += BlockLength(walk);
    }
    if (Classify(last) == kImage) {
        result.x = static_cast<int>(Word(last + 1));
        result.y = static_cast<int>(Word(last + 3));
        result.cx = static_cast<int>(Word(last + 5));
        result.cy = static_cast<int>(Word(last + 7));
    }
    const size_t head = FirstBlockOffset();
    result.bytes.reserve(head + (end - frameStart) + 1);
    // The copy reuses the source's header and global colour table, so its logical screen keeps the
    // size of the whole animation.
    result.bytes.assign(reinterpret_cast<const char*>(m_data), head);
    result.bytes.append(reinterpret_cast<const char*>(m_data) + frameStart, end - frameStart);
    // ';' is the byte Classify reports as kTrailer, which makes the copy a complete one-frame GIF.
    result.bytes.push_back(';');
    frame = std::move(result);
    offset = at;
    return true;
}

int CGifBlockWalker::CountFrames() const {
    // If the global colour table is claimed to be larger than the data, no frames are returned, so
    // no walk starts outside the data.
    if (!IsGif() || FirstBlockOffset() > m_size) return 0;
    int count = 0;
    for (size_t offset = FirstBlockOffset(); SkipGraphicBlock(offset);) ++count;
    return count;
}

std::vector<GifFrame> CGifBlockWalker::ExtractFrames() const {
    std::vector<GifFrame> frames;
    if (!IsGif() || FirstBlockOffset() > m_size) return frames;
    GifFrame frame;
    for (size_t offset = FirstBlockOffset(); ExtractFrame(offset, frame);) frames.push_back(std::move(frame));
    return frames;
}
