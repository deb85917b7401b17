/*
 * Exercises CDispatchDriver, a late-binding wrapper. It creates a COM object, reads its type
 * information into a table of member records (name, invoke kind, DISPID, parameter types) and
 * invokes members by name, converting arguments to the declared types. The first tests use the
 * MSXML DOM document. The later ones register an in-process class factory for a test CLSID whose
 * object answers GetTypeInfo with type information loaded from a test type library. This checks
 * how the driver goes from a coclass to its default dispatch interface and how it refuses a type
 * of another kind. Each case relies on the fixture's CComInit.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "agent/dataservice/DispatchDriver.h"
#include "base/core/ComPtr.h"

// Late binding of an Automation object found on every Windows: the MSXML DOM document.
class DispatchDriverTest : public ::testing::Test {
protected:
    // CComInit keeps COM initialised for the fixture's lifetime, and a failed initialisation stops
    // the case before any object is created.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    CComInit m_com;
};

TEST_F(DispatchDriverTest, ReadsTheMemberTableOfADualInterface) {
    CDispatchDriver driver;
    // The HRESULT is streamed in hex, so a failed creation shows its code.
    ASSERT_TRUE(driver.CreateObject(L"Msxml2.DOMDocument.4.0")) << std::hex << driver.GetLastHResult();
    ASSERT_TRUE(driver.HasObject());
    // More than 20 members shows the table was filled from the type information rather than left
    // empty.
    EXPECT_GT(driver.GetMemberCount(), 20);
    int load = driver.FindMember(L"loadXML", INVOKE_FUNC);
    ASSERT_GE(load, 0);
    const DISP_MEMBER_RECORD* record = driver.GetMember(load);
    // loadXML declares one BSTR, and the slot after the last declared type holds 0 as a
    // terminator.
    EXPECT_EQ(1, record->parameterCount);
    EXPECT_EQ(VT_BSTR, record->parameterTypes[0]);
    EXPECT_EQ(0, record->parameterTypes[1]);
    // A read-write property has one entry per invoke kind, so every lookup must name the kind.
    EXPECT_GE(driver.FindMember(L"async", INVOKE_PROPERTYGET), 0);
    EXPECT_GE(driver.FindMember(L"async", INVOKE_PROPERTYPUT), 0);
    // The lookup compares names exactly: "LoadXML" is not "loadXML".
    EXPECT_EQ(-1, driver.FindMember(L"LoadXML", INVOKE_FUNC));  // names are case-sensitive
    EXPECT_EQ(-1, driver.FindMember(L"loadXML", INVOKE_PROPERTYGET));
    // A null name gives -1.
    EXPECT_EQ(-1, driver.FindMember(nullptr, INVOKE_FUNC));
}

TEST_F(DispatchDriverTest, InvokesMethodsAndPropertiesByDeclaredTypes) {
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObject(L"Msxml2.DOMDocument.4.0"));
    // The int 0 is converted to the property's declared VT_BOOL, which the vt check below
    // confirms.
    ASSERT_TRUE(driver.SetProperty(L"async", 0));  // VT_BOOL from an int
    VARIANT* async = driver.GetProperty(L"async");
    ASSERT_NE(nullptr, async);
    EXPECT_EQ(VT_BOOL, async->vt);
    EXPECT_EQ(VARIANT_FALSE, async->boolVal);

    // The wide string goes in as the declared BSTR, and the result is the method's own
    // VARIANT_BOOL return.
    VARIANT* loaded = driver.InvokeMethod(L"loadXML", L"<catalog><file name='a.dll'/></catalog>");
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(VT_BOOL, loaded->vt);
    EXPECT_EQ(VARIANT_TRUE, loaded->boolVal);
    VARIANT* xml = driver.GetProperty(L"xml");
    ASSERT_NE(nullptr, xml);
    ASSERT_EQ(VT_BSTR, xml->vt);
    EXPECT_NE(nullptr, wcsstr(xml->bstrVal, L"a.dll"));

    // A parameter declared VARIANT takes the caller's VARIANT whole.
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = ::SysAllocString(L"XPath");
    // setProperty declares its second parameter VARIANT, so value is passed as it is. value is
    // cleared right after the call, yet getProperty still reads "XPath", so the object kept its
    // own copy.
    ASSERT_NE(nullptr, driver.InvokeMethod(L"setProperty", L"SelectionLanguage", value));
    ::VariantClear(&value);
    // A single string argument is enough here because getProperty's one parameter is a BSTR.
    VARIANT* language = driver.InvokeMethod(L"getProperty", L"SelectionLanguage");
    ASSERT_NE(nullptr, language);
    ASSERT_EQ(VT_BSTR, language->vt);
    EXPECT_STREQ(L"XPath", language->bstrVal);

    // An unknown name gives null rather than a result.
    EXPECT_EQ(nullptr, driver.InvokeMethod(L"noSuchMethod"));
    EXPECT_FALSE(driver.SetProperty(L"noSuchProperty", 1));
    // Lookups go by kind: loadXML exists only as INVOKE_FUNC, so there is no property-get entry to
    // find.
    EXPECT_EQ(nullptr, driver.GetProperty(L"loadXML"));  // a method, not a property
}

// InvokeByName is static and resolves the name through IDispatch itself, without the member table,
// taking a raw argument count and array.
TEST_F(DispatchDriverTest, InvokesByNameWithoutTheTable) {
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObject(L"Msxml2.DOMDocument.4.0"));
    VARIANT args[1];
    ::VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = ::SysAllocString(L"<a>text</a>");
    VARIANT result;
    // result receives the method's return value: VARIANT_TRUE for well-formed XML.
    EXPECT_TRUE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"loadXML", &result, 1, args));
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_EQ(VARIANT_TRUE, result.boolVal);
    EXPECT_FALSE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"noSuchMethod", &result, 1, args));
    // A null dispatch, a null name and a negative count each give false.
    EXPECT_FALSE(CDispatchDriver::InvokeByName(nullptr, L"loadXML", &result, 1, args));
    EXPECT_FALSE(CDispatchDriver::InvokeByName(driver.GetDispatch(), nullptr, &result, 1, args));
    EXPECT_FALSE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"loadXML", &result, -1, args));
    ::VariantClear(&args[0]);
}

// After a failed creation the driver holds no object, its member table is empty and lookups and
// invokes give -1 or null.
TEST_F(DispatchDriverTest, UnknownProgIdLeavesNothingHeld) {
    CDispatchDriver driver;
    EXPECT_FALSE(driver.CreateObject(L"No.Such.Object.1"));
    EXPECT_TRUE(FAILED(driver.GetLastHResult()));
    EXPECT_FALSE(driver.HasObject());
    EXPECT_EQ(0, driver.GetMemberCount());
    EXPECT_EQ(-1, driver.FindMember(L"loadXML", INVOKE_FUNC));
    EXPECT_EQ(nullptr, driver.InvokeMethod(L"loadXML", L"<a/>"));
}

namespace {

// The type information of CalcTest.idl: a dispatch interface "DCalc" with a
// method Add (DISPID 1) and a property Total (DISPID 2), a class "Calc" whose
// default interface it is, and an enumeration, which is neither.
class CCalcTypes {
public:
    // Loads the test type library without registering it (REGKIND_NONE) and looks up three type
    // infos by GUID. Any failure leaves a member null, which Ready reports.
    CCalcTypes() {
        ITypeLib* library = nullptr;
        // An early return on failure leaves all three pointers null.
        if (FAILED(::LoadTypeLibEx(testsupport::WindowsPath(CALC_TLB_PATH).c_str(), REGKIND_NONE, &library))) return;
        const GUID dcalc = {0x3e7a1c53, 0x8b14, 0x4f0d, {0x9c, 0x61, 0x2a, 0x5d, 0x7b, 0x9e, 0x0f, 0x13}};
        const GUID calc = {0x3e7a1c54, 0x8b14, 0x4f0d, {0x9c, 0x61, 0x2a, 0x5d, 0x7b, 0x9e, 0x0f, 0x13}};
        const GUID kind = {0x3e7a1c55, 0x8b14, 0x4f0d, {0x9c, 0x61, 0x2a, 0x5d, 0x7b, 0x9e, 0x0f, 0x13}};
        // These results are not checked here; Ready checks all three at once.
        library->GetTypeInfoOfGuid(dcalc, &m_dispatch);
        library->GetTypeInfoOfGuid(calc, &m_class);
        library->GetTypeInfoOfGuid(kind, &m_enumeration);
        // Each returned ITypeInfo carries its own reference, released in the destructor, so the
        // library pointer is no longer needed.
        library->Release();
    }
    ~CCalcTypes() {
        for (ITypeInfo* info : {m_dispatch, m_class, m_enumeration}) {
            if (info) info->Release();
        }
    }
    bool Ready() const { return m_dispatch && m_class && m_enumeration; }

    ITypeInfo* m_dispatch = nullptr;
    ITypeInfo* m_class = nullptr;
    ITypeInfo* m_enumeration = nullptr;
};

// The object behind DCalc; GetTypeInfo answers with the type information it was given.
class CCalcObject : public IDispatch {
public:
    // answer is not AddRef'd. In both tests the CCalcTypes that owns it is declared before the
    // registration and the driver, so it outlives both.
    explicit CCalcObject(ITypeInfo* answer) : m_answer(answer) {}
    virtual ~CCalcObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid != IID_IUnknown && riid != IID_IDispatch) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for the creator, and CreateInstance drops that reference once the
    // requested interface has been handed out.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 1;
        return S_OK;
    }
    // Index and locale are ignored, and the given type info goes back every time, whether it
    // describes a coclass or an enumeration. The driver has to work out what it got.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        *info = m_answer;
        m_answer->AddRef();
        return S_OK;
    }
    // Name lookup is unsupported, so the driver must take DISPIDs from the type information.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        // IDispatch passes arguments in reverse: rgvarg[1] is the first declared argument a, and
        // rgvarg[0] is b. Add(50, 8) gives 42 only if the driver reversed them, while the wrong
        // order gives -42.
        if (id == 1 && flags == DISPATCH_METHOD && p->cArgs == 2 && p->cNamedArgs == 0 && p->rgvarg[0].vt == VT_I4 &&
            p->rgvarg[1].vt == VT_I4) {
            result->vt = VT_I4;
            result->lVal = p->rgvarg[1].lVal - p->rgvarg[0].lVal;  // a - b: the order matters
            return S_OK;
        }
        // A property get takes no arguments and returns the stored total.
        if (id == 2 && flags == DISPATCH_PROPERTYGET && p->cArgs == 0) {
            result->vt = VT_I4;
            result->lVal = m_total;
            return S_OK;
        }
        // A property put must carry exactly one argument, named DISPID_PROPERTYPUT. Any other
        // shape falls through to DISP_E_MEMBERNOTFOUND.
        if (id == 2 && flags == DISPATCH_PROPERTYPUT && p->cArgs == 1 && p->cNamedArgs == 1 &&
            p->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT && p->rgvarg[0].vt == VT_I4) {
            m_total = p->rgvarg[0].lVal;
            return S_OK;
        }
        // Any other DISPID, flag or argument shape is refused.
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    ITypeInfo* m_answer;
    LONG m_total = 0;
    ULONG m_refs = 1;
};

// Lives by value inside CCalcRegistration, so AddRef and Release return fixed counts and never
// delete it.
class CCalcFactory : public IClassFactory {
public:
    explicit CCalcFactory(ITypeInfo* answer) : m_answer(answer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Creates an object, hands out the requested interface, then drops the creation reference. On
    // an unsupported riid the count reaches 0 and the object deletes itself.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** out) override {
        auto* object = new CCalcObject(m_answer);
        HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ITypeInfo* m_answer;
};

// {5C1D8B34-0E61-4C43-9A58-6E3F21B7C901}
const CLSID kCalcClsid = {0x5c1d8b34, 0x0e61, 0x4c43, {0x9a, 0x58, 0x6e, 0x3f, 0x21, 0xb7, 0xc9, 0x01}};

// Registers a factory for kCalcClsid in this process for the scope.
class CCalcRegistration {
public:
    // The registration is in this process only, so CoCreateInstance for kCalcClsid with
    // CLSCTX_INPROC_SERVER reaches m_factory without touching the registry.
    explicit CCalcRegistration(ITypeInfo* answer) : m_factory(answer) {
        m_result = ::CoRegisterClassObject(kCalcClsid, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~CCalcRegistration() {
        // Revokes only a registration that succeeded.
        if (SUCCEEDED(m_result)) ::CoRevokeClassObject(m_cookie);
    }
    HRESULT Result() const { return m_result; }

private:
    CCalcFactory m_factory;
    DWORD m_cookie = 0;
    HRESULT m_result;
};

}  // namespace

// The object's type info is the coclass, so the driver has to follow it to DCalc, its default
// dispatch interface, before it can fill the table.
TEST_F(DispatchDriverTest, FollowsAClassToItsDefaultDispatchInterface) {
    CCalcTypes types;
    ASSERT_TRUE(types.Ready());
    // The factory's objects answer GetTypeInfo with the coclass rather than the interface.
    CCalcRegistration registration(types.m_class);
    ASSERT_EQ(S_OK, registration.Result());
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObjectFromClsid(kCalcClsid, CLSCTX_INPROC_SERVER)) << std::hex << driver.GetLastHResult();

    // One function, then the variable twice: as property get and as property put.
    ASSERT_EQ(3, driver.GetMemberCount());
    // The indices follow the table's order: Add first, then Total's get and put.
    EXPECT_EQ(0, driver.FindMember(L"Add", INVOKE_FUNC));
    EXPECT_EQ(1, driver.FindMember(L"Total", INVOKE_PROPERTYGET));
    EXPECT_EQ(2, driver.FindMember(L"Total", INVOKE_PROPERTYPUT));
    // The put entry takes the property's value as its one parameter.
    EXPECT_EQ(1, driver.GetMember(2)->parameterCount);
    EXPECT_EQ(VT_I4, driver.GetMember(2)->parameterTypes[0]);

    // 50 and 8 reach the object as a = 50 and b = 8, and 50 - 8 = 42.
    VARIANT* difference = driver.InvokeMethod(L"Add", 50, 8);
    ASSERT_NE(nullptr, difference);
    EXPECT_EQ(42, difference->lVal);  // arguments reached the object in declared order
    // Succeeds only if the value goes as the named DISPID_PROPERTYPUT argument, the one shape the
    // object's Invoke accepts.
    ASSERT_TRUE(driver.SetProperty(L"Total", 1234));  // the value as the named DISPID_PROPERTYPUT argument
    VARIANT* total = driver.GetProperty(L"Total");
    ASSERT_NE(nullptr, total);
    EXPECT_EQ(1234, total->lVal);
}

// An enumeration has no dispatch interface to read, so creation fails with S_FALSE and the table
// stays empty.
TEST_F(DispatchDriverTest, TypeInformationOfAnotherKindRefusesTheObject) {
    CCalcTypes types;
    ASSERT_TRUE(types.Ready());
    CCalcRegistration registration(types.m_enumeration);
    ASSERT_EQ(S_OK, registration.Result());
    CDispatchDriver driver;
    EXPECT_FALSE(driver.CreateObjectFromClsid(kCalcClsid, CLSCTX_INPROC_SERVER));
    EXPECT_EQ(S_FALSE, driver.GetLastHResult());
    EXPECT_EQ(0, driver.GetMemberCount());
}
