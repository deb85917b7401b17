/*
 * Creates an off-screen bitmap the size of the rectangle, moves its origin so callers draw in the
 * target's coordinates, and copies it back in the destructor. Printers, empty rectangles and
 * failed allocations leave Get returning the target itself.
 */
#include "window/controls/MemoryDC.h"

CMemoryDC::CMemoryDC(HDC target, const RECT* rect, bool copyBackground) : m_target(target) {
    if (rect)
        m_rect = *rect;
    else
        ::GetClipBox(target, &m_rect);
    if (::GetDeviceCaps(target, TECHNOLOGY) == DT_RASPRINTER) return;
    const int cx = m_rect.right - m_rect.left, cy = m_rect.bottom - m_rect.top;
    if (cx <= 0 || cy <= 0) return;
    m_dc.Reset(::CreateCompatibleDC(target));
    m_bitmap.Reset(::CreateCompatibleBitmap(target, cx, cy));
    if (!m_dc || !m_bitmap) return;  // draw on the target itself
    m_oldBitmap = ::SelectObject(m_dc.Get(), m_bitmap.Get());
    ::SetWindowOrgEx(m_dc.Get(), m_rect.left, m_rect.top, nullptr);
    if (copyBackground) ::BitBlt(m_dc.Get(), m_rect.left, m_rect.top, cx, cy, target, m_rect.left, m_rect.top, SRCCOPY);
    m_memory = true;
}

CMemoryDC::~CMemoryDC() {
    if (!m_memory) return;
    ::BitBlt(m_target, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_dc.Get(),
             m_rect.left, m_rect.top, SRCCOPY);
    ::SelectObject(m_dc.Get(), m_oldBitmap);
}
