/*
 * Turns the SAX events of a SOAP 1.1 response into a value list or a fault record by tracking
 * element depth: the envelope is depth 1, its children depth 2, the body's child depth 3 and that
 * child's children depth 4. Reset must run before each parse. The element callbacks then share
 * m_depth, the skip marker, the found flags and m_value, and the results are read once the parse
 * ends. Any callback that returns Stop's E_FAIL ends the parse, and only the first reason is kept.
 */
#include "base/net/SoapSaxHandler.h"


extern "C" const IID IID_ISAXContentHandler;

namespace {

const wchar_t kEnvelopeNs[] = L"http://schemas.xmlsoap.org/soap/envelope/";
const wchar_t kInstanceNs[] = L"http://www.w3.org/2001/XMLSchema-instance";

// Compares a counted SAX string, which is not null-terminated, with a literal; a null pointer
// counts as empty text.
bool Is(const wchar_t* text, int length, const wchar_t* expected) {
    return std::wstring(text ? text : L"", text ? length : 0) == expected;
}

}  // namespace

CSoapSaxHandler::CSoapSaxHandler() = default;

void CSoapSaxHandler::Reset(const std::wstring& targetNamespace, const std::wstring& responseName) {
    m_namespace = targetNamespace;
    m_responseName = responseName;
    m_depth = 0;
    m_skipUntilDepth = 0;
    m_sawEnvelope = false;
    m_foundResponse = false;
    m_foundFault = false;
    m_faultField = nullptr;
    m_value = SOAP_VALUE_RECORD();
    m_values.clear();
    m_fault = SOAP_FAULT_RECORD();
    m_error = S_OK;
    m_errorText.clear();
}

// Keeps only the first failure, so a later Stop cannot hide the real reason; every call still
// returns E_FAIL so the SAX reader halts.
HRESULT CSoapSaxHandler::Stop(const std::wstring& text) {
    if (m_error == S_OK) {
        m_error = E_FAIL;
        m_errorText = text;
    }
    return E_FAIL;
}

HRESULT CSoapSaxHandler::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    // Only IUnknown and the content handler interface are served; any other request clears
    // *object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISAXContentHandler)) {
        *object = static_cast<ISAXContentHandler*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoapSaxHandler::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }

// The count starts at 1 for the creator, and the object deletes itself when the last reference
// goes, which is why the destructor is private.
ULONG CSoapSaxHandler::Release() {
    const LONG refs = ::InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

HRESULT CSoapSaxHandler::putDocumentLocator(ISAXLocator*) { return S_OK; }
HRESULT CSoapSaxHandler::startDocument() { return S_OK; }

HRESULT CSoapSaxHandler::endDocument() {
    if (!m_sawEnvelope) return Stop(L"no SOAP envelope");
    return S_OK;
}

HRESULT CSoapSaxHandler::startPrefixMapping(const wchar_t*, int, const wchar_t*, int) { return S_OK; }
HRESULT CSoapSaxHandler::endPrefixMapping(const wchar_t*, int) { return S_OK; }

HRESULT CSoapSaxHandler::startElement(const wchar_t* uri, int uriLength, const wchar_t* localName, int localLength,
                                      const wchar_t*, int, ISAXAttributes* attributes) {
    // Depth is counted before the skip test so that endElement, which decrements the same counter,
    // still meets the depth at which a skipped subtree began.
    const int depth = ++m_depth;
    const std::wstring name(localName ? localName : L"", localName ? localLength : 0);
    const std::wstring ns(uri ? uri : L"", uri ? uriLength : 0);
    if (m_skipUntilDepth > 0) return S_OK;

    if (depth == 1) {
        if (ns != kEnvelopeNs || name != L"Envelope") return Stop(L"not a SOAP 1.1 envelope: " + name);
        m_sawEnvelope = true;
        return S_OK;
    }
    if (depth == 2) {
        // soap:Header and anything else beside the body
        if (ns != kEnvelopeNs || name != L"Body") m_skipUntilDepth = 2;
        return S_OK;
    }
    if (depth == 3) {
        // Only the body's first element is read; a second child, such as another response after
        // the first, is skipped whole.
        if (m_foundResponse || m_foundFault) {
            m_skipUntilDepth = 3;
            return S_OK;
        }
        if (ns == kEnvelopeNs && name == L"Fault") {
            m_foundFault = true;
            return S_OK;
        }
        // With an empty response name only a Fault is accepted here, so any other element stops
        // the parse.
        if (!m_responseName.empty() && ns == m_namespace && name == m_responseName) {
            m_foundResponse = true;
            return S_OK;
        }
        return Stop(L"unexpected element in the SOAP body: {" + ns + L"}" + name);
    }
    if (m_foundResponse) {
        // Values must be plain text: an element nested in a value (depth 5) aborts the parse.
        if (depth > 4) return Stop(L"unexpected markup inside " + m_value.name);
        // Each value starts from a fresh record and is appended to m_values only when its end tag
        // arrives.
        m_value = SOAP_VALUE_RECORD();
        m_value.namespaceUri = ns;
        m_value.name = name;
        int count = 0;
        if (attributes && SUCCEEDED(attributes->getLength(&count))) {
            for (int i = 0; i < count; ++i) {
                const wchar_t *aUri = nullptr, *aName = nullptr, *aValue = nullptr;
                int aUriLength = 0, aNameLength = 0, aValueLength = 0;
                if (FAILED(attributes->getURI(i, &aUri, &aUriLength)) ||
                    FAILED(attributes->getLocalName(i, &aName, &aNameLength)) ||
                    FAILED(attributes->getValue(i, &aValue, &aValueLength)))
                    continue;
                // Only nil in the XML Schema instance namespace counts, and only "true" or "1" set
                // the flag; any other value leaves it false. Attributes that cannot be read are
                // passed over.
                if (Is(aUri, aUriLength, kInstanceNs) && Is(aName, aNameLength, L"nil")) {
                    m_value.nil = Is(aValue, aValueLength, L"true") || Is(aValue, aValueLength, L"1");
                }
            }
        }
        return S_OK;
    }
    // Fault children are matched by local name alone, whatever their namespace, and unknown ones
    // leave m_faultField null so their text is dropped. The pointer stays set through nested
    // elements, so text inside detail's children joins detail.
    if (m_foundFault && depth == 4 && !m_faultField) {
        if (name == L"faultcode") m_faultField = &m_fault.code;
        else if (name == L"faultstring") m_faultField = &m_fault.string;
        else if (name == L"faultactor") m_faultField = &m_fault.actor;
        else if (name == L"detail") m_faultField = &m_fault.detail;
    }
    return S_OK;
}

HRESULT CSoapSaxHandler::endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) {
    // The post-decrement gives the depth this element had in startElement.
    const int depth = m_depth--;
    if (m_skipUntilDepth > 0) {
        // Nested end tags are deeper, so only the skipped element's own end tag clears the marker.
        if (depth == m_skipUntilDepth) m_skipUntilDepth = 0;
        return S_OK;
    }
    // A value is stored at its end tag, after all of its text pieces have arrived.
    if (m_foundResponse && depth == 4) m_values.push_back(m_value);
    if (depth == 4) m_faultField = nullptr;
    return S_OK;
}

HRESULT CSoapSaxHandler::characters(const wchar_t* chars, int length) {
    if (!chars || length <= 0 || m_skipUntilDepth > 0) return S_OK;
    // The parser may deliver one text in several pieces, for example around an entity, so pieces
    // are appended rather than assigned. Text between values at depth 3 is dropped.
    if (m_foundResponse && m_depth == 4) {
        m_value.text.append(chars, static_cast<size_t>(length));
    } else if (m_faultField) {
        m_faultField->append(chars, static_cast<size_t>(length));
    }
    return S_OK;
}

HRESULT CSoapSaxHandler::ignorableWhitespace(const wchar_t*, int) { return S_OK; }
HRESULT CSoapSaxHandler::processingInstruction(const wchar_t*, int, const wchar_t*, int) { return S_OK; }
// An entity the parser could not expand ends the parse, so no value is returned with a gap in it.
HRESULT CSoapSaxHandler::skippedEntity(const wchar_t* name, int length) {
    return Stop(L"unknown entity " + std::wstring(name ? name : L"", name ? length : 0));
}
