#pragma once
#include <msxml2.h>

#include <string>

#include "base/XMLDOMNodeList.h"

namespace bcl { namespace xml { namespace ms {

// Owns one IXMLDOMDocument2 reference. Every failed DOM call raises CComException;
// Load and LoadXML report an unreadable document by returning false.
class CXMLDOMDocument2 {
public:
    CXMLDOMDocument2() : m_document(nullptr) {}
    explicit CXMLDOMDocument2(IXMLDOMDocument2* document) : m_document(document) {}  // takes over the reference
    CXMLDOMDocument2(const CXMLDOMDocument2& other);
    CXMLDOMDocument2& operator=(const CXMLDOMDocument2& other);
    virtual ~CXMLDOMDocument2();

    bool IsEmpty() const { return m_document == nullptr; }
    IXMLDOMDocument2* Get() const { return m_document; }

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
    IXMLDOMDocument2* m_document;
};

}}}  // namespace bcl::xml::ms
