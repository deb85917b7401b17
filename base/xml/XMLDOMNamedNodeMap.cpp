/*
 * Looks up an element's attributes by name through an owned IXMLDOMNamedNodeMap; a failed call
 * raises CComException, and the returned node reference is attached to a CXMLDOMNode.
 */
#include "base/xml/XMLDOMNamedNodeMap.h"

#include "base/core/ComException.h"
#include "base/core/ComPtr.h"

namespace bcl { namespace xml { namespace ms {

CXMLDOMNamedNodeMap::CXMLDOMNamedNodeMap(IXMLDOMNamedNodeMap* map)
    : m_map(CComPtr<IXMLDOMNamedNodeMap>::Attach(map)) {}

CXMLDOMNode CXMLDOMNamedNodeMap::GetNamedItem(const std::wstring& name) const {
    CBStr attribute(name.c_str());
    IXMLDOMNode* item = nullptr;
    HRESULT hr = m_map->getNamedItem(attribute.Get(), &item);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMNamedNodeMap::GetNamedItem()", L"getNamedItem failed!", hr);
    return CXMLDOMNode(item);
}

}}}  // namespace bcl::xml::ms
