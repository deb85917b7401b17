#pragma once
// The windows' own balloon-shaped tooltip: a rounded rectangle with a tail
// pointing at the mouse, showing the text (and icon) registered for the
// control under it while the mouse rests there. Lives on the user-interface
// thread with its owner; the owner hands it every message through
// RelayEvent (it is the dialogs' message relay). Icons are not owned.
#include <windows.h>

#include <string>
#include <unordered_map>

#include "window/dialog/MessageRelay.h"

class CBalloonTip : public IMessageRelay {
public:
    static const UINT kShowTimer = 100;
    static const UINT kWatchTimer = 101;
    static const UINT kShowDelayMs = 50;
    static const UINT kWatchPeriodMs = 500;

    CBalloonTip();
    ~CBalloonTip();
    CBalloonTip(const CBalloonTip&) = delete;
    CBalloonTip& operator=(const CBalloonTip&) = delete;

    bool Create(HWND parent);
    void AddTool(HWND control, const std::wstring& text, HICON icon = nullptr);
    void RelayEvent(const MSG& message) override;
    // Shows the text with the tail at the point (the cursor when null) after the delay.
    void Show(const std::wstring& text, const POINT* point = nullptr);
    void SetIcon(HICON icon);
    void Hide();

    HWND GetHwnd() const { return m_hwnd; }
    const std::wstring& GetText() const { return m_text; }
    POINT GetPoint() const { return m_point; }

    // Window size for a text extent and an icon size (0 by 0 without icon):
    // the body (cx by cy); the window is 25 pixels higher for the tail.
    static SIZE BodySize(SIZE text, SIZE icon);
    // Top-left corner that puts the tail's point (W-12, H+15) on the point.
    static POINT Origin(POINT tail, SIZE body);
    // The window region of a body: rounded rectangle and tail.
    static HRGN MakeRegion(SIZE body);

private:
    struct Tool {
        std::wstring text;
        HICON icon;
    };
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Place();
    void Paint();
    SIZE TextExtent() const;

    HWND m_hwnd = nullptr;
    HFONT m_font;
    std::wstring m_text;
    POINT m_point = {-1, -1};
    HICON m_icon = nullptr;
    SIZE m_iconSize = {0, 0};
    UINT_PTR m_timer = 0;
    std::unordered_map<HWND, Tool> m_tools;
};
