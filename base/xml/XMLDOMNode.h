#pragma once
#include <msxml2.h>

#include <string>

#include "base/core/ComPtr.h"

namespace bcl { namespace xml { namespace ms {

class CXMLDOMNamedNodeMap;

// Owns one IXMLDOMNode reference; empty when the node was not found.
class CXMLDOMNode {
public:
    explicit CXMLDOMNode(IXMLDOMNode* node = nullptr);  // takes over the reference
    CXMLDOMNode(const CXMLDOMNode&) = default;
    CXMLDOMNode& operator=(const CXMLDOMNode&) = default;
    virtual ~CXMLDOMNode() = default;

    bool IsEmpty() const { return !m_node; }
    IXMLDOMNode* Get() const { return m_node.Get(); }

    CXMLDOMNode SelectSingleNode(const std::wstring& xpath) const;
    std::wstring GetText() const;
    CXMLDOMNamedNodeMap GetAttributes() const;

private:
    CComPtr<IXMLDOMNode> m_node;
};

}}}  // namespace bcl::xml::ms
