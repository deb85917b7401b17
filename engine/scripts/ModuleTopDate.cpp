/*
 * Maps a kind letter to its stored date, giving empty text for any other letter.
 */
#include "engine/scripts/ModuleTopDate.h"

std::wstring CModuleTopDate::GetDate(wchar_t kind) const {
    switch (kind) {
        case L'T': return m_table;
        case L'V': return m_view;
        case L'P': return m_procedure;
        case L'R': return m_trigger;
        case L'D': return m_data;
        default: return L"";
    }
}
