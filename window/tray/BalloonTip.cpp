/*
 * Draws a balloon-shaped popup tooltip. RelayEvent watches mouse moves, looks up the control under
 * the cursor in the tool map, and calls SetIcon and Show. Show only stores the text and point and
 * arms a short show timer. When that timer fires, OnMessage calls Place, which measures the text,
 * sets a rounded region with a tail, moves the window so the tail tip lands on the point and arms
 * a watch timer that hides the balloon once the cursor leaves that point. m_timer holds whichever
 * of the two timers is armed, so Hide and WM_DESTROY kill just that one.
 */
#include "window/tray/BalloonTip.h"

namespace {

const wchar_t kClassName[] = L"VelmoraBalloonTip";

// Registers the window class only if the process does not already have it, so a second Create or a
// second balloon reuses it; returns false only when registration itself fails.
bool RegisterClassOnce() {
    WNDCLASSEXW wc = {sizeof(wc)};
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), kClassName, &wc)) return true;
    wc.cbSize = sizeof(wc);
    // The class procedure is plain DefWindowProcW; Create subclasses each window afterwards, so
    // messages sent during creation never reach OnMessage.
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0;
}

}  // namespace

CBalloonTip::CBalloonTip() : m_font(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))) {}

CBalloonTip::~CBalloonTip() {
    if (m_hwnd) ::DestroyWindow(m_hwnd);
}

bool CBalloonTip::Create(HWND parent) {
    // A second Create on the same object fails rather than leaking the first window.
    if (m_hwnd || !RegisterClassOnce()) return false;
    m_hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, L"", WS_POPUP, 0, 0, 0, 0, parent,
                               nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!m_hwnd) return false;
    ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CBalloonTip::WindowProc));
    return true;
}

void CBalloonTip::AddTool(HWND control, const std::wstring& text, HICON icon) { m_tools[control] = Tool{text, icon}; }

void CBalloonTip::RelayEvent(const MSG& message) {
    switch (message.message) {
    case WM_MOUSEMOVE: {
        POINT cursor = {};
        ::GetCursorPos(&cursor);
        // Acts only when the cursor moved since the last shown point, so repeated WM_MOUSEMOVE at
        // one spot does not restart the show timer.
        if (cursor.x != m_point.x || cursor.y != m_point.y) {
            auto tool = m_tools.find(::WindowFromPoint(cursor));
            if (tool != m_tools.end()) {
                m_point = cursor;
                SetIcon(tool->second.icon);
                Show(tool->second.text, &cursor);
            }
        }
        // If no registered control was under the moved cursor, m_point was not updated and still
        // differs, so the balloon is hidden; a found tool made m_point equal to the cursor, which
        // skips this hide.
        if (cursor.x != m_point.x || cursor.y != m_point.y) Hide();
        break;
    }
    // Any mouse button press closes the balloon at once.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        Hide();
        break;
    default:
        break;
    }
}

void CBalloonTip::Show(const std::wstring& text, const POINT* point) {
    m_text = text;
    if (point) {
        m_point = *point;
    } else {
        ::GetCursorPos(&m_point);
    }
    // Text and point are kept even without a window, so GetText and GetPoint reflect the call.
    if (!m_hwnd) return;
    // Restarting cancels whatever timer is armed, either a pending show or the watch timer of a
    // shown balloon.
    if (m_timer) ::KillTimer(m_hwnd, m_timer);
    m_timer = ::SetTimer(m_hwnd, kShowTimer, kShowDelayMs, nullptr);
}

void CBalloonTip::Hide() {
    if (!m_hwnd) return;
    if (m_timer) {
        ::KillTimer(m_hwnd, m_timer);
        m_timer = 0;
    }
    ::ShowWindow(m_hwnd, SW_HIDE);
}

void CBalloonTip::SetIcon(HICON icon) {
    m_icon = icon;
    m_iconSize = {0, 0};
    ICONINFO info = {};
    if (icon && ::GetIconInfo(icon, &info)) {
        // The size is twice the hotspot, masked to 0..255; an icon with its hotspot at 16,16 gives
        // 32 by 32.
        m_iconSize = {static_cast<LONG>((info.xHotspot * 2) & 0xFF), static_cast<LONG>((info.yHotspot * 2) & 0xFF)};
        // GetIconInfo creates copies of the mask and colour bitmaps that the caller must delete.
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
    }
    if (m_hwnd) ::InvalidateRect(m_hwnd, nullptr, TRUE);
}

SIZE CBalloonTip::BodySize(SIZE text, SIZE icon) {
    // Adds 12 pixels of margin on each side and 10 above and below; for text 80 by 16 and an icon
    // 32 by 32 the body is 104+37 = 141 wide and stays 36 high, since 36 is not below 32.
    SIZE body = {text.cx + 24, text.cy + 20};
    if (icon.cx > 0) {
        body.cx += icon.cx + 5;
        if (body.cy < icon.cy) body.cy = icon.cy;
    }
    return body;
}

// Subtracts the tail tip's offset (W-12, H+15) from the point; a body 100 by 40 with the point at
// 500,300 gives origin 412,245, and the tip lands at 412+88, 245+55.
POINT CBalloonTip::Origin(POINT tail, SIZE body) { return POINT{tail.x - body.cx + 12, tail.y - body.cy - 15}; }

HRGN CBalloonTip::MakeRegion(SIZE body) {
    HRGN region = ::CreateRoundRectRgn(0, 0, body.cx, body.cy, 12, 10);
    // The tail runs from the body's bottom edge down 15 pixels below it, ending 12 pixels in from
    // the right; Place makes the window 25 pixels taller than the body so the tail fits.
    POINT tail[3] = {{body.cx - 12, body.cy - 10}, {body.cx - 12, body.cy + 15}, {body.cx - 37, body.cy - 10}};
    HRGN triangle = ::CreatePolygonRgn(tail, 3, WINDING);
    ::CombineRgn(region, region, triangle, RGN_OR);
    ::DeleteObject(triangle);
    return region;
}

SIZE CBalloonTip::TextExtent() const {
    HDC dc = ::GetDC(m_hwnd);
    HGDIOBJ old = ::SelectObject(dc, m_font);
    RECT box = {0, 0, 0, 0};
    ::DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &box, DT_CALCRECT | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hwnd, dc);
    return SIZE{box.right - box.left, box.bottom - box.top};
}

void CBalloonTip::Place() {
    const SIZE body = BodySize(TextExtent(), m_iconSize);
    ::SetWindowRgn(m_hwnd, MakeRegion(body), TRUE);  // the window owns the region
    const POINT origin = Origin(m_point, body);
    ::SetWindowPos(m_hwnd, HWND_TOPMOST, origin.x, origin.y, body.cx, body.cy + 25, SWP_NOACTIVATE);
    ::ShowWindow(m_hwnd, SW_HIDE);
    ::ShowWindow(m_hwnd, SW_SHOWNOACTIVATE);
    // The watch timer replaces the show timer in m_timer, which OnMessage already killed before
    // calling here.
    m_timer = ::SetTimer(m_hwnd, kWatchTimer, kWatchPeriodMs, nullptr);
}

void CBalloonTip::Paint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hwnd, &paint);
    // GetWindowRgn copies the window's region into this handle, so the window keeps its own region
    // and this copy is deleted below.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    if (::GetWindowRgn(m_hwnd, region) != ERROR) {
        ::FillRgn(dc, region, ::GetSysColorBrush(COLOR_WINDOW));
        ::FrameRgn(dc, region, ::GetSysColorBrush(COLOR_SCROLLBAR), 3, 3);
        ::FrameRgn(dc, region, ::GetSysColorBrush(COLOR_WINDOWTEXT), 1, 1);
    }
    ::DeleteObject(region);
    // Text starts at the same 12-pixel left margin BodySize reserves, moved right past the icon
    // and its 5-pixel gap when there is one.
    int x = 12;
    if (m_icon) {
        ::DrawIconEx(dc, 12, 10, m_icon, m_iconSize.cx, m_iconSize.cy, 0, nullptr, DI_NORMAL);
        x += m_iconSize.cx + 5;
    }
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = ::SelectObject(dc, m_font);
    // The wide, tall box keeps DrawTextW from clipping; the region cuts the drawing to the balloon
    // shape.
    RECT box = {x, 10, x + 2000, 2000};
    ::DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &box, DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::EndPaint(m_hwnd, &paint);
}

LRESULT CALLBACK CBalloonTip::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CBalloonTip* self = reinterpret_cast<CBalloonTip*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT CBalloonTip::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kShowTimer) {
            ::KillTimer(m_hwnd, kShowTimer);
            // Cleared together with the timer so Place can store the watch timer's id in its
            // place.
            m_timer = 0;
            Place();
        } else if (wParam == kWatchTimer) {
            POINT cursor = {};
            ::GetCursorPos(&cursor);
            // The watch timer hides the balloon once the cursor has left the point it was shown
            // for.
            if (cursor.x != m_point.x || cursor.y != m_point.y) Hide();
        }
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_DESTROY:
        if (m_timer) ::KillTimer(m_hwnd, m_timer);
        m_timer = 0;
        break;
    case WM_NCDESTROY: {
        HWND window = m_hwnd;
        // Cleared here so the destructor does not destroy a window that is already gone; the saved
        // handle lets DefWindowProcW finish teardown.
        m_hwnd = nullptr;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        break;
    }
    return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
}
