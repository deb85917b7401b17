#pragma once
// The text shown right of a menu item for its accelerator: "Ctrl+", "Shift+",
// "Alt+" and the key's name from the keyboard layout.
#include <windows.h>

#include <string>

class CKeyNameText {
public:
    explicit CKeyNameText(const ACCEL* accel) : m_accel(accel) {}
    std::wstring GetText() const;

private:
    const ACCEL* m_accel;
};
