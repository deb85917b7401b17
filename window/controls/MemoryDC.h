#pragma once
// Double buffering of one drawing: stands for a target device context and
// copies the rectangle back to it when it ends. On a printer's context it
// draws on the target directly.
#include <windows.h>

#include "window/controls/ScopedGdi.h"

class CMemoryDC {
public:
    // The rectangle defaults to the target's clip box; with copyBackground the
    // target's content is copied in first.
    CMemoryDC(HDC target, const RECT* rect = nullptr, bool copyBackground = false);
    ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    HDC Get() const { return m_memory ? m_dc.Get() : m_target; }
    const RECT& Rect() const { return m_rect; }
    bool IsOffScreen() const { return m_memory; }

private:
    HDC m_target;
    RECT m_rect = {};
    bool m_memory = false;
    CScopedMemoryDC m_dc;
    CScopedGdiObject m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
};
