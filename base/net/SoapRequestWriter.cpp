/*
 * Builds a SOAP request as one string. The constructor writes the envelope opening and the request
 * element, and each Add call appends one escaped child. Finish closes everything once and sets
 * m_finished, after which further Add calls change nothing. EscapeText turns UTF-16 into ASCII
 * with entity and character references, and the static helpers build the SOAPAction value and the
 * POST request that carries the body.
 */
#include "base/net/SoapRequestWriter.h"

#include <cstdio>

const char CSoapRequestWriter::kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char CSoapRequestWriter::kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
const char CSoapRequestWriter::kSchemaNamespace[] = "http://www.w3.org/2001/XMLSchema";
const char CSoapRequestWriter::kEncodingNamespace[] = "http://schemas.xmlsoap.org/soap/encoding/";

CSoapRequestWriter::CSoapRequestWriter(const std::string& operation, const std::string& targetNamespace)
    : m_operation(operation) {
    // The namespace bytes are widened one by one so that EscapeText can be reused for the
    // attribute value.
    m_body = std::string("<soap:Envelope xmlns:soap=\"") + kEnvelopeNamespace + "\" xmlns:xsi=\"" +
             kSchemaInstanceNamespace + "\" xmlns:xsd=\"" + kSchemaNamespace + "\" xmlns:soapenc=\"" +
             kEncodingNamespace + "\"><soap:Body><" + operation + " xmlns=\"" +
             EscapeText(std::wstring(targetNamespace.begin(), targetNamespace.end())) + "\">";
}

void CSoapRequestWriter::AddElement(const std::string& name, const std::string& text) {
    if (m_finished) return;
    m_body += "<" + name + ">" + text + "</" + name + ">";
}

void CSoapRequestWriter::AddString(const std::string& name, const wchar_t* text) {
    if (!text) {
        // Checks m_finished itself because this path does not go through AddElement.
        if (!m_finished) m_body += "<" + name + " xsi:nil=\"1\"/>";
        return;
    }
    AddElement(name, EscapeText(text, wcslen(text)));
}

void CSoapRequestWriter::AddString(const std::string& name, const std::wstring& text) {
    AddElement(name, EscapeText(text));
}

// Signed decimal, e.g. -5 is written as "-5".
void CSoapRequestWriter::AddInt(const std::string& name, long long value) { AddElement(name, std::to_string(value)); }

void CSoapRequestWriter::AddUInt(const std::string& name, unsigned long long value) {
    AddElement(name, std::to_string(value));
}

void CSoapRequestWriter::AddBool(const std::string& name, bool value) { AddElement(name, value ? "true" : "false"); }

const std::string& CSoapRequestWriter::Finish() {
    if (!m_finished) {
        // Uses the operation name saved by the constructor; a second call only returns the same
        // body.
        m_body += "</" + m_operation + "></soap:Body></soap:Envelope>";
        m_finished = true;
    }
    return m_body;
}

std::string CSoapRequestWriter::EscapeText(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    char reference[16];
    for (size_t i = 0; i < length; ++i) {
        // Read as an unsigned 16-bit unit, so wchar_t values are never sign-extended.
        const unsigned int c = static_cast<unsigned short>(text[i]);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length &&
                   static_cast<unsigned short>(text[i + 1]) >= 0xDC00 &&
                   static_cast<unsigned short>(text[i + 1]) <= 0xDFFF) {
            // A high surrogate followed by a low one becomes one code point, and i skips the low
            // half. E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
            // "&#x01F600;".
            const unsigned int low = static_cast<unsigned short>(text[++i]);
            const unsigned int codePoint = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            std::snprintf(reference, sizeof(reference), "&#x%06X;", codePoint);
            out += reference;
        } else {
            // Control characters, non-ASCII BMP characters and unpaired surrogates each become a
            // four-digit reference, e.g. tab gives "&#x0009;". The 16-byte buffer holds the
            // longest reference (ten characters) plus its terminator.
            std::snprintf(reference, sizeof(reference), "&#x%04X;", c);
            out += reference;
        }
    }
    return out;
}

std::string CSoapRequestWriter::MakeSoapAction(const std::string& targetNamespace, const std::string& operation) {
    // E.g. namespace "urn:ns" and operation "Op" give "\"urn:ns/Op\"".
    return "\"" + targetNamespace + "/" + operation + "\"";
}

CHttpRequest CSoapRequestWriter::MakeHttpPost(const CHttpUrl& endpoint, const std::string& soapAction,
                                              const std::string& body, const std::string& userAgent) {
    CHttpRequest request;
    request.method = "POST";
    // Content-Length is the byte size of the body, which equals its character count because the
    // writer emits only ASCII.
    request.headers = {
        {"Content-Length", std::to_string(body.size())},
        {"Content-Type", "text/xml; charset=utf-8"},
        {"SOAPAction", soapAction},
        {"Accept", "text/xml"},
        {"Host", endpoint.HostName()},
        {"User-Agent", userAgent},
    };
    request.body = body;
    return request;
}
