/*
 * Builds an accelerator's menu label: modifier prefixes in Ctrl, Shift, Alt order, then the key. A
 * virtual key is named by the keyboard layout through its scan code; any other key is appended as
 * one character.
 */
#include "window/menu/KeyNameText.h"

std::wstring CKeyNameText::GetText() const {
    std::wstring text;
    if (!m_accel) return text;
    if (m_accel->fVirt & FCONTROL) text += L"Ctrl+";
    if (m_accel->fVirt & FSHIFT) text += L"Shift+";
    if (m_accel->fVirt & FALT) text += L"Alt+";
    if (m_accel->fVirt & FVIRTKEY) {
        const UINT scan = ::MapVirtualKeyW(m_accel->key, MAPVK_VK_TO_VSC);
        wchar_t name[129] = {};
        // GetKeyNameTextW takes the scan code in bits 16 to 23 of its argument. When it returns
        // zero, no name is added and the label holds only the prefixes.
        if (::GetKeyNameTextW(static_cast<LONG>(scan << 16), name, 128) > 0) text += name;
    } else if (m_accel->key != 27) {
        text += static_cast<wchar_t>(m_accel->key);
    }
    return text;
}
