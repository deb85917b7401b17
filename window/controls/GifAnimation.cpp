/*
 * Keeps an off-screen bitmap of the image's size in a memory DC. The user-interface thread paints
 * that bitmap to the window and the animation thread renders frames into it, with m_lock guarding
 * the surface. Prepare must succeed before anything draws. The thread renders each frame at its
 * offset, invalidates the window, waits the frame's delay on the exit event, then applies the
 * frame's disposal, and it clears the surface whenever the cycle wraps.
 */
#include "window/controls/GifAnimation.h"

#include "base/core/ScopedLock.h"
#include "window/controls/Picture.h"

CGifAnimation::CGifAnimation() : m_exitEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CGifAnimation::~CGifAnimation() {
    // Only the last owner gets here: the thread, if any, has let go.
    if (m_oldBitmap) ::SelectObject(m_dc.Get(), m_oldBitmap);
}

bool CGifAnimation::Prepare(HWND window, int width, int height) {
    bcl::CScopedLock lock(m_lock);
    m_window = window;
    if (width <= 0 || height <= 0) return false;
    CWindowDC windowDC(window);
    CScopedMemoryDC dc(::CreateCompatibleDC(windowDC.Get()));
    CScopedGdiObject bitmap(::CreateCompatibleBitmap(windowDC.Get(), width, height));
    if (!dc || !bitmap) return false;
    // The previous DC gets its original bitmap back, so its bitmap is no longer selected and can
    // be deleted when replaced.
    if (m_oldBitmap) ::SelectObject(m_dc.Get(), m_oldBitmap);
    m_oldBitmap = ::SelectObject(dc.Get(), bitmap.Get());
    m_dc = std::move(dc);
    m_bitmap = std::move(bitmap);
    m_width = width;
    m_height = height;
    m_background = ::GetSysColor(COLOR_BTNFACE);
    RECT all = {0, 0, width, height};
    ::FillRect(m_dc.Get(), &all, ::GetSysColorBrush(COLOR_MENU));
    m_prepared = true;
    return true;
}

void CGifAnimation::FillRect(const RECT& rect) {
    CScopedGdiObject brush(::CreateSolidBrush(m_background));
    ::FillRect(m_dc.Get(), &rect, static_cast<HBRUSH>(brush.Get()));
}

bool CGifAnimation::DrawStill() {
    if (!m_prepared || !m_still) return false;
    bool drawn;
    {
        bcl::CScopedLock lock(m_lock);
        drawn = CPicture::RenderPicture(m_still.Get(), m_dc.Get(), 0, 0, m_width, m_height);
        Notify(kStill, 0);
    }
    if (!drawn) return false;
    if (m_window) ::InvalidateRect(m_window, nullptr, FALSE);
    return true;
}

void CGifAnimation::Paint(HDC dc) {
    bcl::CScopedLock lock(m_lock);
    if (!m_prepared) return;
    ::BitBlt(dc, 0, 0, m_width, m_height, m_dc.Get(), 0, 0, SRCCOPY);
    Notify(kPaint, 0);
}

// The delay counts hundredths of a second and is multiplied by speed. A delay of 8 at speed 2
// waits 160 ms, anything under 5 waits 100 ms, and a negative delay waits only for the exit event.
DWORD CGifAnimation::FrameWait(int delay, int speed) {
    if (delay < 0) return INFINITE;
    const DWORD hundredths = static_cast<DWORD>(delay);
    if (hundredths < 5) return 100;
    return hundredths * static_cast<DWORD>(speed) * 10;
}

bool CGifAnimation::StartAnimation(int speed) {
    if (m_frames.size() < 2 || !m_prepared || IsAnimating() || !m_exitEvent) return false;
    m_speed = speed;
    m_exit = false;
    // The thread's own reference keeps this object alive if its owner drops it mid-run. This
    // requires the object to be held by a shared_ptr.
    m_keepAlive = shared_from_this();
    try {
        Start();
    } catch (...) {
        m_keepAlive.reset();
        return false;
    }
    return true;
}

bool CGifAnimation::StopAnimation(DWORD limitMs) {
    if (!IsAnimating()) return true;
    m_exit = true;
    ::SetEvent(m_exitEvent.Get());
    // On a timeout the exit flag and the event stay set, so the thread still ends at its next
    // check and holds its reference until then.
    if (::WaitForSingleObject(GetHandle(), limitMs) != WAIT_OBJECT_0) return false;
    Close();
    ::ResetEvent(m_exitEvent.Get());
    m_exit = false;
    return true;
}

DWORD CGifAnimation::Run() {
    // This thread's share of the surface and frames: released as it ends.
    std::shared_ptr<CGifAnimation> self = std::move(m_keepAlive);
    size_t index = 0;
    while (!m_exit) {
        const Frame& frame = m_frames[index];
        CScopedMemoryDC savedDC;
        CScopedGdiObject savedBitmap;
        HGDIOBJ savedOld = nullptr;
        bool rendered;
        {
            bcl::CScopedLock lock(m_lock);
            // Disposal 3 restores what lay under the frame, so that area is copied aside before
            // the frame covers it.
            if (frame.disposal == 3) {
                savedDC.Reset(::CreateCompatibleDC(m_dc.Get()));
                savedBitmap.Reset(::CreateCompatibleBitmap(m_dc.Get(), frame.cx, frame.cy));
                if (savedDC && savedBitmap) {
                    savedOld = ::SelectObject(savedDC.Get(), savedBitmap.Get());
                    ::BitBlt(savedDC.Get(), 0, 0, frame.cx, frame.cy, m_dc.Get(), frame.x, frame.y, SRCCOPY);
                }
            }
            rendered = CPicture::RenderPicture(frame.picture.Get(), m_dc.Get(), frame.x, frame.y, frame.cx, frame.cy);
            Notify(kRender, index);
        }
        if (rendered && m_window) ::InvalidateRect(m_window, nullptr, FALSE);
        bool restoreSaved = savedOld != nullptr;
        // The exit event cuts the wait short, so a stop need not wait out a long frame delay.
        if (!m_exit) ::WaitForSingleObject(m_exitEvent.Get(), FrameWait(frame.delay, m_speed));
        if (!m_exit) {
            bcl::CScopedLock lock(m_lock);
            // Disposal 2 clears the frame's area to the background colour.
            if (frame.disposal == 2) {
                RECT area = {frame.x, frame.y, frame.x + frame.cx, frame.y + frame.cy};
                FillRect(area);
                Notify(kDispose, index);
            } else if (frame.disposal == 3 && restoreSaved) {
                ::BitBlt(m_dc.Get(), frame.x, frame.y, frame.cx, frame.cy, savedDC.Get(), 0, 0, SRCCOPY);
                Notify(kDispose, index);
            }
            // After the last frame the whole surface is cleared, so each cycle starts from empty.
            if (++index == m_frames.size()) {
                index = 0;
                RECT all = {0, 0, m_width, m_height};
                FillRect(all);
                Notify(kRestart, 0);
            }
        }
        // The saved bitmap is deselected before the scoped objects delete it.
        if (savedOld) ::SelectObject(savedDC.Get(), savedOld);
    }
    return 0;
}
