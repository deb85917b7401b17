/*
 * Each Load stores the new path and builds a fresh DOM document before reading the file, so
 * GetPath reports that path even when loading fails.
 */
#include "engine/ScriptCatalog.h"

#include <objbase.h>

#include "base/DOMDocument40Class.h"

CScriptCatalog::CScriptCatalog() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

bool CScriptCatalog::Load(const std::wstring& path) {
    m_path = path;
    m_document = bcl::xml::ms::CDOMDocument40Class::CreateXMLDOMDocument2(nullptr, CLSCTX_ALL);
    m_document.SetProperty(L"SelectionLanguage", L"XPath");
    m_document.SetAsync(false);
    m_document.SetPreserveWhiteSpace(true);
    return m_document.Load(path);
}
