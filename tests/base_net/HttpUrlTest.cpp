/*
 * Table-driven checks of CHttpUrl. Parse must accept only absolute http addresses, from narrow or
 * wide text, and fill in defaults. Resolve must turn redirect Location values into absolute URLs
 * against a base address.
 */
#include <gtest/gtest.h>

#include "base/net/HttpUrl.h"

// Accepted forms show the defaults: port 80 when none is given and path "/" when it is empty. A
// query stays in the path, a fragment is dropped, and the scheme matches in any case.
TEST(HttpUrlTest, ParsesHttpAddressesAndRefusesOthers) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://ostra.example/OstraDataService/OstraDataService.asmx", true, "ostra.example", 80,
         "/OstraDataService/OstraDataService.asmx"},
        {"HTTP://127.0.0.1:8080", true, "127.0.0.1", 8080, "/"},
        {"http://host?wsdl", true, "host", 80, "/?wsdl"},
        {"http://host/a.asmx?wsdl#frag", true, "host", 80, "/a.asmx?wsdl"},
        {"http://[::1]:81/x", true, "::1", 81, "/x"},
        {"https://host/", false, "", 0, ""},
        {"ftp://host/", false, "", 0, ""},
        {"http://", false, "", 0, ""},
        {"http://user:pw@host/", false, "", 0, ""},
        {"http://host:0/", false, "", 0, ""},
        {"http://host:65536/", false, "", 0, ""},
        {"http://host:80x/", false, "", 0, ""},
        {"http://host:/", false, "", 0, ""},
        {"http://ho st/", false, "", 0, ""},
        {"http://host/a\r\nX: y", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CHttpUrl url;
        ASSERT_EQ(c.ok, CHttpUrl::Parse(std::string(c.url), &url));
        // A rejected address has no fields to compare.
        if (!c.ok) continue;
        EXPECT_EQ(c.host, url.Host());
        EXPECT_EQ(c.port, url.Port());
        EXPECT_EQ(c.path, url.Path());
    }
    CHttpUrl wide;
    ASSERT_TRUE(CHttpUrl::Parse(std::wstring(L"http://h:81/p"), &wide));
    EXPECT_EQ("h:81", wide.Authority());
    EXPECT_EQ("http://h:81/p", wide.ToString());
    // HostName keeps the brackets of an IPv6 literal, unlike Host, and Authority adds the port
    // after them.
    EXPECT_EQ("h", wide.HostName());
    CHttpUrl v6;
    ASSERT_TRUE(CHttpUrl::Parse(std::string("http://[::1]:81/x"), &v6));
    EXPECT_EQ("[::1]", v6.HostName());
    EXPECT_EQ("[::1]:81", v6.Authority());
}

TEST(HttpUrlTest, ResolvesRedirectLocations) {
    CHttpUrl base;
    ASSERT_TRUE(CHttpUrl::Parse(std::string("http://h:81/dir/page.asmx?x=1"), &base));
    // Against the base: a scheme-relative location keeps only the scheme, and "/abs?q" replaces
    // both path and query. "rel.asmx" replaces the last path segment, giving /dir/rel.asmx, and
    // "?y=2" keeps the path. https and empty locations fail.
    struct Case {
        const char* location;
        bool ok;
        const char* result;
    } cases[] = {
        {"http://other/x", true, "http://other/x"},
        {"//other:82/y", true, "http://other:82/y"},
        {"/abs?q", true, "http://h:81/abs?q"},
        {"rel.asmx", true, "http://h:81/dir/rel.asmx"},
        {"?y=2", true, "http://h:81/dir/page.asmx?y=2"},
        {"https://secure/x", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        CHttpUrl resolved;
        ASSERT_EQ(c.ok, base.Resolve(c.location, &resolved));
        if (c.ok) {
            EXPECT_EQ(c.result, resolved.ToString());
        }
    }
}
