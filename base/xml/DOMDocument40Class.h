#pragma once
#include <windows.h>

#include "base/xml/XMLDOMDocument2.h"

namespace bcl { namespace xml { namespace ms {

// Creates MSXML 4.0 DOM documents ("Msxml2.DOMDocument.4.0").
class CDOMDocument40Class {
public:
    // Raises CComException "CoCreateInstance failed!" for any result but S_OK.
    static CXMLDOMDocument2 CreateXMLDOMDocument2(IUnknown* outer = nullptr,
                                                  DWORD classContext = CLSCTX_INPROC_SERVER);
};

}}}  // namespace bcl::xml::ms
