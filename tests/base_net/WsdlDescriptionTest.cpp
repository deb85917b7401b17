/*
 * Checks loading of a WSDL description, from a string with LoadXml or from UTF-8 bytes with
 * LoadBytes. The loader picks the SOAP 1.1 port and binding and reads the endpoint and target
 * namespace. It then builds one record per operation holding its action, request and response
 * elements, result element and typed parameters. Documents without a SOAP 1.1 port, or with a
 * document type declaration, are refused with an error text that starts with WSDLReader: and leave
 * no operations.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "base/net/WsdlDescription.h"
#include "base/core/ComPtr.h"

namespace {

// An ASP.NET-style description: a SOAP 1.2 binding and port listed first, a
// request element typed by a named complex type, a response without a result.
const wchar_t kWsdl[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<wsdl:definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
    L"xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" xmlns:s=\"http://www.w3.org/2001/XMLSchema\" "
    L"xmlns:tns=\"urn:outer\" targetNamespace=\"urn:outer\" xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\">"
    L"<wsdl:types><s:schema elementFormDefault=\"qualified\" targetNamespace=\"urn:elements\">"
    L"<s:element name=\"Install\" type=\"tns:InstallRequest\"/>"
    L"<s:complexType name=\"InstallRequest\"><s:sequence>"
    L"<s:element name=\"kind\" type=\"s:string\"/><s:element name=\"count\" type=\"s:int\"/>"
    L"<s:element name=\"force\" type=\"s:boolean\"/></s:sequence></s:complexType>"
    L"<s:element name=\"InstallResponse\"><s:complexType><s:sequence>"
    L"<s:element name=\"InstallResult\" type=\"s:string\"/></s:sequence></s:complexType></s:element>"
    L"<s:element name=\"Ping\"><s:complexType/></s:element>"
    L"<s:element name=\"PingResponse\"><s:complexType/></s:element>"
    L"</s:schema></wsdl:types>"
    L"<wsdl:message name=\"InstallIn\"><wsdl:part name=\"parameters\" element=\"tns:Install\"/></wsdl:message>"
    L"<wsdl:message name=\"InstallOut\"><wsdl:part name=\"parameters\" element=\"tns:InstallResponse\"/></wsdl:message>"
    L"<wsdl:message name=\"PingIn\"><wsdl:part name=\"parameters\" element=\"tns:Ping\"/></wsdl:message>"
    L"<wsdl:message name=\"PingOut\"><wsdl:part name=\"parameters\" element=\"tns:PingResponse\"/></wsdl:message>"
    L"<wsdl:portType name=\"Svc\">"
    L"<wsdl:operation name=\"Install\"><wsdl:input message=\"tns:InstallIn\"/><wsdl:output message=\"tns:InstallOut\"/></wsdl:operation>"
    L"<wsdl:operation name=\"Ping\"><wsdl:input message=\"tns:PingIn\"/><wsdl:output message=\"tns:PingOut\"/></wsdl:operation>"
    L"</wsdl:portType>"
    L"<wsdl:binding name=\"Svc12\" type=\"tns:Svc\"><soap12:binding transport=\"http://schemas.xmlsoap.org/soap/http\"/>"
    L"<wsdl:operation name=\"Install\"><soap12:operation soapAction=\"urn:wrong\"/></wsdl:operation></wsdl:binding>"
    L"<wsdl:binding name=\"Svc11\" type=\"tns:Svc\"><soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\"/>"
    L"<wsdl:operation name=\"Install\"><soap:operation soapAction=\"urn:elements/Install\" style=\"document\"/></wsdl:operation>"
    L"<wsdl:operation name=\"Ping\"><soap:operation soapAction=\"\" style=\"document\"/></wsdl:operation>"
    L"</wsdl:binding>"
    L"<wsdl:service name=\"Service\">"
    L"<wsdl:port name=\"P12\" binding=\"tns:Svc12\"><soap12:address location=\"http://host/wrong.asmx\"/></wsdl:port>"
    L"<wsdl:port name=\"P11\" binding=\"tns:Svc11\"><soap:address location=\"http://host:8080/svc.asmx\"/></wsdl:port>"
    L"</wsdl:service></wsdl:definitions>";

class WsdlDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    CComInit m_com;
};

}  // namespace

TEST_F(WsdlDescriptionTest, ReadsTheSoap11PortAndEachOperation) {
    CWsdlDescription wsdl;
    ASSERT_TRUE(wsdl.LoadXml(kWsdl)) << testing::PrintToString(wsdl.GetError());
    // The SOAP 1.2 port is listed first with another address, and the expected endpoint is the one
    // from the SOAP 1.1 port. The namespace is the targetNamespace of the definitions, not that of
    // the schema.
    EXPECT_EQ(L"http://host:8080/svc.asmx", wsdl.GetEndpoint());
    EXPECT_EQ(L"urn:outer", wsdl.GetNamespace());
    ASSERT_EQ(2u, wsdl.GetOperations().size());

    const SOAP_OPERATION* install = wsdl.FindOperation(L"Install");
    ASSERT_NE(nullptr, install);
    // The action also comes from the SOAP 1.1 binding, not from the urn:wrong of the SOAP 1.2
    // binding.
    EXPECT_EQ(L"urn:elements/Install", install->soapAction);
    EXPECT_EQ(L"Install", install->requestElement);
    EXPECT_EQ(L"urn:elements", install->elementNamespace);  // the schema's namespace
    EXPECT_EQ(L"InstallResponse", install->responseElement);
    EXPECT_EQ(L"InstallResult", install->resultElement);
    // The Install element is typed by the named complex type InstallRequest. Its three parameters
    // therefore come from that type, in sequence order, with the schema prefix stripped from each
    // type name.
    ASSERT_EQ(3u, install->parameters.size());
    EXPECT_EQ(L"kind", install->parameters[0].name);
    EXPECT_EQ(L"string", install->parameters[0].type);
    EXPECT_EQ(L"count", install->parameters[1].name);
    EXPECT_EQ(L"int", install->parameters[1].type);
    EXPECT_EQ(L"boolean", install->parameters[2].type);

    const SOAP_OPERATION* ping = wsdl.FindOperation(L"Ping");
    ASSERT_NE(nullptr, ping);
    // Both Ping elements have empty complex types, so Ping has no parameters and an empty result
    // element name. The lookup by name is case-sensitive.
    EXPECT_TRUE(ping->parameters.empty());
    EXPECT_EQ(L"", ping->resultElement);
    EXPECT_EQ(nullptr, wsdl.FindOperation(L"ping"));
}

TEST_F(WsdlDescriptionTest, RefusesDocumentsWithoutASoap11Port) {
    const std::wstring cases[] = {
        L"",
        L"<definitions/>",
        L"<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\"/>",
        std::wstring(kWsdl).replace(std::wstring(kWsdl).find(L"<soap:address"), 13, L"<soap12:address"),
    };
    for (const std::wstring& text : cases) {
        CWsdlDescription wsdl;
        EXPECT_FALSE(wsdl.LoadXml(text));
        // find returning 0 checks that the error text starts with the WSDLReader: prefix.
        EXPECT_EQ(0u, wsdl.GetError().find(L"WSDLReader:"));
        EXPECT_TRUE(wsdl.GetOperations().empty());
    }
}

// A fetched description that declares a document type is not read (entities,
// external references); the same description without it is.
TEST_F(WsdlDescriptionTest, RefusesADocumentTypeDeclaration) {
    std::wstring text = kWsdl;
    CWsdlDescription plain;
    // The unchanged description, encoded to UTF-8, loads through LoadBytes as a baseline.
    ASSERT_TRUE(plain.LoadBytes(testsupport::ToUtf8(text))) << testing::PrintToString(plain.GetError());
    EXPECT_EQ(L"http://host:8080/svc.asmx", plain.GetEndpoint());

    text.insert(text.find(L"<wsdl:definitions"), L"<!DOCTYPE wsdl:definitions [<!ENTITY peer \"elsewhere:81\">]>");
    // The entity replaces host:8080, which is nine characters long, so expanding the entity would
    // change the endpoint.
    text.replace(text.find(L"host:8080/svc.asmx"), 9, L"&peer;");
    CWsdlDescription fromBytes, fromText;
    EXPECT_FALSE(fromBytes.LoadBytes(testsupport::ToUtf8(text)));
    EXPECT_FALSE(fromText.LoadXml(text));
    // Both loaders must fail and leave no endpoint, no operations, and the prefixed error text.
    for (const CWsdlDescription* wsdl : {&fromBytes, &fromText}) {
        EXPECT_EQ(L"", wsdl->GetEndpoint());
        EXPECT_TRUE(wsdl->GetOperations().empty());
        EXPECT_EQ(0u, wsdl->GetError().find(L"WSDLReader:"));
    }
}
