#pragma once
// A push button, check box or radio button drawn entirely from up to four
// pictures (normal, pressed, disabled, hover), optionally shaped by a mask
// bitmap, with a tooltip and a hand cursor. The kind comes from the button's
// style when the window is attached (auto check box, auto radio button, else
// push button); the window is then made owner-drawn. Its parent reflects
// WM_DRAWITEM to it. User-interface thread only.
#include <windows.h>

#include <string>
#include <vector>

#include "window/controls/ControlWindow.h"
#include "window/controls/Picture.h"
#include "window/controls/ScopedGdi.h"

class CImageButton : public CControlWindow {
public:
    enum Kind { kPushButton = 0, kCheckBox = 2, kRadioButton = 4 };
    // Posted to the other items of a radio button's group when it is checked.
    static constexpr UINT kUncheckMessage = WM_USER + 256;

    CImageButton();
    ~CImageButton() override;

    // Ids of 0 load no picture; a hover id of 0 takes the normal one. A mask
    // bitmap (resource of type BITMAP) shapes the window and gives its size;
    // otherwise the button takes the normal picture's size.
    void SetSkin(const wchar_t* type, UINT normal, UINT pressed, UINT disabled, UINT hover, UINT mask = 0,
                 HMODULE module = nullptr);
    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_textColour; }
    void SetHandCursor(bool on) { m_handCursor = on; }
    void SetToolTipText(const std::wstring& text);
    HWND GetToolTip() const { return m_toolTip; }
    Kind GetKind() const { return m_kind; }
    bool IsHovered() const { return m_hover; }

    // The non-white runs of a mask, row by row: one rectangle per run.
    static std::vector<RECT> MaskRuns(HBITMAP mask);
    // The union of the runs; an empty region for an all-white mask.
    static HRGN MakeRegion(HBITMAP mask);

protected:
    void OnSubclassed() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawItem(const DRAWITEMSTRUCT& item);
    void Toggle();
    void UncheckGroup();
    void RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam);
    void Resize(int cx, int cy);

    CPicture m_normalImage, m_pressedImage, m_disabledImage, m_hoverImage;
    CScopedGdiObject m_mask;  // the region made from it belongs to the window once set
    HWND m_toolTip = nullptr;
    COLORREF m_textColour;
    Kind m_kind = kPushButton;
    bool m_checked = false;
    bool m_hover = false;
    bool m_mousePressed = false;
    bool m_handCursor = false;
    HCURSOR m_cursor = nullptr;
};
