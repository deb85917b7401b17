/*
 * Loads pictures by copying bytes into a movable global block, wrapping it in a stream and letting
 * OLE decode it. Sizes convert from HIMETRIC to pixels with the device's resolution, and all
 * drawing goes through IPicture::Render.
 */
#include "window/controls/Picture.h"

#include <cstring>

#include "window/controls/ScopedGdi.h"
#include "window/dialog/WindowFunctions.h"

bool CPicture::Load(const wchar_t* type, UINT id, HMODULE module) {
    // Released first, so a failed load leaves nothing loaded.
    m_picture.Release();
    const ResourceBytes resource = FindResourceBytes(module, id, type);
    return resource.data && LoadFromBuffer(resource.data, resource.size);
}

bool CPicture::LoadFromBuffer(const void* bytes, size_t size) {
    m_picture = LoadPicture(bytes, size);
    return IsLoaded();
}

CComPtr<IPicture> CPicture::LoadPicture(const void* bytes, size_t size) {
    CComPtr<IPicture> picture;
    // The cap keeps the size within the LONG passed to OleLoadPicture.
    if (!bytes || size == 0 || size > 0x7FFFFFFF) return picture;
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return picture;
    void* target = ::GlobalLock(memory);
    if (!target) {
        ::GlobalFree(memory);
        return picture;
    }
    std::memcpy(target, bytes, size);
    ::GlobalUnlock(memory);
    CComPtr<IStream> stream;
    // TRUE hands the block to the stream, which frees it on release; only a failed creation frees
    // it here.
    if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, stream.Receive()))) {
        ::GlobalFree(memory);
        return picture;
    }
    if (FAILED(::OleLoadPicture(stream.Get(), static_cast<LONG>(size), FALSE, IID_IPicture, picture.ReceiveVoid())))
        picture.Release();
    return picture;
}

bool CPicture::Create(HWND window, int x, int y, const wchar_t* type, UINT id, RECT* rect) {
    if (!window) return false;
    m_x = x;
    m_y = y;
    if (!Load(type, id)) return false;
    CWindowDC dc(window);
    const SIZE size = GetImageSize(dc.Get());
    if (rect) ::SetRect(rect, x, y, x + size.cx, y + size.cy);
    return true;
}

SIZE CPicture::PixelSize(IPicture* picture, HDC dc) {
    SIZE size = {0, 0};
    if (!picture) return size;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    CWindowDC screen(nullptr);
    HDC target = dc ? dc : screen.Get();
    // 2540 HIMETRIC units make one inch: a width of 2540 at 96 dots per inch gives 96 pixels.
    size.cx = ::MulDiv(width, ::GetDeviceCaps(target, LOGPIXELSX), 2540);
    size.cy = ::MulDiv(height, ::GetDeviceCaps(target, LOGPIXELSY), 2540);
    return size;
}

SIZE CPicture::GetImageSize(HDC dc) const { return PixelSize(m_picture.Get(), dc); }

bool CPicture::Draw(HDC dc, int x, int y) const {
    if (!m_picture) return false;
    const SIZE size = GetImageSize(dc);
    return Render(dc, x, y, size.cx, size.cy);
}

bool CPicture::RenderPicture(IPicture* picture, HDC dc, int x, int y, int cx, int cy) {
    if (!picture || !dc) return false;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    // HIMETRIC runs upward, so the source starts at height with a negative extent to draw upright.
    return picture->Render(dc, x, y, cx, cy, 0, height, width, -height, nullptr) == S_OK;
}

bool CPicture::Render(HDC dc, int x, int y, int cx, int cy) const {
    return RenderPicture(m_picture.Get(), dc, x, y, cx, cy);
}
