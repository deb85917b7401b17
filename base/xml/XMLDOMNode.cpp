/*
 * Wraps an owned IXMLDOMNode for XPath lookup, text and attribute access. Each call checks its
 * HRESULT and raises CComException on failure. Results come back as wrappers that attach the DOM's
 * reference.
 */
#include "base/xml/XMLDOMNode.h"

#include "base/core/ComException.h"
#include "base/core/ComPtr.h"
#include "base/xml/XMLDOMNamedNodeMap.h"

namespace bcl { namespace xml { namespace ms {

CXMLDOMNode::CXMLDOMNode(IXMLDOMNode* node) : m_node(CComPtr<IXMLDOMNode>::Attach(node)) {}

CXMLDOMNode CXMLDOMNode::SelectSingleNode(const std::wstring& xpath) const {
    CBStr query(xpath.c_str());
    IXMLDOMNode* found = nullptr;
    // m_node is called without a check, so the node must not be empty.
    HRESULT hr = m_node->selectSingleNode(query.Get(), &found);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMNode::SelectSingleNode()", L"selectSingleNode failed!", hr);
    return CXMLDOMNode(found);
}

std::wstring CXMLDOMNode::GetText() const {
    CBStr text;
    HRESULT hr = m_node->get_text(text.Receive());
    if (FAILED(hr)) ThrowComException(L"CXMLDOMNode::GetText()", L"get_text failed!", hr);
    // A null BSTR becomes an empty string; otherwise the copy takes Length characters.
    return text.Get() ? std::wstring(text.Get(), text.Length()) : std::wstring();
}

CXMLDOMNamedNodeMap CXMLDOMNode::GetAttributes() const {
    IXMLDOMNamedNodeMap* map = nullptr;
    HRESULT hr = m_node->get_attributes(&map);
    if (FAILED(hr)) ThrowComException(L"CXMLDOMNode::GetAttributes()", L"get_attributes failed!", hr);
    return CXMLDOMNamedNodeMap(map);
}

}}}  // namespace bcl::xml::ms
