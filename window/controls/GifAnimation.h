#pragma once
// The off-screen surface of the animated GIF control, its frames and the
// thread that animates them. The control (user-interface thread) paints from
// the surface while the animation thread renders into it: both hold the
// surface lock while they draw. The running thread keeps its own reference
// to this object, so the device context, its bitmap and the frames are freed
// only after the thread has ended, even when its owner stopped waiting.
#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base/core/ComPtr.h"
#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"
#include "base/core/Thread.h"
#include "window/controls/ScopedGdi.h"

class CGifAnimation : public bcl::CThread, public std::enable_shared_from_this<CGifAnimation> {
public:
    struct Frame {
        CComPtr<IPicture> picture;
        int x = 0, y = 0, cx = 0, cy = 0;
        int delay = -1;  // hundredths of a second; -1: rest on this frame
        int disposal = 0;
    };
    enum DrawStage { kPaint, kStill, kRender, kDispose, kRestart };
    // Called while the caller holds the surface: kPaint and kStill on the
    // user-interface thread, the others on the animation thread.
    using DrawHook = std::function<void(DrawStage stage, size_t frame)>;

    CGifAnimation();
    ~CGifAnimation() override;

    // Creates the surface compatible with the window's device context (the
    // screen's when null) and fills it; the background becomes button face.
    bool Prepare(HWND window, int width, int height);
    bool IsPrepared() const { return m_prepared; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    COLORREF Background() const { return m_background; }

    // Before the thread starts only.
    void SetStill(CComPtr<IPicture> picture) { m_still = std::move(picture); }
    bool HasStill() const { return static_cast<bool>(m_still); }
    void AddFrame(Frame frame) { m_frames.push_back(std::move(frame)); }
    size_t FrameCount() const { return m_frames.size(); }
    void SetDrawHook(DrawHook hook) { m_hook = std::move(hook); }

    // Renders the still picture into the surface; false without one or unprepared.
    bool DrawStill();
    // Starts the animation thread (more than one frame, not yet running).
    bool StartAnimation(int speed);
    // Sets the exit flag, signals the exit event and waits up to the limit.
    // True when no thread runs any more (its handle is then closed and the
    // event and flag reset); false when it still runs.
    bool StopAnimation(DWORD limitMs);
    bool IsAnimating() const { return !IsNone(); }
    // Copies the surface to the device context.
    void Paint(HDC dc);

    // How long a frame stays: 100 ms below a delay of 5, else delay x speed x
    // 10 ms; a frame without a delay (-1) stays until the animation stops.
    static DWORD FrameWait(int delay, int speed);

protected:
    DWORD Run() override;

private:
    void Notify(DrawStage stage, size_t frame) {
        if (m_hook) m_hook(stage, frame);
    }
    void FillRect(const RECT& rect);

    bcl::CCritSec m_lock;  // the surface
    HWND m_window = nullptr;
    CScopedMemoryDC m_dc;
    CScopedGdiObject m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
    bool m_prepared = false;
    int m_width = 0, m_height = 0;
    COLORREF m_background = RGB(255, 255, 255);
    CComPtr<IPicture> m_still;
    std::vector<Frame> m_frames;
    int m_speed = 1;
    std::atomic<bool> m_exit{false};
    CScopedKernelHandle m_exitEvent;
    std::shared_ptr<CGifAnimation> m_keepAlive;  // handed to the thread at its start
    DrawHook m_hook;
};
