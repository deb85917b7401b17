#pragma once
// Reads SOAP 1.1 responses with the MSXML 3.0 SAX reader (in-process).
//
// A response holds, inside soap:Envelope / soap:Body, either the expected response
// element, whose child elements become SOAP_VALUE_RECORDs, or a soap:Fault. Markup
// nested inside a value is refused, and so is any document type declaration.
// Belongs to the thread that made it (COM must be initialised there).
#include <windows.h>

#include <string>

#include "base/core/ComPtr.h"
#include "base/net/SoapValue.h"

struct ISAXXMLReader;
class CSoapSaxHandler;

class CSoapResponseReader {
public:
    CSoapResponseReader();
    ~CSoapResponseReader();
    CSoapResponseReader(const CSoapResponseReader&) = delete;
    CSoapResponseReader& operator=(const CSoapResponseReader&) = delete;

    // Creates the SAX reader and sets the handler; the parse calls do it when needed.
    // Returns the HRESULT of the creation (S_OK when done before).
    HRESULT Initialize();

    // Parses a response body (bytes as received; the XML declaration or a byte-order
    // mark tells the encoding, UTF-8 by default).
    // S_OK: the response element {targetNamespace}responseName was found; *values gets its children.
    // Failure: the SAX reader's HRESULT for malformed XML, E_FAIL for a document type
    // declaration, a missing envelope or response element, or unexpected markup;
    // a Fault in the body also gives E_FAIL, with IsFault() true and GetFault() filled.
    HRESULT ParseResponse(const std::string& body, const std::wstring& targetNamespace,
                          const std::wstring& responseName, SoapValueList* values);
    // S_OK when the body holds a soap:Fault (its fields in *fault); failure otherwise.
    HRESULT ParseFault(const std::string& body, SOAP_FAULT_RECORD* fault);

    bool IsFault() const { return m_isFault; }
    const SOAP_FAULT_RECORD& GetFault() const { return m_fault; }
    // Why the last parse failed.
    const std::wstring& GetLastErrorText() const { return m_lastError; }

    // First value of that local name; null when there is none.
    static const SOAP_VALUE_RECORD* FindValue(const SoapValueList& values, const std::wstring& name);
    // The same, only among the values in that namespace.
    static const SOAP_VALUE_RECORD* FindValue(const SoapValueList& values, const std::wstring& name,
                                              const std::wstring& namespaceUri);
    // True when the text has a <!DOCTYPE ...> before its root element. With
    // decided given, body may be the start of a document: *decided tells
    // whether the answer stands whatever follows (false while the text ends
    // before the root element, inside a comment, for instance).
    static bool HasDocumentType(const std::string& body, bool* decided = nullptr);

private:
    HRESULT Parse(const std::string& body, const std::wstring& targetNamespace, const std::wstring& responseName);

    CComPtr<ISAXXMLReader> m_reader;
    CComPtr<CSoapSaxHandler> m_handler;
    bool m_isFault = false;
    SOAP_FAULT_RECORD m_fault;
    std::wstring m_lastError;
};
