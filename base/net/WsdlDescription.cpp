/*
 * Reads a WSDL 1.1 description into an MSXML 4.0 DOM and fills the endpoint, target namespace and
 * operation list with XPath queries. Load clears the previous results and refuses text with a
 * document type declaration. It then loads the document and takes the first service port that has
 * a soap:address, that port's binding and the binding's port type. For each binding operation,
 * CReader follows the port type's input and output messages to their part elements, then to schema
 * elements whose sequence children give the parameters and the result name. Missing pieces yield
 * empty nodes and strings rather than errors, and names fall back to defaults.
 */
#include "base/net/WsdlDescription.h"

#include <windows.h>
#include <oleauto.h>

#include <cstring>

#include "base/core/ComException.h"
#include "base/xml/DOMDocument40Class.h"
#include "base/net/SoapResponseReader.h"
#include "base/core/StringConvert.h"
#include "base/xml/XMLDOMNamedNodeMap.h"

using bcl::xml::ms::CDOMDocument40Class;
using bcl::xml::ms::CXMLDOMDocument2;
using bcl::xml::ms::CXMLDOMNode;
using bcl::xml::ms::CXMLDOMNodeList;

namespace {

// These prefixes are bound here rather than taken from the document, so a description that uses
// other prefixes for the same namespaces still matches the queries.
const wchar_t kNamespaces[] =
    L"xmlns:wsdl='http://schemas.xmlsoap.org/wsdl/' "
    L"xmlns:soap='http://schemas.xmlsoap.org/wsdl/soap/' "
    L"xmlns:s='http://www.w3.org/2001/XMLSchema'";

std::wstring Attribute(const CXMLDOMNode& node, const wchar_t* name) {
    // An empty node and a missing attribute both give an empty string, so lookups can be chained
    // without checks.
    if (node.IsEmpty()) return std::wstring();
    CXMLDOMNode attribute = node.GetAttributes().GetNamedItem(name);
    return attribute.IsEmpty() ? std::wstring() : attribute.GetText();
}

// "tns:Name" -> "Name"
std::wstring LocalName(const std::wstring& qualified) {
    // Only the text after the first colon is kept; a name without a colon is returned as it is.
    const size_t colon = qualified.find(L':');
    return colon == std::wstring::npos ? qualified : qualified.substr(colon + 1);
}

// The first node of the list whose attribute "name" equals name.
CXMLDOMNode ByName(const CXMLDOMNodeList& list, const std::wstring& name) {
    // The search runs in document order, so with duplicate names the first node wins; no match
    // gives an empty node.
    for (long i = 0, n = list.GetLength(); i < n; ++i) {
        CXMLDOMNode node = list.GetItem(i);
        if (Attribute(node, L"name") == name) return node;
    }
    return CXMLDOMNode();
}

class CReader {
public:
    explicit CReader(CXMLDOMDocument2& document) : m_root(document.AsNode()) {}

    CXMLDOMNode Root(const std::wstring& xpath) const { return m_root.SelectSingleNode(xpath); }
    CXMLDOMNodeList All(const CXMLDOMNode& node, const std::wstring& xpath) const {
        IXMLDOMNodeList* list = nullptr;
        // An empty node or a failed query gives an empty list of length zero, so the callers'
        // loops simply do nothing.
        if (node.IsEmpty() || FAILED(node.Get()->selectNodes(CBStrOf(xpath), &list))) return CXMLDOMNodeList();
        return CXMLDOMNodeList(list);
    }

    // The schema element of that name and the namespace of its schema.
    CXMLDOMNode SchemaElement(const std::wstring& name, std::wstring* targetNamespace) const {
        // Only top-level elements of each schema are searched, and the first schema holding the
        // name wins. targetNamespace is written only on a match, so the caller's preset value
        // survives a miss.
        CXMLDOMNodeList schemas = All(m_root, L"/wsdl:definitions/wsdl:types/s:schema");
        for (long i = 0, n = schemas.GetLength(); i < n; ++i) {
            CXMLDOMNode schema = schemas.GetItem(i);
            CXMLDOMNode element = ByName(All(schema, L"s:element"), name);
            if (!element.IsEmpty()) {
                if (targetNamespace) *targetNamespace = Attribute(schema, L"targetNamespace");
                return element;
            }
        }
        return CXMLDOMNode();
    }

    // The sequence's child elements of a schema element, inline or by its named complex type.
    CXMLDOMNodeList Children(const CXMLDOMNode& element) const {
        // Example: type="tns:PriceRequest" is looked up as the complex type named PriceRequest in
        // any schema; without a type attribute the inline complexType is read.
        const std::wstring typeName = LocalName(Attribute(element, L"type"));
        if (typeName.empty()) return All(element, L"s:complexType/s:sequence/s:element");
        CXMLDOMNodeList types = All(m_root, L"/wsdl:definitions/wsdl:types/s:schema/s:complexType");
        return All(ByName(types, typeName), L"s:sequence/s:element");
    }

    // The element of the one part of a message, by the operation's input or output.
    std::wstring MessageElement(const CXMLDOMNode& portOperation, const wchar_t* direction) const {
        // Example: wsdl:input message="tns:GetPriceIn" leads to the message named GetPriceIn,
        // whose first wsdl:part with element="tns:GetPrice" yields GetPrice. A missing step
        // anywhere gives an empty string.
        CXMLDOMNode io = portOperation.IsEmpty() ? CXMLDOMNode()
                                                 : portOperation.SelectSingleNode(std::wstring(L"wsdl:") + direction);
        const std::wstring message = LocalName(Attribute(io, L"message"));
        CXMLDOMNode node = ByName(All(m_root, L"/wsdl:definitions/wsdl:message"), message);
        return LocalName(Attribute(node.IsEmpty() ? node : node.SelectSingleNode(L"wsdl:part"), L"element"));
    }

private:
    struct CBStrOf {
        // The BSTR lives until the end of the full expression that created the temporary, which
        // covers the selectNodes call.
        explicit CBStrOf(const std::wstring& s) : m_s(::SysAllocString(s.c_str())) {}
        ~CBStrOf() { ::SysFreeString(m_s); }
        operator BSTR() const { return m_s; }
        BSTR m_s;
    };
    CXMLDOMNode m_root;
};

}  // namespace

const SOAP_OPERATION* CWsdlDescription::FindOperation(const std::wstring& name) const {
    for (const SOAP_OPERATION& operation : m_operations) {
        if (operation.name == name) return &operation;
    }
    return nullptr;
}

bool CWsdlDescription::LoadXml(const std::wstring& text) { return Load(SOURCE_TEXT, text, std::string()); }

bool CWsdlDescription::LoadFile(const std::wstring& path) { return Load(SOURCE_FILE, path, std::string()); }

bool CWsdlDescription::LoadBytes(const std::string& bytes) { return Load(SOURCE_BYTES, std::wstring(), bytes); }

namespace {

bool LoadDocument(CXMLDOMDocument2& document, const std::string& bytes) {
    // The bytes reach MSXML as a one-dimensional byte array in a VARIANT, so the parser sees them
    // raw and takes the encoding from the declaration or byte-order mark.
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return false;
    void* data = nullptr;
    if (SUCCEEDED(::SafeArrayAccessData(array, &data))) {
        memcpy(data, bytes.data(), bytes.size());
        ::SafeArrayUnaccessData(array);
    }
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = array;
    try {
        bool ok = document.Load(source);
        ::VariantClear(&source);
        return ok;
    } catch (...) {
        ::VariantClear(&source);
        throw;
    }
}

}  // namespace

bool CWsdlDescription::Load(SOURCE_KIND kind, const std::wstring& source, const std::string& bytes) {
    // Results are cleared first so that values from a previous load do not mix with this one.
    m_endpoint.clear();
    m_namespace.clear();
    m_operations.clear();
    m_error.clear();
    // A description with a document type declaration (entities, external
    // references) is refused before the parser sees it.
    if (kind != SOURCE_FILE &&
        CSoapResponseReader::HasDocumentType(kind == SOURCE_BYTES ? bytes : ToUtf8(source))) {
        // Text sources are converted to UTF-8 so that the same byte-level check covers both
        // in-memory sources.
        m_error = L"WSDLReader: a document type declaration is not accepted";
        return false;
    }
    try {
        CXMLDOMDocument2 document = CDOMDocument40Class::CreateXMLDOMDocument2();
        // Synchronous loading makes Load return only after the whole document is parsed; every
        // query below needs the XPath language and the prefix bindings.
        document.SetAsync(false);
        document.SetProperty(L"SelectionLanguage", L"XPath");
        document.SetProperty(L"SelectionNamespaces", kNamespaces);
        const bool loaded = kind == SOURCE_FILE    ? document.Load(source)
                            : kind == SOURCE_BYTES ? LoadDocument(document, bytes)
                                                   : document.LoadXML(source);
        if (!loaded) {
            m_error = L"WSDLReader: the WSDL document could not be loaded";
            return false;
        }
        CReader reader(document);
        CXMLDOMNode definitions = reader.Root(L"/wsdl:definitions");
        if (definitions.IsEmpty()) {
            m_error = L"WSDLReader: the document is not a WSDL description";
            return false;
        }
        // The first SOAP 1.1 port of a service and its binding.
        CXMLDOMNode port = reader.Root(L"/wsdl:definitions/wsdl:service/wsdl:port[soap:address]");
        const std::wstring bindingName = LocalName(Attribute(port, L"binding"));
        CXMLDOMNode binding = ByName(reader.All(definitions, L"wsdl:binding[soap:binding]"), bindingName);
        if (port.IsEmpty() || binding.IsEmpty()) {
            m_error = L"WSDLReader: the description has no SOAP 1.1 port";
            return false;
        }
        m_endpoint = Attribute(port.SelectSingleNode(L"soap:address"), L"location");
        m_namespace = Attribute(definitions, L"targetNamespace");
        // A missing port type is tolerated: the message lookups then give empty names and the
        // defaults below apply.
        CXMLDOMNode portType =
            ByName(reader.All(definitions, L"wsdl:portType"), LocalName(Attribute(binding, L"type")));
        CXMLDOMNodeList operations = reader.All(binding, L"wsdl:operation");
        for (long i = 0, n = operations.GetLength(); i < n; ++i) {
            CXMLDOMNode node = operations.GetItem(i);
            SOAP_OPERATION operation;
            operation.name = Attribute(node, L"name");
            operation.soapAction = Attribute(node.SelectSingleNode(L"soap:operation"), L"soapAction");
            CXMLDOMNode portOperation =
                portType.IsEmpty() ? CXMLDOMNode() : ByName(reader.All(portType, L"wsdl:operation"), operation.name);
            operation.requestElement = reader.MessageElement(portOperation, L"input");
            operation.responseElement = reader.MessageElement(portOperation, L"output");
            // Defaults follow the operation name: GetPrice gives the request GetPrice and the
            // response GetPriceResponse.
            if (operation.requestElement.empty()) operation.requestElement = operation.name;
            if (operation.responseElement.empty()) operation.responseElement = operation.name + L"Response";

            // Starts as the definitions' targetNamespace and is replaced by the enclosing schema's
            // targetNamespace when the request element is found.
            operation.elementNamespace = m_namespace;
            CXMLDOMNode request = reader.SchemaElement(operation.requestElement, &operation.elementNamespace);
            CXMLDOMNodeList parameters = reader.Children(request);
            for (long p = 0, count = parameters.GetLength(); p < count; ++p) {
                CXMLDOMNode parameter = parameters.GetItem(p);
                // Type prefixes are cut, so s:string is stored as string.
                operation.parameters.push_back(
                    {Attribute(parameter, L"name"), LocalName(Attribute(parameter, L"type"))});
            }
            CXMLDOMNodeList results = reader.Children(reader.SchemaElement(operation.responseElement, nullptr));
            // Only the first child of the response sequence is recorded as the result.
            if (results.GetLength() > 0) operation.resultElement = Attribute(results.GetItem(0), L"name");
            m_operations.push_back(operation);
        }
        // This check runs after the operations are built, so a port without an address still fails
        // the load.
        if (m_endpoint.empty()) {
            m_error = L"WSDLReader: the SOAP port has no address";
            return false;
        }
        return true;
    } catch (const bcl::common::exception::CException& e) {
        // The exception's message is kept behind the reader's prefix, and the operation list is
        // emptied.
        m_error = L"WSDLReader: " + e.GetMessage();
        m_operations.clear();
        return false;
    }
}
