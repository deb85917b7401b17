#pragma once
// SAX content handler behind CSoapResponseReader: walks Envelope / Body and collects
// either the values of the expected response element or a Fault. A reference-counted
// COM object; the reader holds it only during a parse.
#include <windows.h>
#include <msxml2.h>

#include <string>

#include "base/net/SoapValue.h"

class CSoapSaxHandler final : public ISAXContentHandler {
public:
    CSoapSaxHandler();

    // Prepares a parse. An empty response name means only a Fault is expected.
    void Reset(const std::wstring& targetNamespace, const std::wstring& responseName);

    // After the parse: what was found.
    bool FoundResponse() const { return m_foundResponse; }
    bool FoundFault() const { return m_foundFault; }
    const SoapValueList& Values() const { return m_values; }
    const SOAP_FAULT_RECORD& Fault() const { return m_fault; }
    // Set when the handler stopped the parse; the text says why.
    HRESULT Error() const { return m_error; }
    const std::wstring& ErrorText() const { return m_errorText; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // ISAXContentHandler
    HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* locator) override;
    HRESULT STDMETHODCALLTYPE startDocument() override;
    HRESULT STDMETHODCALLTYPE endDocument() override;
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* prefix, int prefixLength, const wchar_t* uri,
                                                 int uriLength) override;
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* prefix, int prefixLength) override;
    HRESULT STDMETHODCALLTYPE startElement(const wchar_t* uri, int uriLength, const wchar_t* localName,
                                           int localLength, const wchar_t* qName, int qLength,
                                           ISAXAttributes* attributes) override;
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t* uri, int uriLength, const wchar_t* localName,
                                         int localLength, const wchar_t* qName, int qLength) override;
    HRESULT STDMETHODCALLTYPE characters(const wchar_t* chars, int length) override;
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* chars, int length) override;
    HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* target, int targetLength, const wchar_t* data,
                                                    int dataLength) override;
    HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* name, int length) override;

private:
    virtual ~CSoapSaxHandler() = default;
    HRESULT Stop(const std::wstring& text);

    LONG m_refs = 1;
    std::wstring m_namespace;
    std::wstring m_responseName;
    int m_depth = 0;
    // Inside a skipped subtree (soap:Header, a second body child) while > 0. Outside
    // one, depth 3 is the body's first child and deeper elements lie within it.
    int m_skipUntilDepth = 0;
    bool m_sawEnvelope = false;
    bool m_foundResponse = false;
    bool m_foundFault = false;
    std::wstring* m_faultField = nullptr;  // the fault child (depth 4) being read
    SOAP_VALUE_RECORD m_value;
    SoapValueList m_values;
    SOAP_FAULT_RECORD m_fault;
    HRESULT m_error = S_OK;
    std::wstring m_errorText;
};
