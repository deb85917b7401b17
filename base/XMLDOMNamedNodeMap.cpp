/*
 * Reference-counted wrapper over an attribute map. Construction from a raw pointer adopts a
 * reference, and copies AddRef. GetNamedItem hands each item it finds to a CXMLDOMNode that owns
 * it.
 */
#include "base/XMLDOMNamedNodeMap.h"

#include "base/ComException.h"
#include "base/ComPtr.h"

namespace bcl { namespace xml { namespace ms {

CXMLDOMNamedNodeMap::CXMLDOMNamedNodeMap(IXMLDOMNamedNodeMap* map) : m_map(map) {}

CXMLDOMNamedNodeMap::CXMLDOMNamedNodeMap(const CXMLDOMNamedNodeMap& other) : m_map(other.m_map) {
    if (m_map) m_map->AddRef();
}

CXMLDOMNamedNodeMap& CXMLDOMNamedNodeMap::operator=(const CXMLDOMNamedNodeMap& other) {
    // Adding the new reference before releasing the old one keeps self-assignment from freeing the
    // map.
    if (other.m_map) other.m_map->AddRef();
    if (m_map) m_map->Release();
    m_map = other.m_map;
    return *this;
}

CXMLDOMNamedNodeMap::~CXMLDOMNamedNodeMap() {
    if (m_map) m_map->Release();
}

CXMLDOMNode CXMLDOMNamedNodeMap::GetNamedItem(const std::wstring& name) const {
    CBStr attribute(name.c_str());
    IXMLDOMNode* item = nullptr;
    // m_map must not be empty. A name that is not found is not a failure; the item stays null and
    // an empty node is returned.
    HRESULT hr = m_map->getNamedItem(attribute.Get(), &item);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMNamedNodeMap::GetNamedItem()", L"getNamedItem failed!", hr);
    return CXMLDOMNode(item);
}

}}}  // namespace bcl::xml::ms
