/*
 * Paints a common-controls progress bar itself. WindowProc catches painting, colour and stepping
 * messages. On each paint, Paint reads the control's range, position and style bits, works out the
 * filled rectangle, fills it with a brush or a multi-stop gradient and draws the formatted text on
 * top, all in a memory device context. Two text colours come from drawing the same string twice:
 * once clipped to the whole bar and once to the filled part. With the moving-segment style,
 * position messages go through MoveSegment, which keeps m_tail a segment behind the position and
 * flips the reverse bit when the segment wraps. The static helpers do the arithmetic and use no
 * window state.
 */
#include "window/controls/GradientProgressCtrl.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "window/controls/MemoryDC.h"
#include "window/controls/ScopedGdi.h"

// Starts with two equal stops, so the gradient is a solid caption colour; DrawGradient needs at
// least two stops.
CGradientProgressCtrl::CGradientProgressCtrl()
    : m_colours(2, ::GetSysColor(COLOR_ACTIVECAPTION)),
      m_background(::GetSysColor(COLOR_BTNFACE)),
      m_textFilled(::GetSysColor(COLOR_CAPTIONTEXT)),
      m_textEmpty(::GetSysColor(COLOR_BTNTEXT)) {}

void CGradientProgressCtrl::SetText(const std::wstring& text, DWORD bits) {
    HWND window = GetHwnd();
    if (!window) return;
    // Only the two text bits are replaced; every other style bit is kept.
    LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(kTextMask);
    bits &= kTextMask;
    // Text without a bit, or a bit without text, clears both bits and empties the window text,
    // which Paint later reads as the format string.
    if (!text.empty() && bits) {
        ::SetWindowLongPtrW(window, GWL_STYLE, style | bits);
        ::SetWindowTextW(window, text.c_str());
    } else {
        ::SetWindowLongPtrW(window, GWL_STYLE, style);
        ::SetWindowTextW(window, L"");
    }
    ::InvalidateRect(window, nullptr, FALSE);
}

void CGradientProgressCtrl::SetGradientColours(const std::vector<COLORREF>& colours) {
    if (colours.empty()) return;
    m_colours = colours;
    // A single colour is doubled so it draws as a solid two-stop gradient.
    if (m_colours.size() == 1) m_colours.push_back(m_colours.front());
    if (GetHwnd()) ::InvalidateRect(GetHwnd(), nullptr, FALSE);
}

// Computed in double so the product does not overflow an int: range 0 to 200, position 50 and
// extent 300 give 50 x 300 / 200 = 75.
int CGradientProgressCtrl::FilledLength(int lower, int upper, int position, int extent) {
    if (upper == lower) return 0;
    return static_cast<int>(static_cast<double>(position - lower) * extent / (upper - lower));
}

// Range 10 to 30 at position 15 gives 5 x 100 / 20 = 25.
int CGradientProgressCtrl::Percent(int lower, int upper, int position) {
    if (upper == lower) return 0;
    return static_cast<int>(static_cast<double>(position - lower) * 100.0 / (upper - lower));
}

// Each integer directive is passed to swprintf on its own with the one value, and everything else
// is copied as text, so the format string never reaches the formatter whole.
std::wstring CGradientProgressCtrl::FillDirectives(const std::wstring& format, int value) {
    std::wstring out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && wcschr(L"-+ 0#", format[j])) ++j;
        while (j < format.size() && iswdigit(format[j]) && j - i < 8) ++j;
        // Width digits are taken only while the directive stays under eight characters, and i and
        // u become d: "%05i" becomes "%05d", which gives "00042" for 42. A '%' without such a
        // directive, as in "%s", is copied, and the loop goes on with the next character.
        if (j < format.size() && (format[j] == L'd' || format[j] == L'i' || format[j] == L'u')) {
            // One integer directive on its own: safe to hand to the formatter.
            std::wstring directive = format.substr(i, j - i) + L'd';
            // With at most six width digits, the result fits in 64 characters.
            wchar_t buffer[64];
            std::swprintf(buffer, 64, directive.c_str(), value);
            out += buffer;
            i = j;
        } else {
            out += L'%';
        }
    }
    return out;
}

std::wstring CGradientProgressCtrl::FormatText(const std::wstring& format, DWORD style, int lower, int upper,
                                               int position) {
    switch (style & kTextMask) {
    // An empty format falls back to "%d%%", which shows 25 as "25%".
    case kShowPercent: return FillDirectives(format.empty() ? L"%d%%" : format, Percent(lower, upper, position));
    case kShowPosition: return FillDirectives(format.empty() ? L"%d" : format, position);
    // With both bits, the window text is shown as it is, except that "%%" and integer directives
    // are filled in, with 0 as the value.
    case kShowTextOnly: return FillDirectives(format, 0);
    default: return std::wstring();
    }
}

// Per-channel integer arithmetic truncates: red 0 to 255 at step 1 of 3 gives 85.
COLORREF CGradientProgressCtrl::Interpolate(COLORREF from, COLORREF to, int step, int steps) {
    if (steps <= 0) return from;
    auto channel = [&](int a, int b) { return a + (b - a) * step / steps; };
    return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
               channel(GetBValue(from), GetBValue(to)));
}

// tailLength is where filling starts and filledLength where it ends, both measured from the bar's
// starting edge. That edge is the left, or the right when reversed; for vertical bars it is the
// bottom, or the top when reversed. For a horizontal bar 0 to 100 with tail 20 and filled 60, the
// result spans 20 to 60.
RECT CGradientProgressCtrl::FilledRect(const RECT& bar, DWORD style, int tailLength, int filledLength) {
    RECT r = bar;
    const bool reverse = (style & kReverse) != 0;
    if (style & kVertical) {
        if (reverse) {
            r.top = bar.top + tailLength;
            r.bottom = bar.top + filledLength;
        } else {
            r.bottom = bar.bottom - tailLength;
            r.top = bar.bottom - filledLength;
        }
    } else if (reverse) {
        r.right = bar.right - tailLength;
        r.left = bar.right - filledLength;
    } else {
        r.left = bar.left + tailLength;
        r.right = bar.left + filledLength;
    }
    return r;
}

// span sets how far the colours stretch and clip limits what is painted. A gradient over the whole
// bar is therefore revealed only in the filled part, while a span equal to the fill squeezes every
// colour into it.
void CGradientProgressCtrl::DrawGradient(HDC dc, const RECT& span, DWORD style, const RECT& clip) {
    const bool vertical = (style & kVertical) != 0;
    // The gradient runs from the start of the bar towards its growing end.
    const bool fromFar = vertical != ((style & kReverse) != 0);  // bottom-up or right-to-left
    const int length = vertical ? span.bottom - span.top : span.right - span.left;
    if (length <= 0 || m_colours.size() < 2) return;
    // The device's colour depth and palette support decide the banding. On a palette device each
    // band is filled with a brush; otherwise an opaque ExtTextOutW paints it with the background
    // colour, and no brush is created.
    const int bits = ::GetDeviceCaps(dc, BITSPIXEL) * ::GetDeviceCaps(dc, PLANES);
    const bool palette = (::GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
    const size_t segments = m_colours.size() - 1;
    // Each pair of neighbouring stops gets an equal share of the length, and the last segment ends
    // exactly at length, so rounding leaves no gap: length 100 with three stops gives 0 to 50 and
    // 50 to 100.
    const double width = static_cast<double>(length) / segments;
    for (size_t s = 0; s < segments; ++s) {
        const int start = static_cast<int>(s * width);
        const int end = s + 1 == segments ? length : static_cast<int>((s + 1) * width);
        const int pixels = end - start;
        if (pixels <= 0) continue;
        const COLORREF a = m_colours[s], b = m_colours[s + 1];
        // There is one band per unit of the largest channel difference, but no more bands than
        // pixels: black to red over 100 pixels gives 100 one-pixel bands, and over 300 pixels it
        // gives 255.
        int steps = std::max({std::abs(GetRValue(b) - GetRValue(a)), std::abs(GetGValue(b) - GetGValue(a)),
                              std::abs(GetBValue(b) - GetBValue(a))});
        steps = std::max(1, std::min(steps, pixels));
        // Below 8 bits per pixel without a palette, each segment is drawn in its first colour
        // only.
        if (bits < 8 && !palette) steps = 1;
        for (int i = 0; i < steps; ++i) {
            // from and to are offsets from the growing start; with fromFar they are mirrored from
            // the far edge.
            const int from = start + static_cast<int>(static_cast<double>(pixels) * i / steps);
            const int to = start + static_cast<int>(static_cast<double>(pixels) * (i + 1) / steps);
            RECT piece = span;
            if (vertical) {
                piece.top = fromFar ? span.bottom - to : span.top + from;
                piece.bottom = fromFar ? span.bottom - from : span.top + to;
            } else {
                piece.left = fromFar ? span.right - to : span.left + from;
                piece.right = fromFar ? span.right - from : span.left + to;
            }
            RECT visible;
            // Bands outside the clip are skipped, which leaves the empty part of the bar in the
            // background fill.
            if (!::IntersectRect(&visible, &piece, &clip)) continue;
            const COLORREF colour = Interpolate(a, b, i, steps);
            if (palette) {
                CScopedGdiObject brush(::CreateSolidBrush(colour));
                ::FillRect(dc, &visible, static_cast<HBRUSH>(brush.Get()));
            } else {
                ::SetBkColor(dc, colour);
                ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &visible, nullptr, 0, nullptr);
            }
        }
    }
}

// The window text is the format; only the first 512 characters are read.
void CGradientProgressCtrl::DrawText(HDC dc, const RECT& bar, const RECT& filled, DWORD style, int lower, int upper,
                                     int position) {
    wchar_t format[512] = L"";
    ::GetWindowTextW(GetHwnd(), format, 512);
    const std::wstring text = FormatText(format, style, lower, upper, position);
    if (text.empty()) return;
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(GetHwnd(), WM_GETFONT, 0, 0));
    CSelectObject selectFont(dc, font);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const UINT oldAlign = ::SetTextAlign(dc, TA_CENTER | TA_BOTTOM);
    SIZE extent = {};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    LOGFONTW logFont = {};
    if (font) ::GetObjectW(font, sizeof(logFont), &logFont);
    // Escapement is in tenths of a degree and is normalised to 0 to 3599, so -900 counts as 2700;
    // only the four right angles change the offsets.
    const int turn = ((logFont.lfEscapement % 3600) + 3600) % 3600;
    // Offsets from the anchor to the text's own centre, by the font's turn.
    int dx = 0, dy = extent.cy / 2;
    if (turn == 900) {
        dx = -extent.cy / 2;
        dy = 0;
    } else if (turn == 1800) {
        dy = -extent.cy / 2;
    } else if (turn == 2700) {
        dx = extent.cy / 2;
        dy = 0;
    }
    // A quarter turn swaps the text's width and height on screen.
    const bool sideways = turn == 900 || turn == 2700;
    const int width = sideways ? extent.cy : extent.cx;
    const int height = sideways ? extent.cx : extent.cy;
    // The text starts centred in the bar, and each alignment bit moves it by half the free space:
    // in a bar 200 wide, text 40 wide with kTextLeft moves 80 left, to the bar's left edge.
    POINT anchor = {(bar.left + bar.right) / 2 + dx, (bar.top + bar.bottom) / 2 + dy};
    if (style & kTextLeft) anchor.x -= ((bar.right - bar.left) - width) / 2;
    if (style & kTextRight) anchor.x += ((bar.right - bar.left) - width) / 2;
    if (style & kTextTop) anchor.y -= ((bar.bottom - bar.top) - height) / 2;
    if (style & kTextBottom) anchor.y += ((bar.bottom - bar.top) - height) / 2;
    bool draw = true;
    // Following the bar puts the text at the growing end of the filled part and hides it while the
    // fill is too short to hold it.
    if (style & kTextFollowsBar) {
        const bool vertical = (style & kVertical) != 0;
        const bool reverse = (style & kReverse) != 0;
        if (vertical) {
            draw = filled.bottom - filled.top >= height;
            anchor.y = (reverse ? filled.bottom - height / 2 : filled.top + height / 2) + dy;
        } else {
            draw = filled.right - filled.left >= width;
            // Centred text starts half its width (rounded down) left of the
            // anchor: an odd width ends one pixel further right.
            anchor.x = (reverse ? filled.left + width / 2 : filled.right - (width + 1) / 2) + dx;
        }
    }
    // The first pass draws the whole text in the empty colour, clipped to the bar. The second
    // draws over the part inside the filled rectangle, so text crossing the edge of the fill
    // changes colour partway through.
    if (draw) {
        ::SetTextColor(dc, m_textEmpty);
        ::ExtTextOutW(dc, anchor.x, anchor.y, ETO_CLIPPED, &bar, text.c_str(), static_cast<UINT>(text.size()), nullptr);
        if (m_textFilled != m_textEmpty) {
            ::SetTextColor(dc, m_textFilled);
            ::ExtTextOutW(dc, anchor.x, anchor.y, ETO_CLIPPED, &filled, text.c_str(), static_cast<UINT>(text.size()),
                          nullptr);
        }
    }
    ::SetTextAlign(dc, oldAlign);
    ::SetBkMode(dc, oldMode);
}

void CGradientProgressCtrl::Paint(HDC paintDC) {
    CMemoryDC memory(paintDC);
    HDC dc = memory.Get();
    RECT client;
    ::GetClientRect(GetHwnd(), &client);
    // A set background brush takes precedence; otherwise a temporary brush of the background
    // colour is made and freed.
    if (m_backgroundBrush) {
        ::FillRect(dc, &client, m_backgroundBrush);
    } else {
        CScopedGdiObject brush(::CreateSolidBrush(m_background));
        ::FillRect(dc, &client, static_cast<HBRUSH>(brush.Get()));
    }
    RECT bar = {client.left + m_margins.left, client.top + m_margins.top, client.right - m_margins.right,
                client.bottom - m_margins.bottom};
    PBRANGE range = {};
    ::SendMessageW(GetHwnd(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const int position = static_cast<int>(::SendMessageW(GetHwnd(), PBM_GETPOS, 0, 0));
    // A position outside the range leaves only the background painted.
    if (position < range.iLow || position > range.iHigh) return;
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(GetHwnd(), GWL_STYLE));
    const int extent = (style & kVertical) ? bar.bottom - bar.top : bar.right - bar.left;
    const int filledLength = FilledLength(range.iLow, range.iHigh, position, extent);
    // With the moving segment, the fill starts at m_tail rather than at the low end.
    const int tailLength = (style & kMovingSegment) ? FilledLength(range.iLow, range.iHigh, m_tail, extent) : 0;
    const RECT filled = FilledRect(bar, style, tailLength, filledLength);
    // A bar brush replaces the gradient entirely.
    if (m_barBrush) {
        ::FillRect(dc, &filled, m_barBrush);
    } else {
        // With kGradientOverFill, the gradient spans from the bar's start to the position and
        // ignores the tail.
        const RECT span = (style & kGradientOverFill) ? FilledRect(bar, style, 0, filledLength) : bar;
        DrawGradient(dc, span, style, filled);
    }
    DrawText(dc, bar, filled, style, range.iLow, range.iHigh, position);
}

// Returns the previous position. While the stored position sits at the high end and the tail is
// less than a segment behind, the segment has slid past the end, and its real end is rebuilt as
// m_tail + m_segment. Example with range 0 to 100, segment 40 and step 10: at 140 the next value
// is 150, which is above 140, so it wraps to 150 + 0 - 40 - 100 = 10 and the reverse bit flips.
LRESULT CGradientProgressCtrl::MoveSegment(UINT message, WPARAM wParam) {
    PBRANGE range = {};
    ::SendMessageW(GetHwnd(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    int current = static_cast<int>(::SendMessageW(GetHwnd(), PBM_GETPOS, 0, 0));
    const int previous = current;
    if (current == range.iHigh && current - m_tail < m_segment) current = m_tail + m_segment;
    int next;
    if (message == PBM_SETPOS)
        next = static_cast<int>(wParam);
    else if (message == PBM_DELTAPOS)
        next = current + std::abs(static_cast<int>(wParam));
    else
        next = current + std::abs(m_step);
    if (next > range.iHigh + m_segment) {
        next += range.iLow - m_segment - range.iHigh;
        next = std::min(next, range.iHigh + m_segment);
        const LONG_PTR style = ::GetWindowLongPtrW(GetHwnd(), GWL_STYLE);
        ::SetWindowLongPtrW(GetHwnd(), GWL_STYLE, style ^ kReverse);
    }
    // From the high end onwards, the whole bar is invalidated here so the moving tail is
    // repainted.
    if (next >= range.iHigh) ::InvalidateRect(GetHwnd(), nullptr, FALSE);
    // The tail trails the position by one segment but never goes below the low end, so near the
    // start the segment grows from iLow.
    m_tail = std::max(next - m_segment, range.iLow);
    DefaultProc(PBM_SETPOS, static_cast<WPARAM>(next), 0);
    return previous;
}

LRESULT CGradientProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(GetHwnd(), &ps);
        Paint(dc);
        ::EndPaint(GetHwnd(), &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return TRUE;  // the paint fills everything
    case PBM_SETBARCOLOR:
        // lParam sets both stops, and a non-zero wParam replaces the second one, giving a
        // two-colour gradient.
        m_colours.assign(2, static_cast<COLORREF>(lParam));
        if (wParam) m_colours[1] = static_cast<COLORREF>(wParam);
        ::InvalidateRect(GetHwnd(), nullptr, FALSE);
        return CLR_DEFAULT;
    case CCM_SETBKCOLOR:
        m_background = static_cast<COLORREF>(lParam);
        ::InvalidateRect(GetHwnd(), nullptr, FALSE);
        return CLR_DEFAULT;
    // The step is kept for MoveSegment and is also passed on to the control.
    case PBM_SETSTEP:
        m_step = static_cast<int>(wParam);
        break;
    case PBM_SETPOS:
    case PBM_DELTAPOS:
    case PBM_STEPIT:
        // Without the moving-segment style, these messages go to the control unchanged.
        if (::GetWindowLongPtrW(GetHwnd(), GWL_STYLE) & kMovingSegment) return MoveSegment(message, wParam);
        break;
    }
    return CControlWindow::WindowProc(message, wParam, lParam);
}
