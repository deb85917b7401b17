/*
 * Checks how CGifBlockWalker reads GIF bytes loaded from test resources, and how
 * CGifAnimation::FrameWait turns frame delays into waits. The walker reads the header and logical
 * screen, classifies the block at a given offset and measures its length. CountFrames and
 * ExtractFrames walk the blocks from FirstBlockOffset onward. Each extracted GifFrame is a
 * standalone GIF: the original header and global table, that frame's own blocks, and a trailer
 * byte. The walk stops at the first unknown block or at data that runs past the end, and every
 * frame before that point is kept.
 */
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "TestImages.h"
#include "window/controls/GifAnimation.h"
#include "window/controls/GifBlockWalker.h"

namespace {

// Returns the raw bytes of the GIF resource with this id, so that every test runs on the same
// fixed images.
std::string Gif(UINT id) { return controltest::ResourceBytes(id, L"GIF"); }

CGifBlockWalker Walker(const std::string& bytes) {
    return CGifBlockWalker(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(GifBlockWalker, ReadsTheLogicalScreenAndTheFirstBlock) {
    const std::string data = Gif(IDR_ANIM3);
    ASSERT_FALSE(data.empty());
    CGifBlockWalker walker = Walker(data);
    EXPECT_TRUE(walker.IsGif());
    EXPECT_EQ(24, walker.Width());
    EXPECT_EQ(24, walker.Height());
    // 16 colour entries of 3 bytes each give 48 table bytes.
    EXPECT_EQ(48u, walker.GlobalColourTableSize());  // 16 entries
    // The 6-byte signature and the 7-byte logical screen descriptor make 13 bytes, and 13 + 48 =
    // 61, so the first block starts right after the global table.
    EXPECT_EQ(61u, walker.FirstBlockOffset());
    EXPECT_EQ(CGifBlockWalker::kApplication, walker.Classify(61));
    EXPECT_EQ(19u, walker.BlockLength(61));  // 14 + one sub-block of 3 + terminator
    // 61 + 19 = 80, so the comment block follows the application block with nothing in between.
    EXPECT_EQ(CGifBlockWalker::kComment, walker.Classify(80));
    // The last byte of the resource is the trailer, and BlockLength counts it as a one-byte block.
    EXPECT_EQ(CGifBlockWalker::kTrailer, walker.Classify(data.size() - 1));
    EXPECT_EQ(1u, walker.BlockLength(data.size() - 1));
}

TEST(GifBlockWalker, ClassifiesEveryBlockKind) {
    // Each case puts a single block at offset 0. Plain text is 3 header bytes, 12 text bytes, a
    // 3-byte sub-block and a terminator: 3 + 12 + 3 + 1 = 19. A comment is 2 + 1 + 3 + 1 = 7. An
    // application block is 3 + 11 + 1 = 15.
    struct Case {
        std::string bytes;
        CGifBlockWalker::BlockKind kind;
        size_t length;
    } cases[] = {
        {std::string("\x21\x01\x0C", 3) + std::string(12, 'p') + std::string("\x02xy\x00", 4),
         CGifBlockWalker::kPlainText, 19},
        {std::string("\x21\xF9\x04\x08\x0A\x00\x00\x00", 8), CGifBlockWalker::kGraphicControl, 8},
        {std::string("\x21\xFE\x03""abc\x00", 7), CGifBlockWalker::kComment, 7},
        {std::string("\x21\xFF\x0B", 3) + std::string(11, 'n') + std::string("\x00", 1), CGifBlockWalker::kApplication,
         15},
        // Image with a local table of 2^(1+1) entries: 11 + 12 + sub-blocks.
        {std::string("\x2C\0\0\0\0\x02\0\x02\0\x81", 10) + std::string(12, 'c') + std::string("\x02\x01z\x00", 4),
         CGifBlockWalker::kImage, 10 + 12 + 4},
        {std::string("\x3B", 1), CGifBlockWalker::kTrailer, 1},
        {std::string("\x21\x77\x01x\x00", 5), CGifBlockWalker::kUnrecognised, 0},
        {std::string("\x00", 1), CGifBlockWalker::kUnrecognised, 0},
        // Sub-blocks without their terminator, and an extension cut short.
        {std::string("\x21\xFE\x03""abc", 6), CGifBlockWalker::kComment, 0},
        {std::string("\x21\xF9\x04\x08", 4), CGifBlockWalker::kGraphicControl, 0},
        {std::string("\x21\xFE\x09""abc\x00", 7), CGifBlockWalker::kComment, 0},
    };
    for (const Case& c : cases) {
        CGifBlockWalker walker = Walker(c.bytes);
        EXPECT_EQ(c.kind, walker.Classify(0)) << testing::PrintToString(c.bytes);
        // A length of 0 marks a block that cannot be walked. That covers an unknown introducer or
        // label, sub-blocks with no terminator, and a sub-block whose count (9 in the last case)
        // reaches past the 7 bytes present. In the truncated cases the kind is still reported.
        EXPECT_EQ(c.length, walker.BlockLength(0)) << testing::PrintToString(c.bytes);
    }
}

TEST(GifBlockWalker, CarvesEachFrameIntoAGifOfItsOwn) {
    const std::string data = Gif(IDR_ANIM3);
    CGifBlockWalker walker = Walker(data);
    // Only graphic frames are counted; the application and comment blocks add nothing to the
    // count.
    EXPECT_EQ(3, walker.CountFrames());
    const std::vector<GifFrame> frames = walker.ExtractFrames();
    ASSERT_EQ(3u, frames.size());
    // These are the delays stored in the three control extensions. A frame with no control
    // extension would report -1 instead.
    const int delays[] = {0, 10, 50};
    for (size_t i = 0; i < frames.size(); ++i) {
        const GifFrame& f = frames[i];
        EXPECT_EQ(delays[i], f.delay);
        EXPECT_EQ(1, f.disposal);
        EXPECT_EQ(0, f.x);
        EXPECT_EQ(24, f.cx);
        EXPECT_EQ(24, f.cy);
        // Header and global table, the frame from its control extension, then ";".
        EXPECT_EQ(data.substr(0, walker.FirstBlockOffset()), f.bytes.substr(0, walker.FirstBlockOffset()));
        EXPECT_EQ('\x21', f.bytes[walker.FirstBlockOffset()]);
        EXPECT_EQ('\xF9', f.bytes[walker.FirstBlockOffset() + 1]);
        EXPECT_EQ(';', f.bytes.back());
        // A carved frame is itself a GIF of exactly one frame.
        CGifBlockWalker carved = Walker(f.bytes);
        EXPECT_EQ(1, carved.CountFrames());
        EXPECT_EQ(CGifBlockWalker::kTrailer, carved.Classify(f.bytes.size() - 1));
    }
    // The comment between the second and the third frame is skipped, not carved.
    EXPECT_EQ(std::string::npos, frames[2].bytes.find("between"));
}

TEST(GifBlockWalker, FramesWithoutControlExtensionOffsetsAndDisposal) {
    const std::vector<GifFrame> rest = Walker(Gif(IDR_REST)).ExtractFrames();
    ASSERT_EQ(3u, rest.size());
    // The first frame's delay comes from its control extension.
    EXPECT_EQ(1, rest[0].delay);
    // The bare image carries disposal 0 and delay -1, and FrameWait maps -1 to INFINITE.
    EXPECT_EQ(-1, rest[1].delay);  // bare image
    EXPECT_EQ(0, rest[1].disposal);
    // With no control extension, the image descriptor sits at offset 61, right after the header
    // and global table.
    EXPECT_EQ(',', rest[1].bytes[61]);

    const std::vector<GifFrame> disposal = Walker(Gif(IDR_DISPOSE3)).ExtractFrames();
    ASSERT_EQ(3u, disposal.size());
    // The position and size come from the frame's image descriptor, not from the logical screen.
    EXPECT_EQ(3, disposal[1].disposal);
    EXPECT_EQ(8, disposal[1].x);
    EXPECT_EQ(8, disposal[1].y);
    EXPECT_EQ(8, disposal[1].cx);
    EXPECT_EQ(2, disposal[2].cx);

    // A plain-text frame is a frame, without place or size.
    const std::vector<GifFrame> bad = Walker(Gif(IDR_BADFRAME)).ExtractFrames();
    ASSERT_EQ(2u, bad.size());
    // A plain-text block counts as a frame, but it leaves cx at 0.
    EXPECT_EQ(0, bad[1].cx);

    // A local colour table travels with its image.
    const std::vector<GifFrame> local = Walker(Gif(IDR_LOCALTABLE)).ExtractFrames();
    ASSERT_EQ(2u, local.size());
    // The local colour table is carried along with the image, and the frame still reports its
    // offset from the descriptor.
    EXPECT_EQ(4, local[1].x);
}

TEST(GifBlockWalker, StopsAtDataThatRunsPastItsEndOrAnUnknownBlock) {
    const std::string data = Gif(IDR_ANIM3);
    CGifBlockWalker whole = Walker(data);
    size_t offset = whole.FirstBlockOffset();
    // Starting at the first block, SkipGraphicBlock moves offset past one whole frame and returns
    // true.
    ASSERT_TRUE(whole.SkipGraphicBlock(offset));
    const size_t afterFirst = offset;
    ASSERT_TRUE(whole.SkipGraphicBlock(offset));
    // afterFirst and afterSecond bracket the bytes of the second frame. Cuts taken every 7 bytes
    // inside that span must each leave one complete frame.
    const size_t afterSecond = offset;

    // Every cut inside the second frame keeps exactly the first frame.
    for (size_t cut = afterFirst + 1; cut < afterSecond; cut += 7) {
        const std::string part = data.substr(0, cut);
        CGifBlockWalker walker = Walker(part);
        EXPECT_EQ(1, walker.CountFrames()) << cut;
        EXPECT_EQ(1u, walker.ExtractFrames().size()) << cut;
    }
    // An unknown byte where the second frame starts ends the walk there.
    std::string broken = data;
    // Overwriting the first byte of the second frame gives an introducer the walker does not
    // recognise, so the walk ends after frame one.
    broken[afterFirst] = '\x99';
    EXPECT_EQ(1, Walker(broken).CountFrames());
    // Not a GIF, or another version text.
    EXPECT_FALSE(CGifBlockWalker::IsGif(reinterpret_cast<const unsigned char*>("GIF88a"), 6));
    EXPECT_FALSE(CGifBlockWalker::IsGif(reinterpret_cast<const unsigned char*>("BM"), 2));
    const std::string otherVersion = "GIF88a" + data.substr(6);
    // Only the exact version text in the signature is accepted, so changing it gives zero frames
    // even though the rest of the data is intact.
    EXPECT_EQ(0, Walker(otherVersion).CountFrames());
    // A header whose colour table is larger than the data.
    const std::string shortHeader = data.substr(0, 40);
    // 40 bytes hold the header but not the 48-byte table the header announces, so no block offset
    // exists and no frame is counted.
    EXPECT_EQ(0, Walker(shortHeader).CountFrames());
    size_t none = 10000;
    // A failed skip leaves offset unchanged at its input value.
    EXPECT_FALSE(whole.SkipGraphicBlock(none));
    EXPECT_EQ(10000u, none);
}

TEST(GifAnimationTiming, WaitOfEachFrame) {
    struct Case {
        int delay, speed;
        DWORD wait;
    } cases[] = {
        {0, 1, 100}, {4, 1, 100}, {10, 1, 100}, {50, 1, 500}, {0, 2, 100}, {10, 2, 200}, {50, 2, 1000},
        {-1, 1, INFINITE}, {-1, 2, INFINITE},
    };
    // The table shows the delay scaled by ten and by the speed, with a floor of 100: 4 × 10 = 40
    // becomes 100, and 50 × 10 × 2 = 1000. A delay of -1 waits forever whatever the speed.
    for (const Case& c : cases) EXPECT_EQ(c.wait, CGifAnimation::FrameWait(c.delay, c.speed)) << c.delay << "x" << c.speed;
}

}  // namespace
