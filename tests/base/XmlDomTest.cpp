/*
 * Tests the MSXML 4.0 DOM wrappers: a document comes from CDOMDocument40Class, and node, list and
 * attribute-map wrappers come from its calls. The fixture initialises COM for each test before any
 * document is made. The tests cover XPath selection, empty wrappers for absent nodes, loads that
 * fail by returning false, failed calls raising CComException, and copies that keep their own COM
 * reference.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/ComException.h"
#include "base/ComPtr.h"
#include "base/DOMDocument40Class.h"
#include "base/XMLDOMNamedNodeMap.h"

using namespace bcl::xml::ms;

namespace {

class XmlDomTest : public ::testing::Test {
protected:
    // Result holds the HRESULT of the COM initialisation; without COM no document can be created.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    CComInit m_com;
};

// The second fileinfo has no date attribute, which the selection test relies on.
const wchar_t* kCatalog =
    L"<?xml version=\"1.0\"?><catalog>"
    L"<fileinfo name=\"a.dll\" path=\"UserFolder/bin\" date=\"2008-03-14\">first</fileinfo>"
    L"<fileinfo name=\"b.exe\" path=\"FixedFolder\">second</fileinfo>"
    L"</catalog>";

}  // namespace

TEST_F(XmlDomTest, SelectsNodesAttributesAndTexts) {
    CXMLDOMDocument2 doc = CDOMDocument40Class::CreateXMLDOMDocument2();
    // Synchronous loading makes Load and LoadXML finish before they return.
    doc.SetAsync(false);
    doc.SetPreserveWhiteSpace(false);
    doc.SetProperty(L"SelectionLanguage", L"XPath");
    ASSERT_TRUE(doc.LoadXML(kCatalog));
    CXMLDOMNodeList list = doc.SelectNodes(L"//catalog/fileinfo");
    ASSERT_EQ(2, list.GetLength());
    CXMLDOMNode first = list.GetItem(0);
    EXPECT_EQ(L"first", first.GetText());
    CXMLDOMNamedNodeMap attributes = first.GetAttributes();
    EXPECT_EQ(L"a.dll", attributes.GetNamedItem(L"name").GetText());
    EXPECT_EQ(L"UserFolder/bin", attributes.GetNamedItem(L"path").GetText());
    // A missing attribute and an index past the end give empty wrappers instead of raising.
    EXPECT_TRUE(list.GetItem(1).GetAttributes().GetNamedItem(L"date").IsEmpty());
    EXPECT_TRUE(list.GetItem(2).IsEmpty());
    EXPECT_EQ(0, doc.SelectNodes(L"//nothing").GetLength());
    EXPECT_TRUE(doc.AsNode().SelectSingleNode(L"//none").IsEmpty());
    EXPECT_EQ(L"second", doc.AsNode().SelectSingleNode(L"//fileinfo[starts-with(@name,'b')]").GetText());
}

TEST_F(XmlDomTest, LoadOfMissingOrBrokenFileIsFalseWithoutException) {
    testsupport::CTempDir temp;
    CXMLDOMDocument2 doc = CDOMDocument40Class::CreateXMLDOMDocument2();
    doc.SetAsync(false);
    EXPECT_FALSE(doc.Load(temp.File(L"missing.xml")));
    testsupport::WriteFileBytes(temp.File(L"broken.xml"), "<catalog><fileinfo></catalog>");
    EXPECT_FALSE(doc.Load(temp.File(L"broken.xml")));
    // The good file holds the same catalog written as UTF-8.
    testsupport::WriteFileBytes(temp.File(L"good.xml"), testsupport::ToUtf8(kCatalog));
    EXPECT_TRUE(doc.Load(temp.File(L"good.xml")));
    EXPECT_EQ(2, doc.SelectNodes(L"//fileinfo").GetLength());
}

TEST_F(XmlDomTest, FailedCallsRaiseComExceptionWithTheirRow) {
    CXMLDOMDocument2 doc = CDOMDocument40Class::CreateXMLDOMDocument2();
    ASSERT_TRUE(doc.LoadXML(kCatalog));
    try {
        doc.SelectNodes(L"//fileinfo[");
        FAIL() << "bad XPath must raise";
    } catch (const CComException& e) {
        EXPECT_EQ(L"CXMLDOMDocument2::SelectNodes()", e.GetSource());
        EXPECT_EQ(L"selectNodes failed!", e.GetMessage());
        // Only the sign is checked, since every failure HRESULT is negative.
        EXPECT_LT(e.GetHResult(), 0);
    }
    try {
        doc.SetProperty(L"NoSuchProperty", L"x");
        FAIL() << "unknown property must raise";
    } catch (const CComException& e) {
        EXPECT_EQ(L"setProperty failed!", e.GetMessage());
    }
}

TEST_F(XmlDomTest, CopiesHoldTheirOwnReference) {
    // The original lives on the heap so it can be deleted while the copy remains.
    CXMLDOMDocument2* original = new CXMLDOMDocument2(CDOMDocument40Class::CreateXMLDOMDocument2());
    ASSERT_TRUE(original->LoadXML(kCatalog));
    IXMLDOMDocument2* raw = original->Get();
    CXMLDOMDocument2 copy(*original);
    // Release returns the new reference count, so AddRef then Release reads the count without
    // changing it.
    raw->AddRef();
    ULONG before = raw->Release();
    delete original;
    raw->AddRef();
    ULONG after = raw->Release();
    // Deleting the original dropped exactly one reference, leaving the copy's own, and the copy
    // still works.
    EXPECT_EQ(before - 1, after);
    EXPECT_EQ(2, copy.SelectNodes(L"//fileinfo").GetLength());
}
