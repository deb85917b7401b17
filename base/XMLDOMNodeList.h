#pragma once
#include <msxml2.h>

#include "base/XMLDOMNode.h"

namespace bcl { namespace xml { namespace ms {

// Owns one IXMLDOMNodeList reference.
class CXMLDOMNodeList {
public:
    explicit CXMLDOMNodeList(IXMLDOMNodeList* list = nullptr);  // takes over the reference
    CXMLDOMNodeList(const CXMLDOMNodeList& other);
    CXMLDOMNodeList& operator=(const CXMLDOMNodeList& other);
    virtual ~CXMLDOMNodeList();

    bool IsEmpty() const { return m_list == nullptr; }
    long GetLength() const;
    // Empty node past the end.
    CXMLDOMNode GetItem(long index) const;

private:
    IXMLDOMNodeList* m_list;
};

}}}  // namespace bcl::xml::ms
