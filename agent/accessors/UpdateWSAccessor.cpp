/*
 * Talks to the customer update web service over SOAP. Each public operation packs its arguments
 * into self-clearing VARIANTs, and CallText, CallBool or CallVoid hand them to Invoke, which makes
 * a fresh client, reads the WSDL, sets an optional time-out and makes one call. Errors come out as
 * CException, with the source "CUpdateWSAccessor::" plus the operation, except where CallQuietly,
 * GetAnswerText or GetDatabaseSpace turn them into a result. XML answers are loaded by LoadAnswer,
 * and ParseUpdList and ParseDatabaseSpace read them from rows under //NewDataSet/Table. No client
 * outlives a call.
 */
#include "agent/accessors/UpdateWSAccessor.h"

#include <oleauto.h>

#include <memory>
#include <new>

#include "base/net/SoapAccessor.h"
#include "base/core/ComPtr.h"
#include "base/xml/DOMDocument40Class.h"
#include "base/core/Exception.h"
#include "base/core/SafeDelete.h"
#include "base/net/SoapResponseReader.h"
#include "base/core/StringConvert.h"
#include "base/xml/XMLDOMDocument2.h"

using bcl::common::exception::CException;
using bcl::xml::ms::CDOMDocument40Class;
using bcl::xml::ms::CXMLDOMDocument2;
using bcl::xml::ms::CXMLDOMNode;
using bcl::xml::ms::CXMLDOMNodeList;

namespace {

// Prefix of every exception source and fault text, e.g. "CUpdateWSAccessor::CheckUpdate".
const wchar_t kSource[] = L"CUpdateWSAccessor::";
// Only InstallFile and BackupDatabase pass a time-out; every other call keeps the client's
// default.
const int kInstallTimeoutMs = 600000;   // ten minutes
const int kBackupTimeoutMs = 3600000;   // one hour

// A VARIANT that clears itself.
class CVariant {
public:
    // Starts as VT_EMPTY, so a result the call never fills is read by ResultText as empty text,
    // and VariantClear in the destructor has nothing to free.
    CVariant() { ::VariantInit(&m_value); }
    explicit CVariant(const std::wstring& text) : CVariant() {
        m_value.vt = VT_BSTR;
        // Copies by length, so text with embedded nulls is kept whole; an allocation failure
        // raises bad_alloc instead of sending a null string.
        m_value.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!m_value.bstrVal) throw std::bad_alloc();
    }
    ~CVariant() { ::VariantClear(&m_value); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    // Taking the address yields the inner VARIANT, so &result can be handed straight to Invoke as
    // a VARIANT*.
    VARIANT* operator&() { return &m_value; }
    VARIANT& Get() { return m_value; }

private:
    VARIANT m_value;
};

// Owns a client for one call, and the deleter goes through SafeDelete. A null from
// CreateSoapAccessor is left for the caller to check, since unique_ptr never calls its deleter on
// null.
std::unique_ptr<ISoapAccessor, void (*)(ISoapAccessor*)> MakeClient() {
    return {CreateSoapAccessor(), [](ISoapAccessor* client) { SafeDelete(&client); }};
}

// The text of a result: empty for no result or nil.
bool ResultText(VARIANT& value, std::wstring& text) {
    // VT_EMPTY or VT_NULL counts as success with empty text. Any other type is converted to a BSTR
    // in place, and only a failed conversion returns false, which CallText raises as "Unknown
    // Error!!".
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        text.clear();
        return true;
    }
    if (value.vt != VT_BSTR && FAILED(::VariantChangeType(&value, &value, 0, VT_BSTR))) return false;
    // A null BSTR is read as empty text; the length comes from SysStringLen, so embedded nulls are
    // kept.
    text.assign(value.bstrVal ? value.bstrVal : L"", value.bstrVal ? ::SysStringLen(value.bstrVal) : 0);
    return true;
}

// XPath is set so that the "//NewDataSet/Table" queries work, and loading is synchronous so the
// document is complete when LoadXML returns. *parsed is false for a declared document type or a
// failed load.
CXMLDOMDocument2 LoadAnswer(const std::wstring& answer, bool* parsed) {
    CXMLDOMDocument2 document = CDOMDocument40Class::CreateXMLDOMDocument2();
    document.SetProperty(L"SelectionLanguage", L"XPath");
    document.SetAsync(false);
    // The answer is data: a document type declaration is refused before the parser sees it.
    *parsed = !CSoapResponseReader::HasDocumentType(ToUtf8(answer)) && document.LoadXML(answer);
    return document;
}

}  // namespace

// For address "srv:8080" the WSDL is fetched from host srv on port 8080 over plain HTTP; the
// address itself is not checked here.
CUpdateWSAccessor::CUpdateWSAccessor(const std::wstring& address)
    : m_wsdl(L"http://" + address + L"/TarvexWebUpdater/UpdateManagementService.asmx?wsdl") {}

// Builds and discards one client; on failure the client's fault string goes to the debugger
// output.
bool CUpdateWSAccessor::Probe() {
    auto client = MakeClient();
    if (!client) return false;
    if (client->Init(m_wsdl)) return true;
    ::OutputDebugStringW(client->GetFaultString().c_str());
    return false;
}

void CUpdateWSAccessor::Invoke(const wchar_t* operation, VARIANT* result, VARIANT* arg1, VARIANT* arg2,
                               VARIANT* arg3, int timeoutMs) {
    // Built once, so every error of this call names the same operation, whichever step raises it.
    const std::wstring source = kSource + std::wstring(operation);
    try {
        auto client = MakeClient();
        if (!client) throw CException(source, L"The SOAP client cannot be made");
        if (!client->Init(m_wsdl)) throw CException(source, client->GetFaultString());
        // Zero skips the property, leaving the client's own time-out.
        if (timeoutMs) {
            VARIANT timeout;
            ::VariantInit(&timeout);
            timeout.vt = VT_INT;
            timeout.intVal = timeoutMs;
            client->SetConnectorProperty(L"Timeout", timeout);
        }
        // The web method has the operation's name, except the database address.
        std::wstring method = std::wstring(operation) == L"GetClientDatabaseIP" ? L"GetDatabaseIP" : operation;
        // Operations without an answer pass a null result; a false from Call raises with the
        // client's fault text.
        if (!client->Call(method, result, arg1, arg2, arg3)) throw CException(source, client->GetFaultString());
    } catch (const CException&) {
        throw;
    } catch (...) {
        throw CException(source, L"Unknown Error!!");
    }
}

// The result VARIANT is cleared on every path, including when Invoke or the conversion raises.
std::wstring CUpdateWSAccessor::CallText(const wchar_t* operation, VARIANT* arg1, VARIANT* arg2) {
    CVariant result;
    Invoke(operation, &result, arg1, arg2);
    std::wstring text;
    if (!ResultText(result.Get(), text)) throw CException(kSource + std::wstring(operation), L"Unknown Error!!");
    return text;
}

// A VT_BOOL answer is read directly. Any other answer is converted with the invariant locale, so
// the machine's language settings don't change the outcome; a number 0 gives false and any other
// number gives true.
bool CUpdateWSAccessor::CallBool(const wchar_t* operation, VARIANT* arg1) {
    CVariant result;
    Invoke(operation, &result, arg1);
    VARIANT& value = result.Get();
    if (value.vt == VT_BOOL) return value.boolVal != 0;
    CVariant converted;
    if (FAILED(::VariantChangeTypeEx(&converted, &value, LOCALE_INVARIANT, 0, VT_BOOL)))
        throw CException(kSource + std::wstring(operation), L"Unknown Error!!");
    return converted.Get().boolVal == VARIANT_TRUE;
}

void CUpdateWSAccessor::CallVoid(const wchar_t* operation, VARIANT* arg1, VARIANT* arg2, VARIANT* arg3,
                                 int timeoutMs) {
    Invoke(operation, nullptr, arg1, arg2, arg3, timeoutMs);
}

// An empty answer returns a shared empty string and leaves m_databaseIP as it was. Otherwise the
// member is replaced and a reference to it is returned, valid until the next non-empty answer.
const std::wstring& CUpdateWSAccessor::GetClientDatabaseIP() {
    std::wstring answer = CallText(L"GetClientDatabaseIP");
    if (answer.empty()) {
        static const std::wstring empty;
        return empty;
    }
    m_databaseIP = answer;
    return m_databaseIP;
}

void CUpdateWSAccessor::SetUpdateUrl(const std::wstring& url) {
    CVariant a(url);
    CallVoid(L"SetUpdateUrl", &a);
}

bool CUpdateWSAccessor::GetUpdateState(const std::wstring& holder) {
    CVariant a(holder);
    return CallBool(L"GetUpdateState", &a);
}

void CUpdateWSAccessor::SetUpdateState(const std::wstring& kind, const std::wstring& holder, bool flag) {
    CVariant a(kind), b(holder), c;
    c.Get().vt = VT_BOOL;
    // VARIANT_TRUE (-1) is the COM form of true; a plain 1 would not equal VARIANT_TRUE.
    c.Get().boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    CallVoid(L"SetUpdateState", &a, &b, &c);
}

// The list is cleared before the call, so the returned reference holds only this answer's rows
// until the next CheckUpdate clears it again.
std::vector<UPDATE_ITEM_RECORD>& CUpdateWSAccessor::CheckUpdate(const std::wstring& kind,
                                                                const std::wstring& modules) {
    m_updateList.clear();
    CVariant a(kind), b(modules);
    ParseUpdList(CallText(L"CheckUpdate", &a, &b));
    return m_updateList;
}

void CUpdateWSAccessor::ParseUpdList(const std::wstring& answer) {
    static const wchar_t kParseSource[] = L"CUpdateWSAccessor::ParseUpdList";
    static const wchar_t kParseError[] = L"Failed to parse update list";
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // kept for the thread, as its callers expect
    if (answer.empty()) return;  // no updates
    try {
        bool parsed = false;
        CXMLDOMDocument2 document = LoadAnswer(answer, &parsed);
        // An answer that is not XML is an error, not "no updates".
        if (!parsed) throw CException(kParseSource, kParseError);
        // Each Table row must have all four columns; a single missing column fails the whole
        // parse.
        CXMLDOMNodeList rows = document.SelectNodes(L"//NewDataSet/Table");
        for (long i = 0; i < rows.GetLength(); ++i) {
            CXMLDOMNode row = rows.GetItem(i);
            const wchar_t* const names[] = {L"Type", L"RPath", L"LPath", L"Name"};
            std::wstring texts[4];
            for (int n = 0; n < 4; ++n) {
                CXMLDOMNode field = row.SelectSingleNode(names[n]);
                // Rows added before a failing row stay in m_updateList.
                if (field.IsEmpty()) throw CException(kParseSource, kParseError);
                texts[n] = field.GetText();
            }
            // MakeUpdateItem cuts each text to its fixed field, so an over-long path arrives
            // shortened.
            m_updateList.push_back(MakeUpdateItem(texts[0], texts[1], texts[2], texts[3]));
        }
    } catch (const CException& e) {
        // A parse error raised above keeps its source; any other exception from the DOM wrappers
        // becomes the same parse error, so callers see one kind of failure.
        if (e.GetSource() == kParseSource) throw;
        throw CException(kParseSource, kParseError);
    } catch (...) {
        throw CException(kParseSource, kParseError);
    }
}

void CUpdateWSAccessor::DownloadFile(const std::wstring& type, const std::wstring& remotePath,
                                     const std::wstring& localPath) {
    CVariant a(type), b(remotePath), c(localPath);
    CallVoid(L"DownloadFile", &a, &b, &c);
}

void CUpdateWSAccessor::InstallFile(const std::wstring& type, const std::wstring& targetPath,
                                    const std::wstring& modules) {
    CVariant a(type), b(targetPath), c(modules);
    CallVoid(L"InstallFile", &a, &b, &c, kInstallTimeoutMs);
}

// The argument VARIANT is built inside the try, so even an allocation failure becomes a false
// result. fault is written only on failure, as "<source> <message>", e.g.
// "CUpdateWSAccessor::ClearFile" followed by the client's fault text.
bool CUpdateWSAccessor::CallQuietly(const wchar_t* operation, const std::wstring& argument, std::wstring* fault) {
    try {
        CVariant a(argument);
        CallVoid(operation, &a);
        return true;
    } catch (const CException& e) {
        if (fault) *fault = e.GetSource() + L" " + e.GetMessage();
    } catch (...) {
        if (fault) *fault = kSource + std::wstring(operation) + L" Unknown Error!!";
    }
    return false;
}

bool CUpdateWSAccessor::ClearUpdateState(const std::wstring& holder, std::wstring* fault) {
    return CallQuietly(L"ClearUpdateState", holder, fault);
}

bool CUpdateWSAccessor::ClearFile(const std::wstring& kind, std::wstring* fault) {
    return CallQuietly(L"ClearFile", kind, fault);
}

void CUpdateWSAccessor::BackupDatabase() { CallVoid(L"BackupDatabase", nullptr, nullptr, nullptr, kBackupTimeoutMs); }

// The interval is sent as an unsigned four-byte integer (VT_UI4).
bool CUpdateWSAccessor::IsEnableBackupDatabase(unsigned int intervalMinutes) {
    CVariant a;
    a.Get().vt = VT_UI4;
    a.Get().ulVal = intervalMinutes;
    return CallBool(L"IsEnableBackupDatabase", &a);
}

bool CUpdateWSAccessor::CheckFreeSpaceDatabase() { return CallBool(L"CheckFreeSpaceDatabase"); }

// Any failure, including a raise from the call, gives empty text. The four getters below share
// m_answer, so a reference from one of them is overwritten by the next.
const std::wstring& CUpdateWSAccessor::GetAnswerText(const wchar_t* operation) {
    m_answer.clear();
    try {
        m_answer = CallText(operation);
    } catch (...) {
        m_answer.clear();
    }
    return m_answer;
}

const std::wstring& CUpdateWSAccessor::GetCustomerName() { return GetAnswerText(L"GetCustomerName"); }
const std::wstring& CUpdateWSAccessor::GetProductNumber() { return GetAnswerText(L"GetProductNumber"); }
const std::wstring& CUpdateWSAccessor::GetRegNumber() { return GetAnswerText(L"GetRegNumber"); }
const std::wstring& CUpdateWSAccessor::GetKeyLockNumber() { return GetAnswerText(L"GetKeyLockNumber"); }

// Any failure gives false, but outputs set before the failure keep their new values.
bool CUpdateWSAccessor::GetDatabaseSpace(std::wstring& drive, int* databaseSize, int* freeSpace) {
    try {
        ParseDatabaseSpace(CallText(L"GetDatabaseSpace"), drive, databaseSize, freeSpace);
        return true;
    } catch (...) {
        return false;
    }
}

// Only the first Table row is read, and a missing row or a failure while loading or querying
// raises the parse error. After that, DRIVE, DBSIZE and FREESPACE are read in this order, and the
// first missing column ends the parse quietly, leaving its output and the later ones untouched.
void CUpdateWSAccessor::ParseDatabaseSpace(const std::wstring& answer, std::wstring& drive, int* databaseSize,
                                           int* freeSpace) {
    static const wchar_t kParseSource[] = L"CUpdateWSAccessor::ParseDatabaseSpace";
    static const wchar_t kParseError[] = L"데이터베이스 관련 용량 정보 파싱 에러";
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CXMLDOMNode row;
    try {
        bool parsed = false;
        CXMLDOMDocument2 document = LoadAnswer(answer, &parsed);
        CXMLDOMNodeList rows = document.SelectNodes(L"//NewDataSet/Table");
        if (rows.GetLength() > 0) row = rows.GetItem(0);
    } catch (...) {
        throw CException(kParseSource, kParseError);
    }
    if (row.IsEmpty()) throw CException(kParseSource, kParseError);
    try {
        CXMLDOMNode field = row.SelectSingleNode(L"DRIVE");
        if (field.IsEmpty()) return;
        drive = field.GetText();
        field = row.SelectSingleNode(L"DBSIZE");
        if (field.IsEmpty()) return;
        // _wtoi takes the leading integer, e.g. "1024.5" gives 1024 and non-numeric text gives 0.
        // A null output pointer skips the value but not the following columns.
        if (databaseSize) *databaseSize = _wtoi(field.GetText().c_str());
        field = row.SelectSingleNode(L"FREESPACE");
        if (field.IsEmpty()) return;
        if (freeSpace) *freeSpace = _wtoi(field.GetText().c_str());
    } catch (...) {
        // The columns read so far stay; the parse counts as done.
    }
}

bool CUpdateWSAccessor::GetSDBCFGField(std::wstring&, std::wstring&, std::wstring&, std::wstring&, std::wstring&,
                                       std::wstring&, std::wstring&, std::wstring&, std::wstring&, std::wstring&,
                                       std::wstring&, std::wstring&, std::wstring&, std::wstring&, std::wstring&,
                                       std::wstring&, std::wstring&, std::wstring&, std::wstring&, std::wstring&,
                                       std::wstring&, std::wstring&, std::wstring&, std::wstring&, std::wstring&,
                                       std::wstring&, int&) {
    return true;
}

// An accessor is handed out only after one successful WSDL fetch; otherwise it is released with
// SafeDelete.
IUpdateWSAccessor* CreateUpdateWSAccessor(const std::wstring& address) {
    CUpdateWSAccessor* accessor = new (std::nothrow) CUpdateWSAccessor(address);
    if (accessor && !accessor->Probe()) SafeDelete(&accessor);
    return accessor;
}
