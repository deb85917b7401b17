#pragma once
// GDI and user-object kinds of the one handle-owner family (base/core/ScopedHandle.h).
#include <windows.h>

#include "base/core/ScopedHandle.h"

struct GdiObjectTraits {  // pens, brushes, fonts, bitmaps, regions
    using Handle = HGDIOBJ;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DeleteObject(h); }
};
struct MemoryDCTraits {  // CreateCompatibleDC
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DeleteDC(h); }
};
struct CursorTraits {  // cursors made or copied by the program (not shared ones)
    using Handle = HCURSOR;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DestroyCursor(h); }
};

using CScopedGdiObject = CScopedHandle<GdiObjectTraits>;
using CScopedMemoryDC = CScopedHandle<MemoryDCTraits>;
using CScopedCursor = CScopedHandle<CursorTraits>;

// A window's device context from GetDC (or GetWindowDC for the whole window,
// frame included), released with the object.
class CWindowDC {
public:
    explicit CWindowDC(HWND window, bool wholeWindow = false)
        : m_window(window), m_dc(wholeWindow ? ::GetWindowDC(window) : ::GetDC(window)) {}
    ~CWindowDC() {
        if (m_dc) ::ReleaseDC(m_window, m_dc);
    }
    CWindowDC(const CWindowDC&) = delete;
    CWindowDC& operator=(const CWindowDC&) = delete;
    HDC Get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// Selects an object into a device context and puts the former one back.
class CSelectObject {
public:
    CSelectObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(object ? ::SelectObject(dc, object) : nullptr) {}
    ~CSelectObject() {
        if (m_old) ::SelectObject(m_dc, m_old);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};
