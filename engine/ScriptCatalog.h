#pragma once
#include <string>

#include "base/XMLDOMDocument2.h"

// The loaded script catalog Script.xml: its DOM document and the path it was
// loaded from. Making one initialises COM (single-threaded apartment) on the
// calling thread.
class CScriptCatalog {
public:
    CScriptCatalog();

    // Loads the file with XPath selection, synchronous loading and white space
    // kept; false when it is missing or not well-formed. DOM failures leave as
    // bcl::xml::ms::CComException.
    bool Load(const std::wstring& path);

    const std::wstring& GetPath() const { return m_path; }
    bcl::xml::ms::CXMLDOMDocument2& GetDocument() { return m_document; }

private:
    std::wstring m_path;
    bcl::xml::ms::CXMLDOMDocument2 m_document;
};
