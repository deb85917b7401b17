/*
 * Parses SOAP responses with an MSXML SAX reader that reports to a CSoapSaxHandler. Initialize
 * creates both once and keeps them in m_reader and m_handler. Parse refuses bodies with a document
 * type declaration, resets the handler for the expected response element, feeds the body as a
 * memory stream, and records any fault the handler found in m_isFault and m_fault. ParseResponse
 * and ParseFault run Parse and then demand a response element or a fault respectively. The
 * FindValue helpers search the resulting value list.
 */
#include "base/net/SoapResponseReader.h"

#include <msxml2.h>
#include <shlwapi.h>

#include <cstring>
#include <new>
#include <utility>

#include "base/core/ComPtr.h"
#include "base/net/SoapSaxHandler.h"

extern "C" const CLSID CLSID_SAXXMLReader30;
extern "C" const IID IID_ISAXXMLReader;

namespace {

// The text with every byte that is not ASCII dropped, UTF-16 folded to bytes, so
// that markup before the root element can be looked at whatever the encoding.
std::string AsciiView(const std::string& body) {
    // start skips a byte order mark, and step 2 with offset picks the low-order byte of each
    // UTF-16 unit. E.g. FF FE 3C 00 3F 00 gives "<?", and an unmarked "<" 00 is read as
    // little-endian.
    size_t start = 0, step = 1, offset = 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
    if (body.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        start = 2, step = 2, offset = 0;
    } else if (body.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        start = 2, step = 2, offset = 1;
    } else if (body.size() >= 2 && byte(0) == '<' && byte(1) == 0) {
        step = 2, offset = 0;
    } else if (body.size() >= 2 && byte(0) == 0 && byte(1) == '<') {
        step = 2, offset = 1;
    } else if (body.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        start = 3;
    }
    std::string view;
    view.reserve(body.size() / step);
    // Single-byte text is copied unchanged, apart from a skipped UTF-8 mark.
    for (size_t i = start + offset; i < body.size(); i += step) view += body[i];
    return view;
}

}  // namespace

CSoapResponseReader::CSoapResponseReader() = default;

CSoapResponseReader::~CSoapResponseReader() {
    // Detaches the handler, so the reader no longer refers to it once the members are destroyed.
    if (m_reader) m_reader->putContentHandler(nullptr);
}

HRESULT CSoapResponseReader::Initialize() {
    // Repeat calls return at once after a successful first call.
    if (m_reader) return S_OK;
    CComPtr<ISAXXMLReader> reader;
    HRESULT hr = ::CoCreateInstance(CLSID_SAXXMLReader30, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader,
                                    reader.ReceiveVoid());
    if (FAILED(hr)) {
        m_lastError = L"the SAX reader cannot be created";
        return hr;
    }
    if (!reader) return E_NOINTERFACE;
    // Refused before parsing as well; this also guards where the feature exists.
    reader->putFeature(L"prohibit-dtd", VARIANT_TRUE);
    CComPtr<CSoapSaxHandler> handler = CComPtr<CSoapSaxHandler>::Attach(new (std::nothrow) CSoapSaxHandler());
    // The nothrow allocation turns a failed new into E_OUTOFMEMORY.
    if (!handler) return E_OUTOFMEMORY;
    hr = reader->putContentHandler(handler.Get());
    if (FAILED(hr)) {
        m_lastError = L"the SAX reader refused the content handler";
        return hr;
    }
    // Members are set only when every step has succeeded, so a failed Initialize leaves m_reader
    // null and the next call tries again.
    m_handler = std::move(handler);
    m_reader = std::move(reader);
    return S_OK;
}

bool CSoapResponseReader::HasDocumentType(const std::string& body, bool* decided) {
    // Works on the ASCII view, so UTF-16 bodies are checked too.
    const std::string text = AsciiView(body);
    // The text stops before the answer is known.
    const auto open = [&]() {
        if (decided) *decided = false;
        return false;
    };
    const auto answer = [&](bool result) {
        if (decided) *decided = true;
        return result;
    };
    size_t i = 0;
    // Skips whitespace, processing instructions and comments ahead of the root element. E.g.
    // "<?xml version='1.0'?>\n<!--x--><!DOCTYPE a>" answers true, while "<?xml?><a/>" answers
    // false.
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        if (i >= text.size()) return open();
        // After whitespace, anything other than '<' cannot begin a declaration, so the answer is
        // false.
        if (text[i] != '<') return answer(false);
        if (text.compare(i, 9, "<!DOCTYPE") == 0) return answer(true);
        const std::string rest = text.substr(i, 9);
        // When the text ends inside a possible "<!DOCTYPE", "<!--" or "<?", e.g. "<!DOC", the
        // answer is left undecided.
        for (const char* start : {"<!DOCTYPE", "<!--", "<?"}) {
            if (rest.size() < strlen(start) && strncmp(start, rest.c_str(), rest.size()) == 0) return open();
        }
        size_t end;
        if (text.compare(i, 2, "<?") == 0) {
            end = text.find("?>", i + 2);
            if (end == std::string::npos) return open();
            i = end + 2;
        } else if (text.compare(i, 4, "<!--") == 0) {
            end = text.find("-->", i + 4);
            if (end == std::string::npos) return open();
            i = end + 3;
        } else {
            return answer(false);  // the root element
        }
    }
}

HRESULT CSoapResponseReader::Parse(const std::string& body, const std::wstring& targetNamespace,
                                   const std::wstring& responseName) {
    m_isFault = false;
    m_fault = SOAP_FAULT_RECORD();
    m_lastError.clear();
    HRESULT hr = Initialize();
    if (FAILED(hr)) return hr;
    // An undecided check counts as no declaration, so a body whose prolog is cut short still goes
    // to the parser.
    if (HasDocumentType(body)) {
        m_lastError = L"a document type declaration is not accepted";
        return E_FAIL;
    }
    // The length is later passed to SHCreateMemStream as a UINT; bodies above 0x7FFFFFFF bytes are
    // refused before that cast.
    if (body.size() > 0x7FFFFFFF) return E_OUTOFMEMORY;
    // Reset before every parse, so values and fault state from an earlier body do not carry over.
    m_handler->Reset(targetNamespace, responseName);

    // A stream rather than a byte array: Wine's reader drops the last byte of an array.
    CComPtr<IStream> stream = CComPtr<IStream>::Attach(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    if (!stream) return E_OUTOFMEMORY;
    // The VARIANT borrows the stream without a reference of its own and is never cleared, so the
    // CComPtr keeps the only reference.
    VARIANT input;
    ::VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = stream.Get();
    hr = m_reader->parse(input);

    // The handler's own error and text take precedence over the parse HRESULT.
    if (FAILED(m_handler->Error())) {
        m_lastError = m_handler->ErrorText();
        return m_handler->Error();
    }
    if (FAILED(hr)) {
        m_lastError = L"the response is not well-formed XML";
        return hr;
    }
    // A fault still counts as a successful parse here; ParseResponse and ParseFault decide what it
    // means.
    if (m_handler->FoundFault()) {
        m_isFault = true;
        m_fault = m_handler->Fault();
    }
    return S_OK;
}

HRESULT CSoapResponseReader::ParseResponse(const std::string& body, const std::wstring& targetNamespace,
                                           const std::wstring& responseName, SoapValueList* values) {
    // Refuses an empty responseName and a null values with E_INVALIDARG.
    if (!values || responseName.empty()) return E_INVALIDARG;
    HRESULT hr = Parse(body, targetNamespace, responseName);
    if (FAILED(hr)) return hr;
    if (m_isFault) {
        m_lastError = L"SOAP fault: " + m_fault.string;
        return E_FAIL;
    }
    if (!m_handler->FoundResponse()) {
        m_lastError = L"no " + responseName + L" element in the SOAP body";
        return E_FAIL;
    }
    *values = m_handler->Values();
    return S_OK;
}

HRESULT CSoapResponseReader::ParseFault(const std::string& body, SOAP_FAULT_RECORD* fault) {
    if (!fault) return E_POINTER;
    // An empty namespace and name, since only the fault is wanted.
    HRESULT hr = Parse(body, std::wstring(), std::wstring());
    if (FAILED(hr)) return hr;
    if (!m_isFault) {
        m_lastError = L"no SOAP fault in the body";
        return E_FAIL;
    }
    *fault = m_fault;
    return S_OK;
}

// Returns the first match by name alone, so among duplicates the earliest wins; null when there is
// no match.
const SOAP_VALUE_RECORD* CSoapResponseReader::FindValue(const SoapValueList& values, const std::wstring& name) {
    for (const SOAP_VALUE_RECORD& value : values) {
        if (value.name == name) return &value;
    }
    return nullptr;
}

// Like the overload above, but the namespace URI must match too.
const SOAP_VALUE_RECORD* CSoapResponseReader::FindValue(const SoapValueList& values, const std::wstring& name,
                                                        const std::wstring& namespaceUri) {
    for (const SOAP_VALUE_RECORD& value : values) {
        if (value.name == name && value.namespaceUri == namespaceUri) return &value;
    }
    return nullptr;
}
