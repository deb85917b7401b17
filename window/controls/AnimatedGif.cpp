/*
 * Loads an image into the control and hands its display to a CGifAnimation shared with the
 * animation thread. A GIF with two or more frames is split into frames, each decoded as its own
 * picture at its offset on the logical screen. Any other image, or a one-frame GIF, is loaded
 * whole through OLE as a still picture. Both paths then size the window and prepare the surface,
 * after which Draw starts the thread or renders the still, and WM_PAINT copies the surface out.
 */
#include "window/controls/AnimatedGif.h"

#include <cstring>

#include "window/controls/GifBlockWalker.h"
#include "window/controls/Picture.h"
#include "window/dialog/WindowFunctions.h"

CAnimatedGif::CAnimatedGif() : m_animation(std::make_shared<CGifAnimation>()) {}

CAnimatedGif::~CAnimatedGif() { Unload(); }

bool CAnimatedGif::Load(UINT id, const wchar_t* type, HMODULE module) {
    const ResourceBytes resource = FindResourceBytes(module, id, type);
    if (!resource.data) return false;
    const void* bytes = resource.data;
    const DWORD size = resource.size;
    // The resource bytes are copied into movable global memory because loading works on an HGLOBAL
    // stream. The copy is freed once loading returns.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!memory) return false;
    bool result = false;
    if (void* target = ::GlobalLock(memory)) {
        std::memcpy(target, bytes, size);
        ::GlobalUnlock(memory);
        result = LoadFromMemory(memory, size);
    }
    ::GlobalFree(memory);
    return result;
}

void CAnimatedGif::Stop() {
    if (!m_animation->StopAnimation(m_stopLimitMs)) {
        // The thread did not end in time: it keeps its own share of the
        // surface and frames, which go when it ends; this control starts afresh.
        m_animation = std::make_shared<CGifAnimation>();
        m_size = {0, 0};
    }
}

void CAnimatedGif::Unload() {
    Stop();
    // A fresh object also drops the frames, the still picture and any draw hook, so a hook has to
    // be set after loading.
    m_animation = std::make_shared<CGifAnimation>();
    m_size = {0, 0};
}

bool CAnimatedGif::PrepareSurface() {
    if (HWND window = GetHwnd())
        ::SetWindowPos(window, nullptr, 0, 0, m_size.cx, m_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return m_animation->Prepare(GetHwnd(), m_size.cx, m_size.cy);
}

bool CAnimatedGif::LoadStill(HGLOBAL memory, size_t size) {
    CComPtr<IStream> stream;
    // FALSE means the stream never frees the memory, which stays the caller's.
    if (FAILED(::CreateStreamOnHGlobal(memory, FALSE, stream.Receive()))) return false;
    CComPtr<IPicture> picture;
    if (FAILED(::OleLoadPicture(stream.Get(), static_cast<LONG>(size), FALSE, IID_IPicture, picture.ReceiveVoid())))
        return false;
    CWindowDC dc(GetHwnd());
    m_size = CPicture::PixelSize(picture.Get(), dc.Get());
    m_animation->SetStill(std::move(picture));
    return PrepareSurface();
}

bool CAnimatedGif::LoadFromMemory(HGLOBAL memory, size_t size) {
    // The control is emptied first, so any failure below leaves it with no image.
    Unload();
    // The upper bound keeps the size within the LONG that OleLoadPicture takes.
    if (!memory || size == 0 || size > 0x7FFFFFFF) return false;
    const auto* data = static_cast<const unsigned char*>(::GlobalLock(memory));
    if (!data) return false;
    CGifBlockWalker walker(data, size);
    if (!walker.IsGif()) {
        ::GlobalUnlock(memory);
        return LoadStill(memory, size);
    }
    const int count = walker.CountFrames();
    if (count == 0) {
        ::GlobalUnlock(memory);
        return false;
    }
    // A single-frame GIF needs no thread and is shown through OLE from the whole file.
    if (count == 1) {
        ::GlobalUnlock(memory);
        return LoadStill(memory, size);
    }
    m_size = {walker.Width(), walker.Height()};
    for (GifFrame& carved : walker.ExtractFrames()) {
        CGifAnimation::Frame frame;
        frame.picture = CPicture::LoadPicture(carved.bytes.data(), carved.bytes.size());
        // Frames that fail to decode are skipped; the load fails only when none is left.
        if (!frame.picture) continue;
        frame.x = carved.x;
        frame.y = carved.y;
        frame.cx = carved.cx;
        frame.cy = carved.cy;
        frame.delay = carved.delay;
        frame.disposal = carved.disposal;
        m_animation->AddFrame(std::move(frame));
    }
    ::GlobalUnlock(memory);
    if (m_animation->FrameCount() == 0) {
        m_size = {0, 0};
        return false;
    }
    return PrepareSurface();
}

bool CAnimatedGif::Draw(int speed) {
    m_speed = speed;
    // With two or more frames the thread does the drawing, so nothing has been drawn yet to
    // report.
    if (m_animation->FrameCount() > 1) {
        m_animation->StartAnimation(speed);
        return false;
    }
    return m_animation->DrawStill();
}

LRESULT CAnimatedGif::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(GetHwnd(), &ps);
        m_animation->Paint(dc);
        ::EndPaint(GetHwnd(), &ps);
        return 0;
    }
    case WM_DESTROY:
        // The thread invalidates this window, so it must stop before the window goes.
        Stop();
        break;
    }
    return CControlWindow::WindowProc(message, wParam, lParam);
}
