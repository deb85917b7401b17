/*
 * Wraps an owned IXMLDOMDocument2 reference for loading, configuring and querying a document. Each
 * method converts its std::wstring arguments to BSTRs held by CBStr for the length of the DOM
 * call. Any failed HRESULT becomes a CComException through ThrowComException. The string overloads
 * of Load and SetProperty wrap their text in a VT_BSTR VARIANT and forward to the VARIANT
 * overloads. Interfaces returned by the DOM are handed to wrappers that attach the reference.
 */
#include "base/xml/XMLDOMDocument2.h"

#include "base/core/ComException.h"
#include "base/core/ComPtr.h"

namespace bcl { namespace xml { namespace ms {

bool CXMLDOMDocument2::Load(const VARIANT& source) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = m_document->load(source, &ok);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMDocument2::Load()", L"load failed!", hr);
    // A call can succeed while the document did not parse, so ok, not hr, decides the result.
    return ok == VARIANT_TRUE;
}

bool CXMLDOMDocument2::Load(const std::wstring& path) {
    CBStr text(path.c_str());
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = text.Get();  // borrowed: the owner frees it
    // The VARIANT is never cleared, because text still owns the BSTR and frees it when this call
    // returns.
    return Load(source);
}

bool CXMLDOMDocument2::LoadXML(const std::wstring& xml) {
    CBStr text(xml.c_str(), static_cast<UINT>(xml.size()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = m_document->loadXML(text.Get(), &ok);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMDocument2::LoadXML()", L"loadXML failed!", hr);
    return ok == VARIANT_TRUE;
}

void CXMLDOMDocument2::SetAsync(bool async) {
    // VARIANT_BOOL true is -1, not 1, so the bool is mapped explicitly rather than cast.
    HRESULT hr = m_document->put_async(async ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMDocument2::SetAsync()", L"put_async failed!", hr);
}

void CXMLDOMDocument2::SetPreserveWhiteSpace(bool preserve) {
    HRESULT hr = m_document->put_preserveWhiteSpace(preserve ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr))
        ThrowComException(L"CXMLDOMDocument2::SetPreserveWhiteSpace()", L"put_preserveWhiteSpace failed!", hr);
}

void CXMLDOMDocument2::SetProperty(const std::wstring& name, const VARIANT& value) {
    CBStr property(name.c_str());
    HRESULT hr = m_document->setProperty(property.Get(), value);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMDocument2::SetProperty()", L"setProperty failed!", hr);
}

void CXMLDOMDocument2::SetProperty(const std::wstring& name, const std::wstring& value) {
    CBStr text(value.c_str());
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text.Get();  // borrowed: the owner frees it
    SetProperty(name, v);
}

CXMLDOMNodeList CXMLDOMDocument2::SelectNodes(const std::wstring& xpath) {
    CBStr query(xpath.c_str());
    IXMLDOMNodeList* list = nullptr;
    HRESULT hr = m_document->selectNodes(query.Get(), &list);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMDocument2::SelectNodes()", L"selectNodes failed!", hr);
    // The wrapper attaches the list reference that selectNodes handed out, so the list is released
    // once, by the wrapper.
    return CXMLDOMNodeList(list);
}

CXMLDOMNode CXMLDOMDocument2::AsNode() const {
    // CXMLDOMNode attaches rather than adds a reference, so this extra AddRef keeps m_document's
    // own reference valid; an empty document yields an empty node.
    if (m_document) m_document->AddRef();
    return CXMLDOMNode(m_document.Get());
}

}}}  // namespace bcl::xml::ms
