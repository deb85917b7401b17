#pragma once
// A popup menu that draws its own items: a vertical side title with a
// gradient in its own first column, items with an optional icon in a square
// icon column, check marks, the default item in bold, etched separators,
// accelerator texts at the right, in the plain or the flat look. Made,
// tracked (its owner forwards WM_MEASUREITEM and WM_DRAWITEM, see
// CDialogBase::SetOwnerDrawMenu) and deleted on the user-interface thread;
// deleting it frees its item records, its sub-menus that are CMenuXP objects
// and the menu.
#include <windows.h>

#include <string>

#include "window/dialog/OwnerDrawMenu.h"
#include "window/menu/KeyNameText.h"
#include "window/menu/MenuXPItem.h"

class CMenuXP : public IOwnerDrawMenu {
public:
    enum Style { kPlain = 0, kFlat = 2 };

    CMenuXP();
    virtual ~CMenuXP();
    CMenuXP(const CMenuXP&) = delete;
    CMenuXP& operator=(const CMenuXP&) = delete;

    // Makes the popup menu handle (or takes one); false when none.
    bool CreatePopupMenu();
    void Attach(HMENU menu);
    HMENU GetHandle() const { return m_menu; }
    // The CMenuXP whose handle this is, or null.
    static CMenuXP* FromHandle(HMENU menu);

    // The records are owned by the menu from here on.
    void AddSideTitle(CMenuXPSideTitle* title);
    bool AddItem(UINT flags, CMenuXPItem* item, const ACCEL* accel = nullptr);
    void AddSeparator();
    // Appends a sub-menu under the item; the sub-menu (made with
    // CreatePopupMenu) is owned by this menu from here on.
    bool AddSubMenu(UINT flags, CMenuXPItem* item, CMenuXP* subMenu);
    // Asks for a column break (with a bar) before the next appended item.
    void BreakColumn(bool withBar) { (withBar ? m_barBreak : m_break) = true; }

    void SetStyle(int style) { m_style = style; }
    int GetStyle() const { return m_style; }
    void SetSelectedColor(COLORREF colour) { m_selectedColour = colour; }
    // Side bar gradient: bottom colour, top colour.
    void SetGradientColors(COLORREF bottom, COLORREF top) {
        m_gradientFrom = bottom;
        m_gradientTo = top;
    }

    bool MeasureItem(MEASUREITEMSTRUCT* item) override;
    bool DrawItem(const DRAWITEMSTRUCT* item) override;

    // A 32-bit bottom-up bitmap filled from a table of at most 256 colours
    // between the two ends; direction 0 by rows, 2 by columns, 1 and 3
    // diagonal, any other black.
    static HBITMAP CreateGradientBitmap(HDC dc, COLORREF from, COLORREF to, int width, int height, int direction,
                                        int colours);
    // The record of an owner-drawn item, or null when its data lacks the signature.
    static CMenuXPItem* ItemOf(ULONG_PTR data);

protected:
    virtual void DrawBackground(HDC dc, const RECT& rect, bool selected, bool disabled);
    virtual void DrawButton(HDC dc, const RECT& rect, bool selected, bool disabled, bool checked);
    virtual void DrawIcon(HDC dc, const RECT& rect, HICON icon, int size, bool selected, bool disabled, bool checked);
    virtual void DrawSideBar(HDC dc, const RECT& rect, HICON icon, const std::wstring& text);
    virtual void DrawItemText(HDC dc, const RECT& rect, const std::wstring& text, bool selected, bool disabled,
                              bool bold);
    virtual void DrawCheckMark(HDC dc, const RECT& rect, bool selected);
    virtual void DrawTextParts(HDC dc, const RECT& rect, const std::wstring& text);
    virtual void DrawIconColumn(HDC dc, const RECT& rect, bool selected, bool disabled);

    HFONT m_font = nullptr;
    HFONT m_boldFont = nullptr;
    COLORREF m_background;
    COLORREF m_selectedColour;
    COLORREF m_textColour;
    COLORREF m_selectedTextColour;
    COLORREF m_disabledColour;
    COLORREF m_gradientFrom = 0xC00000;
    COLORREF m_gradientTo = 0;
    COLORREF m_iconColumnColour;
    int m_style = kPlain;

private:
    // Enters (owner) or removes (null) this menu's handle in the list of CMenuXP handles.
    void Register(CMenuXP* owner);

    HMENU m_menu = nullptr;
    bool m_break = false;
    bool m_barBreak = false;
};
