/*
 * Checks the COM wrappers over the MSXML 4.0 DOM. A document created through CDOMDocument40Class
 * loads text or files and answers XPath queries through node lists, nodes and attribute maps, and
 * each wrapper holds a COM reference of its own. Failed COM calls surface as CComException,
 * carrying the wrapper method as source, a message and the HRESULT. A document that cannot be
 * loaded only returns false.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "base/core/ComException.h"
#include "base/core/ComPtr.h"
#include "base/xml/DOMDocument40Class.h"
#include "base/xml/XMLDOMNamedNodeMap.h"

using namespace bcl::xml::ms;

namespace {

class XmlDomTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    CComInit m_com;
};

const wchar_t* kCatalog =
    L"<?xml version=\"1.0\"?><catalog>"
    L"<fileinfo name=\"a.dll\" path=\"UserFolder/bin\" date=\"2008-03-14\">first</fileinfo>"
    L"<fileinfo name=\"b.exe\" path=\"FixedFolder\">second</fileinfo>"
    L"</catalog>";

}  // namespace

TEST_F(XmlDomTest, SelectsNodesAttributesAndTexts) {
    CXMLDOMDocument2 doc = CDOMDocument40Class::CreateXMLDOMDocument2();
    doc.SetAsync(false);
    doc.SetPreserveWhiteSpace(false);
    // XPath is set explicitly as the selection language so the predicates below are read as XPath.
    doc.SetProperty(L"SelectionLanguage", L"XPath");
    ASSERT_TRUE(doc.LoadXML(kCatalog));
    CXMLDOMNodeList list = doc.SelectNodes(L"//catalog/fileinfo");
    ASSERT_EQ(2, list.GetLength());
    CXMLDOMNode first = list.GetItem(0);
    EXPECT_EQ(L"first", first.GetText());
    CXMLDOMNamedNodeMap attributes = first.GetAttributes();
    EXPECT_EQ(L"a.dll", attributes.GetNamedItem(L"name").GetText());
    EXPECT_EQ(L"UserFolder/bin", attributes.GetNamedItem(L"path").GetText());
    // An absent attribute and an index past the end of the two-item list both give an empty
    // wrapper, not an exception.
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
    // A missing file and a malformed one both return false without raising, and the same document
    // then loads a good file.
    EXPECT_FALSE(doc.Load(temp.File(L"missing.xml")));
    testsupport::WriteFileBytes(temp.File(L"broken.xml"), "<catalog><fileinfo></catalog>");
    EXPECT_FALSE(doc.Load(temp.File(L"broken.xml")));
    testsupport::WriteFileBytes(temp.File(L"good.xml"), testsupport::ToUtf8(kCatalog));
    EXPECT_TRUE(doc.Load(temp.File(L"good.xml")));
    EXPECT_EQ(2, doc.SelectNodes(L"//fileinfo").GetLength());
}

TEST_F(XmlDomTest, FailedCallsRaiseComExceptionWithTheirRow) {
    CXMLDOMDocument2 doc = CDOMDocument40Class::CreateXMLDOMDocument2();
    ASSERT_TRUE(doc.LoadXML(kCatalog));
    try {
        // The unterminated predicate makes the XPath call fail, and the wrapper turns that failure
        // into an exception.
        doc.SelectNodes(L"//fileinfo[");
        FAIL() << "bad XPath must raise";
    } catch (const CComException& e) {
        EXPECT_EQ(L"CXMLDOMDocument2::SelectNodes()", e.GetSource());
        EXPECT_EQ(L"selectNodes failed!", e.GetMessage());
        EXPECT_LT(e.GetHResult(), 0);
    }
    try {
        doc.SetProperty(L"NoSuchProperty", L"x");
        FAIL() << "unknown property must raise";
    } catch (const CComException& e) {
        EXPECT_EQ(L"CXMLDOMDocument2::SetProperty()", e.GetSource());
        EXPECT_EQ(L"setProperty failed!", e.GetMessage());
    }
    // A failure of the load call itself (not of the document) raises.
    VARIANT nothing;
    ::VariantInit(&nothing);
    // A VT_UNKNOWN variant holding a null pointer is what makes the call fail, with E_INVALIDARG.
    nothing.vt = VT_UNKNOWN;
    nothing.punkVal = nullptr;
    try {
        doc.Load(nothing);
        FAIL() << "a load call that fails must raise";
    } catch (const CComException& e) {
        EXPECT_EQ(L"CXMLDOMDocument2::Load()", e.GetSource());
        EXPECT_EQ(L"load failed!", e.GetMessage());
        EXPECT_EQ(E_INVALIDARG, e.GetHResult());
    }
}

TEST_F(XmlDomTest, CreationWithoutComRaisesWithTheRuntimesResult) {
    // A thread that never initialised COM sees what a machine without MSXML 4.0 sees.
    bool raised = false;
    std::wstring source, message;
    HRESULT hr = S_OK;
    // This thread never initialises COM, so CoCreateInstance fails with CO_E_NOTINITIALIZED. The
    // captured results are read only after join.
    std::thread([&] {
        try {
            CDOMDocument40Class::CreateXMLDOMDocument2();
        } catch (const CComException& e) {
            raised = true;
            source = e.GetSource();
            message = e.GetMessage();
            hr = e.GetHResult();
        }
    }).join();
    ASSERT_TRUE(raised);
    EXPECT_EQ(L"CDOMDocument40Class::CreateXMLDOMDocument2()", source);
    EXPECT_EQ(L"CoCreateInstance failed!", message);
    EXPECT_EQ(CO_E_NOTINITIALIZED, hr);
}

TEST_F(XmlDomTest, CopiesHoldTheirOwnReference) {
    CXMLDOMDocument2* original = new CXMLDOMDocument2(CDOMDocument40Class::CreateXMLDOMDocument2());
    ASSERT_TRUE(original->LoadXML(kCatalog));
    IXMLDOMDocument2* raw = original->Get();
    CXMLDOMDocument2 copy(*original);
    // The AddRef and Release pair reads the current count: Release returns what is left once the
    // extra reference is dropped.
    raw->AddRef();
    ULONG before = raw->Release();
    delete original;
    raw->AddRef();
    ULONG after = raw->Release();
    // Deleting the original drops exactly one reference, and the copy still works on the same
    // document.
    EXPECT_EQ(before - 1, after);
    EXPECT_EQ(2, copy.SelectNodes(L"//fileinfo").GetLength());

    // Assignment takes a reference of its own and gives up the one it held.
    CXMLDOMDocument2 other = CDOMDocument40Class::CreateXMLDOMDocument2();
    IXMLDOMDocument2* replaced = other.Get();
    replaced->AddRef();
    other = copy;
    // With the extra reference taken above, a zero here shows that assignment released the only
    // reference other had held.
    EXPECT_EQ(0u, replaced->Release()) << "the replaced document was released";
    // Self-assignment must leave the count unchanged. after was the count with copy alone, so
    // after plus one counts copy and other together.
    other = other;
    raw->AddRef();
    EXPECT_EQ(after + 1, raw->Release());
    EXPECT_EQ(2, other.SelectNodes(L"//fileinfo").GetLength());
}
