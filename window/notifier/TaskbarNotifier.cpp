/*
 * Runs a topmost tool popup through four states. Popup from kHidden picks the taskbar's edge with
 * ComputeSlide and places the window just outside the work area. kAppearTimer then moves it
 * kIncrement pixels per tick until it has travelled its full size, kStayTimer holds it, and
 * kDisappearTimer moves it back to the start, where Dismiss hides it. WindowProc replaces the
 * class procedure after creation and finds the object through GWLP_USERDATA. Painting blits the
 * skin and draws the text and optional subtext in the font and colour of the hover state that
 * mouse tracking switches.
 */
#include "window/notifier/TaskbarNotifier.h"

#include <vector>

namespace {

const wchar_t kClassName[] = L"VelmoraTaskbarNotifier";
const UINT_PTR kAppearTimer = 1;
const UINT_PTR kStayTimer = 2;
const UINT_PTR kDisappearTimer = 3;
// Hit rectangles in client coordinates.
const RECT kCloseBox = {263, 3, 278, 18};
const RECT kTitleStrip = {0, 0, 282, 20};

// An existing registration of kClassName in this module counts as success, so each Create after
// the first skips RegisterClassExW.
bool RegisterClassOnce() {
    WNDCLASSEXW wc = {sizeof(wc)};
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), kClassName, &wc)) return true;
    wc.cbSize = sizeof(wc);
    // Serves only until Create swaps in WindowProc, so messages sent during CreateWindowExW get
    // default handling.
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0;
}

// Nulls the field, so the destructor and SetFonts can call this on the same field more than once.
void DeleteFont(HFONT& font) {
    if (font) ::DeleteObject(font);
    font = nullptr;
}

}  // namespace

// The taskbar's edge is read from where the work area falls short of the screen. Narrower and
// starting at x 0 means right; narrower otherwise means left; shorter and not starting at y 0
// means top; anything else means bottom. Example: a 1920 by 1080 screen, work area
// (0,0)-(1920,1040) and a 282 by 100 window give kUp, start (1638, 1040), shown (1638, 940).
CTaskbarNotifier::Slide CTaskbarNotifier::ComputeSlide(const RECT& work, SIZE screen, SIZE window) {
    Slide slide = {};
    const LONG workWidth = work.right - work.left;
    const LONG workHeight = work.bottom - work.top;
    if (workWidth < screen.cx && work.left == 0) {
        slide.direction = kLeft;  // taskbar on the right
        slide.start = {work.right, work.bottom - window.cy};
        slide.shown = {work.right - window.cx, slide.start.y};
    } else if (workWidth < screen.cx) {
        slide.direction = kRight;  // on the left
        slide.start = {work.left - window.cx, work.bottom - window.cy};
        slide.shown = {work.left, slide.start.y};
    } else if (workHeight < screen.cy && work.top != 0) {
        slide.direction = kDown;  // at the top
        slide.start = {work.right - window.cx, work.top - window.cy};
        slide.shown = {slide.start.x, work.top};
    } else {
        slide.direction = kUp;  // at the bottom, or hiding itself
        slide.start = {work.right - window.cx, work.bottom};
        slide.shown = {slide.start.x, work.bottom - window.cy};
    }
    const LONG travel = (slide.direction == kLeft || slide.direction == kRight) ? window.cx : window.cy;
    // Integer division: a travel of 100 or 101 gives 50 steps.
    slide.steps = travel / kIncrement;
    return slide;
}

// Starts from the full rectangle and subtracts each horizontal run of the transparent colour as
// one rectangle one pixel high.
HRGN CTaskbarNotifier::RegionFromBitmap(HBITMAP bitmap, COLORREF transparent) {
    BITMAP shape = {};
    if (!bitmap || !::GetObjectW(bitmap, sizeof(shape), &shape)) return nullptr;
    // A width that is a multiple of 4 makes each 24-bit row (width * 3 bytes) DWORD-aligned as
    // GetDIBits lays it out, so no padding is needed; a 283-pixel skin is treated as 280 wide.
    const int width = shape.bmWidth & ~3;
    const int height = shape.bmHeight;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int stride = width * 3;  // a multiple of 4: the width is
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * height);
    HDC dc = ::GetDC(nullptr);
    const int rows = ::GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    HRGN region = ::CreateRectRgn(0, 0, width, height);
    // If not every row was read, the whole rectangle is returned instead of a partial mask.
    if (rows != height) return region;
    const BYTE r = GetRValue(transparent), g = GetGValue(transparent), b = GetBValue(transparent);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = pixels.data() + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width;) {
            const BYTE* p = row + x * 3;
            // 24-bit DIB pixels are stored blue, green, red.
            if (p[0] == b && p[1] == g && p[2] == r) {
                int end = x + 1;
                while (end < width && row[end * 3] == b && row[end * 3 + 1] == g && row[end * 3 + 2] == r) ++end;
                // Example: transparent pixels at x 5 to 9 of row 3 remove (5,3)-(10,4) in one
                // CombineRgn.
                HRGN run = ::CreateRectRgn(x, y, end, y + 1);
                ::CombineRgn(region, region, run, RGN_DIFF);
                ::DeleteObject(run);
                x = end;
            } else {
                ++x;
            }
        }
    }
    // The caller owns the region; once SetWindowRgn accepts it, the system owns it.
    return region;
}

// The subtext area starts empty; only SetSubTextArea gives it one, while LoadSkin sets the main
// text area.
CTaskbarNotifier::CTaskbarNotifier() {
    m_textLook.normal = m_subTextLook.normal = 0xB59285;
    m_textLook.hover = m_subTextLook.hover = 0x6A240A;
    m_subTextLook.area = {0, 0, 0, 0};
}

// DestroyWindow sends WM_NCDESTROY through OnMessage, which clears m_hwnd while this object still
// exists.
CTaskbarNotifier::~CTaskbarNotifier() {
    if (m_hwnd) ::DestroyWindow(m_hwnd);
    if (m_skin) ::DeleteObject(m_skin);
    for (TextLook* look : {&m_textLook, &m_subTextLook}) {
        DeleteFont(look->normalFont);
        DeleteFont(look->hoverFont);
    }
}

bool CTaskbarNotifier::Create(HWND owner) {
    // A second Create on the same object fails instead of making another window.
    if (m_hwnd || !RegisterClassOnce()) return false;
    m_owner = owner;
    // Made hidden and with zero size; PlaceAt gives it the skin's size. The object pointer is
    // stored before WindowProc replaces the procedure, so WindowProc finds it from its first
    // message.
    m_hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, L"", WS_POPUP, 0, 0, 0, 0, owner, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    if (!m_hwnd) return false;
    ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CTaskbarNotifier::WindowProc));
    m_hand = ::LoadCursorW(nullptr, IDC_HAND);
    return true;
}

bool CTaskbarNotifier::LoadSkin(UINT bitmapId, int red, int green, int blue, HINSTANCE module) {
    HBITMAP skin = static_cast<HBITMAP>(::LoadImageW(module ? module : ::GetModuleHandleW(nullptr),
                                                     MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0));
    // On failure the current skin, size and region stay.
    if (!skin) return false;
    if (m_skin) ::DeleteObject(m_skin);
    m_skin = skin;
    BITMAP shape = {};
    ::GetObjectW(skin, sizeof(shape), &shape);
    m_skinSize = {shape.bmWidth, shape.bmHeight};
    // Resets the main text area to the whole skin, overwriting an earlier SetTextArea, so call
    // SetTextArea after LoadSkin.
    m_textLook.area = {0, 0, shape.bmWidth, shape.bmHeight};
    // Before Create only the bitmap and size are kept, and no region is applied later.
    if (m_hwnd) {
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, m_skinSize.cx, m_skinSize.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Any component below 0 (the default) or at 65535 or more keeps the window rectangular.
        if (red >= 0 && green >= 0 && blue >= 0 && red < 65535 && green < 65535 && blue < 65535) {
            ::SetWindowRgn(m_hwnd, RegionFromBitmap(skin, RGB(red, green, blue)), TRUE);
        }
    }
    return true;
}

void CTaskbarNotifier::SetFonts(TextLook& look, const std::wstring& face, int size, int normalStyle, int hoverStyle) {
    HDC dc = ::GetDC(nullptr);
    // Tenths of a point, hence 720 (72 points per inch times 10); a negative height asks for
    // character height. Example: 90 at 96 dpi gives -MulDiv(90, 96, 720) = -12.
    const int height = -::MulDiv(size, ::GetDeviceCaps(dc, LOGPIXELSY), 720);
    ::ReleaseDC(nullptr, dc);
    auto make = [&](int style) {
        return ::CreateFontW(height, 0, 0, 0, (style & kBold) ? FW_BOLD : FW_NORMAL, (style & kItalic) ? TRUE : FALSE,
                             (style & kUnderline) ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
    };
    // If CreateFontW fails, the font stays null and DrawPart keeps the DC's font.
    DeleteFont(look.normalFont);
    DeleteFont(look.hoverFont);
    look.normalFont = make(normalStyle);
    look.hoverFont = make(hoverStyle);
}

void CTaskbarNotifier::SetTextFonts(const std::wstring& face, int size, int normalStyle, int hoverStyle) {
    SetFonts(m_textLook, face, size, normalStyle, hoverStyle);
}

void CTaskbarNotifier::SetSubTextFonts(const std::wstring& face, int size, int normalStyle, int hoverStyle) {
    SetFonts(m_subTextLook, face, size, normalStyle, hoverStyle);
}

void CTaskbarNotifier::SetTextColors(COLORREF normal, COLORREF hover) {
    m_textLook.normal = normal;
    m_textLook.hover = hover;
    if (m_hwnd) ::InvalidateRect(m_hwnd, nullptr, FALSE);
}

void CTaskbarNotifier::SetSubTextColors(COLORREF normal, COLORREF hover) {
    m_subTextLook.normal = normal;
    m_subTextLook.hover = hover;
    if (m_hwnd) ::InvalidateRect(m_hwnd, nullptr, FALSE);
}

// No repaint here; the rectangle is used at the next paint.
void CTaskbarNotifier::SetTextArea(int left, int top, int right, int bottom) { m_textLook.area = {left, top, right, bottom}; }

void CTaskbarNotifier::SetSubTextArea(int left, int top, int right, int bottom) {
    m_subTextLook.area = {left, top, right, bottom};
}

void CTaskbarNotifier::SetTextStyle(UINT format) { m_textLook.format = format; }

void CTaskbarNotifier::SetSubText(const std::wstring& text) {
    m_subText = text;
    if (m_hwnd) ::InvalidateRect(m_hwnd, nullptr, FALSE);
}

// Either id may be 0 to skip that half.
void CTaskbarNotifier::SwitchTimer(UINT_PTR stop, UINT_PTR start, UINT period) {
    if (stop) ::KillTimer(m_hwnd, stop);
    if (start) ::SetTimer(m_hwnd, start, period, nullptr);
}

// Stores the position for the next timer step and reasserts topmost and visibility on each move.
void CTaskbarNotifier::PlaceAt(POINT position) {
    m_position = position;
    ::SetWindowPos(m_hwnd, HWND_TOPMOST, position.x, position.y, m_skinSize.cx, m_skinSize.cy,
                   SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Text and stay time are stored in every state, so a Popup during a slide shows the new text.
void CTaskbarNotifier::Popup(const std::wstring& text, UINT appearMs, UINT stayMs, UINT disappearMs) {
    if (!m_hwnd) return;
    m_text = text;
    m_stay = stayMs;
    switch (m_state) {
    case kHidden: {
        RECT work = {};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const SIZE screen = {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        m_slide = ComputeSlide(work, screen, m_skinSize);
        if (m_slide.steps <= 0) return;  // a skin thinner than one step cannot slide
        // Each slide time is spread over the steps: 500 ms over 50 steps gives a 10 ms tick, and
        // times shorter than the step count round down to 0.
        m_appearDelay = appearMs / m_slide.steps;
        m_disappearDelay = disappearMs / m_slide.steps;
        PlaceAt(m_slide.start);
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
        m_state = kAppearing;
        SwitchTimer(0, kAppearTimer, m_appearDelay);
        break;
    }
    // Already sliding in, so it only repaints; the stay period begins when the slide completes.
    case kAppearing:
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
        break;
    // Restarting kStayTimer gives the new text a full stay period.
    case kShowing:
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
        SwitchTimer(kStayTimer, kStayTimer, m_stay);
        break;
    // Sliding out is cut short: the window jumps back to its shown position and a full stay period
    // starts.
    case kDisappearing:
        SwitchTimer(kDisappearTimer, kStayTimer, m_stay);
        PlaceAt(m_slide.shown);
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
        break;
    default:
        break;
    }
}

// Kills all three timers whether running or not, then shrinks and hides the window, so the next
// Popup starts from kHidden.
void CTaskbarNotifier::Dismiss() {
    if (!m_hwnd) return;
    for (UINT_PTR id : {kAppearTimer, kStayTimer, kDisappearTimer}) ::KillTimer(m_hwnd, id);
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(m_hwnd, SW_HIDE);
    m_state = kHidden;
}

// Appear and disappear ticks act only in their own state, so one still queued after a state change
// does nothing.
void CTaskbarNotifier::OnTimer(UINT_PTR id) {
    POINT next = m_position;
    const int d = m_slide.direction;
    if (id == kAppearTimer && m_state == kAppearing) {
        // One tick moves kIncrement pixels: kUp from y 1040 goes to 1038.
        next.y += d == kDown ? kIncrement : d == kUp ? -kIncrement : 0;
        next.x += d == kRight ? kIncrement : d == kLeft ? -kIncrement : 0;
        // Travel is measured from the start. For a 100-high skin the 50th tick gives 100, starts
        // the stay and is still placed, at the shown position.
        const LONG moved = (d == kDown || d == kUp) ? labs(next.y - m_slide.start.y) : labs(next.x - m_slide.start.x);
        const LONG full = (d == kDown || d == kUp) ? m_skinSize.cy : m_skinSize.cx;
        if (moved >= full) {
            SwitchTimer(kAppearTimer, kStayTimer, m_stay);
            m_state = kShowing;
        }
        PlaceAt(next);
    } else if (id == kStayTimer) {
        // The stay is over; the window heads back to the start at m_disappearDelay per tick.
        SwitchTimer(kStayTimer, kDisappearTimer, m_disappearDelay);
        m_state = kDisappearing;
    } else if (id == kDisappearTimer && m_state == kDisappearing) {
        next.y -= d == kDown ? kIncrement : d == kUp ? -kIncrement : 0;
        next.x -= d == kRight ? kIncrement : d == kLeft ? -kIncrement : 0;
        // Reaching or passing the start dismisses the window instead of drawing it there.
        const bool back = (d == kDown && next.y <= m_slide.start.y) || (d == kUp && next.y >= m_slide.start.y) ||
                          (d == kRight && next.x <= m_slide.start.x) || (d == kLeft && next.x >= m_slide.start.x);
        if (back) {
            Dismiss();
            return;
        }
        PlaceAt(next);
    }
}

// Acts on release, in client coordinates. The close box, inside the title strip, is checked first;
// the rest of the strip does nothing; any other point notifies the owner.
void CTaskbarNotifier::OnLButtonUp(POINT point) {
    if (::PtInRect(&kCloseBox, point)) {
        Dismiss();
    } else if (!::PtInRect(&kTitleStrip, point)) {
        ::PostMessageW(m_owner, kClickMessage, 0, 0);
    }
}

void CTaskbarNotifier::DrawPart(HDC dc, const std::wstring& text, const TextLook& look) {
    HFONT font = m_hover ? look.hoverFont : look.normalFont;
    // The old font is restored only if one was selected.
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    ::SetTextColor(dc, m_hover ? look.hover : look.normal);
    RECT area = look.area;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, look.format);
    if (old) ::SelectObject(dc, old);
}

// WM_ERASEBKGND is suppressed, so the skin blit is what covers the client area.
void CTaskbarNotifier::Paint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hwnd, &paint);
    if (m_skin) {
        HDC memory = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(memory, m_skin);
        ::BitBlt(dc, 0, 0, m_skinSize.cx, m_skinSize.cy, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    ::SetBkMode(dc, TRANSPARENT);
    DrawPart(dc, m_text, m_textLook);
    // The second line is drawn only when set, in its own area.
    if (!m_subText.empty()) DrawPart(dc, m_subText, m_subTextLook);
    ::EndPaint(m_hwnd, &paint);
}

LRESULT CALLBACK CTaskbarNotifier::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CTaskbarNotifier* self = reinterpret_cast<CTaskbarNotifier*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before GWLP_USERDATA is set go to the default procedure.
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT CTaskbarNotifier::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONUP:
        // The short casts keep negative coordinates signed.
        OnLButtonUp(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    case WM_MOUSEMOVE:
        // Tracking is requested once; WM_MOUSEHOVER or WM_MOUSELEAVE ends it, so both clear the
        // flag and the next move asks again.
        if (!m_tracking) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, m_hwnd, HOVER_DEFAULT};
            m_tracking = ::TrackMouseEvent(&track) != FALSE;
        }
        return 0;
    case WM_MOUSEHOVER:
        m_tracking = false;
        // Repaints only when the hover state changes, switching text to its hover font and colour.
        if (!m_hover) {
            m_hover = true;
            ::InvalidateRect(m_hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_MOUSELEAVE:
        m_tracking = false;
        if (m_hover) {
            m_hover = false;
            ::InvalidateRect(m_hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_SETCURSOR:
        // Other hit codes fall through to the default cursor.
        if (LOWORD(lParam) == HTCLIENT && m_hand) {
            ::SetCursor(m_hand);
            return TRUE;
        }
        break;
    case WM_NCDESTROY: {
        // Clearing m_hwnd makes Popup, Dismiss and the destructor treat the window as gone; the
        // saved handle still reaches the default procedure.
        HWND window = m_hwnd;
        m_hwnd = nullptr;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        break;
    }
    return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
}
