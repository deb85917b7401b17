/*
 * Checks the connection-string and SQL-text helpers case by case. The cases cover translating
 * provider-style strings into ODBC ones, appending and masking credentials, and quoting values for
 * SQL literals, names, LIKE patterns and ODBC attributes.
 */
#include <gtest/gtest.h>

#include "base/db/ConnectionString.h"
#include "base/db/SqlText.h"

using namespace bcl::database::access::ado;

TEST(ConnectionStringTest, TranslatesProviderStringsAndPassesOdbcStrings) {
    struct Case {
        const wchar_t* input;
        const wchar_t* expected;
    } cases[] = {
        // the string the agent builds
        {L"Provider=SQLOLEDB.1;Data Source=db01,1433;Network Library=DBMSSOCN;Initial Catalog=TARVEX",
         L"Driver={SQL Server};Server=db01,1433;Network=DBMSSOCN;Database=TARVEX;"},
        // keys in any case, blanks around them, quoted values, keys ODBC has no use for
        {L" provider = SQLOLEDB ; DATA SOURCE = 'db;01' ; Persist Security Info=False;initial catalog=\"A}B\"",
         L"Driver={SQL Server};Server={db;01};Database={A}}B};"},
        {L"Provider=SQLOLEDB;Server=h;Integrated Security=SSPI;Application Name=Velmora",
         L"Driver={SQL Server};Server=h;Trusted_Connection=Yes;APP=Velmora;"},
        {L"Provider=SQLOLEDB;Server=h;Integrated Security=False", L"Driver={SQL Server};Server=h;"},
        // ODBC strings pass unchanged
        {L"Driver=SQLite3;Database=/tmp/x.db;", L"Driver=SQLite3;Database=/tmp/x.db;"},
        {L"DSN=Product;", L"DSN=Product;"},
        {L"", L"Driver={SQL Server};"},
    };
    // Provider strings get the fixed driver key first. Data Source, Initial Catalog, Network
    // Library, Integrated Security=SSPI and Application Name are renamed to their ODBC keys. Keys
    // with no ODBC counterpart are dropped, and so is Integrated Security=False. Values holding ;
    // or } are braced, with each } doubled.
    for (const Case& c : cases) EXPECT_EQ(c.expected, ToOdbcConnectionString(c.input)) << c.input;
}

TEST(ConnectionStringTest, CredentialsAreQuotedAndMaskedPasswordsHideEveryForm) {
    // A missing trailing ; is added before the credentials. An empty user or password adds
    // nothing, and a value with a leading blank is braced too.
    EXPECT_EQ(L"Driver=X;UID=sa;PWD={p;w}}d};", AppendOdbcCredentials(L"Driver=X", L"sa", L"p;w}d"));
    EXPECT_EQ(L"Driver=X;", AppendOdbcCredentials(L"Driver=X;", L"", L""));
    EXPECT_EQ(L"Driver=X;PWD={ x};", AppendOdbcCredentials(L"Driver=X;", L"", L" x"));

    // Any password key, whatever its case, has its whole value replaced by eight asterisks,
    // including a braced value or a quoted one with doubled quotes; the rest of the string keeps
    // its form.
    EXPECT_EQ(L"Server=h;Password=********;User ID=u",
              MaskConnectionString(L"Server=h;Password=secret;User ID=u"));
    EXPECT_EQ(L"Driver=X;PWD=********;", MaskConnectionString(L"Driver=X;PWD={a;b}};c};"));
    EXPECT_EQ(L"Server=h;pwd=********", MaskConnectionString(L"Server=h;pwd='it''s'"));
    EXPECT_EQ(L"Server=h;Database=d", MaskConnectionString(L"Server=h;Database=d"));
}

TEST(SqlTextTest, OneQuotingRuleForLiteralsNamesPatternsAndOdbcValues) {
    using bcl::database::access::ado::QuoteOdbcValue;
    struct Case {
        std::wstring got;
        const wchar_t* expected;
    } cases[] = {
        {SqlLiteral(L"it's"), L"'it''s'"},
        {SqlUnicodeLiteral(L"품목 '하나'"), L"N'품목 ''하나'''"},
        {SqlUnicodeLiteral(L""), L"N''"},
        {SqlName(L"Tar]vex"), L"[Tar]]vex]"},
        {SqlLikeEscape(L"a_b%c[d"), L"a[_]b[%]c[[]d"},
        {SqlLikePrefix(L"X_1\\", true), L"'X\\_1\\\\%' ESCAPE '\\'"},
        {QuoteOdbcValue(L"host;Trusted_Connection=yes"), L"{host;Trusted_Connection=yes}"},
        {QuoteOdbcValue(L"pa}ss"), L"{pa}}ss}"},
        {QuoteOdbcValue(L"plain"), L"plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.expected), c.got);
}
