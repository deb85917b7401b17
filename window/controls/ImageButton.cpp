/*
 * Turns a standard button into an owner-drawn, skinned one. OnSubclassed records whether it was a
 * push, check or radio button and switches it to owner draw. SetSkin loads the pictures and can
 * shape the window from a mask bitmap, and DrawItem picks the picture for the disabled, pressed or
 * checked, hover or normal state. The check state is kept in m_checked, which answers BM_SETCHECK
 * and BM_GETCHECK. It toggles on a click released inside the button or on the space key, and
 * checking a radio button clears the rest of its group through a posted private message. Mouse
 * messages are relayed to an optional tooltip window that the button creates and destroys.
 */
#include "window/controls/ImageButton.h"

#include <commctrl.h>
#include <windowsx.h>

#include "window/controls/HandCursor.h"

CImageButton::CImageButton() : m_textColour(::GetSysColor(COLOR_BTNTEXT)) {}

CImageButton::~CImageButton() {
    if (m_toolTip && ::IsWindow(m_toolTip)) ::DestroyWindow(m_toolTip);
}

// The original type is read before BS_OWNERDRAW replaces it; after that, check and radio behaviour
// come only from m_kind.
void CImageButton::OnSubclassed() {
    LONG_PTR style = ::GetWindowLongPtrW(GetHwnd(), GWL_STYLE);
    switch (style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX: m_kind = kCheckBox; break;
    case BS_AUTORADIOBUTTON: m_kind = kRadioButton; break;
    default: m_kind = kPushButton; break;
    }
    style = (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW;
    ::SetWindowLongPtrW(GetHwnd(), GWL_STYLE, style);
    m_cursor = LoadProgramHandCursor();
}

void CImageButton::Resize(int cx, int cy) {
    if (GetHwnd())
        ::SetWindowPos(GetHwnd(), nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CImageButton::SetSkin(const wchar_t* type, UINT normal, UINT pressed, UINT disabled, UINT hover, UINT mask,
                           HMODULE module) {
    if (normal) m_normalImage.Load(type, normal, module);
    if (pressed) m_pressedImage.Load(type, pressed, module);
    if (disabled) m_disabledImage.Load(type, disabled, module);
    // Without a hover id, the normal image is loaded again as the hover image.
    if (const UINT hoverId = hover ? hover : normal) m_hoverImage.Load(type, hoverId, module);
    // Without a mask, the button takes the size of the normal image; with one, it takes the size
    // of the mask bitmap.
    if (!mask) {
        CWindowDC dc(GetHwnd());
        const SIZE size = m_normalImage.GetImageSize(dc.Get());
        Resize(size.cx, size.cy);
        return;
    }
    m_mask.Reset(::LoadImageW(module ? module : ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(mask), IMAGE_BITMAP, 0,
                              0, LR_CREATEDIBSECTION));
    if (!m_mask) return;
    BITMAP info = {};
    ::GetObjectW(m_mask.Get(), sizeof(info), &info);
    // An empty region, which comes from an all-white mask, is not applied, so the window stays
    // rectangular.
    if (HRGN region = MakeRegion(static_cast<HBITMAP>(m_mask.Get()))) {
        RECT box;
        if (::GetRgnBox(region, &box) == NULLREGION || !GetHwnd() || !::SetWindowRgn(GetHwnd(), region, TRUE))
            ::DeleteObject(region);  // no region to shape with; once set, the window owns it
    }
    Resize(info.bmWidth, info.bmHeight);
}

// Scans each row one step past the last column, so a run that reaches the right edge is still
// closed. Every non-white pixel counts as opaque, and each horizontal run becomes a one-pixel-high
// rectangle: a row of white, black, black, white gives x 1 to 3.
std::vector<RECT> CImageButton::MaskRuns(HBITMAP mask) {
    std::vector<RECT> runs;
    BITMAP info = {};
    if (!mask || !::GetObjectW(mask, sizeof(info), &info)) return runs;
    CScopedMemoryDC dc(::CreateCompatibleDC(nullptr));
    if (!dc) return runs;
    // GetPixel reads through a device context, so the mask is selected into a memory DC compatible
    // with the screen.
    CSelectObject select(dc.Get(), mask);
    for (int y = 0; y < info.bmHeight; ++y) {
        int start = -1;
        for (int x = 0; x <= info.bmWidth; ++x) {
            const bool opaque = x < info.bmWidth && (::GetPixel(dc.Get(), x, y) & 0xFFFFFF) != RGB(255, 255, 255);
            if (opaque && start < 0) start = x;
            if (!opaque && start >= 0) {
                runs.push_back({start, y, x, y + 1});
                start = -1;
            }
        }
    }
    return runs;
}

// Joins the runs one by one into a region that starts empty; the caller owns the returned region.
HRGN CImageButton::MakeRegion(HBITMAP mask) {
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    if (!region) return nullptr;
    for (const RECT& run : MaskRuns(mask)) {
        HRGN part = ::CreateRectRgnIndirect(&run);
        ::CombineRgn(region, region, part, RGN_OR);
        ::DeleteObject(part);
    }
    return region;
}

COLORREF CImageButton::SetTextColor(COLORREF colour) {
    const COLORREF previous = m_textColour;
    m_textColour = colour;
    if (GetHwnd()) ::InvalidateRect(GetHwnd(), nullptr, FALSE);
    return previous;
}

// The tool is keyed by the button's handle, so the first call creates the tooltip and registers
// the tool, and later calls only change its text.
void CImageButton::SetToolTipText(const std::wstring& text) {
    if (!GetHwnd()) return;
    TOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(GetHwnd());
    tool.uId = reinterpret_cast<UINT_PTR>(GetHwnd());
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    if (!m_toolTip) {
        // The tooltip is destroyed on WM_DESTROY or in the destructor, whichever comes first.
        m_toolTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, GetHwnd(), nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
        if (!m_toolTip) return;
        ::SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageW(m_toolTip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(100, 0));
        ::SendMessageW(m_toolTip, TTM_ACTIVATE, TRUE, 0);
    } else {
        ::SendMessageW(m_toolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void CImageButton::RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_toolTip) return;
    MSG msg = {GetHwnd(), message, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), {}};
    msg.pt.x = GET_X_LPARAM(lParam);
    msg.pt.y = GET_Y_LPARAM(lParam);
    ::SendMessageW(m_toolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

// A check box flips, a radio button only ever becomes checked, and a push button does nothing.
// BM_SETCHECK is sent so that the group is cleared through WindowProc.
void CImageButton::Toggle() {
    if (m_kind == kCheckBox)
        ::SendMessageW(GetHwnd(), BM_SETCHECK, m_checked ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (m_kind == kRadioButton)
        ::SendMessageW(GetHwnd(), BM_SETCHECK, BST_CHECKED, 0);
}

void CImageButton::UncheckGroup() {
    // The group runs from the nearest item with WS_GROUP at or before this
    // button up to the next item with WS_GROUP.
    HWND first = GetHwnd();
    while (!(::GetWindowLongPtrW(first, GWL_STYLE) & WS_GROUP)) {
        HWND previous = ::GetWindow(first, GW_HWNDPREV);
        if (!previous) break;
        first = previous;
    }
    // Every other item up to the next WS_GROUP item, or the last sibling, is posted
    // kUncheckMessage.
    for (HWND item = first; item; item = ::GetWindow(item, GW_HWNDNEXT)) {
        if (item != first && (::GetWindowLongPtrW(item, GWL_STYLE) & WS_GROUP)) break;
        if (item != GetHwnd()) ::PostMessageW(item, kUncheckMessage, 0, 0);
    }
}

LRESULT CImageButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A tooltip sees only the mouse messages that are relayed to it, so each mouse message of the
    // button is forwarded before it is handled.
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) RelayToToolTip(message, wParam, lParam);
    switch (message) {
    // Owner-draw notifications reach the button reflected, offset by kReflectedMessageBase.
    case kReflectedMessageBase + WM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_SETCURSOR:
        // The cursor is replaced only when m_handCursor is set and a cursor was loaded; otherwise
        // default handling sets it.
        if (m_handCursor && m_cursor) {
            ::SetCursor(m_cursor);
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE:
        if (m_handCursor && m_cursor) ::SetCursor(m_cursor);
        // Hover starts once per entry: TME_LEAVE asks for a single WM_MOUSELEAVE, which ends it.
        if (!m_hover) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, GetHwnd(), 0};
            ::TrackMouseEvent(&track);
            m_hover = true;
            ::InvalidateRect(GetHwnd(), nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        m_hover = false;
        ::InvalidateRect(GetHwnd(), nullptr, FALSE);
        break;
    case WM_LBUTTONDOWN:
    // Hover tracking and the hover look are cancelled for the press, and a double click is passed
    // on as a plain press, so each click of a quick pair can toggle on release.
    case WM_LBUTTONDBLCLK: {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE | TME_CANCEL, GetHwnd(), 0};
        ::TrackMouseEvent(&track);
        m_hover = false;
        const LRESULT result = DefaultProc(WM_LBUTTONDOWN, wParam, lParam);
        m_mousePressed = true;
        return result;
    }
    case WM_LBUTTONUP: {
        RECT client;
        ::GetClientRect(GetHwnd(), &client);
        const POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Toggles only when the press began on the button and the release is inside it, so
        // dragging off before releasing does nothing.
        if (m_mousePressed && ::PtInRect(&client, at)) Toggle();
        m_mousePressed = false;
        break;
    }
    case WM_KEYUP:
        if (wParam == VK_SPACE) Toggle();
        break;
    case WM_KILLFOCUS:
        if (::GetCapture() == GetHwnd()) ::ReleaseCapture();
        break;
    case BM_SETCHECK:
        // A push button never stays checked, and checking a radio button clears the rest of its
        // group.
        m_checked = m_kind != kPushButton && wParam == BST_CHECKED;
        if (m_checked && m_kind == kRadioButton) UncheckGroup();
        ::InvalidateRect(GetHwnd(), nullptr, FALSE);
        return 0;
    case BM_GETCHECK:
        return m_checked ? BST_CHECKED : BST_UNCHECKED;
    case kUncheckMessage:
        if (m_checked) {
            m_checked = false;
            ::InvalidateRect(GetHwnd(), nullptr, FALSE);
        }
        return 0;
    case WM_DESTROY:
        if (m_toolTip) {
            ::DestroyWindow(m_toolTip);
            m_toolTip = nullptr;
        }
        break;
    }
    return CControlWindow::WindowProc(message, wParam, lParam);
}

void CImageButton::DrawItem(const DRAWITEMSTRUCT& item) {
    HWND window = GetHwnd();
    if (m_mousePressed && ::GetCapture() == window) {
        // The pushed look follows the cursor; the repaint it causes draws.
        POINT cursor;
        ::GetCursorPos(&cursor);
        ::ScreenToClient(window, &cursor);
        RECT client;
        ::GetClientRect(window, &client);
        const bool over = ::PtInRect(&client, cursor) != FALSE;
        const bool pushed = (::SendMessageW(window, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
        if (over != pushed) {
            ::SendMessageW(window, BM_SETSTATE, over, 0);
            return;
        }
    }
    HDC dc = item.hDC;
    const RECT& box = item.rcItem;
    RECT textRect = box;
    textRect.left += 2;
    textRect.right -= 2;
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    CSelectObject font(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0)));
    wchar_t text[256] = L"";
    ::GetWindowTextW(window, text, 256);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // When a picture does not draw, the box is filled with the button face colour instead.
    auto picture = [&](const CPicture& p) {
        if (!p.Draw(dc, box.left, box.top)) ::FillRect(dc, &box, ::GetSysColorBrush(COLOR_BTNFACE));
    };
    // Disabled text is drawn twice, a highlight copy and then a grey copy one pixel up and left,
    // for an embossed look.
    if (item.itemState & ODS_DISABLED) {
        picture(m_disabledImage);
        ::SetTextColor(dc, ::GetSysColor(COLOR_3DHILIGHT));
        ::DrawTextW(dc, text, -1, &textRect, format);
        ::OffsetRect(&textRect, -1, -1);
        ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
        ::DrawTextW(dc, text, -1, &textRect, format);
    } else {
        // A checked button looks pressed and its text moves one pixel down and right; the hover
        // picture is used only if one was loaded.
        if ((item.itemState & ODS_SELECTED) || m_checked) {
            picture(m_pressedImage);
            ::OffsetRect(&textRect, 1, 1);
        } else if (m_hover && m_hoverImage.IsLoaded()) {
            picture(m_hoverImage);
        } else {
            picture(m_normalImage);
        }
        ::SetTextColor(dc, m_textColour);
        ::DrawTextW(dc, text, -1, &textRect, format);
    }
    ::SetBkMode(dc, oldMode);
}
