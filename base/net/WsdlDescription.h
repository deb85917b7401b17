#pragma once
#include <string>
#include <vector>

// One part of a document/literal request: the child element's name and its
// XML Schema type without prefix ("string", "int", ...).
struct SOAP_PARAMETER {
    std::wstring name;
    std::wstring type;
};

// One operation of the SOAP 1.1 binding.
struct SOAP_OPERATION {
    std::wstring name;
    std::wstring soapAction;        // as the WSDL gives it, without quotes
    std::wstring requestElement;
    std::wstring elementNamespace;  // namespace of the request and response elements
    std::wstring responseElement;
    std::wstring resultElement;     // empty when the response carries no result
    std::vector<SOAP_PARAMETER> parameters;
};

// What a SOAP client needs from a WSDL 1.1 document of a document/literal
// service: the endpoint of its SOAP 1.1 port, the namespace of its messages and
// each operation's action, parameters and result element.
class CWsdlDescription {
public:
    // The current thread must have COM initialised (the document is read with MSXML).
    // False with GetError set when the text is not a usable description.
    bool LoadXml(const std::wstring& text);
    bool LoadFile(const std::wstring& path);
    // A document as received (its declaration or byte-order mark tells the encoding).
    bool LoadBytes(const std::string& bytes);

    const std::wstring& GetEndpoint() const { return m_endpoint; }
    const std::wstring& GetNamespace() const { return m_namespace; }
    const std::vector<SOAP_OPERATION>& GetOperations() const { return m_operations; }
    // Exact, case-sensitive match; null when the binding has no such operation.
    const SOAP_OPERATION* FindOperation(const std::wstring& name) const;
    const std::wstring& GetError() const { return m_error; }

private:
    enum SOURCE_KIND { SOURCE_TEXT, SOURCE_FILE, SOURCE_BYTES };
    bool Load(SOURCE_KIND kind, const std::wstring& source, const std::string& bytes);

    std::wstring m_endpoint;
    std::wstring m_namespace;
    std::vector<SOAP_OPERATION> m_operations;
    std::wstring m_error;
};
