/*
 * Checks that CWsdlDescription reads the WSDL file found in the build directory's bin folder. The
 * endpoint and target namespace must match the build's host settings. The operation list must
 * match a fixed table of ten entries, each with its SOAP action, its request, response and result
 * element names, and its ordered parameter names and types. The fixture's COM initialization must
 * succeed before any test body runs.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "base/core/ComPtr.h"
#include "base/net/WsdlDescription.h"

namespace {

class WsdlDescriptionTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, so no test runs unless COM was initialized and
    // stays initialized while m_com lives.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    CComInit m_com;
};

}  // namespace

// The OstraDataService.wsdl that the build places beside the programs: the service's
// endpoint and namespace from the build settings, and its ten operations.
TEST_F(WsdlDescriptionTest, ReadsTheShippedOstraDataServiceDescription) {
    const std::wstring buildDir = testsupport::GetEnv(L"VELMORA_BUILD_DIR");
    ASSERT_FALSE(buildDir.empty());
    // The directory is narrowed to UTF-8 so the relative part can be joined, then WindowsPath
    // turns the result back into the wide path that LoadFile takes.
    const std::wstring path = testsupport::WindowsPath(testsupport::ToUtf8(buildDir) + "/bin/OstraDataService.wsdl");
    CWsdlDescription wsdl;
    ASSERT_TRUE(wsdl.LoadFile(path)) << testing::PrintToString(wsdl.GetError());

    const std::wstring ns = L"http://" VELMORA_NAMESPACE_HOST_W L"/base/ostra";
    EXPECT_EQ(L"http://" VELMORA_DATASERVICE_HOST_W L"/OstraDataService/OstraDataService.asmx", wsdl.GetEndpoint());
    EXPECT_EQ(ns, wsdl.GetNamespace());

    struct Expected {
        const wchar_t* name;
        std::vector<std::pair<std::wstring, std::wstring>> parameters;
        bool hasResult;
    };
    const std::pair<std::wstring, std::wstring> keylock{L"keylock", L"string"}, product{L"product", L"string"},
        encdata{L"encdata", L"string"};
    const Expected expected[] = {
        {L"Get_MW_UP_MODULE", {keylock, product}, true},
        {L"GetMwUpKeylock", {keylock, product}, true},
        {L"GetCurrentTimeOfServer", {}, true},
        {L"GetUpdatePatchAddress", {product}, true},
        {L"GetPointMessage", {{L"nProductType", L"int"}}, true},
        {L"SetUpgradeHistory1", {encdata}, true},
        {L"SetUpgradeHistory2", {encdata}, false},
        {L"SetUpgradeHistory3", {encdata}, false},
        {L"Get_MW_UP_URL_ADDR", {keylock, product}, true},
        {L"Get_MW_UP_MENU", {keylock, product}, true},
    };
    // Comparing the count first catches extra operations in the file, which the per-name lookups
    // below would never see.
    EXPECT_EQ(std::size(expected), wsdl.GetOperations().size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(testsupport::ToUtf8(e.name));
        const SOAP_OPERATION* operation = wsdl.FindOperation(e.name);
        ASSERT_NE(nullptr, operation);
        EXPECT_EQ(ns + L"/" + e.name, operation->soapAction);
        EXPECT_EQ(e.name, operation->requestElement);
        EXPECT_EQ(ns, operation->elementNamespace);
        EXPECT_EQ(std::wstring(e.name) + L"Response", operation->responseElement);
        // Operations without a result element, here SetUpgradeHistory2 and SetUpgradeHistory3,
        // must report an empty name rather than the name with the Result suffix.
        EXPECT_EQ(e.hasResult ? std::wstring(e.name) + L"Result" : std::wstring(), operation->resultElement);
        std::vector<std::pair<std::wstring, std::wstring>> parameters;
        // Parameters are copied into name and type pairs so that their order and their types are
        // compared in one check.
        for (const SOAP_PARAMETER& parameter : operation->parameters) parameters.push_back({parameter.name, parameter.type});
        EXPECT_EQ(e.parameters, parameters);
    }
}
