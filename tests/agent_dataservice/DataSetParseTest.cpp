/*
 * Checks the static dataset parsers of COstraDataAccessor on literal XML, with no service
 * involved. Each parser reads the first Table of a NewDataSet answer and writes its fields into
 * caller strings. The tests fix the field order, how entities and line ends are handled, and what
 * stays untouched when a field is missing. They also fix the source and message of the CException
 * raised for input that has no table, is not XML, or carries a document type declaration. Raised
 * catches that exception so a table of bad inputs can run through one loop.
 */
#include <gtest/gtest.h>

#include "agent/dataservice/OstraDataAccessor.h"
#include "base/core/ComPtr.h"
#include "base/core/Exception.h"

using bcl::common::exception::CException;

namespace {

// The parser's exception, or "" when it parsed.
template <typename F>
std::wstring Raised(F parse, std::wstring* source = nullptr) {
    // Only CException is caught; anything else propagates to gtest and fails the case.
    try {
        parse();
    } catch (const CException& e) {
        // source is optional: callers that only compare the message pass nothing.
        if (source) *source = e.GetSource();
        return e.GetMessage();
    }
    // An empty text means success, so a parser that raised with an empty message would look like
    // one that parsed.
    return L"";
}

}  // namespace

// Only the first Table counts: PJT_CD of the second one ("SECOND") must not reach out[0]. The
// empty DUMMY1 element clears out[5] although it held "old", and &amp; arrives as a plain
// ampersand.
TEST(DataSetParseTest, ProductInformationFillsNineFieldsInOrder) {
    const std::wstring xml =
        L"<NewDataSet><Table><PJT_CD>TARVEX</PJT_CD><PRD_CD>015</PRD_CD><CON_CD>KR01</CON_CD>"
        L"<FSTLANG>KOR</FSTLANG><SUBLANG>ENG</SUBLANG><DUMMY1/><KEYLOCK_ST>1</KEYLOCK_ST>"
        L"<CUST_NM>\uD14C\uC2A4\uD2B8 &amp; Co.</CUST_NM><CUST_TAXREG>123-45-67890</CUST_TAXREG></Table>"
        L"<Table><PJT_CD>SECOND</PJT_CD></Table></NewDataSet>";
    // ParseProductInfo takes nine output pointers, and each slot receives one field by its
    // position.
    std::wstring out[9];
    std::wstring* const outputs[9] = {&out[0], &out[1], &out[2], &out[3], &out[4],
                                      &out[5], &out[6], &out[7], &out[8]};
    // A seeded value shows that an empty element overwrites its slot rather than skipping it.
    out[5] = L"old";
    COstraDataAccessor::ParseProductInfo(xml, outputs);
    const wchar_t* expected[9] = {L"TARVEX", L"015", L"KR01", L"KOR", L"ENG", L"", L"1",
                                  L"\uD14C\uC2A4\uD2B8 & Co.", L"123-45-67890"};
    // The streamed index names the field that differs.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], out[i]) << i;
}

// Fields are copied in DATE, TITLE, POINT_MSG order, and the first missing one ends the copy.
// POINT_MSG is present here yet is not read, so message keeps "m0".
TEST(DataSetParseTest, AMissingFieldEndsTheCopyAndKeepsTheRest) {
    std::wstring date = L"d0", title = L"t0", message = L"m0";
    // No TITLE: the date is set, title and message keep their values.
    COstraDataAccessor::ParsePointMessage(
        L"<NewDataSet><Table><DATE>20080314</DATE><POINT_MSG>text</POINT_MSG></Table></NewDataSet>", date, title,
        message);
    EXPECT_EQ(L"20080314", date);
    EXPECT_EQ(L"t0", title);
    EXPECT_EQ(L"m0", message);
    // White space is kept as the service sent it.
    COstraDataAccessor::ParsePointMessage(
        L"<NewDataSet><Table><DATE> 1 </DATE><TITLE>a\r\nb</TITLE><POINT_MSG/></Table></NewDataSet>", date, title,
        message);
    EXPECT_EQ(L" 1 ", date);
    // The CR LF in the source arrives as a bare LF through XML line-end normalisation, while the
    // spaces around " 1 " are kept.
    EXPECT_EQ(L"a\nb", title);
    // A self-closing POINT_MSG yields an empty string and overwrites the earlier "m0".
    EXPECT_EQ(L"", message);
}

// Each parser (0 product, 1 point message, 2 update address) must raise its own source and message
// for every one of these inputs: an empty NewDataSet, non-XML text, an empty string, a Table
// outside NewDataSet, unclosed markup, another root, an internal entity and an external DTD
// reference.
TEST(DataSetParseTest, NoTableNoXmlOrADocumentTypeRaisesTheParsersText) {
    struct Case {
        int parser;
        std::wstring xml;
    } cases[] = {
        {0, L"<NewDataSet></NewDataSet>"}, {0, L"not xml"}, {0, L""},
        {1, L"<NewDataSet/>"},            {1, L"<Table><DATE>1</DATE></Table>"},
        {2, L"<NewDataSet><Table"},       {2, L"<Other><Table><URL_ADDR>x</URL_ADDR></Table></Other>"},
        // A declared entity would put text of the answer's choosing (or a file's) into a field.
        {2, L"<?xml version=\"1.0\"?><!DOCTYPE NewDataSet [<!ENTITY u \"http://elsewhere.example/\">]>"
            L"<NewDataSet><Table><URL_ADDR>&u;</URL_ADDR></Table></NewDataSet>"},
        {0, L"<!-- c --><!DOCTYPE NewDataSet SYSTEM \"file:///c:/windows/win.ini\">"
            L"<NewDataSet><Table><PJT_CD>P</PJT_CD></Table></NewDataSet>"},
    };
    // Indexed by Case::parser, so the exception's source names the method that parsed.
    const wchar_t* sources[3] = {L"COstraDataAccessor::ParseProductInfo", L"COstraDataAccessor::ParsePointMessage",
                                 L"COstraDataAccessor::ParseUpdateAddress"};
    // Compared verbatim with what each parser raises.
    const wchar_t* messages[3] = {L"\uD504\uB85C\uB355\uD2B8 \uC815\uBCF4 \uD30C\uC2F1 \uC5D0\uB7EC",
                                  L"\uAE34\uAE09 \uBA54\uC2DC\uC9C0 \uC815\uBCF4 \uD30C\uC2F1 \uC5D0\uB7EC",
                                  L"\uC5C5\uB370\uC774\uD2B8 \uC11C\uBC84 \uC815\uBCF4 \uD30C\uC2F1 \uC5D0\uB7EC"};
    for (const Case& c : cases) {
        // Fresh sentinels for every case, so any write made before a parser throws is visible.
        std::wstring a = L"a", b = L"b", d = L"d", out[9];
        std::wstring* const outputs[9] = {&out[0], &out[1], &out[2], &out[3], &out[4],
                                          &out[5], &out[6], &out[7], &out[8]};
        std::wstring source;
        std::wstring message = Raised(
            [&] {
                if (c.parser == 0) COstraDataAccessor::ParseProductInfo(c.xml, outputs);
                if (c.parser == 1) COstraDataAccessor::ParsePointMessage(c.xml, a, b, d);
                if (c.parser == 2) COstraDataAccessor::ParseUpdateAddress(c.xml, a);
            },
            &source);
        EXPECT_EQ(messages[c.parser], message) << c.parser;
        EXPECT_EQ(sources[c.parser], source);
        // For parsers 1 and 2, a is the first output, so still holding "a" shows that a failing
        // parse writes nothing before it throws.
        EXPECT_EQ(L"a", a);  // nothing set
        // For parser 0's cases, out[0] stays empty, so even the PJT_CD "P" behind the external DTD
        // is not copied.
        EXPECT_EQ(L"", out[0]);
    }
}

// URL_ADDR is copied whole over the stale value.
TEST(DataSetParseTest, UpdateAddressIsTheUrlField) {
    std::wstring address = L"stale";
    COstraDataAccessor::ParseUpdateAddress(
        L"<NewDataSet><Table><URL_ADDR>http://update.example/MwUpdate/Tarvex</URL_ADDR></Table></NewDataSet>",
        address);
    EXPECT_EQ(L"http://update.example/MwUpdate/Tarvex", address);
}
