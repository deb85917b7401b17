/*
 * Turns a subclassed static control into a hyperlink. OnSubclassed adds SS_NOTIFY, pairs address
 * and text, makes plain and underlined copies of the font, sizes the window to its text, loads a
 * hand cursor and adds tooltip tool 1. WindowProc then relays mouse messages to the tooltip,
 * colours the text by hover and visited state, swaps fonts as the pointer enters and, found by a
 * polling timer, leaves, and on a reflected click opens the address through GotoURL, which can
 * fall back to the command registered for ".htm".
 */
#include "window/controls/LinkStatic.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include "base/core/ScopedHandle.h"
#include "window/dialog/WindowFunctions.h"

namespace {
constexpr UINT_PTR kHoverTimer = 100;
constexpr UINT kHoverIntervalMs = 100;
constexpr UINT kHandCursorId = 106;


// The default value of a key under HKEY_CLASSES_ROOT, at most 260 bytes; empty when unread.
std::wstring ClassesRootValue(const std::wstring& key) {
    CScopedRegKey handle;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, handle.Receive()) != ERROR_SUCCESS)
        return {};
    // The query may fill at most 260 bytes, 130 characters, so the buffer of 131 always has room
    // for a terminator at index 130.
    wchar_t value[131] = L"";
    DWORD size = 260;
    DWORD type = 0;
    if (::RegQueryValueExW(handle.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // Registry strings need not end in a terminator, so one is written after the returned bytes:
    // 20 bytes puts it at index 10.
    value[size / sizeof(wchar_t) < 130 ? size / sizeof(wchar_t) : 130] = L'\0';
    return value;
}
}  // namespace

CLinkStatic::CLinkStatic() = default;

CLinkStatic::~CLinkStatic() {
    // Covers the object dying before its window; IsWindow skips a tooltip already destroyed with
    // its owner.
    if (m_toolTip && ::IsWindow(m_toolTip)) ::DestroyWindow(m_toolTip);
}

void CLinkStatic::LoadHandCursor() {
    // The hand of the Windows help program; where it cannot be loaded, the
    // system's standard hand.
    wchar_t folder[MAX_PATH] = L"";
    ::GetWindowsDirectoryW(folder, MAX_PATH);
    const std::wstring path = std::wstring(folder) + L"\\winhlp32.exe";
    // The module is mapped only as data and is freed when library leaves scope, so the cursor is
    // copied first; m_cursor owns and destroys the copy.
    CScopedLibrary library(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (library) {
        if (HCURSOR cursor = ::LoadCursorW(library.Get(), MAKEINTRESOURCEW(kHandCursorId)))
            m_cursor.Reset(static_cast<HCURSOR>(::CopyImage(cursor, IMAGE_CURSOR, 0, 0, 0)));
    }
    // The shared system hand is copied too, so m_cursor owns whichever cursor it holds.
    if (!m_cursor) m_cursor.Reset(static_cast<HCURSOR>(::CopyImage(::LoadCursorW(nullptr, IDC_HAND), IMAGE_CURSOR, 0, 0, 0)));
}

void CLinkStatic::OnSubclassed() {
    // SS_NOTIFY makes the control send STN_CLICKED, which the parent reflects back to WindowProc
    // as the click.
    HWND window = GetHwnd();
    ::SetWindowLongPtrW(window, GWL_STYLE, ::GetWindowLongPtrW(window, GWL_STYLE) | SS_NOTIFY);
    const std::wstring text = GetWindowTextString(window);
    // An address set before subclassing wins; otherwise the text becomes the address, and an empty
    // text shows the address.
    if (m_url.empty()) m_url = text;
    if (text.empty()) ::SetWindowTextW(window, m_url.c_str());

    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (!font) font = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
    LOGFONTW logFont = {};
    ::GetObjectW(font, sizeof(logFont), &logFont);
    logFont.lfUnderline = FALSE;
    m_normalFont.Reset(::CreateFontIndirectW(&logFont));
    logFont.lfUnderline = TRUE;
    m_underlineFont.Reset(::CreateFontIndirectW(&logFont));

    // Runs before WM_SETFONT, so the size comes from the window's own font, or m_normalFont when
    // it has none.
    PositionWindow();
    LoadHandCursor();
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont.Get()), FALSE);

    // Tool id 1 must match UpdateToolTip; the tool covers the client rectangle as PositionWindow
    // left it.
    m_toolTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (m_toolTip) {
        RECT client;
        ::GetClientRect(window, &client);
        TOOLINFOW tool = {};
        tool.cbSize = sizeof(tool);
        tool.hwnd = window;
        tool.uId = 1;
        tool.rect = client;
        tool.lpszText = const_cast<wchar_t*>(m_url.c_str());
        ::SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void CLinkStatic::SetURL(const std::wstring& address) {
    m_url = address;
    // Before subclassing only the address is kept for OnSubclassed; the window text, which
    // PositionWindow measures, is not changed.
    if (!GetHwnd()) return;
    PositionWindow();
    UpdateToolTip();
}

void CLinkStatic::UpdateToolTip() {
    if (!m_toolTip) return;
    TOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.hwnd = GetHwnd();
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t*>(m_url.c_str());
    ::SendMessageW(m_toolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CLinkStatic::PositionWindow() {
    HWND window = GetHwnd();
    if (!window || !m_autoSize) return;
    const std::wstring text = GetWindowTextString(window);
    SIZE extent = {};
    {
        CWindowDC dc(window);
        HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
        CSelectObject select(dc.Get(), font ? static_cast<HGDIOBJ>(font) : m_normalFont.Get());
        ::GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent);
    }
    RECT outer, client;
    ::GetWindowRect(window, &outer);
    ::GetClientRect(window, &client);
    const HWND parent = ::GetParent(window);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&outer), 2);
    // A client rectangle starts at 0, so the frame is outer minus client: text 80 wide in a window
    // 84 wide with an 80-wide client gives cx = 84.
    const int cx = extent.cx + (outer.right - outer.left) - client.right;
    const int cy = extent.cy + (outer.bottom - outer.top) - client.bottom;
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    int x = outer.left, y = outer.top;
    // Centred text keeps its centre: left 10, right 110 and cx 60 give x = 30, still centred at
    // 60; right-aligned text keeps its right edge, SS_CENTERIMAGE its vertical centre.
    if ((style & SS_TYPEMASK) == SS_CENTER)
        x = (outer.left + outer.right - cx) / 2;
    else if ((style & SS_TYPEMASK) == SS_RIGHT)
        x = outer.right - cx;
    if (style & SS_CENTERIMAGE) y = (outer.top + outer.bottom - cy) / 2;
    ::SetWindowPos(window, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

COLORREF CLinkStatic::CurrentColour() const {
    // Hover outranks visited.
    if (m_hover) return kHoverColour;
    return m_visited ? kVisitedColour : kLinkColour;
}

std::wstring CLinkStatic::BrowserCommandLine(const std::wstring& command, const std::wstring& address) {
    // A quote inside the address would end the quoted argument early, so no command line is built.
    if (address.find(L'"') != std::wstring::npos) return {};
    std::wstring head = command;
    // From "browser.exe" -nohome "%1" the quote before %1 and everything after are cut, trailing
    // spaces go, and the quoted address follows; without %1 the whole command is kept.
    const size_t placeholder = head.find(L"%1");
    if (placeholder != std::wstring::npos) {
        size_t cut = placeholder;
        if (cut > 0 && head[cut - 1] == L'"') --cut;
        head.erase(cut);
    }
    while (!head.empty() && head.back() == L' ') head.pop_back();
    return head + L" \"" + address + L"\"";
}

HINSTANCE CLinkStatic::GotoURL(const std::wstring& address, int showCommand) {
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, showCommand);
    // Error codes at or below 32 are returned unchanged when any fallback step fails.
    if (reinterpret_cast<INT_PTR>(result) > 32) return result;
    const std::wstring htmClass = ClassesRootValue(L".htm");
    if (htmClass.empty()) return result;
    const std::wstring command = ClassesRootValue(htmClass + L"\\shell\\open\\command");
    if (command.empty()) return result;
    std::wstring line = BrowserCommandLine(command, address);
    if (line.empty()) return result;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so a writable buffer is passed; the process
    // is not waited for.
    if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return result;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The fallback has no shell result, so it returns 33, the smallest value the greater-than-32
    // test counts as success.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

void CLinkStatic::Click() {
    // Success marks the link visited so the next colour request picks kVisitedColour; failure
    // beeps and shows a message box owned by the parent.
    if (reinterpret_cast<INT_PTR>(GotoURL(m_url, SW_SHOW)) > 32) {
        m_visited = true;
        ::InvalidateRect(GetHwnd(), nullptr, TRUE);
    } else {
        ::MessageBeep(MB_ICONEXCLAMATION);
        ::MessageBoxW(::GetParent(GetHwnd()), L"에러", nullptr, MB_ICONEXCLAMATION | MB_OK);
    }
}

void CLinkStatic::RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_toolTip) return;
    MSG msg = {GetHwnd(), message, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), {}};
    msg.pt.x = GET_X_LPARAM(lParam);
    msg.pt.y = GET_Y_LPARAM(lParam);
    ::SendMessageW(m_toolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

LRESULT CLinkStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs before the switch, so the tooltip sees every mouse message, including ones handled
    // below.
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) RelayToToolTip(message, wParam, lParam);
    HWND window = GetHwnd();
    switch (message) {
    // The null brush and transparent mode leave the background painted by WM_ERASEBKGND.
    case kReflectedMessageBase + WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, CurrentColour());
        ::SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
    }
    case kReflectedMessageBase + WM_COMMAND:
        if (HIWORD(wParam) == STN_CLICKED) {
            Click();
            return TRUE;
        }
        return 0;
    case WM_SETCURSOR:
        if (m_cursor) {
            ::SetCursor(m_cursor.Get());
            return TRUE;
        }
        return FALSE;
    case WM_MOUSEMOVE:
        // Only the first move after entering acts; the timer then checks every 100 ms whether the
        // pointer has left.
        if (!m_hover) {
            m_hover = true;
            if (m_underline == kUnderlineHover)
                ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(m_underlineFont.Get()), FALSE);
            ::InvalidateRect(window, nullptr, TRUE);
            ::SetTimer(window, kHoverTimer, kHoverIntervalMs, nullptr);
        }
        break;
    case WM_TIMER:
        if (wParam == kHoverTimer) {
            const DWORD at = ::GetMessagePos();
            POINT point = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
            ::ScreenToClient(window, &point);
            RECT client;
            ::GetClientRect(window, &client);
            // The timer message's cursor position, converted to client coordinates, decides
            // whether the pointer has left.
            if (!::PtInRect(&client, point)) {
                m_hover = false;
                ::KillTimer(window, kHoverTimer);
                if (m_underline != kUnderlineAlways)
                    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont.Get()), FALSE);
                client.bottom += 10;
                ::InvalidateRect(window, &client, TRUE);
            }
            return 0;
        }
        break;
    case WM_ERASEBKGND: {
        RECT client;
        ::GetClientRect(window, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BTNFACE));
        return TRUE;
    }
    case WM_DESTROY:
        ::KillTimer(window, kHoverTimer);
        // Clearing the handle keeps the destructor from destroying it again.
        if (m_toolTip) {
            ::DestroyWindow(m_toolTip);
            m_toolTip = nullptr;
        }
        break;
    }
    return CControlWindow::WindowProc(message, wParam, lParam);
}
