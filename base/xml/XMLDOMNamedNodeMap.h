#pragma once
#include <msxml2.h>

#include <string>

#include "base/core/ComPtr.h"
#include "base/xml/XMLDOMNode.h"

namespace bcl { namespace xml { namespace ms {

// Owns one IXMLDOMNamedNodeMap reference (the attributes of an element).
class CXMLDOMNamedNodeMap {
public:
    explicit CXMLDOMNamedNodeMap(IXMLDOMNamedNodeMap* map = nullptr);  // takes over the reference
    CXMLDOMNamedNodeMap(const CXMLDOMNamedNodeMap&) = default;
    CXMLDOMNamedNodeMap& operator=(const CXMLDOMNamedNodeMap&) = default;
    virtual ~CXMLDOMNamedNodeMap() = default;

    bool IsEmpty() const { return !m_map; }
    // Empty node when the element has no such attribute.
    CXMLDOMNode GetNamedItem(const std::wstring& name) const;

private:
    CComPtr<IXMLDOMNamedNodeMap> m_map;
};

}}}  // namespace bcl::xml::ms
