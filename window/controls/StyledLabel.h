#pragma once
// A static text with its own colours, font attributes, background (solid,
// gradient or transparent over the skin), optional flashing and optional link
// behaviour. Every setter stores its value and repaints the label and the
// parent's area under it. User-interface thread only; the flash timer is a
// window timer (id 1).
#include <windows.h>

#include <string>

#include "window/controls/ControlWindow.h"
#include "window/controls/ScopedGdi.h"

class CStyledLabel : public CControlWindow {
public:
    enum FlashMode { kNoFlash = 0, kFlashText = 1, kFlashBackground = 2 };
    enum LinkKind { kNoLink = 0, kAddressLink = 1, kMailLink = 2 };
    // WM_NOTIFY code sent to the parent on a click when the label notifies it.
    static constexpr UINT kClickNotification = 0x8200;

    CStyledLabel();
    ~CStyledLabel() override;

    virtual CStyledLabel& SetBkColor(COLORREF colour1, COLORREF colour2 = 0, bool gradient = false);
    virtual CStyledLabel& SetTextColor(COLORREF colour);
    virtual CStyledLabel& SetText(const std::wstring& text);
    virtual CStyledLabel& SetFontBold(bool bold);
    virtual CStyledLabel& SetFontName(const std::wstring& face, BYTE charSet = DEFAULT_CHARSET);
    virtual CStyledLabel& SetFontUnderline(bool on);
    virtual CStyledLabel& SetFontItalic(bool on);
    virtual CStyledLabel& SetFontSize(int points);
    virtual CStyledLabel& SetSunken(bool on);
    virtual CStyledLabel& SetBorder(bool on);
    virtual CStyledLabel& SetTransparent(bool on);
    virtual CStyledLabel& FlashText(bool on, UINT intervalMs = 500);
    virtual CStyledLabel& FlashBackground(bool on, UINT intervalMs = 500);
    virtual CStyledLabel& SetLink(bool on, bool notifyParent);
    // Not owned.
    virtual CStyledLabel& SetLinkCursor(HCURSOR cursor);
    virtual CStyledLabel& SetText3D(int kind, bool downRight);
    virtual CStyledLabel& SetRotation(int degrees, bool on);
    virtual CStyledLabel& SetText3DColor(COLORREF colour);
    virtual CStyledLabel& SetFont(const LOGFONTW& font);
    virtual CStyledLabel& SetMailLink(bool on, bool notifyParent);
    virtual CStyledLabel& SetLinkURL(const std::wstring& address);

    const LOGFONTW& GetLogFont() const { return m_logFont; }
    int GetFlashMode() const { return m_flashMode; }
    bool GetFlashState() const { return m_flashState; }
    bool IsTimerRunning() const { return m_timer; }
    int GetLinkKind() const { return m_linkKind; }
    // The text colour the next paint uses (flashing included).
    COLORREF CurrentTextColor() const;
    // DrawText format of a static style and text.
    static UINT TextFormat(DWORD style, const std::wstring& text);

protected:
    void OnSubclassed() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Redraw();
    // Applies a changed frame style and repaints.
    void RedrawFrame();
    void RebuildFont();
    void Paint(HDC dc);
    void DrawGradient(HDC dc, const RECT& rect);
    void StopTimer();
    void Click();
    void ChangeStyle(bool extended, LONG_PTR bits, bool on);

    COLORREF m_textColour;
    LOGFONTW m_logFont = {};
    CScopedGdiObject m_font;
    CScopedGdiObject m_defaultBrush;
    CScopedGdiObject m_customBrush;
    COLORREF m_bk1 = 0, m_bk2 = 0;
    bool m_gradient = false;
    bool m_transparent = false;
    int m_3dKind = 0;
    bool m_3dDownRight = true;
    COLORREF m_3dColour = RGB(255, 255, 255);
    bool m_rotation = false;
    int m_flashMode = kNoFlash;
    bool m_flashState = false;
    bool m_timer = false;
    int m_linkKind = kNoLink;
    bool m_notifyParent = false;
    std::wstring m_linkUrl;
    HCURSOR m_linkCursor = nullptr;
};
