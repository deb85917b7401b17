// A stand-in for the outside .NET component Ostrabridge, for tests only: the
// same class id, interface id and slot order, speaking to the local data
// service through the shared SOAP layer.
//   OSTRABRIDGE_ENDPOINT   the service's URL (no value: every call fails)
//   OSTRABRIDGE_LOG        a file that gets one line per call: the settings methods
//                          with their values, the data methods as "call NAME" with
//                          "other-thread" when the object was made on another thread
//                          and "dirty-out" when the result pointer did not hold null
//   OSTRABRIDGE_THROW      any value: the data methods let a C++ exception escape, as
//                          a faulty component might
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "agent/dataservice/Ostrabridge.h"
#include "base/net/HttpUrl.h"
#include "base/net/SoapClient.h"
#include "base/net/SoapRequestWriter.h"
#include "base/net/SoapResponseReader.h"
#include "base/core/StringConvert.h"

namespace {

// Module handle saved at process attach; DllRegisterServer uses it to find this DLL's own path.
HMODULE g_module = nullptr;
// Live object count and LockServer count; DllCanUnloadNow allows unloading only when both are
// zero.
std::atomic<long> g_objects(0);
std::atomic<long> g_locks(0);

// Returns an empty string when the variable is unset, set to empty, or 2048 characters or longer.
// In the last case GetEnvironmentVariableW reports the size it needs instead of the length it
// copied.
std::wstring Env(const wchar_t* name) {
    wchar_t buffer[2048];
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 2048);
    return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

// Reads the log path again on every call, and opens, appends to and closes the file each time, so
// setting or clearing OSTRABRIDGE_LOG takes effect at once. A file that fails to open drops the
// line silently.
void Log(const std::wstring& line) {
    const std::wstring path = Env(L"OSTRABRIDGE_LOG");
    if (path.empty()) return;
    FILE* f = _wfopen(path.c_str(), L"ab");
    if (!f) return;
    const std::string bytes = ToUtf8(line) + "\n";
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

class CStandIn : public IOstrabridge {
public:
    // The creating thread's id is kept so that Send can mark calls arriving on any other thread.
    CStandIn() : m_thread(::GetCurrentThreadId()) { ++g_objects; }
    virtual ~CStandIn() { --g_objects; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // All three interface ids return the one IOstrabridge pointer, which also serves as
        // IUnknown and IDispatch through its base interfaces.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IOstrabridge) {
            *out = static_cast<IOstrabridge*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --m_refs;
        // The object deletes itself when the count reaches zero; the returned count is a local
        // copy, so no member is read after deletion.
        if (n == 0) delete this;
        return n;
    }
    // IDispatch: early-bound callers only.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // Reserved slots hold their places so that later methods keep the interface's slot order.
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
    // Each data method maps to one service operation, and the two-argument methods send their
    // values as keylock and product.
    HRESULT STDMETHODCALLTYPE GetModuleInfo(BSTR keyLock, BSTR serviceCode, BSTR* result) override {
        return Two("Get_MW_UP_MODULE", keyLock, serviceCode, result);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateFileInfo(BSTR keyLock, BSTR serviceCode, BSTR* result) override {
        return Two("Get_MW_UP_MENU", keyLock, serviceCode, result);
    }
    HRESULT STDMETHODCALLTYPE GetPointMessage(LONG productType, BSTR* result) override {
        if (!result) return E_POINTER;
        CSoapRequestWriter writer("GetPointMessage", Namespace());
        // The product type goes out as the int parameter nProductType, the only parameter here
        // that is not a string.
        writer.AddInt("nProductType", productType);
        return Send("GetPointMessage", writer, result);
    }
    HRESULT STDMETHODCALLTYPE GetUpdateAddress(BSTR keyLock, BSTR serviceCode, BSTR* result) override {
        return Two("Get_MW_UP_URL_ADDR", keyLock, serviceCode, result);
    }
    HRESULT STDMETHODCALLTYPE GetPatchAddress(BSTR serviceCode, BSTR* result) override {
        return One("GetUpdatePatchAddress", "product", serviceCode, result);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTimeOfServer(BSTR* result) override {
        if (!result) return E_POINTER;
        CSoapRequestWriter writer("GetCurrentTimeOfServer", Namespace());
        return Send("GetCurrentTimeOfServer", writer, result);
    }
    HRESULT STDMETHODCALLTYPE GetProductInfo(BSTR keyLock, BSTR serviceCode, BSTR* result) override {
        return Two("GetMwUpKeylock", keyLock, serviceCode, result);
    }
    HRESULT STDMETHODCALLTYPE SetUpgradeHistory1(BSTR envelope, BSTR* answer) override {
        return One("SetUpgradeHistory1", "encdata", envelope, answer);
    }
    // History 2 and 3 pass no result pointer, so Send skips reading a result element, which these
    // operations do not have.
    HRESULT STDMETHODCALLTYPE SetUpgradeHistory2(BSTR envelope) override {
        return One("SetUpgradeHistory2", "encdata", envelope, nullptr);
    }
    HRESULT STDMETHODCALLTYPE SetUpgradeHistory3(BSTR envelope) override {
        return One("SetUpgradeHistory3", "encdata", envelope, nullptr);
    }
    // Proxy settings are only logged; Send never applies them to a request.
    HRESULT STDMETHODCALLTYPE SetProxy(BSTR host, LONG port, BSTR user, BSTR password) override {
        Log(L"SetProxy " + Text(host) + L" " + std::to_wstring(port) + L" " + Text(user) + L" " + Text(password));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultProxy() override {
        Log(L"SetDefaultProxy");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTimeOut(LONG milliseconds) override {
        Log(L"SetTimeOut " + std::to_wstring(milliseconds));
        // The stored timeout is handed to the SOAP client on every later call, and it stays zero
        // until set.
        m_timeout = milliseconds;
        return S_OK;
    }

private:
    static std::wstring Text(BSTR s) { return s ? std::wstring(s, ::SysStringLen(s)) : L"(null)"; }
    // The service's namespace, from the build's data-service settings.
    static std::string Namespace() { return ToUtf8(L"http://" VELMORA_NAMESPACE_HOST_W L"/base/ostra"); }
    HRESULT Two(const char* operation, BSTR keyLock, BSTR serviceCode, BSTR* result) {
        // Only the two-value path checks the result pointer; One lets a null through because
        // history 2 and 3 rely on passing one.
        if (!result) return E_POINTER;
        CSoapRequestWriter writer(operation, Namespace());
        writer.AddString("keylock", keyLock);
        writer.AddString("product", serviceCode);
        return Send(operation, writer, result);
    }
    HRESULT One(const char* operation, const char* parameter, BSTR value, BSTR* result) {
        CSoapRequestWriter writer(operation, Namespace());
        writer.AddString(parameter, value);
        return Send(operation, writer, result);
    }
    HRESULT Send(const std::string& operation, CSoapRequestWriter& writer, BSTR* result) {
        // Logging comes before the failure paths, so a call is recorded even when it throws or has
        // no endpoint; dirty-out is checked before *result is written.
        Log(L"call " + FromUtf8(operation) + (::GetCurrentThreadId() != m_thread ? L" other-thread" : L"") +
            (result && *result ? L" dirty-out" : L""));
        // With OSTRABRIDGE_THROW set to any non-empty value, the exception leaves through the COM
        // method unchanged.
        if (!Env(L"OSTRABRIDGE_THROW").empty()) throw std::runtime_error("stand-in failure");
        CHttpUrl endpoint;
        // An unset or unparsable endpoint fails every call with E_FAIL before any request body is
        // built.
        if (!CHttpUrl::Parse(Env(L"OSTRABRIDGE_ENDPOINT"), &endpoint)) return E_FAIL;
        const std::string body = writer.Finish();
        CSoapClient client;
        client.SetTimeout(m_timeout);
        SoapValueList values;
        const std::wstring ns = FromUtf8(Namespace());
        // The SOAP action is built from the namespace and the operation, and the client is told to
        // expect the operation name plus Response in the service namespace.
        HRESULT hr = client.Call(endpoint, CSoapRequestWriter::MakeSoapAction(Namespace(), operation), body,
                                 "Ostrabridge-StandIn", ns, FromUtf8(operation) + L"Response", &values);
        if (FAILED(hr)) return hr;
        if (result) {
            // A missing or nil Result element yields a null BSTR. Otherwise the text is copied
            // with its exact length, so embedded null characters are kept.
            const SOAP_VALUE_RECORD* value = CSoapResponseReader::FindValue(values, FromUtf8(operation) + L"Result");
            *result = value && !value->nil ? ::SysAllocStringLen(value->text.data(),
                                                                  static_cast<UINT>(value->text.size()))
                                           : nullptr;
        }
        return S_OK;
    }

    // Starts at one for the creator; CreateInstance's query raises it and its Release drops it
    // back.
    std::atomic<ULONG> m_refs{1};
    DWORD m_thread;
    LONG m_timeout = 0;
};

// One static factory serves every request. Its reference counts are fixed values, so it is never
// deleted and stays valid for the module's life.
class CFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // After the query the object holds two references. The Release leaves one for the caller,
        // or deletes the object when the query failed.
        CStandIn* object = new (std::nothrow) CStandIn();
        if (!object) return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Lock calls only move the counter that DllCanUnloadNow checks.
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

CFactory g_factory;

const wchar_t kClassKey[] = L"CLSID\\{F50EB331-AC12-49EB-803D-670191924A66}";

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the Ostrabridge class id is served; the factory's own query then picks IUnknown or
    // IClassFactory.
    if (clsid != CLSID_Ostrabridge) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, out);
}

STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(g_module, path, MAX_PATH);
    // A zero result means failure and a result of MAX_PATH means the path was cut off, so both
    // cases refuse to register.
    if (n == 0 || n >= MAX_PATH) return E_FAIL;
    HKEY key = nullptr;
    const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return SELFREG_E_CLASS;
    }
    const wchar_t model[] = L"Both";
    // The byte size includes the terminating null: n characters plus one, times the size of a wide
    // character.
    LONG rc = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                               (n + 1) * sizeof(wchar_t));
    if (rc == ERROR_SUCCESS) {
        // sizeof(model) already counts the null of the five-character wide string, giving 10
        // bytes.
        rc = ::RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof(model));
    }
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
    LONG rc = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
    // Deleting the whole class key also removes InprocServer32. A key that is already absent
    // counts as success, so unregistering twice does not fail.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
