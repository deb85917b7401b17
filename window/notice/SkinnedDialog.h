#pragma once
// The look every captionless window of the updater shares: a skin image of
// type "GIF" painted at (0,0) in its natural size (the window takes its size),
// the title label 1056 in bold white over the image's title strip, the own
// close button 1055, image buttons with white bold text in "돋움", and
// dragging by a press in the top strip. Lives on the user-interface thread.
#include <windows.h>

#include <string>

#include "window/controls/ImageButton.h"
#include "window/controls/Picture.h"
#include "window/controls/ScopedGdi.h"
#include "window/controls/StyledLabel.h"
#include "window/dialog/DialogBase.h"

// The buttons' font: "돋움" 12 px bold. The caller owns it.
HFONT CreateSkinButtonFont();

class CSkinnedDialog : public CDialogBase {
public:
    static const COLORREF kLabelColour = 0x694C2A;
    static const int kDefaultDragHeight = 25;
    static const int kDragAnywhere = -1;

    CSkinnedDialog(UINT templateId, HWND parent);
    ~CSkinnedDialog() override;

    SIZE GetSkinSize() const { return m_skinSize; }

protected:
    // Loads the background image and sizes the window to it, keeping its centre.
    bool LoadSkin(UINT gifId);
    void SkinCloseButton(const std::wstring& toolTip);
    void SkinButton(CImageButton& button, int id, UINT normal, UINT pressed, UINT disabled, UINT hover,
                    bool whiteText = true);
    void StyleTitle();
    // A transparent label over the skin.
    void StyleLabel(CStyledLabel& label, int id, COLORREF colour = kLabelColour, bool bold = false);
    void SetDragHeight(int pixels) { m_dragHeight = pixels; }

    // The close button: Cancel unless a dialog says otherwise.
    virtual void OnCloseButton() { OnCancel(); }
    // Drawn after the skin.
    virtual void PaintOver(HDC) {}

    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    CPicture m_skin;
    CStyledLabel m_title;
    CImageButton m_close;

private:
    SIZE m_skinSize = {0, 0};
    int m_dragHeight = kDefaultDragHeight;
    CScopedGdiObject m_buttonFont;
};
