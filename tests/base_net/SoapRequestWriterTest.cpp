/*
 * Checks the SOAP request writer in three parts. It tests how text is escaped to pure ASCII with
 * character references, the envelope built by successive Add calls and closed by Finish, the
 * quoted SOAPAction value, and the order of headers in the HTTP POST request it builds.
 */
#include <gtest/gtest.h>

#include "base/net/SoapRequestWriter.h"

TEST(SoapRequestWriterTest, EscapesTextToPureAscii) {
    // Each case pairs input text with the exact ASCII expected. Quotes pass through unchanged,
    // while markup characters, controls and anything past ASCII become references: four hex digits
    // for a single 16-bit unit, six for a code point above U+FFFF, and a lone surrogate is written
    // as its own unit.
    struct Case {
        std::wstring text;
        const char* expected;
    } cases[] = {
        {L"plain 123", "plain 123"},
        {L"a&b<c>d", "a&amp;b&lt;c&gt;d"},
        {L"say \"hi\" 'x'", "say \"hi\" 'x'"},
        {L"\uD55C\uAE00", "&#xD55C;&#xAE00;"},                // Hangul
        {L"\t\r\n\x01\x7F", "&#x0009;&#x000D;&#x000A;&#x0001;&#x007F;"},  // controls
        {L"\u00E9", "&#x00E9;"},
        {L"x\U0001F600y", "x&#x01F600;y"},                    // surrogate pair: one reference
        {L"\U00010000", "&#x010000;"},
        {std::wstring(1, L'\xD800') + L"z", "&#xD800;z"},     // unpaired surrogate
        {L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, CSoapRequestWriter::EscapeText(c.text));
    }
}

TEST(SoapRequestWriterTest, WritesEnvelopeWithNilEmptyAndNumbers) {
    CSoapRequestWriter writer("Op", "http://ns.example/base/ostra");
    writer.AddString("a", L"x<y");
    // The cast picks the pointer overload, and a null pointer becomes a self-closing element
    // carrying xsi:nil. The empty string at c instead keeps an open and a close tag.
    writer.AddString("b", static_cast<const wchar_t*>(nullptr));
    writer.AddString("c", L"");
    writer.AddInt("d", -1);
    writer.AddUInt("e", 4294967295u);
    writer.AddBool("f", true);
    // The explicit length 3 keeps the embedded null in the string, and the writer emits it as a
    // reference instead of ending the text there.
    writer.AddString("g", std::wstring(L"x\0y", 3));  // a BSTR may hold null characters
    EXPECT_EQ(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>"
        "<Op xmlns=\"http://ns.example/base/ostra\"><a>x&lt;y</a><b xsi:nil=\"1\"/><c></c><d>-1</d>"
        "<e>4294967295</e><f>true</f><g>x&#x0000;y</g></Op></soap:Body></soap:Envelope>",
        writer.Finish());
    // The action joins namespace and operation with a slash and wraps the whole in double quotes.
    EXPECT_EQ("\"http://ns.example/base/ostra/Op\"", CSoapRequestWriter::MakeSoapAction("http://ns.example/base/ostra", "Op"));
}

TEST(SoapRequestWriterTest, HttpPostHasTheHeadersInOrder) {
    CHttpUrl url;
    ASSERT_TRUE(CHttpUrl::Parse(std::string("http://svc.example:8080/S.asmx"), &url));
    CHttpRequest request = CSoapRequestWriter::MakeHttpPost(url, "\"ns/Op\"", "<x/>", "Agent/1");
    EXPECT_EQ("POST", request.method);
    // Content-Length counts the four bytes of the body, and Host carries only the host name,
    // without the port 8080 given in the URL.
    std::vector<CHttpRequest::Header> expected = {
        {"Content-Length", "4"}, {"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"ns/Op\""},
        {"Accept", "text/xml"}, {"Host", "svc.example"}, {"User-Agent", "Agent/1"}};
    EXPECT_EQ(expected, request.headers);
    EXPECT_EQ("<x/>", request.body);
}
