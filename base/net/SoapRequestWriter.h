#pragma once
// Writes a SOAP 1.1 request body, document/literal wrapped: one request element in
// the target namespace with one child per parameter. UTF-16 input, pure ASCII output
// (every character outside 0x20-0x7E becomes a character reference).
//
// <soap:Envelope xmlns:soap=".." xmlns:xsi=".." xmlns:xsd=".." xmlns:soapenc="..">
// <soap:Body><Operation xmlns="ns"><a>text</a><b xsi:nil="1"/></Operation></soap:Body></soap:Envelope>
#include <string>

#include "base/net/HttpRequest.h"
#include "base/net/HttpUrl.h"

class CSoapRequestWriter {
public:
    static const char kEnvelopeNamespace[];
    static const char kSchemaInstanceNamespace[];
    static const char kSchemaNamespace[];
    static const char kEncodingNamespace[];

    // Starts the envelope and the request element; the names must be XML names.
    CSoapRequestWriter(const std::string& operation, const std::string& targetNamespace);

    // A null text is written as <name xsi:nil="1"/>, an empty one as <name></name>.
    void AddString(const std::string& name, const wchar_t* text);
    // The whole text, embedded null characters included (as "&#x0000;").
    void AddString(const std::string& name, const std::wstring& text);
    void AddInt(const std::string& name, long long value);
    void AddUInt(const std::string& name, unsigned long long value);
    // "true" or "false".
    void AddBool(const std::string& name, bool value);

    // The whole body; the writer takes no more parameters afterwards.
    const std::string& Finish();

    // Element text: & < > as entity references, quotes kept, everything outside
    // 0x20-0x7E as "&#x%04X;", a surrogate pair as one "&#x%06X;" of its code point.
    static std::string EscapeText(const wchar_t* text, size_t length);
    static std::string EscapeText(const std::wstring& text) { return EscapeText(text.data(), text.size()); }

    // The SOAPAction value: namespace + "/" + operation, in double quotes.
    static std::string MakeSoapAction(const std::string& targetNamespace, const std::string& operation);

    // A POST of the body with these headers in this order: Content-Length,
    // Content-Type "text/xml; charset=utf-8", SOAPAction, Accept "text/xml",
    // Host (the URL's host without port), User-Agent.
    static CHttpRequest MakeHttpPost(const CHttpUrl& endpoint, const std::string& soapAction,
                                     const std::string& body, const std::string& userAgent);

private:
    // <name>text</name>, the text already escaped.
    void AddElement(const std::string& name, const std::string& text);

    std::string m_operation;
    std::string m_body;
    bool m_finished = false;
};
