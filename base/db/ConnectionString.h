#pragma once
// Connection strings of the product database. Callers build OLE DB style
// strings ("Provider=SQLOLEDB.1;Data Source=host,port;Initial Catalog=db");
// the database wrappers reach the server through ODBC and translate them.
#include <string>

namespace bcl { namespace database { namespace access { namespace ado {

// True for a string that is already an ODBC one (it starts with "Driver=" or "DSN=").
bool IsOdbcConnectionString(const std::wstring& text);

// The ODBC connection string for a connection string as callers build it: an
// ODBC string passes unchanged; an OLE DB string becomes one for the SQL
// Server ODBC driver (server, database, network library, trusted connection,
// application and workstation names; keys ODBC has no use for are dropped).
std::wstring ToOdbcConnectionString(const std::wstring& text);

// The ODBC string with the user and the password appended (only for the connect call).
std::wstring AppendOdbcCredentials(const std::wstring& odbc, const std::wstring& user, const std::wstring& password);

// An ODBC attribute value, braced when it holds characters that would end or
// confuse it (";", braces, "=", surrounding blanks); "}" is doubled inside braces.
std::wstring QuoteOdbcValue(const std::wstring& value);

// The product database's OLE DB connection string ("Provider=SQLOLEDB.1;Data
// Source=server,port;Network Library=DBMSSOCN;Initial Catalog=database"), the
// values quoted: a ";" in them adds no attribute.
std::wstring ProviderConnectionString(const std::wstring& server, unsigned short port, const std::wstring& database);

// The string with the value of every password key ("Password", "PWD") replaced by "********".
std::wstring MaskConnectionString(const std::wstring& text);

}}}}  // namespace bcl::database::access::ado
