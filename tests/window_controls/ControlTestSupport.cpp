/*
 * CTestParent is a topmost popup that fills its background with a set colour and passes
 * owner-draw, colour and notification messages to the child they concern as reflected messages. It
 * logs any WM_COMMAND or WM_NOTIFY that no child answered. The pump helpers drain this thread's
 * message queue, optionally until a condition holds or a time limit passes. CScreenshot runs a
 * shell script to capture the display, waits for a marker file, and parses the binary PPM it
 * leaves into RGB bytes for pixel queries.
 */
#include "ControlTestSupport.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "TestSupport.h"
#include "window/ReflectedMessage.h"

namespace controltest {

namespace {
const wchar_t kClassName[] = L"VelmoraControlTestParent";

bool IsReflected(UINT message) {
    switch (message) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_NOTIFY:
    case WM_COMMAND:
        return true;
    default:
        return false;
    }
}

// Finds the child a message concerns. That is the item window for WM_DRAWITEM, the control with
// the wParam ID for WM_MEASUREITEM, whose struct carries no window handle, the sender for
// WM_NOTIFY, and lParam for WM_COMMAND and WM_CTLCOLOR*.
HWND ReflectionTarget(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DRAWITEM: return reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
    case WM_MEASUREITEM: return ::GetDlgItem(parent, static_cast<int>(wParam));
    case WM_NOTIFY: return reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
    default: return reinterpret_cast<HWND>(lParam);  // WM_COMMAND, WM_CTLCOLOR*
    }
}
}  // namespace

// A later registration of the same class fails and its result is ignored, so every parent after
// the first uses the class as first registered. The object pointer travels to Proc as the creation
// parameter.
CTestParent::CTestParent(int x, int y, int cx, int cy, const wchar_t* title) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    ::RegisterClassW(&wc);
    // Topmost: above the program's other windows while screenshots are taken.
    m_hwnd = ::CreateWindowExW(WS_EX_TOPMOST, kClassName, title, WS_POPUP | WS_VISIBLE, x, y, cx, cy,
                               nullptr, nullptr, wc.hInstance, this);
    // Handles the creation and first paint messages before the test uses the window.
    Pump();
}

CTestParent::~CTestParent() {
    if (m_hwnd) ::DestroyWindow(m_hwnd);
    // Handles the messages that destruction produced.
    Pump();
}

// Every child gets WS_CHILD | WS_VISIBLE and the stock GUI font. The ID travels in the menu handle
// argument, as child windows require.
HWND CTestParent::AddChild(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int cx,
                           int cy, UINT id, DWORD exStyle) {
    HWND child = ::CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, m_hwnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                   nullptr);
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return child;
}

LRESULT CALLBACK CTestParent::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pointer is stored in user data at WM_NCCREATE; messages that arrive before that find
    // null and only reach DefWindowProc.
    auto* self = reinterpret_cast<CTestParent*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        self = static_cast<CTestParent*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (self && IsReflected(message)) {
        HWND target = ReflectionTarget(window, message, wParam, lParam);
        // Only a real child other than the parent gets the reflection. A nonzero result counts as
        // handled and is returned, so a zero result falls through to the log.
        if (target && target != window && ::IsChild(window, target)) {
            if (LRESULT result = ::SendMessageW(target, kReflectedMessageBase + message, wParam, lParam))
                return result;
        }
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<NMHDR*>(lParam);
            self->notices.push_back({WM_NOTIFY, static_cast<UINT>(header->idFrom), header->code});
        } else if (message == WM_COMMAND) {
            self->notices.push_back({WM_COMMAND, LOWORD(wParam), HIWORD(wParam)});
        }
    }
    if (self && message == WM_ERASEBKGND) {
        RECT rect;
        ::GetClientRect(window, &rect);
        HBRUSH brush = ::CreateSolidBrush(self->background);
        ::FillRect(reinterpret_cast<HDC>(wParam), &rect, brush);
        ::DeleteObject(brush);
        // Returning nonzero reports the background as erased.
        return 1;
    }
    // Clears the handle so the destructor does not destroy a window that is already gone.
    if (message == WM_NCDESTROY && self) self->m_hwnd = nullptr;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Checks after each pump, so a condition that already holds returns at once. Between checks it
// waits for input or 20 ms, whichever comes first, and never past the end. For example, a 5000 ms
// limit allows about 250 waits when nothing arrives.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
    const ULONGLONG end = ::GetTickCount64() + limitMs;
    for (;;) {
        Pump();
        if (done()) return true;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 20)),
                                    QS_ALLINPUT);
    }
}

// A zero-timeout wait only polls the handle; any waitable handle works, including the process
// handle CScreenshot passes.
bool PumpUntilSignalled(HANDLE event, DWORD limitMs) {
    return PumpUntil([event] { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }, limitMs);
}

// Returns an empty string when the resource is missing or cannot be locked.
std::string ResourceBytes(UINT id, const wchar_t* type) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!resource) return {};
    HGLOBAL loaded = ::LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(::LockResource(loaded));
    return bytes ? std::string(bytes, ::SizeofResource(module, resource)) : std::string();
}

HGLOBAL ToGlobal(const std::string& bytes) {
    // At least one byte is allocated, so empty input still yields a block that can be locked.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    if (void* target = ::GlobalLock(memory)) {
        memcpy(target, bytes.data(), bytes.size());
        ::GlobalUnlock(memory);
    }
    return memory;
}

COLORREF ClientPixel(HWND window, int x, int y) {
    HDC dc = ::GetDC(window);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return colour;
}

// Steps in order: delete any old marker so it cannot end the wait early, write the script, pump so
// this thread's painting reaches the screen, start the script, wait for the .done marker, then
// read and delete the PPM, the script and the marker.
bool CScreenshot::Take(const std::string& name) {
    const std::wstring buildDir = testsupport::GetEnv(L"VELMORA_BUILD_DIR");
    if (buildDir.empty()) return false;
    const std::string folder = testsupport::ToUtf8(buildDir) + "/screenshots/window_controls";
    m_png = folder + "/" + name + ".png";
    const std::string ppm = folder + "/" + name + ".ppm";
    const std::string done = folder + "/" + name + ".done";
    const std::string script = folder + "/" + name + ".sh";
    ::CreateDirectoryW(testsupport::WindowsPath(testsupport::ToUtf8(buildDir) + "/screenshots").c_str(), nullptr);
    ::CreateDirectoryW(testsupport::WindowsPath(folder).c_str(), nullptr);
    ::DeleteFileW(testsupport::WindowsPath(done).c_str());
    if (!testsupport::WriteFileBytes(testsupport::WindowsPath(script),
                                     testsupport::ScreenShotScript(folder, name, std::string(), true)))
        return false;
    // Wine starts a host program through start.exe /unix; it does not wait for it.
    // What this thread painted reaches the X screen once it has passed its messages.
    Pump();
    std::wstring command = L"start.exe /unix /bin/sh " + testsupport::FromUtf8(script);
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                          &pi))
        return false;
    // The launcher is awaited for up to 10 s while messages keep flowing. Completion is judged by
    // the marker file, which is polled for up to 90 s.
    PumpUntilSignalled(pi.hProcess, 10000);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    const std::wstring donePath = testsupport::WindowsPath(done);
    if (!PumpUntil([&] { return testsupport::FileExists(donePath); }, 90000)) return false;
    const std::string data = testsupport::ReadFileBytes(testsupport::WindowsPath(ppm));
    ::DeleteFileW(testsupport::WindowsPath(ppm).c_str());
    ::DeleteFileW(testsupport::WindowsPath(script).c_str());
    ::DeleteFileW(donePath.c_str());
    // Binary PPM: "P6", width, height, maxval (comments between), one blank, then RGB bytes.
    size_t at = 0;
    // Skips whitespace and # comments, then returns the next run of non-space characters and
    // advances at past it. At the end of the data it returns an empty string.
    auto token = [&]() -> std::string {
        for (;;) {
            while (at < data.size() && isspace(static_cast<unsigned char>(data[at]))) ++at;
            if (at < data.size() && data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
                continue;
            }
            break;
        }
        const size_t start = at;
        while (at < data.size() && !isspace(static_cast<unsigned char>(data[at]))) ++at;
        return data.substr(start, at - start);
    };
    if (token() != "P6") return false;
    m_width = atoi(token().c_str());
    m_height = atoi(token().c_str());
    // Only maxval 255 is accepted, which means one byte per channel.
    if (token() != "255") return false;
    // at rests on the single whitespace after maxval, so the pixels start one byte later.
    m_rgb = data.substr(at + 1);
    // Succeeds only when at least width * height * 3 bytes follow; for example, 1024 x 768 needs
    // 2,359,296.
    return m_rgb.size() >= static_cast<size_t>(m_width) * m_height * 3;
}

COLORREF CScreenshot::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return CLR_INVALID;
    // Three bytes per pixel in row order; pixel (2,1) in a 10-wide shot starts at (1 * 10 + 2) * 3
    // = 36.
    const size_t at = (static_cast<size_t>(y) * m_width + x) * 3;
    return RGB(static_cast<unsigned char>(m_rgb[at]), static_cast<unsigned char>(m_rgb[at + 1]),
               static_cast<unsigned char>(m_rgb[at + 2]));
}

// The client rectangle is mapped to screen coordinates to index the shot. Points outside the shot
// read CLR_INVALID, which no RGB colour equals, so they are never counted.
int CScreenshot::CountInClient(HWND window, COLORREF colour) const {
    RECT rect;
    ::GetClientRect(window, &rect);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (Pixel(x, y) == colour) ++count;
    return count;
}

}  // namespace controltest
