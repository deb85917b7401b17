/*
 * The record destroys its icon with itself. A side title stores its column width in iconSize and
 * sets sideTitle, so the menu sizes and paints it as the side bar.
 */
#include "window/menu/MenuXPItem.h"

CMenuXPItem::CMenuXPItem(UINT itemId, const std::wstring& itemText, HICON itemIcon, bool onlyIcon)
    : id(itemId), text(itemText), icon(itemIcon), iconOnly(onlyIcon) {}

CMenuXPItem::~CMenuXPItem() {
    if (icon) ::DestroyIcon(icon);
}

CMenuXPSideTitle::CMenuXPSideTitle(int width, const std::wstring& titleText, HICON titleIcon, UINT titleId)
    : CMenuXPItem(titleId, titleText, titleIcon) {
    iconSize = width;
    sideTitle = true;
}
