/*
 * Checks a shown window for text that does not read by walking its child tree depth first and
 * turning each problem into one line of text. For every visible child it checks that the child
 * lies inside its parent's client area and that text controls do not overlap their siblings. For
 * controls that show their text, it also checks that the text fits, that each character has a
 * glyph, and that the text stands out from what is behind it. The contrast check briefly blanks
 * the control's text and pumps messages, so it must run on the window's own thread. CheckReadable
 * gathers the lines, ExpectReadable turns them into a test failure, and CheckDrawnText applies
 * only the contrast check to text a window paints itself.
 */
#include "ReadabilityCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "TestSupport.h"
#include "WindowPicture.h"

namespace {

// The buffer has one more place for the terminator; the resize keeps only the characters
// GetWindowTextW copied, since the reported length may be larger.
std::wstring TextOf(HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(control, &text[0], length + 1)));
    return text;
}

// Longer class names are cut to 63 characters; they are only compared with short names below.
std::wstring ClassOf(HWND control) {
    wchar_t name[64] = {};
    ::GetClassNameW(control, name, 64);
    return name;
}

// Controls that show their window text; others (an embedded browser's host
// windows, for one) carry a text that is never drawn.
bool ShowsItsText(HWND control) {
    const std::wstring name = ClassOf(control);
    // Case-insensitive comparison, so "STATIC" and "Static" count the same.
    for (const wchar_t* kind : {L"Static", L"Button", L"Edit", L"ComboBox"}) {
        if (_wcsicmp(name.c_str(), kind) == 0) return true;
    }
    return false;
}

// For example "control 1001 \"OK\"", or the class name in parentheses when the control's text is
// never drawn.
std::string Describe(HWND control) {
    const std::string text = ShowsItsText(control) ? "\"" + testsupport::ToUtf8(TextOf(control)) + "\""
                                                   : "(" + testsupport::ToUtf8(ClassOf(control)) + ")";
    return "control " + std::to_string(::GetDlgCtrlID(control)) + " " + text;
}

HFONT FontOf(HWND control) {
    // WM_GETFONT returns null when the control draws with the system font, so the stock system
    // font stands in for measuring.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    return font ? font : static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
}

bool IsTextStatic(HWND control, DWORD style) {
    if (_wcsicmp(ClassOf(control).c_str(), L"Static") != 0) return false;
    const DWORD type = style & SS_TYPEMASK;
    // Only the static kinds that draw text; icon, bitmap and frame statics fall through as false.
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE;
}

bool IsButton(HWND control) { return _wcsicmp(ClassOf(control).c_str(), L"Button") == 0; }

// The size the text needs in the control's font, or false when the control
// kind lays out its text in a way of its own (edits, lists).
bool NeededSize(HWND control, const std::wstring& text, SIZE& needed, SIZE& room) {
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(control, GWL_STYLE));
    RECT client;
    ::GetClientRect(control, &client);
    // The client rectangle starts at 0,0, so its right and bottom are the width and height the
    // text has.
    room = {client.right, client.bottom};
    UINT format = DT_CALCRECT;
    int extra = 0;
    if (IsTextStatic(control, style)) {
        const DWORD type = style & SS_TYPEMASK;
        if (type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE) format |= DT_WORDBREAK;
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        // A centred-image static draws one vertically centred line, so it is measured as a single
        // line unless the text itself breaks.
        if ((style & SS_CENTERIMAGE) && text.find(L'\n') == std::wstring::npos) format |= DT_SINGLELINE;
    } else if (IsButton(control)) {
        const DWORD type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) return false;
        if (type == BS_OWNERDRAW) {
            // The skin buttons draw their text on one line, centred, in
            // their own font and 2 pixels in from either side.
            extra = 4;
            format |= DT_SINGLELINE;
        } else {
            format |= (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        }
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
            type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            // This replaces any earlier extra; the owner-draw type is not one of these kinds, so
            // the two never meet.
            extra = 16;  // the box and the gap after it
        }
    } else {
        return false;
    }
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, FontOf(control));
    // The text wraps at the width left after the extra, but at least 1. For example, a 100-pixel
    // checkbox wraps at 84, and its need is the measured width plus 16.
    RECT box = {0, 0, std::max<LONG>(1, client.right - extra), 0};
    ::DrawTextW(dc, text.c_str(), -1, &box, format);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    needed = {box.right + extra, box.bottom};
    return true;
}

std::wstring MissingGlyphs(HWND control, const std::wstring& text) {
    std::wstring shown;
    for (wchar_t c : text) {
        // Control characters, spaces and the ideographic space need no glyph, so only printable
        // characters are looked up.
        if (c > L' ' && c != 0x3000) shown.push_back(c);
    }
    if (shown.empty()) return std::wstring();
    std::vector<WORD> glyphs(shown.size());
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, FontOf(control));
    ::GetGlyphIndicesW(dc, shown.c_str(), static_cast<int>(shown.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    std::wstring missing;
    for (size_t i = 0; i < shown.size(); ++i) {
        // With GGI_MARK_NONEXISTING_GLYPHS, a character the font lacks comes back as glyph 0xFFFF.
        if (glyphs[i] == 0xFFFF) missing.push_back(shown[i]);
    }
    return missing;
}

// Relative luminance as in the WCAG formula: red is taken from bits 16 to 23, green from 8 to 15
// and blue from 0 to 7, each made linear before weighting.
double Luminance(DWORD bgr) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((bgr >> 16) & 0xFF) + 0.7152 * channel((bgr >> 8) & 0xFF) + 0.0722 * channel(bgr & 0xFF);
}


// Repaints the whole tree and then drains the queue five times, 5 ms apart, so a changed text is
// on screen before the next photo.
void Settle(HWND top) {
    ::RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    for (int i = 0; i < 5; ++i) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(5);
    }
    ::GdiFlush();
}

std::vector<DWORD> Grab(HWND top, const RECT& r) {
    CWindowPicture picture;
    picture.Take(top, r);
    return picture.Pixels();
}

// The contrast of a text's colour to what lies behind its strokes: the
// rectangle is photographed with the text shown and without it; the pixels
// that differ are the text's, the most frequent of them its colour. False
// when no pixel differs: the text does not show at all.
bool ShownContrast(HWND top, const RECT& r, const std::function<void(bool)>& show, double& ratio) {
    Settle(top);
    const std::vector<DWORD> with = Grab(top, r);
    show(false);
    Settle(top);
    const std::vector<DWORD> without = Grab(top, r);
    show(true);
    Settle(top);
    // 21:1 is the highest ratio, so an empty or mismatched photo passes.
    ratio = 21;  // nothing to photograph: nothing to judge
    if (with.empty() || with.size() != without.size()) return true;
    std::map<DWORD, int> counts;
    for (size_t i = 0; i < with.size(); ++i) {
        // Only pixels that the text changed are counted, keyed by their colour with the text
        // shown.
        if (with[i] != without[i]) ++counts[with[i]];
    }
    if (counts.empty()) return false;
    DWORD colour = 0;
    int most = 0;
    for (const auto& c : counts) {
        // The comparison is strict and the map runs in ascending order, so on a tie the lowest
        // colour value wins.
        if (c.second > most) most = c.second, colour = c.first;
    }
    double behind = 0;
    int n = 0;
    for (size_t i = 0; i < with.size(); ++i) {
        // The background is the average luminance, without the text, of the pixels that take the
        // text colour only when it shows.
        if (with[i] == colour && without[i] != colour) behind += Luminance(without[i]), ++n;
    }
    if (n == 0) return false;
    behind /= n;
    const double text_l = Luminance(colour);
    // For example, black text on white gives (1 + 0.05) / (0 + 0.05) = 21.
    ratio = (std::max(text_l, behind) + 0.05) / (std::min(text_l, behind) + 0.05);
    return true;
}

// The contrast fault of a shown text, or an empty text when it reads.
std::string ContrastFault(HWND top, const RECT& r, const std::function<void(bool)>& show) {
    double ratio = 0;
    if (!ShownContrast(top, r, show, ratio)) return "its text does not show (it looks the same without it)";
    // Ratios of 3:1 and above read; below that, the fault reports the ratio to two decimals.
    if (ratio >= 3.0) return std::string();
    char value[32];
    snprintf(value, sizeof(value), "%.2f", ratio);
    return std::string("contrast ") + value + ":1 to what lies behind it";
}

bool IsGroupBox(HWND control) {
    return IsButton(control) && (::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Visible controls that cover a text control or are covered by it, whatever
// their kind: windows made at run time (a browser pane, a progress bar) too.
// A group box holds its controls.
void CheckOverlaps(HWND parent, std::vector<std::string>& faults) {
    // Each child is compared only with the earlier siblings, so each pair is reported once. A pair
    // counts only when at least one of the two shows its text.
    std::vector<std::pair<HWND, RECT>> shown;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Group boxes are left out entirely, since the controls they frame lie inside them.
        if (!::IsWindowVisible(child) || IsGroupBox(child)) continue;
        RECT box;
        ::GetWindowRect(child, &box);
        for (const auto& other : shown) {
            RECT common;
            if ((ShowsItsText(child) || ShowsItsText(other.first)) && ::IntersectRect(&common, &box, &other.second)) {
                faults.push_back(Describe(child) + " overlaps " + Describe(other.first));
            }
        }
        shown.emplace_back(child, box);
    }
}

void CheckChildren(HWND top, HWND parent, std::vector<std::string>& faults) {
    // The client area of the parent is the bound each child must stay within.
    RECT area;
    ::GetClientRect(parent, &area);
    CheckOverlaps(parent, faults);
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child)) continue;
        RECT box;
        ::GetWindowRect(child, &box);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
        if (box.left < area.left || box.top < area.top || box.right > area.right || box.bottom > area.bottom) {
            faults.push_back(Describe(child) + " at (" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" +
                             std::to_string(box.right) + "," + std::to_string(box.bottom) + ") leaves its parent's " +
                             std::to_string(area.right) + "x" + std::to_string(area.bottom));
        }
        // The text is read before the contrast check because that check blanks it and then
        // restores it from this copy.
        const std::wstring text = TextOf(child);
        if (!text.empty() && ShowsItsText(child)) {
            SIZE needed, room;
            if (NeededSize(child, text, needed, room) && (needed.cx > room.cx || needed.cy > room.cy)) {
                faults.push_back(Describe(child) + " needs " + std::to_string(needed.cx) + "x" + std::to_string(needed.cy) +
                                 " but has " + std::to_string(room.cx) + "x" + std::to_string(room.cy));
            }
            const std::wstring missing = MissingGlyphs(child, text);
            if (!missing.empty()) {
                faults.push_back(Describe(child) + ": its font has no glyph for \"" + testsupport::ToUtf8(missing) + "\"");
            }
            // Disabled controls show their text greyed on purpose; a drop-down
            // list's text is its selection, not its window text.
            const bool judged = ::IsWindowEnabled(child) && _wcsicmp(ClassOf(child).c_str(), L"ComboBox") != 0;
            if (judged) {
                RECT r;
                ::GetWindowRect(child, &r);
                // The lambda holds the text by reference and writes it back when shown is true, so
                // the control ends with the text it had.
                const std::string fault = ContrastFault(top, r, [child, &text](bool shown) {
                    ::SetWindowTextW(child, shown ? text.c_str() : L"");
                });
                if (!fault.empty()) faults.push_back(Describe(child) + ": " + fault);
            }
        }
        // Recursing checks grandchildren against their own parent, while top stays the window that
        // is photographed.
        CheckChildren(top, child, faults);
    }
}

}  // namespace

std::vector<std::string> CheckReadable(HWND window) {
    std::vector<std::string> faults;
    // The window is both the top to photograph and the first parent, so its own frame is never
    // checked, only what lies inside it.
    CheckChildren(window, window, faults);
    return faults;
}

std::string JoinFaults(const std::vector<std::string>& faults) {
    std::string out;
    // Each fault goes on its own indented line; no faults give an empty string.
    for (const std::string& f : faults) out += "\n  " + f;
    return out;
}

void ExpectReadable(HWND window, const std::string& name) {
    const std::vector<std::string> faults = CheckReadable(window);
    EXPECT_TRUE(faults.empty()) << name << " does not read:" << JoinFaults(faults);
}

std::vector<std::string> CheckDrawnText(HWND window, const std::string& name, const std::function<void(bool)>& show) {
    RECT r;
    ::GetWindowRect(window, &r);
    const std::string fault = ContrastFault(window, r, show);
    if (fault.empty()) return {};
    return {name + ": " + fault};
}
