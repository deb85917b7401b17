/*
 * Tests CAnimatedGif, a subclassed STATIC control that either shows a still picture or runs an
 * animation thread, and CPicture. Each fixture test builds a topmost parent with one 60 x 60
 * child, subclasses the child, and unloads the control before the parent is destroyed. Animation
 * tests install a draw hook that is called at each drawing stage with a frame index. DrawLog
 * records those calls under a mutex, while the tests pump messages until enough renders have
 * happened and then read pixels back from the screen. Other hooks block inside a render to test
 * the stop limit and that painting and rendering exclude each other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ControlTestSupport.h"
#include "TestImages.h"
#include "base/core/ComPtr.h"
#include "base/core/ScopedHandle.h"
#include "window/controls/AnimatedGif.h"
#include "window/controls/Picture.h"

using controltest::ClientPixel;
using controltest::PumpUntil;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Records what the animation drew, in order, and signals each render.
struct DrawLog {
    std::mutex lock;
    std::vector<size_t> rendered;
    std::vector<CGifAnimation::DrawStage> stages;
    CScopedKernelHandle renderedEvent{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};

    // The hook holds a shared_ptr to the log, so the log lives as long as the control keeps the
    // hook; StopAndUnload checks use_count to see that the hook was released. The lock is needed
    // because the hook can run on the animation thread.
    CGifAnimation::DrawHook Hook(std::shared_ptr<DrawLog> self) {
        return [self](CGifAnimation::DrawStage stage, size_t frame) {
            std::lock_guard<std::mutex> hold(self->lock);
            self->stages.push_back(stage);
            if (stage == CGifAnimation::kRender) {
                self->rendered.push_back(frame);
                ::SetEvent(self->renderedEvent.Get());
            }
        };
    }
    // Returns a copy taken under the lock, so the caller can read it while the hook keeps
    // appending.
    std::vector<size_t> Rendered() {
        std::lock_guard<std::mutex> hold(lock);
        return rendered;
    }
    // Polls the render count while pumping this thread's messages, so the test windows keep
    // processing messages during the wait. Returns false after limitMs.
    bool WaitRendered(size_t count, DWORD limitMs = 5000) {
        return PumpUntil([&] { return Rendered().size() >= count; }, limitMs);
    }
};

class AnimatedGifTest : public testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<controltest::CTestParent>(40, 40, 200, 120, L"animated gif");
        window = parent->AddChild(L"STATIC", L"", 0, 10, 10, 60, 60, 1001);
        ASSERT_TRUE(gif.SubclassWindow(window));
    }
    void TearDown() override {
        gif.Unload();
        parent.reset();
    }
    // Forces a synchronous repaint of the control first, so the pixel read reflects the current
    // frame or still picture.
    COLORREF Shown(int x, int y) {
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return ClientPixel(window, x, y);
    }
    // Declared first so COM is initialised before the parent and the control are built, and
    // uninitialised after they are gone.
    CComInit com;
    std::unique_ptr<controltest::CTestParent> parent;
    HWND window = nullptr;
    CAnimatedGif gif;
};

TEST_F(AnimatedGifTest, OneImageGifAndBitmapAreStillPictures) {
    ASSERT_TRUE(gif.Load(IDR_STILL, L"GIF"));
    // A single-image GIF counts as zero frames: it is a still picture, not an animation.
    EXPECT_EQ(0u, gif.GetFrameCount());
    EXPECT_TRUE(gif.HasStillPicture());
    EXPECT_EQ(20, gif.GetImageSize().cx);
    EXPECT_EQ(10, gif.GetImageSize().cy);
    RECT rect;
    ::GetClientRect(window, &rect);
    // Loading resizes the control's client area from 60 x 60 to the image's 20 x 10.
    EXPECT_EQ(20, rect.right);  // the control takes the image's size
    EXPECT_EQ(10, rect.bottom);
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), gif.GetBkColor());
    EXPECT_TRUE(gif.Draw(1));
    EXPECT_FALSE(gif.IsAnimating());
    EXPECT_EQ(RGB(255, 255, 0), Shown(5, 5));

    ASSERT_TRUE(gif.Load(IDR_IMAGE_BMP, L"GIF"));
    EXPECT_TRUE(gif.Draw(1));
    EXPECT_EQ(16, gif.GetImageSize().cx);
    EXPECT_EQ(RGB(255, 0, 255), Shown(3, 3));

    // Not an image at all, or nothing to load.
    HGLOBAL junk = controltest::ToGlobal("GIF88a this is no picture at all");
    EXPECT_FALSE(gif.LoadFromMemory(junk, 32));
    ::GlobalFree(junk);
    // After failed loads there is nothing to draw, and the background colour reads as white
    // instead of the button face colour.
    EXPECT_FALSE(gif.Load(9999, L"GIF"));
    EXPECT_FALSE(gif.Draw(1));
    EXPECT_EQ(RGB(255, 255, 255), gif.GetBkColor());
}

TEST_F(AnimatedGifTest, AnimationPlaysEveryFrameInOrderAndStartsAgain) {
    auto log = std::make_shared<DrawLog>();
    ASSERT_TRUE(gif.Load(IDR_ANIM3, L"GIF"));
    EXPECT_EQ(3u, gif.GetFrameCount());
    EXPECT_FALSE(gif.HasStillPicture());
    gif.SetDrawHook(log->Hook(log));
    // For an animation Draw starts the thread and returns false; it returns true only when a still
    // picture is drawn directly.
    EXPECT_FALSE(gif.Draw(1));  // false once the thread runs
    EXPECT_TRUE(gif.IsAnimating());
    // Four renders show the wrap: frames 0, 1, 2, then 0 again. Only the first four are compared,
    // since more may have arrived before Rendered is read.
    ASSERT_TRUE(log->WaitRendered(4));
    const std::vector<size_t> rendered = log->Rendered();
    EXPECT_EQ((std::vector<size_t>{0, 1, 2, 0}), std::vector<size_t>(rendered.begin(), rendered.begin() + 4));
    gif.Stop();
    EXPECT_FALSE(gif.IsAnimating());
    // Started afresh after a stop.
    EXPECT_FALSE(gif.Draw(2));
    EXPECT_TRUE(gif.IsAnimating());
    gif.Stop();
}

TEST_F(AnimatedGifTest, RestsOnAFrameWithoutDelayUntilStopped) {
    auto log = std::make_shared<DrawLog>();
    ASSERT_TRUE(gif.Load(IDR_REST, L"GIF"));
    gif.SetDrawHook(log->Hook(log));
    gif.Draw(1);
    ASSERT_TRUE(log->WaitRendered(2));
    EXPECT_EQ(kGreen, Shown(12, 12));
    // The third frame never comes while the second rests.
    EXPECT_FALSE(log->WaitRendered(3, 600));
    EXPECT_EQ((std::vector<size_t>{0, 1}), log->Rendered());
    gif.Stop();
    EXPECT_FALSE(gif.IsAnimating());
    // Stop leaves the last drawn frame on the screen.
    EXPECT_EQ(kGreen, Shown(12, 12));

    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("animated_gif"));
    // The real screen capture must show green in more than half of 24 x 24, that is more than 288
    // pixels of the control's client area.
    EXPECT_GT(shot.CountInClient(window, kGreen), 24 * 24 / 2);
}

TEST_F(AnimatedGifTest, DisposalMethodsClearOrRestoreTheFrameArea) {
    // For each disposal image, the colour expected at (10,10) once the third frame rests.
    // CLR_INVALID stands for the control's background colour, which is read at run time from
    // GetBkColor.
    struct Case {
        UINT id;
        COLORREF underSecondFrame;
    } cases[] = {{IDR_DISPOSE2, CLR_INVALID /* background */}, {IDR_DISPOSE3, kRed}};
    for (const Case& c : cases) {
        auto log = std::make_shared<DrawLog>();
        ASSERT_TRUE(gif.Load(c.id, L"GIF"));
        gif.SetDrawHook(log->Hook(log));
        gif.Draw(1);
        ASSERT_TRUE(log->WaitRendered(3));  // the third frame rests
        const COLORREF expected = c.underSecondFrame == CLR_INVALID ? gif.GetBkColor() : c.underSecondFrame;
        // Streaming c.id names the failing case in the test output.
        EXPECT_EQ(expected, Shown(10, 10)) << c.id;
        EXPECT_EQ(kRed, Shown(20, 20)) << c.id;
        EXPECT_EQ(kGreen, Shown(0, 0)) << c.id;
        gif.Stop();
    }
}

// One frame is left after the bad one is dropped. A single remaining frame is neither a still
// picture nor an animation, so Draw fails and no thread starts.
TEST_F(AnimatedGifTest, AFrameOleCannotLoadIsDroppedAndNothingIsShown) {
    ASSERT_TRUE(gif.Load(IDR_BADFRAME, L"GIF"));
    EXPECT_EQ(1u, gif.GetFrameCount());
    EXPECT_FALSE(gif.HasStillPicture());
    EXPECT_FALSE(gif.Draw(1));
    EXPECT_FALSE(gif.IsAnimating());
}

TEST_F(AnimatedGifTest, StopAndUnloadReleaseTheFramesAndSurface) {
    auto log = std::make_shared<DrawLog>();
    ASSERT_TRUE(gif.Load(IDR_ANIM3, L"GIF"));
    gif.SetDrawHook(log->Hook(log));
    gif.Draw(1);
    ASSERT_TRUE(log->WaitRendered(1));
    // A new load stops the running animation before anything else changes.
    ASSERT_TRUE(gif.Load(IDR_STILL, L"GIF"));
    EXPECT_FALSE(gif.IsAnimating());
    // A use count of 1 means only this test still holds the log, so the control released the hook
    // along with the first image.
    EXPECT_EQ(1, log.use_count());  // frames, surface and hook of the first image are gone
    EXPECT_EQ(0u, gif.GetFrameCount());
    gif.Unload();
    EXPECT_FALSE(gif.HasStillPicture());
    EXPECT_EQ(RGB(255, 255, 255), gif.GetBkColor());
}

TEST_F(AnimatedGifTest, TheSurfaceOutlivesAnAnimationThreadThatDidNotStopInTime) {
    CScopedKernelHandle inRender(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The token is captured only by the hook, so its use count shows whether the hook, and
    // whatever holds it, is still alive.
    auto token = std::make_shared<int>(0);
    ASSERT_TRUE(gif.Load(IDR_ANIM3, L"GIF"));
    HANDLE in = inRender.Get(), out = release.Get();
    gif.SetDrawHook([token, in, out](CGifAnimation::DrawStage stage, size_t) {
        if (stage != CGifAnimation::kRender) return;
        ::SetEvent(in);
        ::WaitForSingleObject(out, 10000);  // holds the surface like a slow render
    });
    // Stop waits at most 100 ms for the thread, much less than the hook's block, so Unload returns
    // while the render is still inside the hook.
    gif.SetStopLimit(100);
    gif.Draw(1);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(in, 5000));
    gif.Unload();  // gives up waiting: the thread still draws into its surface
    EXPECT_GT(token.use_count(), 1) << "surface freed under a live animation thread";
    EXPECT_FALSE(gif.IsAnimating());
    ::SetEvent(out);
    // Once released, the thread finishes and drops the hook, which takes the token's count back to
    // 1.
    EXPECT_TRUE(PumpUntil([&] { return token.use_count() == 1; }));
}

TEST_F(AnimatedGifTest, PaintAndAnimationNeverDrawAtOnce) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> paints{0};
    CScopedKernelHandle inRender(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle painting(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE in = inRender.Get(), paint = painting.Get(), out = release.Get();
    // Counts threads currently inside the hook and raises most to the highest count seen, using a
    // compare-exchange loop. A value of 2 would mean a paint and a render overlapped.
    auto enter = [&] {
        const int now = ++inside;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    };
    ASSERT_TRUE(gif.Load(IDR_ANIM3, L"GIF"));
    // Only the first render blocks. It sets the in event, and later renders see that event already
    // set and pass straight through.
    gif.SetDrawHook([&, in, paint, out](CGifAnimation::DrawStage stage, size_t) {
        enter();
        if (stage == CGifAnimation::kPaint) {
            ++paints;
            ::SetEvent(paint);
        } else if (stage == CGifAnimation::kRender && ::WaitForSingleObject(in, 0) != WAIT_OBJECT_0) {
            ::SetEvent(in);
            ::WaitForSingleObject(out, 5000);
        }
        --inside;
    });
    gif.Draw(1);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(in, 5000));
    // While the first frame renders, paint. The render goes on when the paint
    // got in, or when it could not get in within the limit.
    std::thread releaser([paint, out] {
        ::WaitForSingleObject(paint, 1000);
        ::SetEvent(out);
    });
    ::InvalidateRect(window, nullptr, FALSE);
    ::UpdateWindow(window);
    releaser.join();
    EXPECT_GE(paints.load(), 1);
    // The paint can enter the hook only after the blocked render has left it, so at most one
    // caller is ever inside.
    EXPECT_EQ(1, most.load());
    gif.Stop();
}

TEST(Picture, LoadsMeasuresAndDrawsUpright) {
    CComInit com;
    CPicture picture;
    // With nothing loaded, Draw fails and the size is zero.
    EXPECT_FALSE(picture.Draw(nullptr, 0, 0));
    EXPECT_EQ(0, picture.GetImageSize().cx);
    controltest::CTestParent parent(40, 200, 120, 80, L"picture");
    RECT rect;
    // Create fails without a parent window.
    EXPECT_FALSE(picture.Create(nullptr, 1, 2, L"GIF", IDR_STILL, &rect));
    ASSERT_TRUE(picture.Create(parent.Get(), 5, 7, L"GIF", IDR_DISPOSE2, &rect));
    EXPECT_EQ(5, rect.left);
    EXPECT_EQ(7, rect.top);
    // The rectangle is the position plus the image size: 5 + 24 = 29 and 7 + 24 = 31.
    EXPECT_EQ(29, rect.right);  // the first frame is 24 x 24
    EXPECT_EQ(31, rect.bottom);
    HDC dc = ::GetDC(parent.Get());
    EXPECT_TRUE(picture.Draw(dc));
    ::ReleaseDC(parent.Get(), dc);
    // (6,8) lies inside the picture drawn at (5,7), where the first frame is red.
    EXPECT_EQ(kRed, ClientPixel(parent.Get(), 6, 8));
    // Upright: the top rows stay on top, also when stretched by Render.
    const std::string bytes = controltest::ResourceBytes(IDR_UPDOWN, L"GIF");
    ASSERT_TRUE(picture.LoadFromBuffer(bytes.data(), bytes.size()));
    EXPECT_TRUE(picture.IsLoaded());
    dc = ::GetDC(parent.Get());
    EXPECT_TRUE(picture.Draw(dc, 40, 10));
    EXPECT_TRUE(picture.Render(dc, 60, 10, 16, 16));
    ::ReleaseDC(parent.Get(), dc);
    // Near the top each copy is red and near the bottom it is blue, both for the natural-size copy
    // at (40,10) and for the 16 x 16 rendering at (60,10).
    EXPECT_EQ(kRed, ClientPixel(parent.Get(), 41, 11));
    EXPECT_EQ(kBlue, ClientPixel(parent.Get(), 41, 17));
    EXPECT_EQ(kRed, ClientPixel(parent.Get(), 61, 11));
    EXPECT_EQ(kBlue, ClientPixel(parent.Get(), 61, 25));
    // A failed Load also discards the picture loaded before it.
    EXPECT_FALSE(picture.Load(L"GIF", 9999));
    EXPECT_FALSE(picture.IsLoaded());
}

}  // namespace
