#pragma once
#include <msxml2.h>

#include "base/core/ComPtr.h"
#include "base/xml/XMLDOMNode.h"

namespace bcl { namespace xml { namespace ms {

// Owns one IXMLDOMNodeList reference.
class CXMLDOMNodeList {
public:
    explicit CXMLDOMNodeList(IXMLDOMNodeList* list = nullptr);  // takes over the reference
    CXMLDOMNodeList(const CXMLDOMNodeList&) = default;
    CXMLDOMNodeList& operator=(const CXMLDOMNodeList&) = default;
    virtual ~CXMLDOMNodeList() = default;

    bool IsEmpty() const { return !m_list; }
    long GetLength() const;
    // Empty node past the end.
    CXMLDOMNode GetItem(long index) const;

private:
    CComPtr<IXMLDOMNodeList> m_list;
};

}}}  // namespace bcl::xml::ms
