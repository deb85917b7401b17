#pragma once
// A hyperlink on a static control: underlined while hovered, coloured by
// state, with a hand cursor and a tooltip; a click opens its address with the
// shell. Its parent reflects the control-colour request and STN_CLICKED to it.
// User-interface thread only; the hover timer (id 100) is a window timer.
#include <windows.h>

#include <string>

#include "window/controls/ControlWindow.h"
#include "window/controls/ScopedGdi.h"

class CLinkStatic : public CControlWindow {
public:
    enum Underline { kUnderlineHover = -1, kUnderlineNever = 0, kUnderlineAlways = 1 };
    static constexpr COLORREF kLinkColour = RGB(0, 0, 238);
    static constexpr COLORREF kVisitedColour = RGB(85, 26, 139);
    static constexpr COLORREF kHoverColour = RGB(255, 0, 0);

    CLinkStatic();
    ~CLinkStatic() override;

    // Stores the address; once the window exists, resizes it to its text and updates the tooltip.
    void SetURL(const std::wstring& address);
    const std::wstring& GetURL() const { return m_url; }
    void SetUnderline(Underline mode) { m_underline = mode; }
    void SetAutoSize(bool on) { m_autoSize = on; }
    bool IsHovered() const { return m_hover; }
    bool IsVisited() const { return m_visited; }
    HWND GetToolTip() const { return m_toolTip; }
    HCURSOR GetCursor() const { return m_cursor.Get(); }
    COLORREF CurrentColour() const;

    // Opens the address with the shell's "open" verb. Where that fails, the
    // command of the ".htm" class runs with the address as one quoted
    // argument. The shell's result code: greater than 32 on success.
    static HINSTANCE GotoURL(const std::wstring& address, int showCommand);
    // The ".htm" command cut at its "%1" placeholder with the address quoted
    // after it; empty when the address itself holds a double quote.
    static std::wstring BrowserCommandLine(const std::wstring& command, const std::wstring& address);

protected:
    void OnSubclassed() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void PositionWindow();
    void LoadHandCursor();
    void UpdateToolTip();
    void Click();
    void RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring m_url;
    bool m_hover = false;
    bool m_visited = false;
    Underline m_underline = kUnderlineHover;
    bool m_autoSize = true;
    CScopedGdiObject m_normalFont;
    CScopedGdiObject m_underlineFont;
    CScopedCursor m_cursor;
    HWND m_toolTip = nullptr;
};
