#pragma once
#include <msxml2.h>

#include <string>

#include "base/core/ComPtr.h"
#include "base/xml/XMLDOMNodeList.h"

namespace bcl { namespace xml { namespace ms {

// Owns one IXMLDOMDocument2 reference. Every failed DOM call raises CComException;
// Load and LoadXML report an unreadable document by returning false.
class CXMLDOMDocument2 {
public:
    CXMLDOMDocument2() = default;
    explicit CXMLDOMDocument2(IXMLDOMDocument2* document)  // takes over the reference
        : m_document(CComPtr<IXMLDOMDocument2>::Attach(document)) {}
    CXMLDOMDocument2(const CXMLDOMDocument2&) = default;
    CXMLDOMDocument2& operator=(const CXMLDOMDocument2&) = default;
    virtual ~CXMLDOMDocument2() = default;

    bool IsEmpty() const { return !m_document; }
    IXMLDOMDocument2* Get() const { return m_document.Get(); }

    bool Load(const VARIANT& source);
    bool Load(const std::wstring& path);
    bool LoadXML(const std::wstring& xml);
    void SetAsync(bool async);
    void SetPreserveWhiteSpace(bool preserve);
    void SetProperty(const std::wstring& name, const VARIANT& value);
    void SetProperty(const std::wstring& name, const std::wstring& value);
    CXMLDOMNodeList SelectNodes(const std::wstring& xpath);
    // The document as a node, for SelectSingleNode.
    CXMLDOMNode AsNode() const;

private:
    CComPtr<IXMLDOMDocument2> m_document;
};

}}}  // namespace bcl::xml::ms
