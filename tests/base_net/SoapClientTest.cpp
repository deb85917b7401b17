/*
 * Tests CSoapClient, which posts a finished envelope and reads the values of the response element
 * given by a namespace and the operation name plus "Response". The fixture's Call builds that
 * envelope with CSoapRequestWriter for any operation and peer mode. Each outcome is checked
 * through the HRESULT, the values and the client's classification: GetClientError, GetHttpStatus,
 * GetErrorText and GetFault.
 */
#include <gtest/gtest.h>

#include "OstraPeer.h"
#include "TestSupport.h"
#include "base/core/ComPtr.h"
#include "base/net/SoapClient.h"
#include "base/net/SoapRequestWriter.h"
#include "base/core/StringConvert.h"

namespace {

const char kNs[] = "http://www.tarvex.example/base/ostra";

class SoapClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    HRESULT Call(CSoapClient& client, const std::wstring& mode, const std::string& operation,
                 const wchar_t* keylock, SoapValueList* values) {
        CHttpUrl url;
        EXPECT_TRUE(CHttpUrl::Parse(ostrapeer::Endpoint(mode), &url));
        CSoapRequestWriter writer(operation, kNs);
        // GetMwUpKeylock gets both parameters even when keylock is null, so the echo can show the
        // nil form. Other operations get them only when a keylock is given.
        if (keylock || operation == "GetMwUpKeylock") {
            writer.AddString("keylock", keylock);
            writer.AddString("product", L"015");
        }
        return client.Call(url, CSoapRequestWriter::MakeSoapAction(kNs, operation), writer.Finish(),
                           "Microsoft-ATL-Native/7.00", FromUtf8(kNs), FromUtf8(operation + "Response"), values);
    }

    CComInit m_com;
};

}  // namespace

TEST_F(SoapClientTest, ReturnsTheResponseValues) {
    CSoapClient client;
    ASSERT_EQ(S_OK, client.Initialize());
    SoapValueList values;
    ASSERT_EQ(S_OK, Call(client, L"", "GetCurrentTimeOfServer", nullptr, &values)) << ToUtf8(client.GetErrorText());
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(L"GetCurrentTimeOfServerResult", values[0].name);
    EXPECT_EQ(L"2008-03-14 09:30:00", values[0].text);
    EXPECT_EQ(SOAP_ERROR_NONE, client.GetClientError());
    EXPECT_EQ(200, client.GetHttpStatus());

    // Round trip of text that needs escaping, through the peer's echo.
    ASSERT_EQ(S_OK, Call(client, L"echo", "GetMwUpKeylock", L"a&b<c>\"\uD55C\U0001F600", &values));
    EXPECT_EQ(L"keylock=a&b<c>\"\uD55C\U0001F600|product=015", values.at(0).text);
    ASSERT_EQ(S_OK, Call(client, L"echo", "GetMwUpKeylock", nullptr, &values));
    EXPECT_EQ(L"keylock!nil|product=015", values.at(0).text);
    ASSERT_EQ(S_OK, Call(client, L"nil", "GetCurrentTimeOfServer", nullptr, &values));
    // A nil result sets the value's nil flag instead of its text.
    EXPECT_TRUE(values.at(0).nil);
}

// The status shows how far each failure got. A fault is a SOAP fault whether it comes with 500 or
// 200, and redirectloop keeps its last 302. garbage and never fail before any status, leaving 0.
TEST_F(SoapClientTest, ClassifiesEveryFailure) {
    struct Case {
        const wchar_t* mode;
        SoapClientError error;
        int status;
    } cases[] = {
        {L"fault", SOAP_ERROR_SOAPFAULT, 500},     {L"fault200", SOAP_ERROR_SOAPFAULT, 200},
        {L"badfault", SOAP_ERROR_PARSE_FAULT, 500}, {L"notfound", SOAP_ERROR_SERVER, 404},
        {L"redirectloop", SOAP_ERROR_SERVER, 302}, {L"accepted", SOAP_ERROR_PARSE, 202},
        {L"malformed", SOAP_ERROR_PARSE, 200},     {L"dtd", SOAP_ERROR_PARSE, 200},
        {L"wrongns", SOAP_ERROR_PARSE, 200},       {L"cutoff", SOAP_ERROR_READ, 200},
        {L"hugechunk", SOAP_ERROR_READ, 200},      {L"garbage", SOAP_ERROR_SEND, 0},
        {L"never", SOAP_ERROR_SEND, 0},
    };
    CSoapClient client;  // one client for all: a failure leaves it usable
    client.SetTimeout(700);
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.mode));
        // values starts with one element, so the empty check below shows a failed call clears it.
        SoapValueList values(1);
        const HRESULT hr = Call(client, c.mode, "GetCurrentTimeOfServer", nullptr, &values);
        EXPECT_TRUE(FAILED(hr));
        // Parse failures may return an HRESULT of their own; every other class must be exactly
        // E_FAIL.
        if (c.error != SOAP_ERROR_PARSE) {
            EXPECT_EQ(E_FAIL, hr);
        }
        EXPECT_EQ(c.error, client.GetClientError());
        EXPECT_EQ(c.status, client.GetHttpStatus());
        EXPECT_FALSE(client.GetErrorText().empty());
        EXPECT_TRUE(values.empty());
        if (c.error == SOAP_ERROR_SOAPFAULT) {
            EXPECT_EQ(L"soap:Server", client.GetFault().code);
            EXPECT_EQ(L"Ostra test fault", client.GetFault().string);
            EXPECT_EQ(L"Ostra test fault", client.GetErrorText());
        }
    }
    SoapValueList values;
    EXPECT_EQ(S_OK, Call(client, L"", "GetCurrentTimeOfServer", nullptr, &values));
}
