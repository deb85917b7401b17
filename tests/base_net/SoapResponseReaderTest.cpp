/*
 * Checks the SOAP response reader. ParseResponse collects the children of the expected body
 * element into a value list, and ParseFault fills a fault record. Both refuse bodies that are
 * malformed, of another shape, or that declare a document type. One reader is reused across calls
 * within a test, and after each call IsFault, GetFault and GetLastErrorText describe the last
 * outcome. HasDocumentType is also tested on its own, including on an incomplete start of a
 * document.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/core/ComPtr.h"
#include "base/net/SoapResponseReader.h"

namespace {

const wchar_t kNs[] = L"http://ns.example/base/ostra";

// Wraps inner markup in a full envelope. head goes between the XML declaration and the root, where
// a document type would sit. The header holds text and a Result child, which the tests expect to
// stay out of the values.
std::string Envelope(const std::string& inner, const std::string& head = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + head +
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<soap:Header><Session xmlns=\"x\">ignored<Result>no</Result></Session></soap:Header>"
           "<soap:Body>" + inner + "</soap:Body></soap:Envelope>";
}

// Builds a normal answer: an OpResponse element in the tested namespace holding the given value
// elements.
std::string Response(const std::string& values) {
    return Envelope("<OpResponse xmlns=\"http://ns.example/base/ostra\">" + values + "</OpResponse>");
}

class SoapResponseReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    CComInit m_com;
    CSoapResponseReader m_reader;
};

}  // namespace

TEST_F(SoapResponseReaderTest, ReadsValuesJoiningTextPiecesAndNil) {
    // The OpResult text is escaped twice, so one level of unescaping leaves markup as text with a
    // single &amp; inside. Hangul mixes raw encoded bytes with a character reference. The nil
    // cases show that true and 1 mark nil, while false or a bare empty element do not.
    const std::string body = Response(
        "<OpResult>&lt;NewDataSet&gt;&lt;Table&gt;&lt;A&gt;x &amp;amp; y&lt;/A&gt;&lt;/Table&gt;&lt;/NewDataSet&gt;</OpResult>"
        "<Hangul>\xED\x95\x9C\xEA\xB8\x80 &#xD55C;</Hangul><Emoji>&#x1F600;</Emoji>"
        "<Nil xsi:nil=\"true\"/><Nil1 xsi:nil=\"1\"></Nil1><NotNil xsi:nil=\"false\">v</NotNil><Empty/>");
    SoapValueList values;
    ASSERT_EQ(S_OK, m_reader.ParseResponse(body, kNs, L"OpResponse", &values)) << testsupport::ToUtf8(m_reader.GetLastErrorText());
    ASSERT_EQ(7u, values.size());
    EXPECT_EQ(L"<NewDataSet><Table><A>x &amp; y</A></Table></NewDataSet>", values[0].text);
    EXPECT_EQ(kNs, values[0].namespaceUri);
    EXPECT_EQ(L"OpResult", values[0].name);
    EXPECT_FALSE(values[0].nil);
    EXPECT_EQ(L"\uD55C\uAE00 \uD55C", CSoapResponseReader::FindValue(values, L"Hangul")->text);
    // A reference above U+FFFF becomes one character, stored as a surrogate pair in the 16-bit
    // wide string.
    EXPECT_EQ(L"\U0001F600", CSoapResponseReader::FindValue(values, L"Emoji")->text);
    EXPECT_TRUE(CSoapResponseReader::FindValue(values, L"Nil")->nil);
    EXPECT_TRUE(CSoapResponseReader::FindValue(values, L"Nil1")->nil);
    EXPECT_FALSE(CSoapResponseReader::FindValue(values, L"NotNil")->nil);
    EXPECT_FALSE(CSoapResponseReader::FindValue(values, L"Empty")->nil);
    EXPECT_EQ(L"", CSoapResponseReader::FindValue(values, L"Empty")->text);
    EXPECT_EQ(nullptr, CSoapResponseReader::FindValue(values, L"Missing"));

    // An empty response element; the reader is reused.
    ASSERT_EQ(S_OK, m_reader.ParseResponse(Response(""), kNs, L"OpResponse", &values));
    EXPECT_TRUE(values.empty());
}

TEST_F(SoapResponseReaderTest, ReadsFaults) {
    // detail holds two child elements, and the reader joins their texts without a separator,
    // giving onetwo. The entity in faultstring is unescaped.
    const std::string body = Envelope(
        "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Server &amp; error</faultstring>"
        "<faultactor>http://a/</faultactor><detail><m>one</m><m>two</m></detail></soap:Fault>");
    SOAP_FAULT_RECORD fault;
    ASSERT_EQ(S_OK, m_reader.ParseFault(body, &fault));
    EXPECT_EQ(L"soap:Server", fault.code);
    EXPECT_EQ(L"Server & error", fault.string);
    EXPECT_EQ(L"http://a/", fault.actor);
    EXPECT_EQ(L"onetwo", fault.detail);

    SoapValueList values;
    // A fault answer makes ParseResponse return E_FAIL and record the fault, so IsFault and
    // GetFault report it.
    EXPECT_EQ(E_FAIL, m_reader.ParseResponse(body, kNs, L"OpResponse", &values));
    EXPECT_TRUE(m_reader.IsFault());
    EXPECT_EQ(L"Server & error", m_reader.GetFault().string);

    // A normal response or a non-SOAP page fails ParseFault, and the failed call clears the fault
    // flag set just before.
    EXPECT_TRUE(FAILED(m_reader.ParseFault(Response("<OpResult>x</OpResult>"), &fault)));
    EXPECT_FALSE(m_reader.IsFault());
    EXPECT_TRUE(FAILED(m_reader.ParseFault("<html>Server Error</html>", &fault)));
}

TEST_F(SoapResponseReaderTest, RefusesWhatIsNotTheExpectedResponse) {
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty body", ""},
        {"malformed", Response("<OpResult>broken")},
        {"not SOAP", "<OpResponse xmlns=\"http://ns.example/base/ostra\"/>"},
        {"other namespace", Envelope("<OpResponse xmlns=\"http://other/\"><OpResult>x</OpResult></OpResponse>")},
        {"other element", Envelope("<OtherResponse xmlns=\"http://ns.example/base/ostra\"/>")},
        {"no body element", Envelope("")},
        {"markup in a value", Response("<OpResult>a<b>c</b></OpResult>")},
        {"DTD with entity",
         Envelope("<OpResponse xmlns=\"http://ns.example/base/ostra\"><OpResult>&x;</OpResult></OpResponse>",
                  "<!DOCTYPE soap:Envelope [<!ENTITY x \"expanded\">]>")},
        {"DTD after a comment", "<!-- c --><?pi x?>\n<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/x.dtd\"><a/>"},
        {"UTF-16 DTD", std::string("\xFF\xFE<\0!\0D\0O\0C\0T\0Y\0P\0E\0 \0a\0>\0<\0a\0/\0>\0", 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoapValueList values(1);
        // Each case must fail, must not be taken for a fault, and must leave an error text. The
        // UTF-16 case is built with an explicit length so its null bytes stay in the string.
        EXPECT_TRUE(FAILED(m_reader.ParseResponse(c.body, kNs, L"OpResponse", &values)));
        EXPECT_FALSE(m_reader.IsFault());
        EXPECT_FALSE(m_reader.GetLastErrorText().empty());
    }
    // cases[7] is the envelope carrying an internal DTD with an entity. An escaped <!DOCTYPE
    // inside the text of a value does not count as a declaration.
    EXPECT_TRUE(CSoapResponseReader::HasDocumentType(cases[7].body));
    EXPECT_FALSE(CSoapResponseReader::HasDocumentType(Response("<OpResult>&lt;!DOCTYPE x&gt;</OpResult>")));
}

// Declarations that the SAX reader itself reads without complaint: the answer
// is refused for the declaration alone, before the parser sees it.
TEST_F(SoapResponseReaderTest, RefusesADocumentTypeThatTheParserWouldAccept) {
    // The same envelope is accepted first, so each failure below comes from the declaration alone.
    const std::string values = "<OpResponse xmlns=\"http://ns.example/base/ostra\"><OpResult>x</OpResult></OpResponse>";
    SoapValueList values1;
    ASSERT_EQ(S_OK, m_reader.ParseResponse(Envelope(values), kNs, L"OpResponse", &values1));
    const char* const declarations[] = {
        "<!DOCTYPE soap:Envelope>",
        "\r\n<!DOCTYPE soap:Envelope [<!ELEMENT soap:Envelope ANY>]>",
        "<!-- answer -->\n<!DOCTYPE soap:Envelope [<!ATTLIST soap:Envelope id CDATA #IMPLIED>]>",
    };
    for (const char* declaration : declarations) {
        SCOPED_TRACE(declaration);
        SoapValueList out;
        // Each declaration, whether or not it has an internal subset and even when placed after
        // whitespace or a comment, makes both ParseResponse and ParseFault fail with the same
        // error text. The output list stays empty.
        EXPECT_EQ(E_FAIL, m_reader.ParseResponse(Envelope(values, declaration), kNs, L"OpResponse", &out));
        EXPECT_EQ(L"a document type declaration is not accepted", m_reader.GetLastErrorText());
        EXPECT_TRUE(out.empty());
        SOAP_FAULT_RECORD fault;
        EXPECT_EQ(E_FAIL, m_reader.ParseFault(Envelope("<soap:Fault><faultstring>f</faultstring></soap:Fault>",
                                                       declaration), &fault));
        EXPECT_EQ(L"a document type declaration is not accepted", m_reader.GetLastErrorText());
    }
}

// The start of a document: the answer stands only once the text reaches the
// root element or a declaration; a piece that stops in the prolog (inside a
// comment, or in the middle of "<!DOCTYPE") is not yet decided.
TEST_F(SoapResponseReaderTest, TellsWhenTheStartOfADocumentDecidesOnADocumentType) {
    // head is the text seen so far, declares is the expected answer, and decided says whether that
    // answer is final.
    struct Case {
        std::string head;
        bool declares;
        bool decided;
    } cases[] = {
        {"", false, false},
        {" \r\n\t", false, false},
        {"<", false, false},
        {"<?xml version=\"1.0\"?>\r\n<!DOC", false, false},
        {"<?xml version=\"1.0\"?>\r\n<!-", false, false},
        {"<?xml version=", false, false},
        {"<?xml version=\"1.0\"?><!-- a comment that goes on <catalog>", false, false},
        {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE", true, true},
        {std::string("\xFF\xFE<\0!\0D\0O\0", 10), false, false},
        {std::string("\xFF\xFE<\0!\0D\0O\0C\0T\0Y\0P\0E\0", 20), true, true},
        {"<?xml version=\"1.0\"?>\r\n<catalog", false, true},
        {"<!-- <!DOCTYPE x> -->\n<c", false, true},
        {"not xml", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // decided starts opposite to the expectation, which proves that HasDocumentType writes it.
        // An unclosed comment containing <catalog> stays undecided. A root start, a closed comment
        // holding a declaration followed by an element, or text that is not XML all decide no.
        bool decided = !c.decided;
        EXPECT_EQ(c.declares, CSoapResponseReader::HasDocumentType(c.head, &decided));
        EXPECT_EQ(c.decided, decided);
    }
}

TEST_F(SoapResponseReaderTest, ReadsOnlyTheFirstBodyChild) {
    SoapValueList values;
    // Only the first body child is read, so the OpResult under Other, whose markup would fail as a
    // value, is never reached.
    ASSERT_EQ(S_OK, m_reader.ParseResponse(
                        Envelope("<OpResponse xmlns=\"http://ns.example/base/ostra\"><OpResult>x</OpResult></OpResponse>"
                                 "<Other><OpResult>y<b/></OpResult></Other>"),
                        kNs, L"OpResponse", &values))
        << testsupport::ToUtf8(m_reader.GetLastErrorText());
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(L"x", values[0].text);

    const std::string fault = Envelope(
        "<soap:Fault><faultstring>first</faultstring></soap:Fault>"
        "<soap:Fault><faultstring>second</faultstring></soap:Fault>"
        "<OpResponse xmlns=\"http://ns.example/base/ostra\"><OpResult>x</OpResult></OpResponse>");
    SOAP_FAULT_RECORD record;
    // For faults too only the first child counts: the first faultstring wins. ParseResponse still
    // reports a fault even though an OpResponse follows.
    ASSERT_EQ(S_OK, m_reader.ParseFault(fault, &record));
    EXPECT_EQ(L"first", record.string);
    EXPECT_EQ(E_FAIL, m_reader.ParseResponse(fault, kNs, L"OpResponse", &values));
    EXPECT_TRUE(m_reader.IsFault());
}
