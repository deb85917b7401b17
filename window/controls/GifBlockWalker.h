#pragma once
// Walks the blocks of GIF87a/GIF89a data and carves each frame into a GIF of
// its own. Pure logic over bytes: no window, no OLE. Every walk stays inside
// the data; a block that cannot be measured or runs past the end stops it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One carved frame: a complete GIF of one image, with its place and timing.
struct GifFrame {
    std::string bytes;   // header, logical screen, global colour table, the frame, ";"
    int x = 0, y = 0;    // offset in the logical screen
    int cx = 0, cy = 0;  // size
    int delay = -1;      // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;    // 0 to 7; 0 without a graphic control extension
};

class CGifBlockWalker {
public:
    enum BlockKind { kUnrecognised, kPlainText, kGraphicControl, kComment, kApplication, kImage, kTrailer };

    // The data is not copied and must outlive the walker.
    CGifBlockWalker(const unsigned char* data, size_t size);

    // "GIF" followed by "87a" or "89a".
    static bool IsGif(const unsigned char* data, size_t size);
    bool IsGif() const { return IsGif(m_data, m_size); }
    int Width() const;
    int Height() const;
    size_t GlobalColourTableSize() const;
    // Offset of the first block after the header and the global colour table.
    size_t FirstBlockOffset() const;

    BlockKind Classify(size_t offset) const;
    // Length of the block at the offset; 0 when it cannot be measured or would
    // end beyond the data.
    size_t BlockLength(size_t offset) const;

    // From the offset, skips up to and including the next frame (a graphic
    // control extension with what follows through its image or plain-text
    // block, or a bare image or plain-text block). On success the offset moves
    // past the frame; otherwise it stays.
    bool SkipGraphicBlock(size_t& offset) const;
    // As SkipGraphicBlock, and fills the frame.
    bool ExtractFrame(size_t& offset, GifFrame& frame) const;

    int CountFrames() const;
    // Every frame from the first block until the walk stops.
    std::vector<GifFrame> ExtractFrames() const;

private:
    size_t SubBlocksLength(size_t offset) const;
    bool FindGraphicBlock(size_t& offset, size_t& frameStart, size_t& controlAt, size_t& end) const;
    unsigned Byte(size_t offset) const { return offset < m_size ? m_data[offset] : 0u; }
    unsigned Word(size_t offset) const { return Byte(offset) | (Byte(offset + 1) << 8); }

    const unsigned char* m_data;
    size_t m_size;
};
