// OstraAccessor as a COM object: interfaces, aggregation, unloading, apartments.
#include <gtest/gtest.h>

#include <thread>

#include "OstraPeer.h"
#include "QuorrinTestSupport.h"
#include "TestSupport.h"
#include "base/core/ScopedHandle.h"

using quorrintest::COutBStr;

namespace {

// Registration must succeed once for the whole suite. Each test then checks COM initialisation and
// calls quorrintest::UseEndpoint before creating any accessor.
class OstraAccessorComTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(quorrintest::EnsureRegistered()); }
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        quorrintest::UseEndpoint();
    }
    CComInit m_com;
};

// A minimal outer object for aggregation: counts its own references.
class COuter : public IUnknown {
public:
    // Answers IUnknown itself and forwards every other interface to the inner object once it is
    // set, as an aggregating outer object does.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Release only counts down and never deletes, because the object lives on the stack of the
    // test. refs starts at 1 for that stack owner.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
    IUnknown* inner = nullptr;
};

// Waits for a thread while delivering the calls that COM posts to this apartment.
bool PumpUntil(HANDLE handle, DWORD milliseconds) {
    // The deadline is computed once, so each wait gets only the time that remains.
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return false;
        // Wakes when the handle is signalled or when any message arrives for this thread.
        const DWORD rc = ::MsgWaitForMultipleObjects(1, &handle, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        if (rc == WAIT_OBJECT_0) return true;
        // Messages are dispatched before waiting again so that calls COM posts to this
        // single-threaded apartment can run. Without this, a marshalled call would wait until the
        // deadline.
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
}

}  // namespace

TEST_F(OstraAccessorComTest, AnswersItsInterfacesAndErrorInfo) {
    CComPtr<IOstraAccessor> accessor = quorrintest::CreateAccessor();
    ASSERT_TRUE(accessor);
    CComPtr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(S_OK, accessor->QueryInterface(IID_ISupportErrorInfo, errorInfo.ReceiveVoid()));
    EXPECT_EQ(S_OK, errorInfo->InterfaceSupportsErrorInfo(IID_IOstraAccessor));
    EXPECT_EQ(S_FALSE, errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch));
    CComPtr<IUnknown> unknown1, unknown2;
    ASSERT_EQ(S_OK, accessor->QueryInterface(IID_IUnknown, unknown1.ReceiveVoid()));
    ASSERT_EQ(S_OK, errorInfo->QueryInterface(IID_IUnknown, unknown2.ReceiveVoid()));
    // Both interfaces must give the same IUnknown pointer, as COM identity requires.
    EXPECT_EQ(unknown1.Get(), unknown2.Get());
    CComPtr<IClassFactory> none;
    EXPECT_EQ(E_NOINTERFACE, accessor->QueryInterface(IID_IClassFactory, none.ReceiveVoid()));

    // Created by the version-dependent ProgID too.
    CLSID clsid;
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(L"Quorrin.OstraAccessor.1", &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_OstraAccessor, clsid));
}

TEST_F(OstraAccessorComTest, AggregatesOnlyForIUnknown) {
    COuter outer;
    CComPtr<IOstraAccessor> refused;
    // Aggregation that asks for any interface other than IUnknown is refused with
    // CLASS_E_NOAGGREGATION.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, ::CoCreateInstance(CLSID_OstraAccessor, &outer, CLSCTX_INPROC_SERVER,
                                                        IID_IOstraAccessor, refused.ReceiveVoid()));
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_OstraAccessor, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&inner)));
    outer.inner = inner;
    // Creating the inner object took no reference on the outer one, so its count stays at the
    // stack owner's 1.
    EXPECT_EQ(1u, outer.refs);
    IOstraAccessor* accessor = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IOstraAccessor, reinterpret_cast<void**>(&accessor)));
    EXPECT_EQ(2u, outer.refs);  // the inner object's interfaces count on the outer object
    IUnknown* viaAccessor = nullptr;
    ASSERT_EQ(S_OK, accessor->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaAccessor)));
    // IUnknown asked for through the inner object's interface returns the outer object, and that
    // reference is released at once.
    EXPECT_EQ(&outer, viaAccessor);
    viaAccessor->Release();
    COutBStr result;
    EXPECT_EQ(S_OK, accessor->GetCurrentTimeOfServer(result.Out()));
    EXPECT_EQ(L"2008-03-14 09:30:00", result.Text());
    accessor->Release();
    EXPECT_EQ(1u, outer.refs);
    // Releasing the inner IUnknown drops the last reference, so the call returns 0.
    EXPECT_EQ(0u, inner->Release());
}

TEST_F(OstraAccessorComTest, CanUnloadOnlyWithoutLiveObjects) {
    // The DLL is loaded directly so its exports can be called without going through COM's own
    // loading.
    CScopedLibrary dll(::LoadLibraryW(quorrintest::DllPath().c_str()));
    ASSERT_TRUE(dll);
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto canUnload = reinterpret_cast<CanUnload>(::GetProcAddress(dll.Get(), "DllCanUnloadNow"));
    const auto getClassObject = reinterpret_cast<GetClassObject>(::GetProcAddress(dll.Get(), "DllGetClassObject"));
    ASSERT_TRUE(canUnload && getClassObject);

    CComPtr<IClassFactory> factory;
    // A class id the DLL does not serve, here IID_IUnknown passed as a class, gives
    // CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(IID_IUnknown, IID_IClassFactory, factory.ReceiveVoid()));
    ASSERT_EQ(S_OK, getClassObject(CLSID_OstraAccessor, IID_IClassFactory, factory.ReceiveVoid()));
    // A live class factory alone keeps DllCanUnloadNow at S_FALSE. It returns S_OK only after both
    // the factory and the accessor are released.
    EXPECT_EQ(S_FALSE, canUnload());
    CComPtr<IOstraAccessor> accessor;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IOstraAccessor, accessor.ReceiveVoid()));
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IOstraAccessor, nullptr));
    factory.Release();
    EXPECT_EQ(S_FALSE, canUnload());
    accessor.Release();
    EXPECT_EQ(S_OK, canUnload());
}

TEST_F(OstraAccessorComTest, IsCalledOnlyInItsOwnApartment) {
    CComPtr<IOstraAccessor> accessor = quorrintest::CreateAccessor();
    ASSERT_TRUE(accessor);
    CBStr marker(L"wrong-thread-marker");

    // A pointer used on another thread without marshalling is refused; nothing is sent.
    HRESULT direct = S_OK;
    std::thread([&] {
        COutBStr result;
        // The pointer belongs to the test's single-threaded apartment, so this thread's call
        // returns RPC_E_WRONG_THREAD. The marker missing from the last request recorded by
        // ostrapeer shows nothing was sent.
        direct = accessor->GetMwUpKeylock(marker.Get(), nullptr, result.Out());
    }).join();
    EXPECT_EQ(RPC_E_WRONG_THREAD, direct);
    EXPECT_EQ(std::string::npos, ostrapeer::LastRequest().find("wrong-thread-marker"));

    // Marshalled to a worker in the multithreaded apartment, the call runs here.
    IStream* stream = nullptr;
    // The stream carries the marshalled pointer to the worker, which unmarshals it into a proxy
    // and releases the stream in the same call.
    ASSERT_EQ(S_OK, ::CoMarshalInterThreadInterfaceInStream(IID_IOstraAccessor, accessor.Get(), &stream));
    HRESULT marshalled = E_UNEXPECTED;
    std::wstring text;
    CScopedKernelHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread worker([&] {
        // Sets the event when the worker ends by any path, including the early return after a
        // failed unmarshal, so the pump below is not left waiting until the deadline.
        struct SignalAtEnd {
            HANDLE event;
            ~SignalAtEnd() { ::SetEvent(event); }
        } signal{done.Get()};
        // The worker joins the multithreaded apartment, so its call through the proxy is carried
        // back to the test's apartment.
        CComInit com(COINIT_MULTITHREADED);
        CComPtr<IOstraAccessor> proxy;
        marshalled = ::CoGetInterfaceAndReleaseStream(stream, IID_IOstraAccessor, proxy.ReceiveVoid());
        if (FAILED(marshalled)) return;
        COutBStr result;
        marshalled = proxy->GetCurrentTimeOfServer(result.Out());
        text = result.Text();
    });
    // The proxied call runs on this thread, so the wait must pump messages; a plain join here
    // would block it.
    EXPECT_TRUE(PumpUntil(done.Get(), 30000));
    worker.join();
    EXPECT_EQ(S_OK, marshalled);
    EXPECT_EQ(L"2008-03-14 09:30:00", text);
}

TEST_F(OstraAccessorComTest, WorksFromTheMultithreadedApartment) {
    HRESULT hr = E_UNEXPECTED;
    std::wstring text;
    // Here the accessor is created inside a multithreaded apartment, and the timeout is set before
    // the call. hr holds the result of the first step that fails.
    std::thread([&] {
        CComInit com(COINIT_MULTITHREADED);
        CComPtr<IOstraAccessor> accessor = quorrintest::CreateAccessor(&hr);
        if (!accessor) return;
        hr = accessor->SetTimeOut(120000);
        if (FAILED(hr)) return;
        COutBStr result;
        hr = accessor->GetCurrentTimeOfServer(result.Out());
        text = result.Text();
    }).join();
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(L"2008-03-14 09:30:00", text);
}

TEST_F(OstraAccessorComTest, CarriesItsNameAndVersionResources) {
    // Loaded as a data file, so resources can be read without running the DLL's code.
    CScopedLibrary dll(::LoadLibraryExW(quorrintest::DllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(dll);
    wchar_t name[64] = {};
    // String resource 100 must be present and hold the expected name.
    ASSERT_LT(0, ::LoadStringW(dll.Get(), 100, name, 64));
    EXPECT_STREQ(L"Quorrin", name);
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(quorrintest::DllPath().c_str(), &handle);
    ASSERT_LT(0u, size);
    std::string data(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(quorrintest::DllPath().c_str(), 0, size, &data[0]));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first. MAKELONG(0, 1) puts 1 in the high word, so with the low
    // word of 1 below, the file version reads 1.0.0.1.
    EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(1, 0), fixed->dwFileVersionLS);
    EXPECT_EQ(MAKELONG(1, 0), fixed->dwProductVersionLS);
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    wchar_t key[128];
    for (const wchar_t* field : {L"InternalName", L"OriginalFilename"}) {
        // The first translation entry supplies the language and code page that form the
        // StringFileInfo path, each written as four lowercase hex digits.
        swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, field);
        wchar_t* value = nullptr;
        ASSERT_TRUE(::VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&value), &length)) << field;
        EXPECT_STREQ(L"Quorrin.dll", value);
    }
}
