#include <gtest/gtest.h>

#include "agent/DispatchDriver.h"
#include "base/ComPtr.h"

// Late binding of an Automation object found on every Windows: the MSXML DOM document.
class DispatchDriverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    CComInit m_com;
};

TEST_F(DispatchDriverTest, ReadsTheMemberTableOfADualInterface) {
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObject(L"Msxml2.DOMDocument.4.0")) << std::hex << driver.GetLastHResult();
    ASSERT_TRUE(driver.HasObject());
    EXPECT_GT(driver.GetMemberCount(), 20);
    int load = driver.FindMember(L"loadXML", INVOKE_FUNC);
    ASSERT_GE(load, 0);
    const DISP_MEMBER_RECORD* record = driver.GetMember(load);
    EXPECT_EQ(1, record->parameterCount);
    EXPECT_EQ(VT_BSTR, record->parameterTypes[0]);
    EXPECT_EQ(0, record->parameterTypes[1]);
    EXPECT_GE(driver.FindMember(L"async", INVOKE_PROPERTYGET), 0);
    EXPECT_GE(driver.FindMember(L"async", INVOKE_PROPERTYPUT), 0);
    EXPECT_EQ(-1, driver.FindMember(L"LoadXML", INVOKE_FUNC));  // names are case-sensitive
    EXPECT_EQ(-1, driver.FindMember(L"loadXML", INVOKE_PROPERTYGET));
    EXPECT_EQ(-1, driver.FindMember(nullptr, INVOKE_FUNC));
}

TEST_F(DispatchDriverTest, InvokesMethodsAndPropertiesByDeclaredTypes) {
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObject(L"Msxml2.DOMDocument.4.0"));
    ASSERT_TRUE(driver.SetProperty(L"async", 0));  // VT_BOOL from an int
    VARIANT* async = driver.GetProperty(L"async");
    ASSERT_NE(nullptr, async);
    EXPECT_EQ(VT_BOOL, async->vt);
    EXPECT_EQ(VARIANT_FALSE, async->boolVal);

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
    ASSERT_NE(nullptr, driver.InvokeMethod(L"setProperty", L"SelectionLanguage", value));
    ::VariantClear(&value);
    VARIANT* language = driver.InvokeMethod(L"getProperty", L"SelectionLanguage");
    ASSERT_NE(nullptr, language);
    ASSERT_EQ(VT_BSTR, language->vt);
    EXPECT_STREQ(L"XPath", language->bstrVal);

    EXPECT_EQ(nullptr, driver.InvokeMethod(L"noSuchMethod"));
    EXPECT_FALSE(driver.SetProperty(L"noSuchProperty", 1));
    EXPECT_EQ(nullptr, driver.GetProperty(L"loadXML"));  // a method, not a property
}

TEST_F(DispatchDriverTest, InvokesByNameWithoutTheTable) {
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObject(L"Msxml2.DOMDocument.4.0"));
    VARIANT args[1];
    ::VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = ::SysAllocString(L"<a>text</a>");
    VARIANT result;
    EXPECT_TRUE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"loadXML", &result, 1, args));
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_EQ(VARIANT_TRUE, result.boolVal);
    EXPECT_FALSE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"noSuchMethod", &result, 1, args));
    EXPECT_FALSE(CDispatchDriver::InvokeByName(nullptr, L"loadXML", &result, 1, args));
    EXPECT_FALSE(CDispatchDriver::InvokeByName(driver.GetDispatch(), nullptr, &result, 1, args));
    EXPECT_FALSE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"loadXML", &result, -1, args));
    ::VariantClear(&args[0]);
}

TEST_F(DispatchDriverTest, UnknownProgIdLeavesNothingHeld) {
    CDispatchDriver driver;
    EXPECT_FALSE(driver.CreateObject(L"No.Such.Object.1"));
    EXPECT_TRUE(FAILED(driver.GetLastHResult()));
    EXPECT_FALSE(driver.HasObject());
    EXPECT_EQ(0, driver.GetMemberCount());
    EXPECT_EQ(-1, driver.FindMember(L"loadXML", INVOKE_FUNC));
    EXPECT_EQ(nullptr, driver.InvokeMethod(L"loadXML", L"<a/>"));
}
