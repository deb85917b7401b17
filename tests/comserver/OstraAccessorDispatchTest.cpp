// OstraAccessor called late-bound through IDispatch and its type library.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "OstraPeer.h"
#include "QuorrinTestSupport.h"
#include "TestSupport.h"

namespace {

// Each test gets a fresh accessor on the default peer endpoint plus its IDispatch view from
// QueryInterface. m_com is declared before the two interface pointers, so it is destroyed after
// them and COM stays initialised while they release.
class OstraAccessorDispatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(quorrintest::EnsureRegistered()); }
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        quorrintest::UseEndpoint();
        m_accessor = quorrintest::CreateAccessor();
        ASSERT_TRUE(m_accessor);
        // A failing QueryInterface stops the test here, so IdOf and Call can rely on m_dispatch
        // being set.
        ASSERT_EQ(S_OK, m_accessor->QueryInterface(IID_IDispatch, m_dispatch.ReceiveVoid()));
    }

    // Looks up one name; a failed lookup is a non-fatal expectation naming the method, and the id
    // returned is whatever GetIDsOfNames left, starting from DISPID_UNKNOWN.
    DISPID IdOf(const wchar_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(S_OK, m_dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id)) << name;
        return id;
    }

    // Invokes a method with the arguments in declared order.
    HRESULT Call(DISPID id, std::initializer_list<VARIANT> arguments, VARIANT* result = nullptr,
                 HRESULT* failure = nullptr) {
        // Invoke takes rgvarg with the last argument first, so the declared order is reversed:
        // {keylock, product, out} reaches Invoke as {out, product, keylock}. The VARIANTs are
        // shallow copies and the BSTRs stay owned by the caller.
        std::vector<VARIANT> reversed(arguments.begin(), arguments.end());
        std::reverse(reversed.begin(), reversed.end());
        // No named arguments; with no arguments rgvarg is null instead of an empty vector's data
        // pointer.
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                             static_cast<UINT>(reversed.size()), 0};
        EXCEPINFO exception = {};
        UINT argError = 0;
        const HRESULT hr = m_dispatch->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, result,
                                              &exception, &argError);
        // The deferred fill-in has to run before scode is read, because it may complete the
        // EXCEPINFO only on request.
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        // EXCEPINFO was zero-initialised, so scode stays 0 unless the object raised an exception;
        // with DISP_E_EXCEPTION it holds the method's HRESULT.
        if (failure) *failure = exception.scode;
        ::SysFreeString(exception.bstrSource);
        ::SysFreeString(exception.bstrDescription);
        ::SysFreeString(exception.bstrHelpFile);
        return hr;
    }

    // Wraps the BSTR without copying; the owning CBStr frees it, so this VARIANT must never be
    // cleared.
    static VARIANT Text(BSTR text) {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = text;
        return v;
    }
    // A by-reference BSTR: the callee stores the [out] string in *slot, and the caller frees it
    // afterwards.
    static VARIANT Out(BSTR* slot) {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_BYREF | VT_BSTR;
        v.pbstrVal = slot;
        return v;
    }

    CComInit m_com;
    CComPtr<IOstraAccessor> m_accessor;
    CComPtr<IDispatch> m_dispatch;
};

}  // namespace

TEST_F(OstraAccessorDispatchTest, TypeInformationHasTheContractOrderAndIds) {
    EXPECT_EQ(static_cast<IUnknown*>(m_accessor.Get()), static_cast<IUnknown*>(m_dispatch.Get()));
    UINT count = 0;
    ASSERT_EQ(S_OK, m_dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, m_dispatch->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, info.Receive()));
    CComPtr<ITypeInfo> none;
    EXPECT_EQ(DISP_E_BADINDEX, m_dispatch->GetTypeInfo(1, LOCALE_SYSTEM_DEFAULT, none.Receive()));
    CBStr name;
    ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr));
    EXPECT_STREQ(L"IOstraAccessor", name.Get());

    // The vtable interface behind the dual interface: slot order and DISPIDs.
    HREFTYPE reference = 0;
    // Index -1 on a dual interface's dispatch type info refers to its vtable interface
    // description.
    ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference));
    CComPtr<ITypeInfo> vtable;
    ASSERT_EQ(S_OK, info->GetRefTypeInfo(reference, vtable.Receive()));
    // DISPIDs 4 and 7 are absent, so an id is not its slot index plus one.
    struct Slot {
        const wchar_t* name;
        DISPID id;
    } slots[] = {{L"Get_MW_UP_MODULE", 1}, {L"GetMwUpKeylock", 2},     {L"GetCurrentTimeOfServer", 3},
                 {L"GetUpdatePatchAddress", 5}, {L"GetPointMessage", 6}, {L"Get_MW_UP_URL_ADDR", 8},
                 {L"Get_MW_UP_MENU", 9},        {L"SetTimeOut", 10},     {L"SetUpgradeHistory1", 11},
                 {L"SetUpgradeHistory2", 12},   {L"SetUpgradeHistory3", 13}};
    for (UINT i = 0; i < ARRAYSIZE(slots); ++i) {
        SCOPED_TRACE(testsupport::ToUtf8(slots[i].name));
        FUNCDESC* function = nullptr;
        ASSERT_EQ(S_OK, vtable->GetFuncDesc(i, &function));
        CBStr functionName;
        vtable->GetDocumentation(function->memid, functionName.Receive(), nullptr, nullptr, nullptr);
        EXPECT_STREQ(slots[i].name, functionName.Get());
        EXPECT_EQ(slots[i].id, function->memid);
        // IUnknown's three and IDispatch's four methods come first: with 8-byte pointers slot 0 is
        // at 56 bytes and slot 10 at 136.
        EXPECT_EQ(static_cast<SHORT>((7 + i) * sizeof(void*)), function->oVft);  // after IUnknown and IDispatch
        EXPECT_EQ(CC_STDCALL, function->callconv);
        vtable->ReleaseFuncDesc(function);
        // The id found by name through IDispatch must equal the type information's memid.
        EXPECT_EQ(slots[i].id, IdOf(slots[i].name));
    }
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, m_dispatch->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_SYSTEM_DEFAULT, &id));
}

TEST_F(OstraAccessorDispatchTest, InvokeCallsEveryKindOfMethod) {
    // The ampersand and the single non-ASCII character both need escaping in the SOAP body, as
    // checked below.
    CBStr keylock(L"K&1"), product(L"\uD55C");
    BSTR result = nullptr;
    ASSERT_EQ(S_OK, Call(IdOf(L"SetTimeOut"), {[] { VARIANT v; ::VariantInit(&v); v.vt = VT_I4; v.lVal = 120000; return v; }()}));

    ASSERT_EQ(S_OK, Call(IdOf(L"GetCurrentTimeOfServer"), {Out(&result)}));
    EXPECT_STREQ(L"2008-03-14 09:30:00", result);
    ::SysFreeString(result);
    result = nullptr;

    ASSERT_EQ(S_OK, Call(IdOf(L"GetMwUpKeylock"), {Text(keylock.Get()), Text(product.Get()), Out(&result)}));
    EXPECT_NE(nullptr, wcsstr(result, L"<PJT_CD>TARVEX</PJT_CD>"));
    // The request shows the ampersand as an entity and U+D55C as a numeric character reference.
    EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find("<keylock>K&amp;1</keylock><product>&#xD55C;</product>"));
    ::SysFreeString(result);
    result = nullptr;

    VARIANT type;
    ::VariantInit(&type);
    type.vt = VT_I2;
    type.iVal = -1;
    quorrintest::UseEndpoint(L"echo");
    // A VT_I2 of -1; the echoing peer answers with the value it received.
    ASSERT_EQ(S_OK, Call(IdOf(L"GetPointMessage"), {type, Out(&result)}));
    EXPECT_STREQ(L"nProductType=-1", result);
    ::SysFreeString(result);
    result = nullptr;

    // The remaining methods, with the peer echoing what it received.
    struct Case {
        const wchar_t* name;
        int strings;  // string arguments before the [out] result, -1: no result
        const wchar_t* echoed;
    } cases[] = {
        {L"Get_MW_UP_MODULE", 2, L"keylock=K&1|product=\uD55C"}, {L"GetUpdatePatchAddress", 1, L"product=K&1"},
        {L"Get_MW_UP_URL_ADDR", 2, L"keylock=K&1|product=\uD55C"}, {L"Get_MW_UP_MENU", 2, L"keylock=K&1|product=\uD55C"},
        {L"GetMwUpKeylock", 2, L"keylock=K&1|product=\uD55C"},   {L"SetUpgradeHistory2", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.name));
        HRESULT hr;
        // strings picks the argument list: two inputs and a result, one input and a result, or one
        // input alone.
        if (c.strings == 2) {
            hr = Call(IdOf(c.name), {Text(keylock.Get()), Text(product.Get()), Out(&result)});
        } else if (c.strings == 1) {
            hr = Call(IdOf(c.name), {Text(keylock.Get()), Out(&result)});
        } else {
            hr = Call(IdOf(c.name), {Text(keylock.Get())});
        }
        ASSERT_EQ(S_OK, hr);
        // A SOAPAction ending in the method name shows that the DISPID reached the matching
        // method.
        EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find(
            "SOAPAction: \"http://www.tarvex.example/base/ostra/" + testsupport::ToUtf8(c.name) + "\""));
        // With no result, echoed is null and result stays null; freeing a null BSTR does nothing.
        if (c.echoed) {
            EXPECT_STREQ(c.echoed, result);
        }
        ::SysFreeString(result);
        result = nullptr;
    }

    // [out, retval]: the answer comes back as the invoke's result.
    CBStr payload(L"QUJD");
    VARIANT answer;
    ::VariantInit(&answer);
    // An [out, retval] parameter is not passed as an argument; Invoke returns it in the result
    // VARIANT, which VariantClear then frees.
    ASSERT_EQ(S_OK, Call(IdOf(L"SetUpgradeHistory1"), {Text(payload.Get())}, &answer));
    EXPECT_EQ(VT_BSTR, answer.vt);
    EXPECT_STREQ(L"encdata=QUJD", answer.bstrVal);
    ::VariantClear(&answer);
    ASSERT_EQ(S_OK, Call(IdOf(L"SetUpgradeHistory3"), {Text(payload.Get())}));

    // A failed method comes back as an exception whose code is the method's HRESULT.
    quorrintest::UseEndpoint(L"notfound");
    HRESULT failure = S_OK;
    // Against the not-found mode Invoke reports DISP_E_EXCEPTION, and the method's E_FAIL arrives
    // through scode.
    EXPECT_EQ(DISP_E_EXCEPTION, Call(IdOf(L"GetCurrentTimeOfServer"), {Out(&result)}, nullptr, &failure));
    EXPECT_EQ(E_FAIL, failure);
    // The by-reference slot is left null on failure.
    EXPECT_EQ(nullptr, result);
}
