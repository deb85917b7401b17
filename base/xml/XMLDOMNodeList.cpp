/*
 * Reads the length and items of an owned IXMLDOMNodeList. Failed calls raise CComException, and
 * each item's reference is attached to a CXMLDOMNode.
 */
#include "base/xml/XMLDOMNodeList.h"

#include "base/core/ComException.h"

namespace bcl { namespace xml { namespace ms {

CXMLDOMNodeList::CXMLDOMNodeList(IXMLDOMNodeList* list)
    : m_list(CComPtr<IXMLDOMNodeList>::Attach(list)) {}

long CXMLDOMNodeList::GetLength() const {
    long length = 0;
    HRESULT hr = m_list->get_length(&length);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMNodeList::GetLength()", L"get_length failed!", hr);
    return length;
}

CXMLDOMNode CXMLDOMNodeList::GetItem(long index) const {
    IXMLDOMNode* item = nullptr;
    // Indexes run from 0 to GetLength() - 1.
    HRESULT hr = m_list->get_item(index, &item);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMNodeList::GetItem()", L"get_item failed!", hr);
    return CXMLDOMNode(item);
}

}}}  // namespace bcl::xml::ms
