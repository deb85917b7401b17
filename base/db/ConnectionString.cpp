/*
 * Translates and builds connection strings around one parser. Parse splits "key=value;" text into
 * pairs that keep both the unquoted value and where the raw value lies in the text.
 * ToOdbcConnectionString maps OLE DB keys onto SQL Server ODBC keys from those pairs.
 * MaskConnectionString uses the positions to blank password values in place. QuoteOdbcValue braces
 * written values so that a value cannot add attributes, and key matching is case-insensitive
 * throughout.
 */
#include "base/db/ConnectionString.h"
#include "base/core/StringConvert.h"
#include "base/db/SqlText.h"

#include <cwctype>
#include <utility>
#include <vector>

namespace bcl { namespace database { namespace access { namespace ado {

namespace {

// One attribute found by Parse. valueBegin and valueEnd span the raw value including any enclosing
// quotes or braces, so replacing that span replaces the whole value.
struct Pair {
    std::wstring key;    // as written, trimmed
    std::wstring value;  // unquoted
    size_t valueBegin;   // position of the raw value in the text
    size_t valueEnd;
};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Parses "key=value;..." where a value may be enclosed in '...', "..." or {...}
// (the closing character doubled inside stands for itself).
std::vector<Pair> Parse(const std::wstring& text) {
    std::vector<Pair> pairs;
    size_t at = 0;
    while (at < text.size()) {
        size_t eq = text.find(L'=', at);
        size_t semi = text.find(L';', at);
        // A segment with no '=' before the next ';', or with no '=' at all, is skipped; when no
        // later ';' exists, parsing ends.
        if (eq == std::wstring::npos || (semi != std::wstring::npos && semi < eq)) {
            if (semi == std::wstring::npos) break;
            at = semi + 1;
            continue;
        }
        Pair pair;
        pair.key = Trim(text.substr(at, eq - at));
        size_t v = eq + 1;
        while (v < text.size() && (text[v] == L' ' || text[v] == L'\t')) ++v;
        pair.valueBegin = v;
        wchar_t open = v < text.size() ? text[v] : 0;
        wchar_t close = open == L'{' ? L'}' : open;
        // For a quoted value, characters are copied until a closing character that is not doubled,
        // so "{a}}b}" gives "a}b". A quote that is never closed runs to the end of the text.
        if (open == L'\'' || open == L'"' || open == L'{') {
            size_t p = v + 1;
            for (; p < text.size(); ++p) {
                if (text[p] == close) {
                    if (p + 1 < text.size() && text[p + 1] == close) {
                        pair.value += close;
                        ++p;
                        continue;
                    }
                    break;
                }
                pair.value += text[p];
            }
            size_t end = p < text.size() ? p + 1 : p;
            pair.valueEnd = end;
            // Anything between the closing character and the next ';' is ignored.
            size_t next = text.find(L';', end);
            at = next == std::wstring::npos ? text.size() : next + 1;
        } else {
            size_t end = semi == std::wstring::npos ? text.size() : semi;
            pair.value = Trim(text.substr(v, end - v));
            pair.valueEnd = end;
            at = semi == std::wstring::npos ? text.size() : semi + 1;
        }
        // Pairs with an empty key, as in "=x", are dropped; duplicate keys are all kept in order.
        if (!pair.key.empty()) pairs.push_back(pair);
    }
    return pairs;
}

bool IsTrue(const std::wstring& value) {
    std::wstring v = Lower(value);
    return v == L"sspi" || v == L"true" || v == L"yes";
}

}  // namespace

bool IsOdbcConnectionString(const std::wstring& text) {
    std::wstring start = Lower(Trim(text).substr(0, 7));
    return start.compare(0, 7, L"driver=") == 0 || start.compare(0, 4, L"dsn=") == 0;
}

std::wstring QuoteOdbcValue(const std::wstring& value) {
    // An empty value, or one that differs from its trimmed form, is braced too: "" becomes "{}",
    // and "a;b" becomes "{a;b}".
    bool plain = !value.empty() && value == Trim(value);
    for (wchar_t c : value) {
        if (c == L';' || c == L'{' || c == L'}' || c == L'=') plain = false;
    }
    return plain ? value : Enclose(value, L"{", L'}');
}

std::wstring ProviderConnectionString(const std::wstring& server, unsigned short port, const std::wstring& database) {
    // Server and port are quoted as one value: ("db1", 1433) gives "Data Source=db1,1433", while a
    // server "a;b" gives "Data Source={a;b,1433}".
    return L"Provider=SQLOLEDB.1;Data Source=" + QuoteOdbcValue(server + L"," + std::to_wstring(port)) +
           L";Network Library=DBMSSOCN;Initial Catalog=" + QuoteOdbcValue(database);
}

std::wstring ToOdbcConnectionString(const std::wstring& text) {
    if (IsOdbcConnectionString(text)) return text;
    static const std::pair<const wchar_t*, const wchar_t*> kKeys[] = {
        {L"data source", L"Server"},      {L"server", L"Server"},          {L"address", L"Server"},
        {L"addr", L"Server"},             {L"network address", L"Server"}, {L"initial catalog", L"Database"},
        {L"database", L"Database"},       {L"network library", L"Network"}, {L"network", L"Network"},
        {L"user id", L"UID"},             {L"uid", L"UID"},                {L"password", L"PWD"},
        {L"pwd", L"PWD"},                 {L"application name", L"APP"},   {L"app", L"APP"},
        {L"workstation id", L"WSID"},     {L"wsid", L"WSID"},
    };
    std::wstring odbc = L"Driver={SQL Server};";
    for (const Pair& pair : Parse(text)) {
        std::wstring key = Lower(pair.key);
        // A trusted connection is written only when the value is SSPI, true or yes (any case); any
        // other value adds nothing.
        if (key == L"integrated security" || key == L"trusted_connection") {
            if (IsTrue(pair.value)) odbc += L"Trusted_Connection=Yes;";
            continue;
        }
        // Keys not in kKeys, such as Provider, are dropped. Two spellings of one key, such as Data
        // Source and Server, each emit their own Server attribute.
        for (const auto& entry : kKeys) {
            if (key == entry.first) {
                odbc += std::wstring(entry.second) + L"=" + QuoteOdbcValue(pair.value) + L";";
                break;
            }
        }
    }
    return odbc;
}

std::wstring AppendOdbcCredentials(const std::wstring& odbc, const std::wstring& user, const std::wstring& password) {
    std::wstring result = odbc;
    if (user.empty() && password.empty()) return result;
    // A separator is added only when the string lacks one, so "Driver=x" with user "u" gives
    // "Driver=x;UID=u;".
    if (!result.empty() && result.back() != L';') result += L';';
    if (!user.empty()) result += L"UID=" + QuoteOdbcValue(user) + L";";
    if (!password.empty()) result += L"PWD=" + QuoteOdbcValue(password) + L";";
    return result;
}

std::wstring MaskConnectionString(const std::wstring& text) {
    std::wstring masked = text;
    std::vector<Pair> pairs = Parse(text);
    // Replace from the end so that earlier positions stay valid.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        std::wstring key = Lower(it->key);
        // The span includes the quotes, so "PWD={a;b};UID=u" becomes "PWD=********;UID=u"; an
        // empty password value is replaced as well.
        if (key == L"password" || key == L"pwd")
            masked.replace(it->valueBegin, it->valueEnd - it->valueBegin, L"********");
    }
    return masked;
}

}}}}  // namespace bcl::database::access::ado
