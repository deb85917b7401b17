#pragma once
// Values from outside as SQL text that the server reads only as data, and the
// one quoting rule behind it (also used for ODBC attribute values).
#include <string>

// The text between `open` and `close`, each `close` inside doubled.
std::wstring Enclose(const std::wstring& text, const wchar_t* open, wchar_t close);

// A string literal: the text in single quotes, each quote doubled.
std::wstring SqlLiteral(const std::wstring& text);

// A Unicode string literal: N'...', each quote doubled.
std::wstring SqlUnicodeLiteral(const std::wstring& text);

// A name (database, table, column) in brackets, each "]" doubled.
std::wstring SqlName(const std::wstring& name);

// Text to stand inside a LIKE pattern literally: "[", "_" and "%" each in brackets.
std::wstring SqlLikeEscape(const std::wstring& text);

// A LIKE operand that matches `prefix` literally, followed by "%" when
// `anyRest` is set: the pattern literal and an ESCAPE clause, for example
// 'XA%' ESCAPE '\'. Wildcard characters of the prefix (%, _, [) and the escape
// character itself lose their meaning.
std::wstring SqlLikePrefix(const std::wstring& prefix, bool anyRest);
