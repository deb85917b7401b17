/*
 * Reads product, module, address and message data from a remote data service, and sends
 * upgrade-history records to it. Initialize picks one of three bindings, probing each with the
 * server-time operation: a SOAP client built from the WSDL, then the IOstraAccessor COM object,
 * then the IOstrabridge COM object. Invoke routes every operation to that binding, making a fresh
 * client per call, and turns each failure into a CException carrying the operation's texts.
 * Data-set answers are parsed from XML into output strings, while history records are joined with
 * | and encrypted into an envelope before sending.
 */
#include "agent/dataservice/OstraDataAccessor.h"

#include <oleauto.h>

#include <cwchar>
#include <initializer_list>
#include <vector>

#include "agent/dataservice/HistorySettings.h"
#include "agent/dataservice/Ostrabridge.h"
#include "agent/dataservice/PayloadCrypt.h"
#include "base/net/SoapAccessor.h"
#include "base/core/ComPtr.h"
#include "base/xml/DOMDocument40Class.h"
#include "base/core/Exception.h"
#include "base/core/SafeDelete.h"
#include "base/net/SoapResponseReader.h"
#include "base/core/StringConvert.h"
#include "base/core/Win32Exception.h"
#include "comserver/QuorrinIdl.h"

using bcl::common::exception::CException;
using bcl::common::exception::CWin32Exception;
using bcl::xml::ms::CDOMDocument40Class;
using bcl::xml::ms::CXMLDOMDocument2;
using bcl::xml::ms::CXMLDOMNode;

// Identifies each operation so that CallOperation can pick the matching COM method.
enum OSTRA_OPERATION_ID {
    OP_PRODUCT_INFO,
    OP_MODULE_INFO,
    OP_PRIVATE_FILE_INFO,
    OP_POINT_MESSAGE,
    OP_UPDATE_ADDRESS,
    OP_PATCH_ADDRESS,
    OP_HISTORY1,
    OP_HISTORY2,
    OP_HISTORY3,
    OP_PROBE,
};

// One operation: the service's name for it, the source label of its
// exceptions and its two failure texts.
struct OSTRA_OPERATION_TEXTS {
    OSTRA_OPERATION_ID id;
    const wchar_t* serviceOperation;
    const wchar_t* source;
    const wchar_t* failed;
    const wchar_t* unknown;
};

// The arguments of one service operation, in the service's order.
struct OSTRA_CALL {
    // The strings come first and the number last. The COM bindings read only the first two
    // strings, and they pass number even when hasNumber is false.
    std::vector<std::wstring> strings;
    bool hasNumber = false;
    int number = 0;
};

namespace {

// For GetModuleInfo this gives the source "COstraDataAccessor::GetModuleInfo", the failure text
// "GetModuleInfo failed!" and the unknown text "GetModuleInfo : Unknown Error!".
#define OSTRA_TEXTS(id, service, name) \
    { id, service, L"COstraDataAccessor::" name, name L" failed!", name L" : Unknown Error!" }

const OSTRA_OPERATION_TEXTS kProductInfo = OSTRA_TEXTS(OP_PRODUCT_INFO, L"GetMwUpKeylock", L"GetProductInfo");
const OSTRA_OPERATION_TEXTS kModuleInfo = OSTRA_TEXTS(OP_MODULE_INFO, L"Get_MW_UP_MODULE", L"GetModuleInfo");
const OSTRA_OPERATION_TEXTS kPrivateFileInfo =
    OSTRA_TEXTS(OP_PRIVATE_FILE_INFO, L"Get_MW_UP_MENU", L"GetPrivateFileInfo");
const OSTRA_OPERATION_TEXTS kPointMessage = OSTRA_TEXTS(OP_POINT_MESSAGE, L"GetPointMessage", L"GetPointMessage");
const OSTRA_OPERATION_TEXTS kUpdateAddress =
    OSTRA_TEXTS(OP_UPDATE_ADDRESS, L"Get_MW_UP_URL_ADDR", L"GetUpdateAddress");
const OSTRA_OPERATION_TEXTS kPatchAddress =
    OSTRA_TEXTS(OP_PATCH_ADDRESS, L"GetUpdatePatchAddress", L"GetPatchAddress");
const OSTRA_OPERATION_TEXTS kHistory1 = OSTRA_TEXTS(OP_HISTORY1, L"SetUpgradeHistory1", L"SetUpgradeHistory1");
const OSTRA_OPERATION_TEXTS kHistory2 = OSTRA_TEXTS(OP_HISTORY2, L"SetUpgradeHistory2", L"SetUpgradeHistory2");
const OSTRA_OPERATION_TEXTS kHistory3 = OSTRA_TEXTS(OP_HISTORY3, L"SetUpgradeHistory3", L"SetUpgradeHistory3");
// The probe runs the server-time operation but reports under the name Initialize.
const OSTRA_OPERATION_TEXTS kProbe = OSTRA_TEXTS(OP_PROBE, L"GetCurrentTimeOfServer", L"Initialize");

// Passed to SetTimeOut on both COM objects and set as the SOAP connector's Timeout property.
const long kComTimeout = 120000;

// Takes the text from the system message table and removes trailing line breaks and spaces. With
// no message, E_FAIL reads "HRESULT 0x80004005".
std::wstring HResultText(HRESULT hr) {
    std::wstring text = CWin32Exception::SystemErrorText(static_cast<DWORD>(hr));
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        wchar_t buffer[32];
        swprintf(buffer, 32, L"HRESULT 0x%08lX", static_cast<unsigned long>(hr));
        text = buffer;
    }
    return text;
}

// Goes to debugger output only, one line per call.
void Trace(const std::wstring& text) { ::OutputDebugStringW((text + L"\n").c_str()); }

// BSTRs are copied by length, so embedded NULs are kept. Other types are converted, so VT_I4 42
// gives "42", and a failed conversion gives empty text.
std::wstring TextOf(const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        return value.bstrVal ? std::wstring(value.bstrVal, ::SysStringLen(value.bstrVal)) : std::wstring();
    }
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return std::wstring();
    VARIANT copy;
    ::VariantInit(&copy);
    std::wstring text;
    if (SUCCEEDED(::VariantChangeType(&copy, const_cast<VARIANT*>(&value), 0, VT_BSTR)) && copy.bstrVal) {
        text.assign(copy.bstrVal, ::SysStringLen(copy.bstrVal));
    }
    ::VariantClear(&copy);
    return text;
}

std::wstring TextOf(const CBStr& value) {
    return value.Get() ? std::wstring(value.Get(), value.Length()) : std::wstring();
}

// Example: fields "K", "" and "7" give "K||7"; empty fields keep their place.
std::wstring Join(std::initializer_list<std::wstring> fields) {
    std::wstring out;
    bool first = true;
    for (const std::wstring& field : fields) {
        if (!first) out += L'|';
        out += field;
        first = false;
    }
    return out;
}

// Deletes the SOAP client on every path.
class CSoapHolder {
public:
    // CreateSoapAccessor may give null, which each caller checks through Get.
    CSoapHolder() : m_soap(CreateSoapAccessor()) {}
    ~CSoapHolder() { SafeDelete(&m_soap); }
    CSoapHolder(const CSoapHolder&) = delete;
    CSoapHolder& operator=(const CSoapHolder&) = delete;
    ISoapAccessor* Get() const { return m_soap; }

private:
    ISoapAccessor* m_soap;
};

// VARIANT arguments of a call, cleared on every path.
class CVariantArguments {
public:
    // Strings become BSTR arguments in order, followed by the number as VT_INT when present. A
    // failed string allocation throws std::bad_alloc.
    explicit CVariantArguments(const OSTRA_CALL& call) {
        for (const std::wstring& s : call.strings) {
            VARIANT v;
            ::VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = ::SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
            if (!v.bstrVal) throw std::bad_alloc();
            m_values.push_back(v);
        }
        if (call.hasNumber) {
            VARIANT v;
            ::VariantInit(&v);
            v.vt = VT_INT;
            v.intVal = call.number;
            m_values.push_back(v);
        }
    }
    ~CVariantArguments() {
        for (VARIANT& v : m_values) ::VariantClear(&v);
    }
    CVariantArguments(const CVariantArguments&) = delete;
    CVariantArguments& operator=(const CVariantArguments&) = delete;
    // Indexes past the last argument give null, which the SOAP call receives for its unused
    // arguments.
    VARIANT* At(size_t i) { return i < m_values.size() ? &m_values[i] : nullptr; }

private:
    std::vector<VARIANT> m_values;
};

// Creates the IOstraAccessor object with the shared time-out; no proxy setting is given to it.
HRESULT CreateQuorrin(CComPtr<IOstraAccessor>* object) {
    HRESULT hr = ::CoCreateInstance(CLSID_OstraAccessor, nullptr, CLSCTX_ALL, IID_IOstraAccessor,
                                    object->ReceiveVoid());
    // A success code without an object becomes E_POINTER. The time-out is applied only to an
    // object that was created.
    if (SUCCEEDED(hr) && !*object) hr = E_POINTER;
    if (SUCCEEDED(hr)) (*object)->SetTimeOut(kComTimeout);
    return hr;
}

// Ostrabridge with its time-out and, when the proxy is on, its proxy settings.
HRESULT CreateOstrabridge(CComPtr<IOstrabridge>* object, bool proxyOn, const std::wstring& host,
                          unsigned short port, const std::wstring& user, const std::wstring& password) {
    HRESULT hr = ::CoCreateInstance(CLSID_Ostrabridge, nullptr, CLSCTX_ALL, IID_IOstrabridge,
                                    object->ReceiveVoid());
    if (SUCCEEDED(hr) && !*object) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    (*object)->SetTimeOut(kComTimeout);
    // With the proxy on, a non-empty host sets that host, port and credentials, and an empty host
    // selects the default proxy. m_useDefaultProxy is not consulted here.
    if (proxyOn) {
        if (!host.empty()) {
            CBStr h(host.c_str()), u(user.c_str()), p(password.c_str());
            (*object)->SetProxy(h.Get(), static_cast<LONG>(port), u.Get(), p.Get());
        } else {
            (*object)->SetDefaultProxy();
        }
    }
    return hr;
}

// The operation's method on each COM binding.
HRESULT CallOperation(IOstraAccessor* quorrin, OSTRA_OPERATION_ID id, BSTR a, BSTR b, int number, BSTR* result) {
    switch (id) {
    case OP_PRODUCT_INFO:
        return quorrin->GetMwUpKeylock(a, b, result);
    case OP_MODULE_INFO:
        return quorrin->Get_MW_UP_MODULE(a, b, result);
    case OP_PRIVATE_FILE_INFO:
        return quorrin->Get_MW_UP_MENU(a, b, result);
    case OP_POINT_MESSAGE:
        // This method takes a short, so the number is narrowed.
        return quorrin->GetPointMessage(static_cast<short>(number), result);
    case OP_UPDATE_ADDRESS:
        return quorrin->Get_MW_UP_URL_ADDR(a, b, result);
    case OP_PATCH_ADDRESS:
        return quorrin->GetUpdatePatchAddress(a, result);
    case OP_HISTORY1:
        return quorrin->SetUpgradeHistory1(a, result);
    case OP_HISTORY2:
        // The history 2 and 3 methods take no result argument, so the result string is left as it
        // was created.
        return quorrin->SetUpgradeHistory2(a);
    case OP_HISTORY3:
        return quorrin->SetUpgradeHistory3(a);
    // The probe and any unlisted id call the server-time method.
    case OP_PROBE:
    default:
        return quorrin->GetCurrentTimeOfServer(result);
    }
}

// Same mapping for the bridge binding, whose method names follow the accessor's public operations.
HRESULT CallOperation(IOstrabridge* bridge, OSTRA_OPERATION_ID id, BSTR a, BSTR b, int number, BSTR* result) {
    switch (id) {
    case OP_PRODUCT_INFO:
        return bridge->GetProductInfo(a, b, result);
    case OP_MODULE_INFO:
        return bridge->GetModuleInfo(a, b, result);
    case OP_PRIVATE_FILE_INFO:
        return bridge->GetPrivateFileInfo(a, b, result);
    case OP_POINT_MESSAGE:
        return bridge->GetPointMessage(number, result);
    case OP_UPDATE_ADDRESS:
        return bridge->GetUpdateAddress(a, b, result);
    case OP_PATCH_ADDRESS:
        return bridge->GetPatchAddress(a, result);
    case OP_HISTORY1:
        return bridge->SetUpgradeHistory1(a, result);
    case OP_HISTORY2:
        return bridge->SetUpgradeHistory2(a);
    case OP_HISTORY3:
        return bridge->SetUpgradeHistory3(a);
    case OP_PROBE:
    default:
        return bridge->GetCurrentTimeOfServer(result);
    }
}

// One operation on a COM binding: the object is made by create on this thread,
// called and released; failures become the operation's CException.
template <typename Interface, typename Create>
std::wstring InvokeCom(const OSTRA_OPERATION_TEXTS& texts, const OSTRA_CALL& call, Create create) {
    try {
        CComInit com;
        CComPtr<Interface> object;
        HRESULT hr = create(&object);
        // A failed creation is reported with the HRESULT's system text.
        if (FAILED(hr)) throw CException(texts.source, HResultText(hr));
        CBStr a(call.strings.size() > 0 ? call.strings[0].c_str() : nullptr);
        CBStr b(call.strings.size() > 1 ? call.strings[1].c_str() : nullptr);
        // A string that is present but whose BSTR is null means allocation failed. The catch below
        // turns this into the operation's unknown-error exception.
        if ((call.strings.size() > 0 && !a.Get()) || (call.strings.size() > 1 && !b.Get())) throw std::bad_alloc();
        CBStr result;
        hr = CallOperation(object.Get(), texts.id, a.Get(), b.Get(), call.number, result.Receive());
        // A failed COM call reports the operation's failure text, not the HRESULT.
        if (FAILED(hr)) throw CException(texts.source, texts.failed);
        return TextOf(result);
    } catch (const CException&) {
        // CExceptions pass through unchanged; any other exception becomes the operation's
        // unknown-error text.
        throw;
    } catch (...) {
        throw CException(texts.source, texts.unknown);
    }
}

// The data set's first table and its fields in order into outputs.
void ParseDataSet(const std::wstring& xml, const wchar_t* source, const wchar_t* message,
                  const wchar_t* const* fields, std::wstring* const* outputs, size_t count) {
    // The answer is data: a document type declaration (entities, external
    // references) is refused before the parser sees it.
    if (CSoapResponseReader::HasDocumentType(ToUtf8(xml))) throw CException(source, message);
    // Parse and selection failures surface as the caller's message. Only the first Table element
    // under NewDataSet is read.
    CComInit com;
    CXMLDOMNode table;
    try {
        CXMLDOMDocument2 document = CDOMDocument40Class::CreateXMLDOMDocument2();
        document.SetProperty(L"SelectionLanguage", L"XPath");
        document.SetAsync(false);
        document.SetPreserveWhiteSpace(true);
        // A document that fails to load leaves table empty, which the next check turns into the
        // same exception.
        if (document.LoadXML(xml)) table = document.SelectNodes(L"//NewDataSet/Table").GetItem(0);
    } catch (const CException&) {
        throw CException(source, message);
    }
    if (table.IsEmpty()) throw CException(source, message);
    for (size_t i = 0; i < count; ++i) {
        try {
            CXMLDOMNode field = table.SelectSingleNode(fields[i]);
            // A missing or failing field stops the loop, leaving it and every later output
            // unchanged: if TITLE is missing, only date is set.
            if (field.IsEmpty()) break;
            *outputs[i] = field.GetText();
        } catch (const CException&) {
            break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Factory

namespace {

// Returns the accessor only when a binding answered its probe; otherwise the accessor is deleted
// and null is returned.
IOstraDataAccessor* Made(COstraDataAccessor* accessor) {
    if (accessor->Initialize()) return accessor;
    delete accessor;
    return nullptr;
}

}  // namespace

// No proxy is used. A null WSDL gives null.
IOstraDataAccessor* COstraDataAccessorFactory::CreateInstance(const wchar_t* wsdl) {
    if (!wsdl) return nullptr;
    return Made(new COstraDataAccessor(wsdl, false, L"", 0, false, L"", L""));
}

IOstraDataAccessor* COstraDataAccessorFactory::CreateInstance(const wchar_t* wsdl, const wchar_t* proxyHost,
                                                              unsigned short proxyPort, bool useDefaultProxy) {
    if (!wsdl) return nullptr;
    // The proxy is on without credentials. useDefaultProxy makes the SOAP binding request the
    // current user's proxy.
    return Made(new COstraDataAccessor(wsdl, true, proxyHost, proxyPort, useDefaultProxy, L"", L""));
}

IOstraDataAccessor* COstraDataAccessorFactory::CreateInstance(const wchar_t* wsdl, const wchar_t* proxyHost,
                                                              unsigned short proxyPort, const wchar_t* proxyUser,
                                                              const wchar_t* proxyPassword) {
    if (!wsdl) return nullptr;
    // The proxy is on with credentials. The SOAP binding uses host:port here, since
    // useDefaultProxy is false.
    return Made(new COstraDataAccessor(wsdl, true, proxyHost, proxyPort, false, proxyUser, proxyPassword));
}

// ---------------------------------------------------------------------------
// Accessor

COstraDataAccessor::COstraDataAccessor(const wchar_t* wsdl, bool proxyOn, const wchar_t* proxyHost,
                                       unsigned short proxyPort, bool useDefaultProxy, const wchar_t* proxyUser,
                                       const wchar_t* proxyPassword)
    : m_wsdl(wsdl ? wsdl : L""),
      m_proxyOn(proxyOn),
      m_proxyHost(proxyHost ? proxyHost : L""),
      m_proxyPort(proxyPort),
      m_useDefaultProxy(useDefaultProxy),
      m_proxyUser(proxyUser ? proxyUser : L""),
      m_proxyPassword(proxyPassword ? proxyPassword : L"") {}

COstraDataAccessor::~COstraDataAccessor() {
    // The proxy password is zeroed in place before the string is freed.
    if (!m_proxyPassword.empty()) ::SecureZeroMemory(&m_proxyPassword[0], m_proxyPassword.size() * sizeof(wchar_t));
}

bool COstraDataAccessor::Initialize() {
    try {
        // Bindings are tried in the order SOAP, IOstraAccessor, IOstrabridge. A failure to create
        // the IOstraAccessor object ends with false without trying the bridge.
        if (TrySoapBinding()) {
            m_binding = OSTRA_BINDING_SOAP;
            return true;
        }
        m_binding = OSTRA_BINDING_QUORRIN;
        CComInit com;
        CComPtr<IOstraAccessor> quorrin;
        HRESULT hr = CreateQuorrin(&quorrin);
        if (FAILED(hr)) {
            Trace(L"COstraDataAccessor::Initialize OstraAccessor: " + HResultText(hr));
            return false;
        }
        CBStr time;
        // The server time itself is discarded; only the success of the call matters.
        hr = quorrin->GetCurrentTimeOfServer(time.Receive());
        // Released before the bridge attempt, which makes its own object.
        quorrin.Release();
        if (SUCCEEDED(hr)) return true;
        Trace(L"COstraDataAccessor::Initialize OstraAccessor probe: " + HResultText(hr));

        m_binding = OSTRA_BINDING_OSTRABRIDGE;
        return TryOstrabridgeBinding();
    } catch (...) {
        // Any exception during probing counts as no usable binding.
        return false;
    }
}

// Succeeds only when the client initialises from the WSDL and the probe call answers.
bool COstraDataAccessor::TrySoapBinding() {
    try {
        CComInit com;
        CSoapHolder soap;
        if (!soap.Get()) return false;
        if (!soap.Get()->Init(m_wsdl)) {
            Trace(L"COstraDataAccessor::Initialize SOAP: " + soap.Get()->GetFaultString());
            return false;
        }
        // The proxy is applied after Init, so the probe call goes through it as well.
        ApplyProxy(soap.Get());
        VARIANT result;
        ::VariantInit(&result);
        // The probe calls the server-time operation with no arguments, and the answer is
        // discarded.
        const bool ok = soap.Get()->Call(kProbe.serviceOperation, &result);
        ::VariantClear(&result);
        if (!ok) Trace(L"COstraDataAccessor::Initialize SOAP probe: " + soap.Get()->GetFaultString());
        return ok;
    } catch (...) {
        return false;
    }
}

// Creates the bridge with the stored proxy settings and probes it; any exception counts as
// failure.
bool COstraDataAccessor::TryOstrabridgeBinding() {
    try {
        CComInit com;
        CComPtr<IOstrabridge> bridge;
        HRESULT hr = CreateOstrabridge(&bridge, m_proxyOn, m_proxyHost, m_proxyPort, m_proxyUser, m_proxyPassword);
        if (FAILED(hr)) {
            Trace(L"COstraDataAccessor::Initialize Ostrabridge: " + HResultText(hr));
            return false;
        }
        CBStr time;
        // CreateOstrabridge has already applied the bridge's proxy settings by the time this probe
        // runs.
        hr = bridge->GetCurrentTimeOfServer(time.Receive());
        if (FAILED(hr)) Trace(L"COstraDataAccessor::Initialize Ostrabridge probe: " + HResultText(hr));
        return SUCCEEDED(hr);
    } catch (...) {
        return false;
    }
}

void COstraDataAccessor::ApplyProxy(ISoapAccessor* soap) const {
    if (!m_proxyOn) return;
    // The default proxy is requested as the server "<CURRENT_USER>". Otherwise host and port are
    // joined, so host "proxy" with port 8080 gives "proxy:8080".
    std::wstring server = L"<CURRENT_USER>";
    if (!m_useDefaultProxy) {
        wchar_t port[16];
        swprintf(port, 16, L"%d", static_cast<int>(m_proxyPort));
        server = m_proxyHost + L":" + port;
    }
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = ::SysAllocString(server.c_str());
    soap->SetConnectorProperty(L"ProxyServer", value);
    ::VariantClear(&value);
}

// Routes one operation to the binding that Initialize chose; every call builds a new client or
// object.
std::wstring COstraDataAccessor::Invoke(const OSTRA_OPERATION_TEXTS& texts, const OSTRA_CALL& call) {
    switch (m_binding) {
    case OSTRA_BINDING_SOAP:
        return InvokeSoap(texts, call);
    case OSTRA_BINDING_QUORRIN:
        return InvokeCom<IOstraAccessor>(texts, call, CreateQuorrin);
    case OSTRA_BINDING_OSTRABRIDGE:
    default:
        // Any other binding value also uses the bridge. The lambda captures this, so each call
        // rebuilds the bridge with the stored proxy settings.
        return InvokeCom<IOstrabridge>(texts, call, [this](CComPtr<IOstrabridge>* bridge) {
            return CreateOstrabridge(bridge, m_proxyOn, m_proxyHost, m_proxyPort, m_proxyUser, m_proxyPassword);
        });
    }
}

std::wstring COstraDataAccessor::InvokeSoap(const OSTRA_OPERATION_TEXTS& texts, const OSTRA_CALL& call) {
    try {
        CComInit com;
        CSoapHolder soap;
        // Each call makes and initialises a new SOAP client from the WSDL. A failed Init reports
        // the client's fault text.
        if (!soap.Get()) throw CException(texts.source, L"Unknown Error!!");
        if (!soap.Get()->Init(m_wsdl)) throw CException(texts.source, soap.Get()->GetFaultString());
        VARIANT timeout;
        ::VariantInit(&timeout);
        timeout.vt = VT_INT;
        timeout.intVal = kComTimeout;
        soap.Get()->SetConnectorProperty(L"Timeout", timeout);
        ApplyProxy(soap.Get());

        // Up to three arguments are passed, strings first. GetPointMessage has only its number, so
        // At(0) is that VT_INT and At(1) and At(2) are null.
        CVariantArguments arguments(call);
        VARIANT result;
        ::VariantInit(&result);
        if (!soap.Get()->Call(texts.serviceOperation, &result, arguments.At(0), arguments.At(1), arguments.At(2))) {
            ::VariantClear(&result);
            std::wstring fault = soap.Get()->GetFaultString();
            // An empty fault string falls back to the operation's failure text.
            throw CException(texts.source, fault.empty() ? std::wstring(texts.failed) : fault);
        }
        std::wstring text = TextOf(result);
        ::VariantClear(&result);
        return text;
    } catch (const CException&) {
        throw;
    } catch (...) {
        // Unlike the COM path, unexpected exceptions here carry a fixed text rather than the
        // operation's unknown text.
        throw CException(texts.source, L"Unknown Error!!");
    }
}

// Builds the encrypted payload for a history operation from the registry pass phrase and key
// container.
std::wstring COstraDataAccessor::MakeEnvelope(const OSTRA_OPERATION_TEXTS& texts, const std::wstring& record) const {
    std::wstring passPhrase;
    // With no pass phrase in the registry, the operation fails before any service call, so no
    // history is sent.
    if (!CHistorySettings::LoadPassPhrase(&passPhrase)) throw CException(texts.source, texts.failed);
    const std::wstring container = CHistorySettings::LoadKeyContainer();
    CPayloadCrypt crypt(container.c_str());
    // The local copy is zeroed once it is handed over. It is never empty here, because
    // LoadPassPhrase rejects empty text.
    crypt.SetPassPhrase(passPhrase.c_str());
    ::SecureZeroMemory(&passPhrase[0], passPhrase.size() * sizeof(wchar_t));
    CBStr envelope;
    // A non-zero return or a null envelope fails the operation.
    if (crypt.EncryptEnvelope(record.c_str(), envelope.Receive()) != 0 || !envelope.Get()) {
        throw CException(texts.source, texts.failed);
    }
    return TextOf(envelope);
}

// ---------------------------------------------------------------------------
// Operations

void COstraDataAccessor::GetProductInfo(const std::wstring& keyLock, const std::wstring& serviceCode,
                                        std::wstring& projectCode, std::wstring& productCode,
                                        std::wstring& configCode, std::wstring& firstLanguage,
                                        std::wstring& subLanguage, std::wstring& dummy, std::wstring& keyLockState,
                                        std::wstring& customerName, std::wstring& customerTaxNumber) {
    OSTRA_CALL call;
    call.strings = {keyLock, serviceCode};
    const std::wstring answer = Invoke(kProductInfo, call);
    // Outputs follow the order of the parser's field list, so dummy receives DUMMY1.
    std::wstring* const outputs[9] = {&projectCode, &productCode,  &configCode,   &firstLanguage,    &subLanguage,
                                      &dummy,       &keyLockState, &customerName, &customerTaxNumber};
    ParseProductInfo(answer, outputs);
}

const wchar_t* COstraDataAccessor::GetModuleInfo(const std::wstring& keyLock, const std::wstring& serviceCode) {
    OSTRA_CALL call;
    call.strings = {keyLock, serviceCode};
    // The returned pointer refers to m_lastText and stays valid only until the next call that
    // replaces it.
    m_lastText = Invoke(kModuleInfo, call);
    return m_lastText.c_str();
}

const wchar_t* COstraDataAccessor::GetPrivateFileInfo(const std::wstring& keyLock, const std::wstring& serviceCode) {
    OSTRA_CALL call;
    call.strings = {keyLock, serviceCode};
    m_lastText = Invoke(kPrivateFileInfo, call);
    return m_lastText.c_str();
}

void COstraDataAccessor::GetPointMessage(int productType, std::wstring& date, std::wstring& title,
                                         std::wstring& message) {
    OSTRA_CALL call;
    call.hasNumber = true;
    call.number = productType;
    // The product type is the only argument, and it is sent as a number.
    ParsePointMessage(Invoke(kPointMessage, call), date, title, message);
}

const wchar_t* COstraDataAccessor::GetUpdateAddress(const std::wstring& keyLock, const std::wstring& serviceCode) {
    OSTRA_CALL call;
    call.strings = {keyLock, serviceCode};
    const std::wstring answer = Invoke(kUpdateAddress, call);
    std::wstring address;
    // Only URL_ADDR from the answer's first table is kept. A parse failure throws before
    // m_lastText changes.
    ParseUpdateAddress(answer, address);
    m_lastText = address;
    return m_lastText.c_str();
}

const wchar_t* COstraDataAccessor::GetPatchAddress(const std::wstring& serviceCode) {
    OSTRA_CALL call;
    call.strings = {serviceCode};
    // The answer is returned as received, without parsing.
    m_lastText = Invoke(kPatchAddress, call);
    return m_lastText.c_str();
}

void COstraDataAccessor::SetUpgradeHistory1(
    const std::wstring& customerNumber, const std::wstring& productCode, const std::wstring& configCode,
    const std::wstring& firstLanguage, const std::wstring& subLanguage, const std::wstring& computerName,
    const std::wstring& ipAddresses, const std::wstring& subnetMask, const std::wstring& macAddress,
    const std::wstring& databaseServer, const std::wstring& databaseKind, const std::wstring& windowsName,
    const std::wstring& databaseVersion, const std::wstring& memorySize, const std::wstring& processorName) {
    // Fifteen fields are joined with | and the whole record is encrypted before sending.
    const std::wstring record =
        Join({customerNumber, productCode, configCode, firstLanguage, subLanguage, computerName, ipAddresses,
              subnetMask, macAddress, databaseServer, databaseKind, windowsName, databaseVersion, memorySize,
              processorName});
    OSTRA_CALL call;
    call.strings = {MakeEnvelope(kHistory1, record)};
    // The service's answer is kept as the history key, which SetUpgradeHistory2 and
    // SetUpgradeHistory3 place first in their records. This call must therefore come before them.
    m_historyKey = Invoke(kHistory1, call);
}

void COstraDataAccessor::SetUpgradeHistory2(const std::wstring& keyLock, const std::wstring& productCode,
                                            const std::wstring& module, int scripts, int newFiles) {
    // Example: key "K", lock "L", product "P", module "M", 3 scripts and 0 new files give
    // "K|L|P|M|3|0".
    const std::wstring record =
        Join({m_historyKey, keyLock, productCode, module, std::to_wstring(scripts), std::to_wstring(newFiles)});
    OSTRA_CALL call;
    call.strings = {MakeEnvelope(kHistory2, record)};
    // The answer is ignored, but failures still throw.
    Invoke(kHistory2, call);
}

void COstraDataAccessor::SetUpgradeHistory3(const std::wstring& keyLock, const std::wstring& productCode,
                                            const std::wstring& module, const std::wstring& scriptName) {
    // Same envelope scheme, with the script name as the last field.
    const std::wstring record = Join({m_historyKey, keyLock, productCode, module, scriptName});
    OSTRA_CALL call;
    call.strings = {MakeEnvelope(kHistory3, record)};
    Invoke(kHistory3, call);
}

// ---------------------------------------------------------------------------
// Parsers

void COstraDataAccessor::ParseProductInfo(const std::wstring& xml, std::wstring* const outputs[9]) {
    static const wchar_t* const fields[9] = {L"PJT_CD",  L"PRD_CD",     L"CON_CD",  L"FSTLANG",    L"SUBLANG",
                                             L"DUMMY1", L"KEYLOCK_ST", L"CUST_NM", L"CUST_TAXREG"};
    // Nine fields, read in this order into the outputs of GetProductInfo.
    ParseDataSet(xml, L"COstraDataAccessor::ParseProductInfo", L"프로덕트 정보 파싱 에러", fields, outputs, 9);
}

void COstraDataAccessor::ParsePointMessage(const std::wstring& xml, std::wstring& date, std::wstring& title,
                                           std::wstring& message) {
    static const wchar_t* const fields[3] = {L"DATE", L"TITLE", L"POINT_MSG"};
    std::wstring* const outputs[3] = {&date, &title, &message};
    ParseDataSet(xml, L"COstraDataAccessor::ParsePointMessage", L"긴급 메시지 정보 파싱 에러", fields, outputs, 3);
}

void COstraDataAccessor::ParseUpdateAddress(const std::wstring& xml, std::wstring& address) {
    static const wchar_t* const fields[1] = {L"URL_ADDR"};
    std::wstring* const outputs[1] = {&address};
    // Any parse failure throws with this operation's own message.
    ParseDataSet(xml, L"COstraDataAccessor::ParseUpdateAddress", L"업데이트 서버 정보 파싱 에러", fields, outputs, 1);
}
