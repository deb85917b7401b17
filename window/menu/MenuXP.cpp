/*
 * Implements an owner-drawn popup menu. The Add calls append items whose item data is a heap
 * CMenuXPItem record. The owner forwards WM_MEASUREITEM and WM_DRAWITEM to MeasureItem and
 * DrawItem, which find the record by its signature and size or paint it with the protected Draw
 * steps. A process-wide handle map behind a mutex lets FromHandle tell which sub-menu handles
 * belong to a CMenuXP. Break flags set by BreakColumn or AddSideTitle apply to the next AddItem or
 * AddSubMenu. The destructor frees the records, the owned sub-menus, the handle and the fonts.
 */
#include "window/menu/MenuXP.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The menu handles that belong to a CMenuXP, so that a menu can tell which of
// its sub-menus are CMenuXP objects.
std::mutex& MenusLock() {
    // Function-local statics are built on first use, so the map and its lock exist before any
    // CMenuXP registers, whatever the order of static initialisation.
    static std::mutex lock;
    return lock;
}
std::map<HMENU, CMenuXP*>& Menus() {
    static std::map<HMENU, CMenuXP*> menus;
    return menus;
}

// Creates and deletes a solid brush on each call, so callers keep no brush.
void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

}  // namespace

CMenuXP::CMenuXP() {
    // Fonts and colours are read from the system once, here. The bold font is the menu font with
    // only its weight changed; it is used for default items and for all text measuring.
    NONCLIENTMETRICSW metrics = {sizeof(metrics)};
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    m_font = ::CreateFontIndirectW(&metrics.lfMenuFont);
    LOGFONTW bold = metrics.lfMenuFont;
    bold.lfWeight = FW_BOLD;
    m_boldFont = ::CreateFontIndirectW(&bold);
    m_background = ::GetSysColor(COLOR_MENU);
    m_selectedColour = ::GetSysColor(COLOR_HIGHLIGHT);
    m_textColour = ::GetSysColor(COLOR_MENUTEXT);
    m_selectedTextColour = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_disabledColour = ::GetSysColor(COLOR_GRAYTEXT);
    m_iconColumnColour = ::GetSysColor(COLOR_MENU);
}

CMenuXP::~CMenuXP() {
    if (m_menu) {
        // Unregisters first, so the map no longer points at this object while it is torn down.
        Register(nullptr);
        // From the end, so that removing a sub-menu keeps the positions before it.
        for (int i = ::GetMenuItemCount(m_menu) - 1; i >= 0; --i) {
            MENUITEMINFOW info = {sizeof(info)};
            info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_SUBMENU;
            if (!::GetMenuItemInfoW(m_menu, static_cast<UINT>(i), TRUE, &info)) continue;
            // Only data carrying the record signature is deleted, so owner-drawn items without a
            // record are left alone.
            if (info.fType & MFT_OWNERDRAW) delete ItemOf(info.dwItemData);
            if (CMenuXP* sub = FromHandle(info.hSubMenu)) {
                // Taken out first: the sub-menu destroys its own handle.
                ::RemoveMenu(m_menu, static_cast<UINT>(i), MF_BYPOSITION);
                delete sub;
            }
        }
        ::DestroyMenu(m_menu);
    }
    // Either font is null when CreateFontIndirectW failed, hence the checks.
    if (m_font) ::DeleteObject(m_font);
    if (m_boldFont) ::DeleteObject(m_boldFont);
}

void CMenuXP::Attach(HMENU menu) {
    // Only the map entry of the previous handle is dropped. That handle is neither destroyed nor
    // are its records freed.
    if (m_menu) Register(nullptr);
    m_menu = menu;
    if (m_menu) Register(this);
}

void CMenuXP::Register(CMenuXP* owner) {
    std::lock_guard<std::mutex> hold(MenusLock());
    if (owner) {
        Menus()[m_menu] = owner;
    } else {
        auto found = Menus().find(m_menu);
        // Erasing only while the entry still names this object keeps a later CMenuXP that attached
        // the same handle registered.
        if (found != Menus().end() && found->second == this) Menus().erase(found);
    }
}

CMenuXP* CMenuXP::FromHandle(HMENU menu) {
    // A null handle gives null without taking the lock; this covers the destructor's items that
    // have no sub-menu.
    if (!menu) return nullptr;
    std::lock_guard<std::mutex> hold(MenusLock());
    auto found = Menus().find(menu);
    return found == Menus().end() ? nullptr : found->second;
}

bool CMenuXP::AddSubMenu(UINT flags, CMenuXPItem* item, CMenuXP* subMenu) {
    // Pending break flags apply to this one item and are then cleared, so a BreakColumn call
    // affects exactly the next item appended.
    if (m_break) flags |= MF_MENUBREAK;
    if (m_barBreak) flags |= MF_MENUBARBREAK;
    m_break = m_barBreak = false;
    // For MF_POPUP the id argument carries the sub-menu handle. With MF_OWNERDRAW the string
    // argument carries the record pointer as item data.
    return ::AppendMenuW(m_menu, flags | MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(subMenu->GetHandle()),
                         reinterpret_cast<LPCWSTR>(item)) != FALSE;
}

CMenuXPItem* CMenuXP::ItemOf(ULONG_PTR data) {
    CMenuXPItem* item = reinterpret_cast<CMenuXPItem*>(data);
    // The signature check rejects null and data that is not a record; MeasureItem and DrawItem
    // then return false for that item.
    return item && item->signature == CMenuXPItem::kSignature ? item : nullptr;
}

bool CMenuXP::CreatePopupMenu() {
    // An existing handle is kept. A new one is registered through Attach, and a failed create
    // leaves m_menu null and returns false.
    if (!m_menu) Attach(::CreatePopupMenu());
    return m_menu != nullptr;
}

void CMenuXP::AddSideTitle(CMenuXPSideTitle* title) {
    ::AppendMenuW(m_menu, MF_OWNERDRAW | MF_SEPARATOR, title->id, reinterpret_cast<LPCWSTR>(title));
    // Forces a column break before the next item, so the side title stands alone in the first
    // column. The separator flag keeps it from being selected.
    m_break = true;
}

bool CMenuXP::AddItem(UINT flags, CMenuXPItem* item, const ACCEL* accel) {
    if (accel) {
        // The key name goes after a tab, which DrawTextParts uses to right-align it. An empty name
        // adds no tab.
        const std::wstring keys = CKeyNameText(accel).GetText();
        if (!keys.empty()) item->text += L"\t" + keys;
    }
    if (m_break) flags |= MF_MENUBREAK;
    if (m_barBreak) flags |= MF_MENUBARBREAK;
    m_break = m_barBreak = false;
    return ::AppendMenuW(m_menu, flags | MF_OWNERDRAW, item->id, reinterpret_cast<LPCWSTR>(item)) != FALSE;
}

void CMenuXP::AddSeparator() {
    // A separator cancels any pending column break instead of carrying it to the next item.
    m_break = m_barBreak = false;
    // The separator gets its own record, so it is owner-drawn and deleted like the other items.
    CMenuXPItem* separator = new CMenuXPItem(0, std::wstring());
    separator->separator = true;
    ::AppendMenuW(m_menu, MF_OWNERDRAW | MF_SEPARATOR, 0, reinterpret_cast<LPCWSTR>(separator));
}

bool CMenuXP::MeasureItem(MEASUREITEMSTRUCT* request) {
    CMenuXPItem* item = ItemOf(request->itemData);
    if (!item) return false;
    int width = 0;
    int height = 0;
    // A side title asks for its width (kept in iconSize) and zero height. A separator asks for
    // half the check-mark height and no width.
    if (item->sideTitle) {
        width = item->iconSize;
    } else if (item->separator) {
        height = ::GetSystemMetrics(SM_CYMENUCHECK) / 2;
    } else {
        // Measures on the screen DC with the bold font, so default items fit. DT_EXPANDTABS makes
        // the accelerator part after the tab count too.
        HDC dc = ::GetDC(nullptr);
        HGDIOBJ old = ::SelectObject(dc, m_boldFont);
        RECT box = {0, 0, 0, 0};
        ::DrawTextW(dc, item->text.c_str(), static_cast<int>(item->text.size()), &box,
                    DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
        ::SelectObject(dc, old);
        ::ReleaseDC(nullptr, dc);
        // Example: text of 100 by 16 with a 16-pixel icon gives a height of max(16, 20) = 20 and a
        // width of 100 + 32 + 12 = 144. An icon-only item becomes a 20 by 20 square.
        height = std::max<int>(box.bottom - box.top, item->iconSize + 4);
        width = item->iconOnly ? height : (box.right - box.left) + 2 * item->iconSize + 12;
    }
    // The check-mark width is subtracted after adding one, and the result is clamped at zero. With
    // a 15-pixel check width, the 144 above is requested as 130.
    request->itemWidth = static_cast<UINT>(std::max(0, width + 1 - ::GetSystemMetrics(SM_CXMENUCHECK)));
    request->itemHeight = static_cast<UINT>(height);
    return true;
}

bool CMenuXP::DrawItem(const DRAWITEMSTRUCT* request) {
    CMenuXPItem* item = ItemOf(request->itemData);
    if (!item) return false;
    HDC dc = request->hDC;
    const RECT& rect = request->rcItem;
    const bool selected = (request->itemState & ODS_SELECTED) != 0;
    const bool disabled = (request->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const bool checked = (request->itemState & ODS_CHECKED) != 0;
    const bool isDefault = (request->itemState & ODS_DEFAULT) != 0;
    // SaveDC and RestoreDC undo the font, colours, pen and background mode that the drawing steps
    // change on the menu's DC.
    const int saved = ::SaveDC(dc);
    if (item->sideTitle) {
        RECT clip;
        ::GetClipBox(dc, &clip);
        // The bar spans the clip box height rather than the item's own rectangle, so the side
        // title fills the whole column height being redrawn.
        DrawSideBar(dc, RECT{rect.left, clip.top, rect.right, clip.bottom}, item->icon, item->text);
    } else if (item->separator) {
        DrawBackground(dc, rect, false, false);
        RECT line = rect;
        // The etched line sits at the vertical middle. In flat style the icon column is filled on
        // separators too, so the column runs unbroken.
        line.top += (rect.bottom - rect.top) / 2;
        ::DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        if (m_style == kFlat) {
            DrawIconColumn(dc, RECT{rect.left, rect.top, rect.left + item->iconSize + 4, rect.bottom}, false, false);
        }
    } else {
        DrawBackground(dc, rect, selected, disabled);
        // The icon column is a square as high as the item, or the whole item when it shows only an
        // icon.
        const int side = rect.bottom - rect.top;
        RECT column = item->iconOnly ? rect : RECT{rect.left, rect.top, rect.left + side, rect.bottom};
        if (m_style == kFlat) DrawIconColumn(dc, column, selected, disabled);
        // The button face is drawn only behind an icon or check mark. Both are then placed 2
        // pixels inside the column.
        if (item->icon || checked) DrawButton(dc, column, selected, disabled, checked);
        RECT inner = column;
        ::InflateRect(&inner, -2, -2);
        // An icon takes precedence over the check mark; a checked item with an icon shows its
        // state only through the button face.
        if (item->icon) {
            DrawIcon(dc, inner, item->icon, item->iconSize, selected, disabled, checked);
        } else if (checked) {
            DrawCheckMark(dc, inner, selected);
        }
        if (!item->iconOnly) {
            // The text starts 2 pixels right of the column and stops iconSize pixels short of the
            // item's right edge.
            const RECT textRect = {column.right + 2, rect.top, rect.right - item->iconSize, rect.bottom};
            DrawItemText(dc, textRect, item->text, selected, disabled, isDefault);
        }
    }
    ::RestoreDC(dc, saved);
    return true;
}

void CMenuXP::DrawBackground(HDC dc, const RECT& rect, bool selected, bool disabled) {
    // Plain style fills every selected item, disabled or not. Flat style leaves disabled selected
    // items in the background colour and frames enabled selected ones in black.
    const bool fill = selected && (m_style != kFlat || !disabled);
    Fill(dc, rect, fill ? m_selectedColour : m_background);
    if (m_style == kFlat && selected && !disabled) ::FrameRect(dc, &rect, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
}

void CMenuXP::DrawButton(HDC dc, const RECT& rect, bool selected, bool disabled, bool checked) {
    if (m_style == kFlat) {
        // Flat style gives a face only to a checked, enabled, unselected item, in the selection
        // colour.
        if (checked && !disabled && !selected) Fill(dc, rect, m_selectedColour);
        return;
    }
    // Plain style gives checked unselected items a highlight face. An enabled item gets a sunken
    // edge when checked, or a raised one when only selected.
    Fill(dc, rect, checked && !selected ? ::GetSysColor(COLOR_3DHILIGHT) : m_background);
    if (!disabled && (selected || checked)) {
        RECT edge = rect;
        ::DrawEdge(dc, &edge, checked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
}

void CMenuXP::DrawIconColumn(HDC dc, const RECT& rect, bool selected, bool disabled) {
    if (m_style != kFlat) return;
    // Enabled selected items skip the column fill, so the selection fill from DrawBackground shows
    // through.
    if (selected && !disabled) return;
    Fill(dc, rect, m_iconColumnColour);
}

void CMenuXP::DrawIcon(HDC dc, const RECT& rect, HICON icon, int size, bool selected, bool disabled, bool checked) {
    // Centres the icon. A 24-pixel column is 20 pixels wide after the 2-pixel inset, so a 16-pixel
    // icon starts at (20 - 16) / 2 = 2.
    const int x = rect.left + ((rect.right - rect.left) - size) / 2;
    const int y = rect.top + ((rect.bottom - rect.top) - size) / 2;
    // A disabled icon is drawn twice as a monochrome shape: a highlight copy offset down-right,
    // then a shadow copy on top, for an embossed look.
    if (disabled) {
        HBRUSH light = ::GetSysColorBrush(COLOR_3DHILIGHT);
        HBRUSH shadow = ::GetSysColorBrush(COLOR_3DSHADOW);
        ::DrawStateW(dc, light, nullptr, reinterpret_cast<LPARAM>(icon), 0, x + 1, y + 1, size, size, DST_ICON | DSS_MONO);
        ::DrawStateW(dc, shadow, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, size, size, DST_ICON | DSS_MONO);
    } else if (m_style == kFlat && selected && !checked) {
        // Flat hot items get a shadow at the icon's spot and one pixel down-right, then the colour
        // icon one pixel up-left, so the icon seems raised.
        HBRUSH shadow = ::GetSysColorBrush(COLOR_3DSHADOW);
        ::DrawStateW(dc, shadow, nullptr, reinterpret_cast<LPARAM>(icon), 0, x + 1, y + 1, size, size, DST_ICON | DSS_MONO);
        ::DrawStateW(dc, shadow, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, size, size, DST_ICON | DSS_MONO);
        ::DrawIconEx(dc, x - 1, y - 1, icon, size, size, 0, nullptr, DI_NORMAL);
    } else {
        ::DrawIconEx(dc, x, y, icon, size, size, 0, nullptr, DI_NORMAL);
    }
}

void CMenuXP::DrawCheckMark(HDC dc, const RECT& rect, bool) {
    // The tick fits an 8 by 8 box centred in the rectangle. Three polylines one pixel apart
    // vertically make it three pixels thick.
    const int x = rect.left + ((rect.right - rect.left) - 8) / 2;
    const int y = rect.top + ((rect.bottom - rect.top) - 8) / 2;
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    for (int i = 0; i < 3; ++i) {
        POINT line[3] = {{x, y + 3 + i}, {x + 2, y + 5 + i}, {x + 7, y + i}};
        ::Polyline(dc, line, 3);
    }
    ::SelectObject(dc, old);
}

void CMenuXP::DrawSideBar(HDC dc, const RECT& rect, HICON, const std::wstring& text) {
    // Direction 0 fills by rows; the bitmap is bottom-up, so m_gradientFrom lands at the bottom
    // and m_gradientTo at the top.
    const int width = rect.right - rect.left + 3;
    const int height = rect.bottom - rect.top;
    HBITMAP gradient = CreateGradientBitmap(dc, m_gradientFrom, m_gradientTo, width, height, 0, 256);
    if (gradient) {
        HDC memory = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(memory, gradient);
        ::BitBlt(dc, rect.left, rect.top, width, height, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
        ::DeleteObject(gradient);
    }
    // An escapement and orientation of 900 tenths of a degree turn the text to read upwards, so it
    // starts near the bottom edge. The font is made and freed on each paint.
    HFONT font = ::CreateFontW(16, 0, 900, 900, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    HGDIOBJ old = ::SelectObject(dc, font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::TextOutW(dc, rect.left + 2, rect.bottom - 4, text.c_str(), static_cast<int>(text.size()));
    ::SelectObject(dc, old);
    ::DeleteObject(font);
}

void CMenuXP::DrawItemText(HDC dc, const RECT& rect, const std::wstring& text, bool selected, bool disabled, bool bold) {
    ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = ::SelectObject(dc, bold ? m_boldFont : m_font);
    // Disabled text gets a copy one pixel down-right in the selected-text colour beneath the grey
    // text, except for a selected item in plain style.
    if (disabled) {
        if (m_style == kFlat || !selected) {
            RECT shadow = rect;
            ::OffsetRect(&shadow, 1, 1);
            ::SetTextColor(dc, m_selectedTextColour);
            DrawTextParts(dc, shadow, text);
        }
        ::SetTextColor(dc, m_disabledColour);
    } else {
        ::SetTextColor(dc, selected ? m_selectedTextColour : m_textColour);
    }
    DrawTextParts(dc, rect, text);
    ::SelectObject(dc, old);
}

void CMenuXP::DrawTextParts(HDC dc, const RECT& rect, const std::wstring& text) {
    // With no tab, find returns npos and substr takes the whole text as the left part. For
    // "Open\tCtrl+O", "Open" is drawn left-aligned and "Ctrl+O" right-aligned in the same
    // rectangle.
    const size_t tab = text.find(L'\t');
    const std::wstring left = text.substr(0, tab);
    RECT box = rect;
    ::DrawTextW(dc, left.c_str(), static_cast<int>(left.size()), &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (tab != std::wstring::npos) {
        const std::wstring right = text.substr(tab + 1);
        box = rect;
        ::DrawTextW(dc, right.c_str(), static_cast<int>(right.size()), &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
}

HBITMAP CMenuXP::CreateGradientBitmap(HDC dc, COLORREF from, COLORREF to, int width, int height, int direction,
                                      int colours) {
    // Non-positive sizes give null, and the colour count is clamped to the range 1 to 256.
    if (width <= 0 || height <= 0) return nullptr;
    const int n = std::max(1, std::min(colours, 256));
    std::vector<DWORD> table(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The divisor n - 1 makes the last entry exactly the end colour. For n = 1 the divisor
        // becomes 1, avoiding division by zero, and the table holds only the start colour.
        const int d = n > 1 ? n - 1 : 1;
        // Example: red from 0 to 255 with 256 entries gives entry 128 a red of MulDiv(255, 128,
        // 255) = 128.
        const int r = GetRValue(from) + ::MulDiv(GetRValue(to) - GetRValue(from), i, d);
        const int g = GetGValue(from) + ::MulDiv(GetGValue(to) - GetGValue(from), i, d);
        const int b = GetBValue(from) + ::MulDiv(GetBValue(to) - GetBValue(from), i, d);
        // Packed as 0x00RRGGBB, the layout of a 32-bit BI_RGB pixel.
        table[static_cast<size_t>(i)] = (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | static_cast<DWORD>(b);
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return bitmap;
    DWORD* pixels = static_cast<DWORD*>(bits);
    for (int y = 0; y < height; ++y) {  // y counted from the bottom
        for (int x = 0; x < width; ++x) {
            int entry = -1;
            switch (direction) {
            // Rows are spread evenly over the table: with 256 entries and 300 rows, row 150 takes
            // entry 256*150/300 = 128. Case 1 averages the row and column entries; case 3 mirrors
            // the column, so its diagonal runs the other way.
            case 0: entry = n * y / height; break;
            case 2: entry = n * x / width; break;
            case 1: entry = (n * y / height + n * x / width) / 2; break;
            case 3: entry = (n * y / height + n * (width - 1 - x) / width) / 2; break;
            default: break;
            }
            // Unknown directions leave the entry at -1 and are painted black. The min keeps the
            // index below n.
            pixels[static_cast<size_t>(y) * width + x] =
                entry < 0 ? 0 : table[static_cast<size_t>(std::min(entry, n - 1))];
        }
    }
    return bitmap;
}
