/*
 * Creates MSXML 4.0 DOM document objects through CoCreateInstance and turns any failure into an
 * exception.
 */
#include "base/xml/DOMDocument40Class.h"

#include "base/core/ComException.h"

extern "C" const CLSID CLSID_DOMDocument40;
extern "C" const IID IID_IXMLDOMDocument2;

namespace bcl { namespace xml { namespace ms {

CXMLDOMDocument2 CDOMDocument40Class::CreateXMLDOMDocument2(IUnknown* outer, DWORD classContext) {
    IXMLDOMDocument2* document = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_DOMDocument40, outer, classContext, IID_IXMLDOMDocument2,
                                    reinterpret_cast<void**>(&document));
    // S_FALSE and other success codes count as failure too; a pointer returned anyway is released
    // before the throw.
    if (hr != S_OK) {
        if (document) document->Release();
        ThrowComException(L"CDOMDocument40Class::CreateXMLDOMDocument2()", L"CoCreateInstance failed!", hr);
    }
    return CXMLDOMDocument2(document);
}

}}}  // namespace bcl::xml::ms
