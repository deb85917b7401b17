/*
 * Paints a static control itself: every setter stores its value in a field and calls Redraw, and
 * WindowProc takes over WM_PAINT to draw the background (solid brush, gradient, or nothing when
 * transparent) and then the text with m_font, which is rebuilt from m_logFont whenever a font
 * attribute changes. The window timer flips m_flashState, and CurrentTextColor reads it on each
 * paint. A left click either notifies the parent or opens the link through the shell. OnSubclassed
 * replaces m_logFont with the control's own font, so font setters must be called after subclassing
 * or their changes are lost.
 */
#include "window/controls/StyledLabel.h"

#include <shellapi.h>

#include <memory>

#include "window/controls/MemoryDC.h"
#include "window/dialog/WindowFunctions.h"

namespace {
// Window timer id; WindowProc only treats WM_TIMER with this id as a flash tick.
constexpr UINT_PTR kFlashTimer = 1;

}  // namespace

// m_logFont starts from the system font so that font setters work on a defined base before a
// window is attached.
CStyledLabel::CStyledLabel()
    : m_textColour(::GetSysColor(COLOR_WINDOWTEXT)), m_defaultBrush(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))) {
    ::GetObjectW(::GetStockObject(SYSTEM_FONT), sizeof(m_logFont), &m_logFont);
}

// KillTimer needs the handle, so this only has an effect while the window still exists; WM_DESTROY
// is the normal place the timer stops.
CStyledLabel::~CStyledLabel() { StopTimer(); }

void CStyledLabel::OnSubclassed() {
    // WM_GETFONT returns null for a control that uses the system font, hence the fallback to
    // SYSTEM_FONT.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(GetHwnd(), WM_GETFONT, 0, 0));
    if (!font) font = static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
    ::GetObjectW(font, sizeof(m_logFont), &m_logFont);
    RebuildFont();
}

void CStyledLabel::RebuildFont() { m_font.Reset(::CreateFontIndirectW(&m_logFont)); }

// The label is repainted first, then the parent's rectangle under it is invalidated with erase and
// updated, so whatever shows through a transparent label is current. MapWindowPoints with two
// points converts the screen rectangle into parent client coordinates.
void CStyledLabel::Redraw() {
    HWND window = GetHwnd();
    if (!window) return;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    if (HWND parent = ::GetParent(window)) {
        RECT area;
        ::GetWindowRect(window, &area);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
        ::InvalidateRect(parent, &area, TRUE);
        ::UpdateWindow(parent);
    }
}

// With no window yet this does nothing, so style-based setters called before subclassing change
// only the label's own fields.
void CStyledLabel::ChangeStyle(bool extended, LONG_PTR bits, bool on) {
    if (!GetHwnd()) return;
    const int index = extended ? GWL_EXSTYLE : GWL_STYLE;
    LONG_PTR style = ::GetWindowLongPtrW(GetHwnd(), index);
    style = on ? (style | bits) : (style & ~bits);
    ::SetWindowLongPtrW(GetHwnd(), index, style);
}

CStyledLabel& CStyledLabel::SetBkColor(COLORREF colour1, COLORREF colour2, bool gradient) {
    m_bk1 = colour1;
    m_bk2 = colour2;
    m_gradient = gradient;
    // In gradient mode the solid brush is left as it was; Paint then draws through DrawGradient
    // and ignores it.
    if (!gradient) m_customBrush.Reset(::CreateSolidBrush(colour1));
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetTextColor(COLORREF colour) {
    m_textColour = colour;
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetText(const std::wstring& text) {
    if (GetHwnd()) ::SetWindowTextW(GetHwnd(), text.c_str());
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetFontBold(bool bold) {
    m_logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    RebuildFont();
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetFontName(const std::wstring& face, BYTE charSet) {
    m_logFont.lfCharSet = charSet;
    // lstrcpynW truncates to LF_FACESIZE - 1 characters and always null-terminates.
    lstrcpynW(m_logFont.lfFaceName, face.c_str(), LF_FACESIZE);
    RebuildFont();
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetFontUnderline(bool on) {
    m_logFont.lfUnderline = on;
    RebuildFont();
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetFontItalic(bool on) {
    m_logFont.lfItalic = on;
    RebuildFont();
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetFontSize(int points) {
    // A point font of that many points (tenths of a point for the platform) in the current face.
    CWindowDC dc(nullptr);
    LOGFONTW point = m_logFont;
    // Converts tenths of a point into pixels at the screen's vertical DPI; for example, 10 points
    // at 96 DPI gives MulDiv(100, 96, 720) = 13, so lfHeight = -13, and the negative value asks
    // for character height rather than cell height.
    point.lfHeight = -::MulDiv(points * 10, ::GetDeviceCaps(dc.Get(), LOGPIXELSY), 720);
    point.lfWidth = 0;
    CScopedGdiObject font(::CreateFontIndirectW(&point));
    LOGFONTW made = {};
    // The height and width are copied back from the created font only when it could be created;
    // otherwise the old size stays.
    if (font && ::GetObjectW(font.Get(), sizeof(made), &made)) {
        m_logFont.lfHeight = made.lfHeight;
        m_logFont.lfWidth = made.lfWidth;
    }
    RebuildFont();
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetSunken(bool on) {
    ChangeStyle(true, WS_EX_STATICEDGE, on);
    RedrawFrame();
    return *this;
}

CStyledLabel& CStyledLabel::SetBorder(bool on) {
    ChangeStyle(false, WS_BORDER, on);
    RedrawFrame();
    return *this;
}

void CStyledLabel::RedrawFrame() {
    // Frame style bits only take effect after SetWindowPos with SWP_FRAMECHANGED recomputes the
    // non-client area.
    if (GetHwnd())
        ::SetWindowPos(GetHwnd(), nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_DRAWFRAME);
    Redraw();
}

CStyledLabel& CStyledLabel::SetTransparent(bool on) {
    m_transparent = on;
    ChangeStyle(true, WS_EX_TRANSPARENT, on);
    Redraw();
    return *this;
}

void CStyledLabel::StopTimer() {
    if (m_timer && GetHwnd()) ::KillTimer(GetHwnd(), kFlashTimer);
    m_timer = false;
}

CStyledLabel& CStyledLabel::FlashText(bool on, UINT intervalMs) {
    StopTimer();
    if (on) {
        m_flashState = false;
        // m_timer stays false when there is no window or SetTimer fails, so StopTimer never kills
        // a timer that was never set.
        m_timer = GetHwnd() && ::SetTimer(GetHwnd(), kFlashTimer, intervalMs, nullptr);
        m_flashMode = kFlashText;
    } else {
        m_flashMode = kNoFlash;
    }
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::FlashBackground(bool on, UINT intervalMs) {
    StopTimer();
    if (on) {
        m_flashState = false;
        m_timer = GetHwnd() && ::SetTimer(GetHwnd(), kFlashTimer, intervalMs, nullptr);
        m_flashMode = kFlashBackground;
    }
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetLink(bool on, bool notifyParent) {
    m_linkKind = on ? kAddressLink : kNoLink;
    m_notifyParent = notifyParent;
    ChangeStyle(false, SS_NOTIFY, on);
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetMailLink(bool on, bool notifyParent) {
    m_linkKind = on ? kMailLink : kNoLink;
    m_notifyParent = notifyParent;
    ChangeStyle(false, SS_NOTIFY, on);
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetLinkCursor(HCURSOR cursor) {
    m_linkCursor = cursor;
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetLinkURL(const std::wstring& address) {
    m_linkUrl = address;
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetText3D(int kind, bool downRight) {
    m_3dKind = kind;
    m_3dDownRight = downRight;
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetRotation(int degrees, bool on) {
    // Escapement is in tenths of a degree, so 90 becomes 900.
    m_logFont.lfEscapement = degrees * 10;
    m_logFont.lfOrientation = degrees * 10;
    m_rotation = on;
    RebuildFont();
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetText3DColor(COLORREF colour) {
    m_3dColour = colour;
    Redraw();
    return *this;
}

CStyledLabel& CStyledLabel::SetFont(const LOGFONTW& font) {
    m_logFont = font;
    RebuildFont();
    Redraw();
    return *this;
}

COLORREF CStyledLabel::CurrentTextColor() const {
    // m_flashState starts false, so the first phase after FlashText(true) draws the text in the
    // solid background brush's colour, or black without a custom brush, and the next tick restores
    // m_textColour.
    if (m_flashMode == kFlashText && !m_flashState) {
        LOGBRUSH brush = {};
        if (m_customBrush && ::GetObjectW(m_customBrush.Get(), sizeof(brush), &brush)) return brush.lbColor;
        return RGB(0, 0, 0);
    }
    return m_textColour;
}

UINT CStyledLabel::TextFormat(DWORD style, const std::wstring& text) {
    UINT format;
    // Example: SS_RIGHT | SS_CENTERIMAGE with text "OK" gives DT_CENTER | DT_VCENTER |
    // DT_SINGLELINE; if the text contained "\r\n", it would keep DT_CENTER | DT_WORDBREAK and not
    // be centred vertically.
    switch (style & SS_TYPEMASK) {
    case SS_CENTER: format = DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format = DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format = DT_LEFT; break;
    default: format = DT_LEFT | DT_WORDBREAK; break;
    }
    if (text.find(L'\t') != std::wstring::npos) format |= DT_EXPANDTABS;
    if (style & SS_CENTERIMAGE) {
        format = (format & ~static_cast<UINT>(DT_LEFT | DT_RIGHT)) | DT_CENTER;
        if (text.find(L"\r\n") == std::wstring::npos) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_VCENTER | DT_SINGLELINE;
    }
    return format;
}

void CStyledLabel::DrawGradient(HDC dc, const RECT& rect) {
    const int width = rect.right - rect.left;
    if (width <= 0) return;
    // At most 100 bands, each at least one pixel wide.
    const int bands = width < 100 ? width : 100;
    // Channels advance in 1/256 steps per band.
    auto channel = [&](int from, int to, int band) { return from + ((to - from) * band * 256 / bands) / 256; };
    for (int band = 0; band < bands; ++band) {
        RECT piece = rect;
        piece.left = rect.left + width * band / bands;
        // The last band ends exactly at rect.right, so integer division leaves no unfilled column.
        piece.right = band + 1 == bands ? rect.right : rect.left + width * (band + 1) / bands;
        const COLORREF colour = RGB(channel(GetRValue(m_bk1), GetRValue(m_bk2), band),
                                    channel(GetGValue(m_bk1), GetGValue(m_bk2), band),
                                    channel(GetBValue(m_bk1), GetBValue(m_bk2), band));
        CScopedGdiObject brush(::CreateSolidBrush(colour));
        ::FillRect(dc, &piece, static_cast<HBRUSH>(brush.Get()));
    }
}

void CStyledLabel::Paint(HDC paintDC) {
    RECT client;
    ::GetClientRect(GetHwnd(), &client);
    std::unique_ptr<CMemoryDC> memory;
    // Only an opaque label is drawn through a memory DC; a transparent one draws straight onto the
    // paint DC with no fill, so the parent's content shows under the text.
    if (!m_transparent) memory = std::make_unique<CMemoryDC>(paintDC, &client);
    HDC dc = memory ? memory->Get() : paintDC;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, CurrentTextColor());
    CSelectObject font(dc, m_font.Get());
    if (!m_transparent) {
        if (m_gradient)
            DrawGradient(dc, client);
        else
            ::FillRect(dc, &client, static_cast<HBRUSH>(m_customBrush ? m_customBrush.Get() : m_defaultBrush.Get()));
    }
    const std::wstring text = GetWindowTextString(GetHwnd());
    if (!m_rotation) {
        const UINT format = TextFormat(static_cast<DWORD>(::GetWindowLongPtrW(GetHwnd(), GWL_STYLE)), text);
        RECT box = client;
        ::DrawTextW(dc, text.c_str(), -1, &box, format);
        // The second pass draws the same text one pixel down-right (or up-left) in m_3dColour over
        // the first.
        if (m_3dKind) {
            ::SetTextColor(dc, m_3dColour);
            ::OffsetRect(&box, m_3dDownRight ? 1 : -1, m_3dDownRight ? 1 : -1);
            ::DrawTextW(dc, text.c_str(), -1, &box, format);
        }
    } else {
        // Rotated text bypasses TextFormat and the 3D pass. GetClientRect gives left and top as 0,
        // so halving right and bottom gives the centre, where the baseline is centred.
        const UINT oldAlign = ::SetTextAlign(dc, TA_CENTER | TA_BASELINE);
        ::TextOutW(dc, client.right / 2, client.bottom / 2, text.c_str(), static_cast<int>(text.size()));
        ::SetTextAlign(dc, oldAlign);
    }
}

void CStyledLabel::Click() {
    HWND window = GetHwnd();
    // Notifying the parent takes precedence over any link: the shell is not called at all. WPARAM
    // carries the control id, as in NMHDR.idFrom.
    if (m_notifyParent) {
        NMHDR header = {window, static_cast<UINT_PTR>(::GetDlgCtrlID(window)), kClickNotification};
        ::SendMessageW(::GetParent(window), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        return;
    }
    if (m_linkKind == kAddressLink) {
        // Without a set address, the label's own text is opened.
        const std::wstring target = m_linkUrl.empty() ? GetWindowTextString(window) : m_linkUrl;
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (m_linkKind == kMailLink) {
        const std::wstring target = L"mailto:" + GetWindowTextString(window);
        ::ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

LRESULT CStyledLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        // Other timer ids go on to the base procedure.
        if (wParam == kFlashTimer) {
            m_flashState = !m_flashState;
            Redraw();
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        // The click is consumed here, and the base procedure never sees WM_LBUTTONDOWN.
        Click();
        return 0;
    case WM_SETCURSOR:
        if (m_linkCursor) {
            ::SetCursor(m_linkCursor);
            // TRUE stops the default handling from resetting the cursor to the class cursor.
            return TRUE;
        }
        break;
    case WM_SYSCOLORCHANGE:
        m_defaultBrush.Reset(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE)));
        break;
    case WM_ERASEBKGND:
        // Paint covers the whole client area itself (or deliberately leaves it for a transparent
        // label), so skipping the erase avoids flicker.
        return TRUE;
    case WM_GETFONT:
        // the font the label draws with (bold, underlined or sized as styled)
        if (m_font.Get()) return reinterpret_cast<LRESULT>(m_font.Get());
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(GetHwnd(), &ps);
        Paint(dc);
        ::EndPaint(GetHwnd(), &ps);
        return 0;
    }
    case WM_DESTROY:
        // Stops the timer while the handle is still valid.
        StopTimer();
        break;
    }
    return CControlWindow::WindowProc(message, wParam, lParam);
}
