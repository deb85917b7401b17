#pragma once
#include <windows.h>

// A menu that draws its own items. The dialog that tracks it hands it the
// WM_MEASUREITEM and WM_DRAWITEM messages of menu items (CtlType ODT_MENU),
// on the user-interface thread, while the menu is shown. Each returns true
// when the item was its own.
class IOwnerDrawMenu {
public:
    virtual bool MeasureItem(MEASUREITEMSTRUCT* item) = 0;
    virtual bool DrawItem(const DRAWITEMSTRUCT* item) = 0;

protected:
    ~IOwnerDrawMenu() = default;
};
