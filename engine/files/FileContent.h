#pragma once
#include <string>

#include "base/xml/XMLDOMDocument2.h"

// One opened XML catalog: its DOM document and its path. Making one
// initialises COM (single-threaded apartment) on the calling thread.
class CFileContent {
public:
    CFileContent();

    // Loads the file with XPath selection, synchronous loading and white space
    // kept; false when the file is missing, not well-formed or declares a
    // document type (catalogs are data: no entities). DOM failures
    // leave as CComException.
    bool Create2(const std::wstring& path);

    const std::wstring& GetPath() const { return m_path; }
    bcl::xml::ms::CXMLDOMDocument2& GetDocument() { return m_document; }

private:
    std::wstring m_path;
    bcl::xml::ms::CXMLDOMDocument2 m_document;
};
