#pragma once
// Values from outside as SQL text that the server reads only as data.
#include <string>

// A string literal: the text in single quotes, each quote doubled.
std::wstring SqlLiteral(const std::wstring& text);

// A LIKE operand that matches `prefix` literally, followed by "%" when
// `anyRest` is set: the pattern literal and an ESCAPE clause, for example
// 'XA%' ESCAPE '\'. Wildcard characters of the prefix (%, _, [) and the escape
// character itself lose their meaning.
std::wstring SqlLikePrefix(const std::wstring& prefix, bool anyRest);
