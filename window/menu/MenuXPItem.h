#pragma once
// The record attached to each owner-drawn item of a CMenuXP. The menu
// recognises its records by the signature and deletes them with itself.
#include <windows.h>

#include <string>

class CMenuXPItem {
public:
    static const DWORD kSignature = 0x0505A0A0;

    // The icon is owned and destroyed with the record.
    CMenuXPItem(UINT id, const std::wstring& text, HICON icon = nullptr, bool iconOnly = false);
    virtual ~CMenuXPItem();
    CMenuXPItem(const CMenuXPItem&) = delete;
    CMenuXPItem& operator=(const CMenuXPItem&) = delete;

    DWORD signature = kSignature;
    UINT id;
    std::wstring text;
    HICON icon;
    int iconSize = 16;  // the width of a side title
    bool separator = false;
    bool sideTitle = false;
    bool iconOnly;
};

// The vertical title in the first column of the menu.
class CMenuXPSideTitle : public CMenuXPItem {
public:
    CMenuXPSideTitle(int width, const std::wstring& text, HICON icon = nullptr, UINT id = 0);
};
