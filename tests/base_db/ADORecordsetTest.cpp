/*
 * Exercises CADORecordset against a fresh SQLite database reached through ODBC. The fixture fills
 * table T with three rows and opens a CADODataBase on it, and each test opens recordsets on that
 * connection. The tests cover cursor movement and counting, statements that return no rows,
 * conversion of column values to text, int and long by type, Unicode round trips, and the error
 * text and state left by failures.
 */
#include <gtest/gtest.h>

#include "SqliteTestDatabase.h"
#include "base/db/ADODataBase.h"
#include "base/db/ADORecordset.h"
#include "base/core/ComException.h"

using namespace bcl::database::access::ado;
using bcl::xml::ms::CComException;
using testsupport::CSqliteTestDatabase;

namespace {

class ADORecordsetTest : public ::testing::Test {
protected:
    // The table is created and filled through the raw test connection before m_connection opens.
    // Row 1 holds a value in every column, row 2 holds only ID and FLAG = 0 with NULL elsewhere,
    // and row 3 holds only ID and the digit text '42' in NAME; the conversion test reads them in
    // that order.
    void SetUp() override {
        std::wstring error;
        ASSERT_TRUE(m_db.Execute(L"CREATE TABLE T (ID INTEGER, FLAG BIT, SMALL SMALLINT, TINY TINYINT, "
                                 L"R REAL, F FLOAT, AMOUNT DECIMAL(10,2), AT DATETIME, NAME NVARCHAR(40), "
                                 L"NOTE TEXT, BIG BIGINT)",
                                 &error))
            << error;
        ASSERT_TRUE(m_db.Execute(L"INSERT INTO T VALUES (1, 1, -3, 200, 1.5, 0.1, -12.5, '2008-03-01 14:05:09', "
                                 L"'abc', 'note', 5000000000)",
                                 &error))
            << error;
        ASSERT_TRUE(m_db.Execute(L"INSERT INTO T VALUES (2, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                                 L"NULL)"));
        ASSERT_TRUE(m_db.Execute(L"INSERT INTO T (ID, NAME) VALUES (3, '42')"));
        ASSERT_TRUE(m_connection.Open(m_db.ConnectionString(), L"", L"")) << m_connection.GetLastErrorString();
    }

    // Each test gets its own fixture and so its own database file, so rows written by one test are
    // not seen by the next.
    CSqliteTestDatabase m_db;
    CADODataBase m_connection;
};

}  // namespace

TEST_F(ADORecordsetTest, ReadsTheWholeResultWithAnExactCount) {
    CADORecordset rs(m_connection.GetConnection());
    ASSERT_TRUE(rs.Open(L" \r\n\tSELECT ID FROM T ORDER BY ID", CADORecordset::kAny)) << rs.GetLastErrorString();
    EXPECT_TRUE(rs.IsOpen());
    EXPECT_EQ(3, rs.GetRecordCount());
    std::vector<long> ids;
    for (; !rs.IsEof(); rs.MoveNext()) {
        long id = 0;
        ASSERT_TRUE(rs.GetFieldValue(L"id", id));  // names in any case
        ids.push_back(id);
        EXPECT_EQ(3, rs.GetRecordCount());  // counting does not move the cursor
    }
    EXPECT_EQ((std::vector<long>{1, 2, 3}), ids);
    // Once the cursor is past the last row, a further MoveNext raises instead of returning a
    // status.
    EXPECT_THROW(rs.MoveNext(), CComException);

    // The connection is free while the rows are read: another statement runs in between.
    ASSERT_TRUE(rs.Open(L"SELECT ID FROM T WHERE ID > 1", CADORecordset::kQuery));
    // rs still holds the kQuery result while this second recordset runs an UPDATE on the same
    // connection, and rs then still reads its first row, ID 2.
    CADORecordset other(m_connection.GetConnection());
    ASSERT_TRUE(other.Open(L"UPDATE T SET NOTE = 'x' WHERE ID = 1", CADORecordset::kAny));
    long id = 0;
    ASSERT_TRUE(rs.GetFieldValue(L"ID", id));
    EXPECT_EQ(2, id);

    // An empty result is open, at EOF, with a count of 0.
    ASSERT_TRUE(rs.Open(L"SELECT ID FROM T WHERE ID > 100", CADORecordset::kAny));
    EXPECT_TRUE(rs.IsOpen());
    EXPECT_TRUE(rs.IsEof());
    EXPECT_EQ(0, rs.GetRecordCount());
    // With no current row the read fails and records its code in the error text.
    EXPECT_FALSE(rs.GetFieldValue(L"ID", id));
    EXPECT_NE(std::wstring::npos, rs.GetLastErrorString().find(L"Code = 800a0bcd"));
}

TEST_F(ADORecordsetTest, StatementsWithoutRowsLeaveItClosed) {
    CADORecordset rs(m_connection.GetConnection());
    struct Case {
        const wchar_t* sql;
    } cases[] = {
        {L"CREATE TABLE EXTRA (A INTEGER)"},
        {L"INSERT INTO EXTRA VALUES (1);"},
        {L"UPDATE EXTRA SET A = 2 WHERE A = 100"},  // matches no row
        {L"DELETE FROM EXTRA WHERE A = 100"},
    };
    for (const Case& c : cases) {
        // Open succeeds for these statements yet leaves the recordset closed, so IsEof and
        // GetRecordCount raise rather than answer; Close is called between cases.
        EXPECT_TRUE(rs.Open(c.sql, CADORecordset::kAny)) << c.sql << rs.GetLastErrorString();
        EXPECT_FALSE(rs.IsOpen()) << c.sql;
        EXPECT_THROW(rs.IsEof(), CComException) << c.sql;
        EXPECT_THROW(rs.GetRecordCount(), CComException) << c.sql;
        rs.Close();
    }
    // The table holds only the inserted 1, because the UPDATE and DELETE match no row and leave
    // the value untouched.
    EXPECT_EQ((std::vector<std::wstring>{L"1"}), m_db.Query(L"SELECT A FROM EXTRA"));
    try {
        rs.IsEof();
        ADD_FAILURE() << "IsEof on a closed recordset must raise";
    } catch (const CComException& e) {
        EXPECT_EQ(static_cast<HRESULT>(0x800A0E78L), e.GetHResult());
        EXPECT_EQ(L"Operation is not allowed when the object is closed.", e.GetMessage());
    }
}

TEST_F(ADORecordsetTest, ConvertsColumnsByTheirTypes) {
    CADORecordset rs(m_connection.GetConnection());
    ASSERT_TRUE(rs.Open(L"SELECT * FROM T ORDER BY ID", CADORecordset::kAny)) << rs.GetLastErrorString();
    struct Case {
        const wchar_t* column;
        const wchar_t* text;  // nullptr: the text form refuses the type
        int number;
    } first[] = {
        {L"ID", L"1", 1},         {L"FLAG", L"T", -1},       {L"SMALL", L"-3", -3},
        {L"TINY", L"200", 200},   {L"R", L"1.5", 2},         {L"F", L"0.1", 0},
        {L"AMOUNT", L"-12.5", -12}, {L"NAME", L"abc", 0},    {L"NOTE", L"note", 0},
        {L"BIG", nullptr, 0},
    };
    // BIG is refused by the text form, and a refused read leaves the output string as it was.
    for (const Case& c : first) {
        std::wstring text = L"unchanged";
        bool ok = rs.GetFieldValue(c.column, text, L"");
        if (c.text) {
            EXPECT_TRUE(ok) << c.column;
            EXPECT_EQ(c.text, text) << c.column;
        } else {
            EXPECT_FALSE(ok) << c.column;
            EXPECT_EQ(L"unchanged", text) << c.column;
        }
    }
    int number = 99;
    ASSERT_TRUE(rs.GetFieldValue(L"FLAG", number));
    EXPECT_EQ(-1, number);  // VARIANT_TRUE, sign-extended
    ASSERT_TRUE(rs.GetFieldValue(L"TINY", number));
    EXPECT_EQ(200, number);
    ASSERT_TRUE(rs.GetFieldValue(L"SMALL", number));
    EXPECT_EQ(-3, number);
    // The decimal -12.5 reads as -12 rather than -13, which matches the VariantToLong case for the
    // same value.
    long wide = 0;
    ASSERT_TRUE(rs.GetFieldValue(L"AMOUNT", wide));
    EXPECT_EQ(-12, wide);
    EXPECT_FALSE(rs.GetFieldValue(L"NAME", wide));  // "abc" is no number
    // The failed conversion leaves its code in the error text, whose lines are separated by \r\n.
    EXPECT_NE(std::wstring::npos, rs.GetLastErrorString().find(L"CADORecordset Error\r\nCode = 80020005\r\n"))
        << rs.GetLastErrorString();

    std::wstring date;
    ASSERT_TRUE(rs.GetFieldValue(L"AT", date, L""));
    EXPECT_EQ(L"2008-03-01 14:05:09", date);
    ASSERT_TRUE(rs.GetFieldValue(L"AT", date, L"%Y%m%d"));
    EXPECT_EQ(L"20080301", date);
    // %j is the day of the year: 2008 is a leap year, so 1 March is 31 + 29 + 1 = 61, printed with
    // three digits as 061. %a gives the short weekday name.
    ASSERT_TRUE(rs.GetFieldValue(L"AT", date, L"%d/%m/%y %H.%M (%j, %a)"));
    EXPECT_EQ(L"01/03/08 14.05 (061, Sat)", date);

    // Second row: NULL reads as an empty text and as 0.
    rs.MoveNext();
    // FLAG is left out because row 2 holds 0 there, not NULL; it is checked below.
    for (const wchar_t* column : {L"SMALL", L"TINY", L"R", L"F", L"AMOUNT", L"AT", L"NAME", L"NOTE", L"BIG"}) {
        std::wstring text = L"x";
        EXPECT_TRUE(rs.GetFieldValue(column, text, L"")) << column;
        EXPECT_EQ(L"", text) << column;
        int n = 5;
        long l = 5;
        EXPECT_TRUE(rs.GetFieldValue(column, n)) << column;
        EXPECT_TRUE(rs.GetFieldValue(column, l)) << column;
        EXPECT_EQ(0, n) << column;
        EXPECT_EQ(0, l) << column;
    }
    std::wstring flag;
    ASSERT_TRUE(rs.GetFieldValue(L"FLAG", flag, L""));
    EXPECT_EQ(L"F", flag);

    // Third row: a text column holding digits reads as a number.
    rs.MoveNext();
    // NAME is a text column; its row 3 value '42' converts to the number 42, while row 1's 'abc'
    // failed above.
    ASSERT_TRUE(rs.GetFieldValue(L"NAME", wide));
    EXPECT_EQ(42, wide);

    // A column that does not exist.
    std::wstring text = L"unchanged";
    // An unknown column name fails without touching the output, and the error text then starts
    // with its own code and carries the description that the item is not in the collection.
    EXPECT_FALSE(rs.GetFieldValue(L"NO_SUCH", text, L""));
    EXPECT_EQ(L"unchanged", text);
    EXPECT_EQ(0u, rs.GetLastErrorString().find(L"CADORecordset Error\r\nCode = 800a0cc1\r\nCode meaning = "))
        << rs.GetLastErrorString();
    EXPECT_NE(std::wstring::npos,
              rs.GetLastErrorString().find(L"\r\nDescription = Item cannot be found in the collection"));
}

TEST_F(ADORecordsetTest, TextTravelsAsUnicodeWhateverItsLength) {
    std::wstring korean = L"\xD55C\xAE00 \xC2A4\xD06C\xB9BD\xD2B8";
    // Every 7th character of the 10000-character text is non-ASCII, at positions 0, 7, up to 9996,
    // which makes 1429 of them; the round trip therefore covers wide characters across a long
    // value.
    std::wstring longText(10000, L'x');
    for (size_t i = 0; i < longText.size(); i += 7) longText[i] = L'\xAC00';
    CADORecordset rs(m_connection.GetConnection());
    ASSERT_TRUE(rs.Open(L"INSERT INTO T (ID, NAME, NOTE) VALUES (10, '" + korean + L"', '" + longText + L"')",
                        CADORecordset::kAny))
        << rs.GetLastErrorString();
    // The WHERE compares against the same Unicode value, so finding exactly one row shows that the
    // value was stored unaltered.
    ASSERT_TRUE(rs.Open(L"SELECT NAME, NOTE FROM T WHERE NAME = '" + korean + L"'", CADORecordset::kAny));
    ASSERT_EQ(1, rs.GetRecordCount());
    std::wstring name, note;
    ASSERT_TRUE(rs.GetFieldValue(L"NAME", name, L""));
    ASSERT_TRUE(rs.GetFieldValue(L"NOTE", note, L""));
    EXPECT_EQ(korean, name);
    EXPECT_EQ(longText, note);
}

TEST_F(ADORecordsetTest, FailuresKeepTheDriverTextAndUnknownKindsChangeNothing) {
    CADORecordset rs(m_connection.GetConnection());
    // A missing table fails Open and leaves the recordset closed. The text then carries the
    // HRESULT, the driver's SQLSTATE and native error as the source, and the driver's message.
    EXPECT_FALSE(rs.Open(L"SELECT * FROM NO_SUCH_TABLE", CADORecordset::kAny));
    EXPECT_FALSE(rs.IsOpen());
    const std::wstring error = rs.GetLastErrorString();
    EXPECT_EQ(0u, error.find(L"CADORecordset Error\r\nCode = 80004005\r\nCode meaning = ")) << error;
    EXPECT_NE(std::wstring::npos, error.find(L"\r\nSource = [SQLite] (SQLSTATE HY000, native error 1)\r\n")) << error;
    EXPECT_NE(std::wstring::npos, error.find(L"\r\nDescription = no such table: NO_SUCH_TABLE")) << error;
    // The last \r\n sits at the very end, so every line is terminated, the final one included.
    EXPECT_EQ(error.size() - 2, error.rfind(L"\r\n"));
    EXPECT_EQ(static_cast<HRESULT>(0x80004005L), rs.GetLastErrorCode());

    // Kind 5 is refused and leaves the last error as it was; so does a later success.
    EXPECT_FALSE(rs.Open(L"SELECT 1 AS ONE", 5));
    EXPECT_EQ(error, rs.GetLastErrorString());
    EXPECT_TRUE(rs.Open(L"SELECT 1 AS ONE", CADORecordset::kAny));
    EXPECT_EQ(error, rs.GetLastErrorString());

    // The statement text is kept: an empty text runs the last one again.
    EXPECT_TRUE(rs.Open(L"", CADORecordset::kAny));
    // What runs again is SELECT 1 AS ONE, the text of the last call.
    long one = 0;
    ASSERT_TRUE(rs.GetFieldValue(L"ONE", one));
    EXPECT_EQ(1, one);

    // A table by name.
    ASSERT_TRUE(rs.Open(L"T", CADORecordset::kTable)) << rs.GetLastErrorString();
    // kTable opens the table named by the text, which here gives all three rows of T.
    EXPECT_EQ(3, rs.GetRecordCount());

    // A recordset made without a connection takes the one given to Open.
    CADORecordset late(nullptr);
    ASSERT_TRUE(late.Open(m_connection.GetConnection(), L"SELECT 2 AS TWO", CADORecordset::kAny));
    ASSERT_TRUE(late.GetFieldValue(L"TWO", one));
    EXPECT_EQ(2, one);
}
