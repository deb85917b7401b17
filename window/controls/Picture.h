#pragma once
// One picture loaded through OLE from a resource or from memory, drawn at its
// natural size. The windows paint their skin images (resources of type "GIF")
// with it. Not thread-safe; used on the user-interface thread.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "base/core/ComPtr.h"

class CPicture {
public:
    CPicture() = default;
    virtual ~CPicture() = default;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // A resource of the given type and id in the module (null: the program).
    bool Load(const wchar_t* type, UINT id, HMODULE module = nullptr);
    bool LoadFromBuffer(const void* bytes, size_t size);
    // Stores the position, loads and sets the rectangle to the position and
    // the picture's pixel size; false when the window is null or the load fails.
    bool Create(HWND window, int x, int y, const wchar_t* type, UINT id, RECT* rect);
    void Release() { m_picture.Release(); }

    bool IsLoaded() const { return static_cast<bool>(m_picture); }
    IPicture* Get() const { return m_picture.Get(); }
    // Pixel size on the device context (the screen's when null); (0, 0) without a picture.
    SIZE GetImageSize(HDC dc = nullptr) const;
    bool Draw(HDC dc) const { return Draw(dc, m_x, m_y); }
    bool Draw(HDC dc, int x, int y) const;
    // The picture upright into the rectangle; true only for S_OK.
    bool Render(HDC dc, int x, int y, int cx, int cy) const;

    // A picture from the bytes, or null (shared with the animated GIF control).
    static CComPtr<IPicture> LoadPicture(const void* bytes, size_t size);
    // Pixel size of a picture on a device context.
    static SIZE PixelSize(IPicture* picture, HDC dc);
    static bool RenderPicture(IPicture* picture, HDC dc, int x, int y, int cx, int cy);

private:
    CComPtr<IPicture> m_picture;
    int m_x = 0;
    int m_y = 0;
};
