#pragma once
#include <string>

#include "engine/files/FileContent.h"

// The loaded script catalog Script.xml: an opened catalog document (COM is
// initialised on the calling thread when one is made).
class CScriptCatalog : public CFileContent {
public:
    // Loads the file with XPath selection, synchronous loading and white space
    // kept; false when it is missing or not well-formed. DOM failures leave as
    // bcl::xml::ms::CComException.
    bool Load(const std::wstring& path);
};
