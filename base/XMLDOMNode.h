#pragma once
#include <msxml2.h>

#include <string>

namespace bcl { namespace xml { namespace ms {

class CXMLDOMNamedNodeMap;

// Owns one IXMLDOMNode reference; empty when the node was not found.
class CXMLDOMNode {
public:
    explicit CXMLDOMNode(IXMLDOMNode* node = nullptr);  // takes over the reference
    CXMLDOMNode(const CXMLDOMNode& other);
    CXMLDOMNode& operator=(const CXMLDOMNode& other);
    virtual ~CXMLDOMNode();

    bool IsEmpty() const { return m_node == nullptr; }
    IXMLDOMNode* Get() const { return m_node; }

    CXMLDOMNode SelectSingleNode(const std::wstring& xpath) const;
    std::wstring GetText() const;
    CXMLDOMNamedNodeMap GetAttributes() const;

private:
    IXMLDOMNode* m_node;
};

}}}  // namespace bcl::xml::ms
