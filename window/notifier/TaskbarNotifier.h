#pragma once
// A skinned popup that slides out of the taskbar's edge of the screen, shows
// a text (and an optional second line) for a while and slides back. A click
// on its body posts kClickMessage (wParam 0, lParam 0) to the owner; its
// close box dismisses it. Made and called on the user-interface thread; the
// owner window must outlive it.
#include <windows.h>

#include <string>

class CTaskbarNotifier {
public:
    static const UINT kClickMessage = WM_USER + 123;
    static const int kIncrement = 2;  // pixels per step
    enum State { kHidden = 0, kAppearing = 1, kShowing = 2, kDisappearing = 3 };
    enum Direction { kDown = 1, kRight = 2, kLeft = 3, kUp = 4 };
    enum FontStyle { kBold = 1, kItalic = 2, kUnderline = 4 };

    // Where the notifier slides: direction, start (just outside the work
    // area), fully shown position, and the steps of one slide.
    struct Slide {
        int direction;
        POINT start;
        POINT shown;
        int steps;
    };
    static Slide ComputeSlide(const RECT& workArea, SIZE screen, SIZE window);
    // The region of a skin without the pixels of one colour; the width is
    // rounded down to a multiple of 4.
    static HRGN RegionFromBitmap(HBITMAP bitmap, COLORREF transparent);

    CTaskbarNotifier();
    ~CTaskbarNotifier();
    CTaskbarNotifier(const CTaskbarNotifier&) = delete;
    CTaskbarNotifier& operator=(const CTaskbarNotifier&) = delete;

    bool Create(HWND owner);
    // Bitmap resource of the module (null: the program). Colour values of
    // 65535 or more leave the window rectangular.
    bool LoadSkin(UINT bitmapId, int red = -1, int green = -1, int blue = -1, HINSTANCE module = nullptr);
    // Size in tenths of a point; styles are FontStyle bits.
    void SetTextFonts(const std::wstring& face, int size, int normalStyle, int hoverStyle);
    void SetSubTextFonts(const std::wstring& face, int size, int normalStyle, int hoverStyle);
    void SetTextColors(COLORREF normal, COLORREF hover);
    void SetSubTextColors(COLORREF normal, COLORREF hover);
    void SetTextArea(int left, int top, int right, int bottom);
    void SetSubTextArea(int left, int top, int right, int bottom);
    void SetTextStyle(UINT drawTextFormat);
    void SetSubText(const std::wstring& text);
    void Popup(const std::wstring& text, UINT appearMs, UINT stayMs, UINT disappearMs);
    void Dismiss();

    HWND GetHwnd() const { return m_hwnd; }
    int GetState() const { return m_state; }
    SIZE GetSkinSize() const { return m_skinSize; }
    const std::wstring& GetText() const { return m_text; }
    const std::wstring& GetSubText() const { return m_subText; }
    UINT GetAppearDelay() const { return m_appearDelay; }
    UINT GetDisappearDelay() const { return m_disappearDelay; }
    bool IsHovering() const { return m_hover; }

private:
    struct TextLook {
        HFONT normalFont = nullptr;
        HFONT hoverFont = nullptr;
        COLORREF normal;
        COLORREF hover;
        RECT area = {0, 0, 0, 0};
        UINT format = 0x8015;
    };
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    void OnLButtonUp(POINT point);
    void Paint();
    void DrawPart(HDC dc, const std::wstring& text, const TextLook& look);
    void PlaceAt(POINT position);
    void SetFonts(TextLook& look, const std::wstring& face, int size, int normalStyle, int hoverStyle);
    void SwitchTimer(UINT_PTR stop, UINT_PTR start, UINT period);

    HWND m_hwnd = nullptr;
    HWND m_owner = nullptr;
    HBITMAP m_skin = nullptr;
    SIZE m_skinSize = {0, 0};
    std::wstring m_text;
    std::wstring m_subText;
    TextLook m_textLook;
    TextLook m_subTextLook;
    bool m_hover = false;
    bool m_tracking = false;
    HCURSOR m_hand = nullptr;
    UINT m_stay = 0;
    UINT m_appearDelay = 0;
    UINT m_disappearDelay = 0;
    Slide m_slide = {kUp, {0, 0}, {0, 0}, 0};
    POINT m_position = {0, 0};
    int m_state = kHidden;
};
