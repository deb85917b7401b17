#pragma once
// A progress bar painted with a colour gradient and a text inside the bar
// (for example "Downloading : %d%%"), double-buffered. It attaches to a
// common-controls progress bar, whose range and position it uses. Style bits
// of the window (besides the platform's smooth and vertical styles) choose
// the text and the layout; see the constants. User-interface thread only.
#include <windows.h>

#include <string>
#include <vector>

#include "window/controls/ControlWindow.h"

class CGradientProgressCtrl : public CControlWindow {
public:
    static constexpr DWORD kShowPercent = 0x0100;
    static constexpr DWORD kShowPosition = 0x0200;
    static constexpr DWORD kShowTextOnly = 0x0300;  // both bits: the text formatted with 0
    static constexpr DWORD kTextMask = 0x0300;
    static constexpr DWORD kVertical = 0x0004;
    static constexpr DWORD kReverse = 0x4000;
    static constexpr DWORD kGradientOverFill = 0x2000;
    static constexpr DWORD kMovingSegment = 0x8000;
    static constexpr DWORD kTextFollowsBar = 0x1000;
    static constexpr DWORD kTextLeft = 0x0010, kTextRight = 0x0020, kTextTop = 0x0040, kTextBottom = 0x0080;

    CGradientProgressCtrl();

    // With a text and bits: sets the two text bits and the window text;
    // otherwise clears both.
    void SetText(const std::wstring& text, DWORD bits);
    void SetGradientColours(const std::vector<COLORREF>& colours);
    const std::vector<COLORREF>& GetGradientColours() const { return m_colours; }
    void SetBackgroundColour(COLORREF colour) { m_background = colour; }
    COLORREF GetBackgroundColour() const { return m_background; }
    // Brushes are not owned; null for none.
    void SetBackgroundBrush(HBRUSH brush) { m_backgroundBrush = brush; }
    void SetBarBrush(HBRUSH brush) { m_barBrush = brush; }
    // Text over the filled part and over the empty part.
    void SetTextColours(COLORREF filled, COLORREF empty) {
        m_textFilled = filled;
        m_textEmpty = empty;
    }
    void SetMargins(int left, int top, int right, int bottom) { m_margins = {left, top, right, bottom}; }
    int GetStep() const { return m_step; }
    int GetTail() const { return m_tail; }

    // Pure helpers (no window).
    // (position - lower) x extent / (upper - lower), truncated; 0 for an empty range.
    static int FilledLength(int lower, int upper, int position, int extent);
    // (position - lower) x 100 / (upper - lower), truncated; 0 for an empty range.
    static int Percent(int lower, int upper, int position);
    // The text shown for the style's text bits; empty for none.
    static std::wstring FormatText(const std::wstring& format, DWORD style, int lower, int upper, int position);
    // Fills "%d"-style directives (flags, width, d/i/u) with the value and
    // "%%" with "%"; any other text, directives included, stays as it is.
    static std::wstring FillDirectives(const std::wstring& format, int value);
    // The colour at step / steps between two colours, channel by channel, truncated.
    static COLORREF Interpolate(COLORREF from, COLORREF to, int step, int steps);
    // The filled part of the bar area for the style.
    static RECT FilledRect(const RECT& bar, DWORD style, int tailLength, int filledLength);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    void DrawGradient(HDC dc, const RECT& span, DWORD style, const RECT& clip);
    void DrawText(HDC dc, const RECT& bar, const RECT& filled, DWORD style, int lower, int upper, int position);
    LRESULT MoveSegment(UINT message, WPARAM wParam);

    std::vector<COLORREF> m_colours;
    COLORREF m_background;
    HBRUSH m_backgroundBrush = nullptr;
    HBRUSH m_barBrush = nullptr;
    COLORREF m_textFilled;
    COLORREF m_textEmpty;
    RECT m_margins = {0, 0, 0, 0};
    int m_step = 10;
    int m_tail = 0;
    int m_segment = 40;
};
