// ODBC driver "SQL Server" of the tests: a native shared object that unixODBC
// loads for the product's connection string and that forwards to the host's
// SQLite3 ODBC driver. It maps Database= to a file of the stand-in folder
// ($VELMORA_STANDIN_DIR), loads the test extensions, logs every statement it
// receives and translates the T-SQL forms of the product's statements (see
// README.md for the rule table). Functions it does not define are found in the
// SQLite3 driver it links against; it is linked with -Bsymbolic so that its
// own calls never reach the driver manager's functions of the same names.
#include <dirent.h>
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "standin_paths.h"  // STANDIN_REAL_DRIVER, STANDIN_TEST_EXTENSION, STANDIN_EXTENSION (generated)

namespace {

// ---- the real driver ----------------------------------------------------

template <typename F>
F Real(const char* name) {
    // A function-local static inside a template, so each function-pointer type gets its own
    // handle. dlopen of the same path hands back the library already loaded, so the SQLite3 driver
    // is loaded once. RTLD_LOCAL keeps its symbols out of the global namespace.
    static void* library = dlopen(STANDIN_REAL_DRIVER, RTLD_NOW | RTLD_LOCAL);
    // The symbol is looked up on every call; if the library failed to load, the result is a null
    // pointer.
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

// Each typedef repeats the signature of the ODBC function fetched under that name, since dlsym
// returns an untyped pointer.
typedef SQLRETURN (*AllocHandleFn)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
typedef SQLRETURN (*AllocStmtFn)(SQLHDBC, SQLHSTMT*);
typedef SQLRETURN (*FreeHandleFn)(SQLSMALLINT, SQLHANDLE);
typedef SQLRETURN (*FreeStmtFn)(SQLHSTMT, SQLUSMALLINT);
typedef SQLRETURN (*ExecDirectFn)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
typedef SQLRETURN (*PrepareFn)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
typedef SQLRETURN (*DriverConnectFn)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                     SQLUSMALLINT);
typedef SQLRETURN (*ConnectFn)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
typedef SQLRETURN (*DisconnectFn)(SQLHDBC);
typedef SQLRETURN (*FetchFn)(SQLHSTMT);
typedef SQLRETURN (*GetDataFn)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
typedef SQLRETURN (*MoreResultsFn)(SQLHSTMT);
typedef SQLRETURN (*CloseCursorFn)(SQLHSTMT);
typedef SQLRETURN (*DescribeColFn)(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                                   SQLSMALLINT*, SQLSMALLINT*);
typedef SQLRETURN (*ColAttributeFn)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                    SQLLEN*);
typedef SQLRETURN (*GetDiagRecFn)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                  SQLSMALLINT*);

// ---- connections ------------------------------------------------------

struct Connection {
    std::string folder;    // the stand-in folder
    std::string database;  // the name as the client gave it
    std::string file;      // its SQLite file
};

// One lock guards every map in this file: connections, statements, pending batch parts and
// wide-data caches.
std::mutex g_lock;
// Filled only after Connect has attached msdb and created the fixtures, so any connection found
// here is ready for translated statements.
std::map<SQLHDBC, Connection> g_connections;
// Recorded by SQLAllocHandle for handles the client allocates. Handles made through Real for
// helper work never appear here, so their statements skip logging and translation.
std::map<SQLHSTMT, SQLHDBC> g_statements;

// Copies both records out under the lock, so the caller continues without holding it. Returns
// false when the statement or its connection is unknown; the entry points then hand the call to
// the real driver unchanged.
bool FindConnection(SQLHSTMT statement, SQLHDBC* dbc, Connection* connection) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto s = g_statements.find(statement);
    if (s == g_statements.end()) return false;
    auto c = g_connections.find(s->second);
    if (c == g_connections.end()) return false;
    *dbc = s->second;
    *connection = c->second;
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A database's file name, as the test library names it: lower case, '%' and
// ';' as %25 and %3b (a ';' would end the path in SQLite's connection string).
std::string FileName(const std::string& database) {
    std::string name;
    for (char c : database) {
        if (c == '%') name += "%25";
        else if (c == ';') name += "%3b";
        else name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name + ".db";
}

// Quotes for SQLite by doubling each apostrophe: b'q becomes 'b''q'.
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Opens in append mode for each write, so several connections can add to the same file. A file
// that will not open drops the text silently.
void AppendFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// statements.log: every batch as received, each followed by a line "GO".
void LogStatement(const std::string& folder, const std::string& sql) { AppendFile(folder + "/statements.log", sql + "\nGO\n"); }

// standin.log: connections, translations and refusals, for reading when a test fails.
void Trace(const std::string& folder, const std::string& text) { AppendFile(folder + "/standin.log", text + "\n"); }

// ---- running statements on the real driver ------------------------------

// Runs one statement on a statement handle of its own; the first column of
// every row into `rows` when asked. False with the driver's text in `error`.
bool RunHelper(SQLHDBC dbc, const std::string& sql, std::string* error, std::vector<std::string>* rows = nullptr) {
    // A handle of its own, taken from the real driver, leaves the caller's handle and its open
    // result untouched.
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(Real<AllocHandleFn>("SQLAllocHandle")(SQL_HANDLE_STMT, dbc, &statement))) {
        if (error) *error = "no statement handle";
        return false;
    }
    // Copied because SQLExecDirect takes a non-const buffer.
    std::string text = sql;
    SQLRETURN rc = Real<ExecDirectFn>("SQLExecDirect")(statement, reinterpret_cast<SQLCHAR*>(&text[0]),
                                                       static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA, as from an UPDATE or DELETE that matched no row, counts as success.
    bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (!ok && error) {
        // Only the first diagnostic record is read; the state buffer holds five characters plus
        // the terminator.
        SQLCHAR state[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        Real<GetDiagRecFn>("SQLGetDiagRec")(SQL_HANDLE_STMT, statement, 1, state, &native, message, sizeof(message),
                                            &length);
        *error = reinterpret_cast<char*>(message);
    }
    // Only column 1 is fetched, into a 4096-byte buffer per row, and a NULL becomes an empty
    // string.
    if (ok && rows && rc != SQL_NO_DATA) {
        while (SQL_SUCCEEDED(Real<FetchFn>("SQLFetch")(statement))) {
            char value[4096] = {};
            SQLLEN indicator = 0;
            Real<GetDataFn>("SQLGetData")(statement, 1, SQL_C_CHAR, value, sizeof(value), &indicator);
            rows->push_back(indicator == SQL_NULL_DATA ? std::string() : std::string(value));
        }
    }
    // Freed on both the success and failure paths, so a helper never leaves a handle behind.
    Real<FreeHandleFn>("SQLFreeHandle")(SQL_HANDLE_STMT, statement);
    return ok;
}

// ---- tokens -------------------------------------------------------------

enum TokenKind { kSpace, kWord, kString, kNString, kBracket, kDQuote, kNumber, kPunct, kComment };

// text keeps quotes and prefixes, so Join rebuilds the statement byte for byte; value is what the
// quoting stands for.
struct Token {
    TokenKind kind;
    std::string text;   // as written
    std::string value;  // strings and quoted names: the unquoted value
};

// @, # and $ join words, so @@ROWCOUNT, #temp names and name$2 each stay one token.
bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$'; }

// Every input byte lands in exactly one token, so Join(Tokenize(s)) gives s back. Non-ASCII bytes
// outside quotes fall to the one-byte punctuation case and rejoin unchanged.
std::vector<Token> Tokenize(const std::string& sql) {
    std::vector<Token> tokens;
    size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        size_t start = i;
        Token token{kPunct, "", ""};
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
            token.kind = kSpace;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
            // A line comment stops before its newline; the newline stays a blank token and can
            // still split the batch.
            token.kind = kComment;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t end = sql.find("*/", i + 2);
            // An unclosed block comment runs to the end of the text.
            i = end == std::string::npos ? n : end + 2;
            token.kind = kComment;
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'')) {
            // The N prefix only counts at the start of a token; in IN' the N already belongs to a
            // word.
            token.kind = c == '\'' ? kString : kNString;
            i += c == '\'' ? 1 : 2;
            while (i < n) {
                if (sql[i] == '\'') {
                    // A doubled quote is one quote inside the string, so 'b''q' gives value b'q.
                    // An unclosed string runs to the end.
                    if (i + 1 < n && sql[i + 1] == '\'') {
                        token.value += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.value += sql[i++];
            }
        } else if (c == '[' || c == '"') {
            // Brackets close with ] and double quotes with ", each doubled to escape, so [a]]b]
            // gives a]b.
            char close = c == '[' ? ']' : '"';
            token.kind = c == '[' ? kBracket : kDQuote;
            ++i;
            while (i < n) {
                if (sql[i] == close) {
                    if (i + 1 < n && sql[i + 1] == close) {
                        token.value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.value += sql[i++];
            }
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
            // Digits and dots make one number token, so 8.00 stays whole.
            token.kind = kNumber;
        } else if (WordChar(c)) {
            while (i < n && WordChar(sql[i])) ++i;
            token.kind = kWord;
        } else {
            // Anything else is a one-byte punctuation token, "(" and ";" included.
            ++i;
        }
        token.text = sql.substr(start, i - start);
        // Words and numbers carry no quoting, so their value is their text.
        if (token.kind == kWord || token.kind == kNumber) token.value = token.text;
        tokens.push_back(token);
    }
    return tokens;
}

std::string Join(const std::vector<Token>& tokens) {
    std::string text;
    for (const Token& t : tokens) text += t.text;
    return text;
}

// Compares in upper case, so callers must pass the word in upper case.
bool IsWord(const Token& t, const char* word) { return t.kind == kWord && Upper(t.text) == word; }

// Index of the next token that is not blank or a comment, from i on.
size_t Next(const std::vector<Token>& tokens, size_t i) {
    while (i < tokens.size() && (tokens[i].kind == kSpace || tokens[i].kind == kComment)) ++i;
    // Returns tokens.size() when only blanks and comments remain; callers test for that before
    // indexing.
    return i;
}

// The words of a statement in upper case, without blanks (for recognising its form).
std::vector<std::string> Words(const std::vector<Token>& tokens) {
    // Non-word tokens keep their written text, so a string stays quoted and a bracketed name reads
    // "[DBO]".
    std::vector<std::string> words;
    for (const Token& t : tokens)
        if (t.kind != kSpace && t.kind != kComment) words.push_back(t.kind == kWord ? Upper(t.text) : t.text);
    return words;
}

// A batch split into statements: at ";" and at a line that starts with a
// statement word, outside parentheses. A CREATE TRIGGER takes the rest.
std::vector<std::vector<Token>> SplitBatch(const std::vector<Token>& tokens) {
    // A line break followed by one of these words starts a new statement.
    static const char* const kStarts[] = {"CREATE", "INSERT", "UPDATE", "DELETE", "DROP", "EXEC", "EXECUTE",
                                          "BACKUP", "RECONFIGURE", "SP_CONFIGURE", "SELECT", "ALTER", "DECLARE"};
    // Tokens go into the last statement of the list; statements left empty are weeded out at the
    // end.
    std::vector<std::vector<Token>> statements(1);
    int depth = 0;
    // Once the current statement reads CREATE TRIGGER, neither ";" nor a line break ends it, so
    // the trigger body and the rest of the batch stay together.
    bool trigger = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        std::vector<Token>& current = statements.back();
        if (!trigger) {
            std::vector<std::string> words = Words(current);
            // Recomputed from the current statement at each token until it first becomes true.
            trigger = words.size() >= 2 && words[0] == "CREATE" && words[1] == "TRIGGER";
        }
        if (!trigger && depth == 0) {
            // Only a ";" outside parentheses splits, and the ";" itself is dropped.
            if (t.kind == kPunct && t.text == ";") {
                statements.emplace_back();
                continue;
            }
            // Splits at a blank that holds a line break and is directly followed by a word, once
            // the current statement has a word. "CREATE TABLE #X (A INT)\nINSERT #X VALUES (N'7')"
            // splits before INSERT.
            if (t.kind == kSpace && t.text.find('\n') != std::string::npos && i + 1 < tokens.size() &&
                tokens[i + 1].kind == kWord && !Words(current).empty()) {
                std::string next = Upper(tokens[i + 1].text);
                bool start = false;
                for (const char* s : kStarts) start = start || next == s;
                // A SELECT that belongs to the statement before it stays there:
                // "INSERT INTO x\nSELECT", "CREATE VIEW v AS\nSELECT", "... UNION ALL\nSELECT".
                std::vector<std::string> words = Words(current);
                if (start && next == "SELECT" && !words.empty()) {
                    const std::string& last = words.back();
                    if (words[0] == "INSERT" || words[0] == "CREATE" || words[0] == "ALTER" || last == "UNION" ||
                        last == "ALL" || last == "AS" || last == "EXCEPT" || last == "INTERSECT")
                        start = false;
                }
                // The line-break blank is dropped along with the split.
                if (start) {
                    statements.emplace_back();
                    continue;
                }
            }
        }
        // Parentheses inside strings are part of string tokens and are not counted.
        if (t.kind == kPunct && t.text == "(") ++depth;
        if (t.kind == kPunct && t.text == ")") --depth;
        statements.back().push_back(t);
    }
    // Statements holding only blanks or comments, such as after a trailing ";", are left out; an
    // all-blank batch gives none.
    std::vector<std::vector<Token>> result;
    for (auto& s : statements)
        if (!Words(s).empty()) result.push_back(s);
    return result;
}

// ---- the rule table -------------------------------------------------------

Token Make(TokenKind kind, const std::string& text) { return Token{kind, text, text}; }

// Index of the ")" that closes the "(" at `open`.
size_t Closing(const std::vector<Token>& tokens, size_t open) {
    // Counting starts at the "(" at open, so depth is 1 there. Returns tokens.size() when that
    // parenthesis is never closed.
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (tokens[i].kind != kPunct) continue;
        if (tokens[i].text == "(") ++depth;
        if (tokens[i].text == ")" && --depth == 0) return i;
    }
    return tokens.size();
}

// The top-level arguments of the call whose "(" is at `open`.
std::vector<std::vector<Token>> Arguments(const std::vector<Token>& tokens, size_t open, size_t close) {
    // Commas inside nested parentheses stay with their argument, so f(a, g(b, c)) gives two
    // arguments. An empty call gives one empty argument.
    std::vector<std::vector<Token>> args(1);
    int depth = 0;
    for (size_t i = open + 1; i < close; ++i) {
        const Token& t = tokens[i];
        if (t.kind == kPunct && t.text == "(") ++depth;
        if (t.kind == kPunct && t.text == ")") --depth;
        if (depth == 0 && t.kind == kPunct && t.text == ",") {
            args.emplace_back();
            continue;
        }
        args.back().push_back(t);
    }
    return args;
}

std::string Trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

std::string QuoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// The server works out the conditions of a WHERE in the order it likes, so a
// SUBSTRING or LEFT that fails on a row fails the statement even when another
// condition of the same WHERE rules that row out. A WHERE of several AND-ed
// conditions that calls one of them becomes STANDIN_ALL((a), (b), ...), which
// works out every condition for every row.
std::vector<Token> EvaluateWholeWhere(std::vector<Token> t) {
    // Each WHERE in the statement is handled in turn, including those inside subqueries.
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsWord(t[i], "WHERE")) continue;
        std::vector<std::vector<Token>> terms(1);
        bool calls = false;
        int depth = 0;
        bool between = false;
        size_t end = i + 1;
        for (; end < t.size(); ++end) {
            const Token& k = t[end];
            // CASE ... END counts as a level, like parentheses, so an AND inside a CASE or a call
            // never splits. A ")" at level 0 ends a WHERE that sits inside a subquery.
            if (k.text == "(" || IsWord(k, "CASE")) ++depth;
            if (k.text == ")" || IsWord(k, "END")) {
                if (depth == 0) break;
                --depth;
            }
            // These words, or a ";", at the WHERE's own level end the condition list.
            if (depth == 0 && (k.text == ";" || IsWord(k, "ORDER") || IsWord(k, "GROUP") || IsWord(k, "HAVING") ||
                               IsWord(k, "LIMIT") || IsWord(k, "UNION") || IsWord(k, "EXCEPT") ||
                               IsWord(k, "INTERSECT")))
                break;
            // The renamed calls are looked for at every depth, since RewriteExpressions renames
            // them before it calls this.
            if (IsWord(k, "TSQL_SUBSTRING") || IsWord(k, "TSQL_LEFT")) calls = true;
            // The AND after BETWEEN is the upper bound, not a new condition, so NAME BETWEEN N'A'
            // AND N'Z' stays one term.
            if (depth == 0 && IsWord(k, "BETWEEN")) between = true;
            if (depth == 0 && IsWord(k, "AND")) {
                if (between) {
                    between = false;
                } else {
                    terms.emplace_back();
                    continue;
                }
            }
            terms.back().push_back(k);
        }
        // A WHERE with no SUBSTRING or LEFT call, or with only one condition, is left as it is.
        if (!calls || terms.size() < 2) continue;
        // WHERE a AND b becomes WHERE STANDIN_ALL((a),(b)), with each condition in parentheses of
        // its own.
        std::vector<Token> all = Tokenize(" STANDIN_ALL(");
        for (size_t n = 0; n < terms.size(); ++n) {
            if (n) all.push_back(Make(kPunct, ","));
            all.push_back(Make(kPunct, "("));
            all.insert(all.end(), terms[n].begin(), terms[n].end());
            all.push_back(Make(kPunct, ")"));
        }
        for (const Token& k : Tokenize(") ")) all.push_back(k);
        // Replaces the tokens from after WHERE up to the token that ended the scan, which stays.
        t.erase(t.begin() + i + 1, t.begin() + end);
        t.insert(t.begin() + i + 1, all.begin(), all.end());
        // Skips past the inserted tokens before looking for the next WHERE.
        i += all.size();
    }
    return t;
}

// Rewrites the expression-level T-SQL forms of one statement into SQLite.
std::vector<Token> RewriteExpressions(std::vector<Token> t) {
    // MSDB.DBO.NAME and MSDB..NAME -> msdb.NAME (the attached msdb fixture).
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        // Covers MSDB.DBO.X, MSDB.[dbo].X, MSDB..X and plain MSDB.X; all end as msdb.X, the schema
        // name under which msdb.db is attached.
        if (!IsWord(t[i], "MSDB") || t[i + 1].text != ".") continue;
        size_t j = i + 2;
        // MSDB..X: the second dot goes.
        if (t[j].text == ".") t.erase(t.begin() + j);
        else if ((IsWord(t[j], "DBO") || (t[j].kind == kBracket && Upper(t[j].value) == "DBO")) && j + 1 < t.size() &&
                 t[j + 1].text == ".")
            t.erase(t.begin() + j, t.begin() + j + 2);
        t[i] = Make(kWord, "msdb");
    }
    // [dbo]. and dbo. owner prefixes go.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        // A dbo directly after a dot, as in another database's name.dbo., is kept.
        bool owner = IsWord(t[i], "DBO") || (t[i].kind == kBracket && Upper(t[i].value) == "DBO");
        if (owner && t[i + 1].text == "." && (i == 0 || t[i - 1].text != ".")) {
            t.erase(t.begin() + i, t.begin() + i + 2);
            --i;
        }
    }
    for (size_t i = 0; i < t.size(); ++i) {
        Token& k = t[i];
        // A name starting with # cannot be a bare SQLite identifier, so it is double-quoted like a
        // bracket name. An N string is re-quoted from its value, so embedded apostrophes stay
        // doubled. @@ROWCOUNT maps to SQLite's count of changed rows.
        if (k.kind == kNString) k = Make(kString, Literal(k.value));        // N'x' -> 'x'
        else if (k.kind == kBracket) k = Make(kDQuote, QuoteName(k.value));  // [x] -> "x"
        else if (k.kind == kWord && k.text[0] == '#') k = Make(kDQuote, QuoteName(k.text));  // #x -> "#x"
        else if (IsWord(k, "@@ROWCOUNT")) k = Make(kWord, "changes()");
    }
    // Function forms.
    for (size_t i = 0; i < t.size(); ++i) {
        // Only a word followed by "(" is treated as a call, with blanks allowed in between, so a
        // column named LEFT stays as written.
        if (t[i].kind != kWord) continue;
        size_t open = Next(t, i + 1);
        if (open >= t.size() || t[open].text != "(") continue;
        std::string name = Upper(t[i].text);
        // The TSQL_ names are not SQLite built-ins; they must come from the extensions loaded at
        // connect time.
        if (name == "ISNULL") t[i] = Make(kWord, "IFNULL");
        else if (name == "LEN") t[i] = Make(kWord, "LENGTH");
        else if (name == "RIGHT") t[i] = Make(kWord, "TSQL_RIGHT");
        else if (name == "LEFT") t[i] = Make(kWord, "TSQL_LEFT");
        else if (name == "SUBSTRING") t[i] = Make(kWord, "TSQL_SUBSTRING");
        else if (name == "DATEDIFF") {
            // DATEDIFF(unit, a, b) -> TSQL_DATEDIFF('unit', a, b)
            t[i] = Make(kWord, "TSQL_DATEDIFF");
            size_t unit = Next(t, open + 1);
            // The unit word becomes a lower-case literal, so DATEDIFF(minute, D, GETDATE())
            // becomes TSQL_DATEDIFF('minute', D, GETDATE()).
            if (unit < t.size() && t[unit].kind == kWord) t[unit] = Make(kString, Literal(Lower(t[unit].text)));
        } else if (name == "CONVERT") {
            // CONVERT(VARCHAR(n), x, style) -> SUBSTR(TSQL_CONVERT(x, style), 1, n)
            size_t close = Closing(t, open);
            std::vector<std::vector<Token>> args = Arguments(t, open, close);
            // A CONVERT without exactly three arguments is left as written.
            if (args.size() != 3) continue;
            std::string type = Join(args[0]);
            std::smatch m;
            std::string width;
            // The width comes from the type's parentheses, and a type without one gets no SUBSTR.
            // So CONVERT(VARCHAR(4), GETDATE(), 112) becomes SUBSTR(TSQL_CONVERT(GETDATE(), 112),
            // 1, 4).
            if (std::regex_search(type, m, std::regex(R"(\(\s*(\d+)\s*\))"))) width = m[1];
            std::vector<Token> call = Tokenize("TSQL_CONVERT(");
            // The value argument gets the full rewrite on its own; the style argument is copied
            // unchanged.
            for (auto& x : RewriteExpressions(args[1])) call.push_back(x);
            call.push_back(Make(kPunct, ","));
            for (auto& x : args[2]) call.push_back(x);
            call.push_back(Make(kPunct, ")"));
            if (!width.empty()) {
                std::vector<Token> wrapped = Tokenize("SUBSTR(");
                wrapped.insert(wrapped.end(), call.begin(), call.end());
                for (auto& x : Tokenize(", 1, " + width + ")")) wrapped.push_back(x);
                call = wrapped;
            }
            // The whole CONVERT call, closing parenthesis included, is replaced by the new tokens.
            t.erase(t.begin() + i, t.begin() + close + 1);
            t.insert(t.begin() + i, call.begin(), call.end());
        }
    }
    // SELECT [DISTINCT] TOP n ... -> SELECT ... LIMIT n, at the end of its own level.
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsWord(t[i], "SELECT")) continue;
        // TOP may follow DISTINCT. Only a plain number is taken as the count, so TOP (n) is left
        // alone.
        size_t top = Next(t, i + 1);
        if (top < t.size() && IsWord(t[top], "DISTINCT")) top = Next(t, top + 1);
        if (top >= t.size() || !IsWord(t[top], "TOP")) continue;
        size_t count = Next(t, top + 1);
        if (count >= t.size() || t[count].kind != kNumber) continue;
        std::string limit = t[count].text;
        // Only TOP and its count are removed.
        t.erase(t.begin() + top, t.begin() + count + 1);
        int depth = 0;
        size_t end = i;
        // LIMIT goes before the ")" that closes this SELECT's level, or before a level-0 ";", or
        // else at the end. So (SELECT TOP 1 N FROM T) X becomes (SELECT N FROM T LIMIT 1) X.
        for (; end < t.size(); ++end) {
            if (t[end].text == "(") ++depth;
            if (t[end].text == ")" && --depth < 0) break;
            if (depth == 0 && t[end].text == ";") break;
        }
        std::vector<Token> tail = Tokenize(" LIMIT " + limit);
        t.insert(t.begin() + end, tail.begin(), tail.end());
    }
    // This must run after the function renames, which it searches for.
    t = EvaluateWholeWhere(t);
    // CREATE TABLE #x -> CREATE TEMP TABLE "#x"; INSERT x VALUES/SELECT -> INSERT INTO x ...
    std::vector<std::string> words = Words(t);
    // By now #X is the double-quoted token "#X", so its second character is the #.
    if (words.size() >= 3 && words[0] == "CREATE" && words[1] == "TABLE" && words[2].size() > 1 &&
        words[2][1] == '#') {
        // The two Next steps land on TABLE, and TEMP goes in front of it with its own trailing
        // blank, giving CREATE TEMP TABLE "#X".
        size_t table = Next(t, Next(t, 0) + 1);
        t.insert(t.begin() + table, Make(kWord, "TEMP "));
    }
    // INSERT #X VALUES becomes INSERT INTO "#X" VALUES; the leading blank of " INTO" keeps the
    // words apart.
    if (words.size() >= 2 && words[0] == "INSERT" && words[1] != "INTO") {
        size_t insert = Next(t, 0);
        t.insert(t.begin() + insert + 1, Make(kWord, " INTO"));
    }
    return t;
}

// ---- the server's own procedures and commands -------------------------------

// "D:\a\b.bak" -> <folder>/drives/d/a/b.bak; empty for a path that is not absolute.
std::string MapServerPath(const std::string& folder, const std::string& windowsPath) {
    // Only a letter, a colon and then a slash or backslash counts as absolute; "D:x" or a UNC path
    // maps to nothing.
    if (windowsPath.size() < 3 || !std::isalpha(static_cast<unsigned char>(windowsPath[0])) || windowsPath[1] != ':' ||
        (windowsPath[2] != '\\' && windowsPath[2] != '/'))
        return std::string();
    // Only the drive letter is lowered and the rest keeps its case, matching ServerFile on the
    // test side. "D:\a\b.bak" becomes <folder>/drives/d/a/b.bak.
    std::string mapped = folder + "/drives/" + Lower(windowsPath.substr(0, 1));
    for (size_t i = 2; i < windowsPath.size(); ++i) mapped += windowsPath[i] == '\\' ? '/' : windowsPath[i];
    while (mapped.size() > 1 && mapped.back() == '/') mapped.pop_back();
    return mapped;
}

// * matches any run of characters, empty included, by trying each remaining tail of the name; ?
// matches any one character. Other characters compare without case, so "*.bak" matches "X(1).BAK".
bool GlobMatch(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            for (; *s; ++s)
                if (GlobMatch(p + 1, s)) return true;
            return GlobMatch(p + 1, s);
        }
        if (!*s || (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s))))
            return false;
    }
    return *s == 0;
}

// A comma goes before each digit that has a multiple of three digits after it, so 1234567 gives
// 1,234,567.
std::string WithThousands(unsigned long long value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Runs the shell command of xp_cmdshell: only "dir [/b] [/od] "<folder>\<pattern>"" and
// "del "<folder>\<file>.bak"" on the stand-in's drives. False with a text for anything else.
bool RunShellCommand(const Connection& c, const std::string& command, std::vector<std::string>& output,
                     std::string& error) {
    std::smatch m;
    // Only the /b and /od switches are accepted, in any order, followed by one quoted target
    // holding no quote or %.
    static const std::regex dir(R"re(^\s*dir((?:\s+/(?:b|od))*)\s+"([^"%]+)"\s*$)re", std::regex::icase);
    // del accepts only one quoted path that ends in .bak and holds no wildcard.
    static const std::regex del(R"re(^\s*del\s+"([^"%*?]+\.bak)"\s*$)re", std::regex::icase);
    if (std::regex_match(command, m, dir)) {
        // Only /b changes the output; the listing is ordered by time with or without /od.
        bool bare = Lower(m[1]).find("/b") != std::string::npos;
        std::string target = m[2];
        // The target must hold a folder: the part after the last slash is the file pattern.
        size_t slash = target.find_last_of("\\/");
        if (slash == std::string::npos) {
            error = "xp_cmdshell: the stand-in lists only a pattern in a folder";
            return false;
        }
        std::string windowsFolder = target.substr(0, slash), pattern = target.substr(slash + 1);
        std::string local = MapServerPath(c.folder, windowsFolder);
        struct Entry {
            std::string name;
            time_t time;
            unsigned long long size;
        };
        std::vector<Entry> entries;
        // A folder that cannot be mapped or opened lists as having no files.
        if (DIR* d = local.empty() ? nullptr : opendir(local.c_str())) {
            while (dirent* e = readdir(d)) {
                struct stat st;
                std::string path = local + "/" + e->d_name;
                // Only regular files that match the pattern are listed, so subfolders never show.
                if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && GlobMatch(pattern.c_str(), e->d_name))
                    entries.push_back({e->d_name, st.st_mtime, static_cast<unsigned long long>(st.st_size)});
            }
            closedir(d);
        }
        // Oldest first, with the name breaking ties.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.time != b.time ? a.time < b.time : a.name < b.name;
        });
        if (entries.empty()) {
            // With no match the output is this single line, and the command still succeeds.
            output.push_back("File Not Found");
            return true;
        }
        if (!bare) {
            output.push_back(" Volume in drive " + Upper(windowsFolder.substr(0, 1)) + " has no label.");
            output.push_back(" Volume Serial Number is 5A17-0C3E");
            // ProcedureRows turns this marker into a NULL row.
            output.push_back("\x01");  // an empty line (NULL)
            output.push_back(" Directory of " + windowsFolder);
            output.push_back("\x01");
        }
        unsigned long long total = 0;
        for (const Entry& e : entries) {
            total += e.size;
            if (bare) {
                output.push_back(e.name);
                continue;
            }
            char stamp[32];
            struct tm local;
            localtime_r(&e.time, &local);
            // The date as year-month-day, two spaces, then a 12-hour time with AM or PM, from the
            // file's local modification time.
            strftime(stamp, sizeof(stamp), "%Y-%m-%d  %I:%M %p", &local);
            char line[600];
            // The size, with thousands separators, is right-aligned in 17 columns before the name.
            snprintf(line, sizeof(line), "%s %17s %s", stamp, WithThousands(e.size).c_str(), e.name.c_str());
            output.push_back(line);
        }
        if (!bare) {
            char line[200];
            snprintf(line, sizeof(line), "%16zu File(s) %14s bytes", entries.size(), WithThousands(total).c_str());
            output.push_back(line);
            // The free-space line is a fixed text.
            output.push_back("               0 Dir(s)  53,687,091,200 bytes free");
        }
        return true;
    }
    if (std::regex_match(command, m, del)) {
        std::string local = MapServerPath(c.folder, m[1]);
        // A path that cannot be mapped or removed adds the "Could Not Find" line, and the command
        // still counts as run.
        if (local.empty() || unlink(local.c_str()) != 0) output.push_back("Could Not Find " + std::string(m[1]));
        return true;
    }
    error = "xp_cmdshell: the stand-in runs only dir and del of backup files, not: " + command;
    return false;
}

// The rows of an extended procedure ("xp_cmdshell 'cmd'", "xp_fixeddrives") as a SELECT, or an error.
bool ProcedureRows(const Connection& c, SQLHDBC dbc, const std::vector<Token>& call, std::string& select,
                   std::string& error) {
    // Words drop blanks, so master..xp_cmdshell reads MASTER . . XP_CMDSHELL.
    std::vector<std::string> words = Words(call);
    // [MASTER] [.] [DBO] [.] name args
    size_t at = 0;
    std::string name;
    for (; at < words.size(); ++at) {
        std::string w = words[at];
        // Any mix of these prefixes is skipped; the first other word is the procedure name.
        if (w == "MASTER" || w == "DBO" || w == "." || w == "[DBO]") continue;
        name = w;
        break;
    }
    if (name == "XP_FIXEDDRIVES") {
        select = "SELECT drive, \"MB free\" FROM msdb.standin_fixeddrives";
        return true;
    }
    if (name == "XP_CMDSHELL") {
        std::vector<std::string> enabled;
        // Reads run_value, which only RECONFIGURE sets, so sp_configure alone does not enable the
        // command shell.
        RunHelper(dbc, "SELECT run_value FROM msdb.standin_configure WHERE name = 'xp_cmdshell'", nullptr, &enabled);
        if (enabled.empty() || enabled[0] != "1") {
            error = "SQL Server blocked access to procedure 'sys.xp_cmdshell' of component 'xp_cmdshell' because "
                    "this component is turned off as part of the security configuration for this server.";
            return false;
        }
        std::string command;
        // The command is the call's first string literal.
        for (const Token& t : call)
            if (t.kind == kString || t.kind == kNString) {
                command = t.value;
                break;
            }
        std::vector<std::string> output;
        if (!RunShellCommand(c, command, output, error)) return false;
        // A NULL row is added after the command's output lines.
        output.push_back("\x01");
        select.clear();
        for (const std::string& line : output) {
            if (!select.empty()) select += " UNION ALL ";
            // Each line becomes one SELECT of a literal, joined by UNION ALL into a one-column
            // result named output. Two lines "a" and the marker give SELECT 'a' AS output UNION
            // ALL SELECT NULL AS output.
            select += "SELECT " + (line == "\x01" ? std::string("NULL") : Literal(line)) + " AS output";
        }
        return true;
    }
    error = "the stand-in has no procedure " + name;
    return false;
}

// "sp_configure ['name'[, value]]" and "RECONFIGURE" against msdb.standin_configure.
bool Configure(SQLHDBC dbc, const std::vector<Token>& tokens, std::string& sql, std::string& error) {
    std::string name;
    std::string value;
    bool named = false;
    for (const Token& t : tokens) {
        // The first string is the option name, and a number after it is the new value; every other
        // token is ignored.
        if ((t.kind == kString || t.kind == kNString) && !named) {
            name = t.value;
            named = true;
        } else if (t.kind == kNumber && named) {
            value = t.text;
        }
    }
    if (!named) {
        // Without a name, every option is listed.
        sql = "SELECT name, minimum, maximum, config_value, run_value FROM msdb.standin_configure";
        return true;
    }
    std::vector<std::string> advanced, exists;
    RunHelper(dbc, "SELECT config_value FROM msdb.standin_configure WHERE name = 'show advanced options'", nullptr,
              &advanced);
    RunHelper(dbc, "SELECT advanced FROM msdb.standin_configure WHERE name = " + Literal(name), nullptr, &exists);
    // Refused when the option is unknown, or when it is advanced and "show advanced options" has a
    // config_value other than 1. Because config_value is checked, turning advanced options on
    // counts here even before RECONFIGURE.
    if (exists.empty() || (exists[0] == "1" && (advanced.empty() || advanced[0] != "1"))) {
        error = "The configuration option '" + name + "' does not exist, or it may be an advanced option.";
        return false;
    }
    // Without a value the one option is shown. With a value only config_value changes, and
    // RECONFIGURE later copies it to run_value.
    if (value.empty())
        sql = "SELECT name, minimum, maximum, config_value, run_value FROM msdb.standin_configure WHERE name = " +
              Literal(name);
    else
        sql = "UPDATE msdb.standin_configure SET config_value = " + value + " WHERE name = " + Literal(name);
    return true;
}

// "BACKUP DATABASE name TO DISK = 'path'": a copy of the database file at the
// mapped path, recorded in the msdb backup history.
bool Backup(const Connection& c, SQLHDBC dbc, const std::vector<Token>& tokens, std::vector<std::string>& sql,
            std::string& error) {
    std::string database, path;
    // The three Next steps pass BACKUP and DATABASE to reach the name. Its value drops brackets,
    // so [STANDINDB] compares as STANDINDB.
    size_t i = Next(tokens, Next(tokens, Next(tokens, 0) + 1) + 1);  // after BACKUP DATABASE
    if (i < tokens.size()) database = tokens[i].value;
    // The last string literal is taken as the path.
    for (const Token& t : tokens)
        if (t.kind == kString || t.kind == kNString) path = t.value;
    // Only the connection's own database can be backed up; the names are compared without case.
    if (Lower(database) != Lower(c.database)) {
        error = "Could not locate entry in sysdatabases for database '" + database + "'.";
        return false;
    }
    std::string local = MapServerPath(c.folder, path);
    struct stat st;
    // The target folder must already exist; SetUpConnection creates the folders of the database's
    // own files.
    std::string localFolder = local.substr(0, local.find_last_of('/'));
    if (local.empty() || stat(localFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "Cannot open backup device '" + path + "'. Operating system error 3(The system cannot find the path specified.).";
        return false;
    }
    // An existing file takes the new backup, as the server adds a backup set
    // to it rather than failing.
    const std::string fresh = local + ".new";
    // A leftover .new file is removed first, since VACUUM INTO will not write over a file that
    // already holds a database.
    unlink(fresh.c_str());
    // VACUUM INTO writes a complete copy of the connected database into the new file; its error
    // becomes the statement's error.
    if (!RunHelper(dbc, "VACUUM INTO " + Literal(fresh), &error)) return false;
    // rename replaces an existing backup file in one step, so a second backup to the same path
    // succeeds.
    if (rename(fresh.c_str(), local.c_str()) != 0) {
        unlink(fresh.c_str());
        error = "Cannot open backup device '" + path + "'. Operating system error 5(Access is denied.).";
        return false;
    }
    // These run as steps after the copy. MEDIA_SET_ID is an INTEGER PRIMARY KEY, so NULL takes the
    // next id, and last_insert_rowid() links the family row to it. That id belongs to the
    // connection, so it holds across the helper handle and the caller's handle.
    sql.push_back("INSERT INTO msdb.BACKUPMEDIASET (MEDIA_SET_ID) VALUES (NULL)");
    sql.push_back("INSERT INTO msdb.BACKUPMEDIAFAMILY (MEDIA_SET_ID, FAMILY_SEQUENCE_NUMBER, PHYSICAL_DEVICE_NAME) "
                  "VALUES (last_insert_rowid(), 1, " + Literal(path) + ")");
    return true;
}

// "CREATE TRIGGER t ON x FOR UPDATE AS ... IF UPDATE(col) ... IF @v = n UPDATE x SET stamp = GETDATE() ..."
// -> one SQLite trigger per IF UPDATE block (the first keeps the name, the others get "$2", "$3").
bool Trigger(const std::string& text, std::vector<std::string>& sql, std::string& error) {
    std::smatch head;
    // Names may be wrapped in ", because the text arrives through RewriteExpressions, which turns
    // [x] into "x".
    static const std::regex headForm(R"re(CREATE\s+TRIGGER\s+("?[\w$]+"?)\s+ON\s+("?\w+"?)\s+FOR\s+UPDATE\s+AS)re",
                                     std::regex::icase);
    if (!std::regex_search(text, head, headForm)) {
        error = "the stand-in translates only FOR UPDATE triggers of the stamp form";
        return false;
    }
    std::string name = head[1], table = head[2];
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    // Matches lazily from each IF UPDATE(col) to the first stamp UPDATE after it, so several
    // blocks in one trigger give several matches.
    static const std::regex block(
        R"re(IF\s+UPDATE\s*\(\s*"?(\w+)"?\s*\)[\s\S]*?IF\s+@\w+\s*=\s*(\d+)\s+UPDATE\s+("?\w+"?)\s+SET\s+("?\w+"?)\s*=\s*GETDATE\s*\(\s*\))re",
        std::regex::icase);
    int index = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        // Extra triggers get $2, $3 and so on. The SYSOBJECTS view hides names containing $, so
        // only the first one is listed.
        std::string triggerName = index == 0 ? name : name + "$" + std::to_string(index + 1);
        // IF UPDATE(S) ... IF @v = 2 UPDATE T SET D = GETDATE() becomes CREATE TRIGGER "name"
        // AFTER UPDATE OF S ON T FOR EACH ROW WHEN NEW.S = 2 BEGIN UPDATE T SET D = GETDATE();
        // END.
        sql.push_back("CREATE TRIGGER " + QuoteName(triggerName) + " AFTER UPDATE OF " + std::string(m[1]) + " ON " +
                      table + " FOR EACH ROW WHEN NEW." + std::string(m[1]) + " = " + std::string(m[2]) +
                      " BEGIN UPDATE " + std::string(m[3]) + " SET " + std::string(m[4]) + " = GETDATE(); END");
        ++index;
    }
    if (index == 0) {
        error = "the stand-in found no IF UPDATE(...) stamp block in the trigger";
        return false;
    }
    return true;
}

// One T-SQL statement as SQLite statements (the last one runs on the caller's
// handle). Server commands run here; false with the server's kind of error text.
bool Translate(const Connection& c, SQLHDBC dbc, const std::vector<Token>& statement, std::vector<std::string>& sql,
               std::string& error) {
    std::vector<std::string> words = Words(statement);
    size_t first = 0;
    // EXEC or EXECUTE is skipped, so the procedure name becomes the head word and the body starts
    // after the EXEC token.
    if (!words.empty() && (words[0] == "EXEC" || words[0] == "EXECUTE")) first = 1;
    std::vector<Token> body(statement.begin() + (first ? Next(statement, 0) + 1 : 0), statement.end());
    std::string head = first < words.size() ? words[first] : std::string();
    // sp_configure is recognised with or without EXEC in front.
    if (head == "SP_CONFIGURE") {
        std::string text;
        if (!Configure(dbc, body, text, error)) return false;
        sql.push_back(text);
        return true;
    }
    if (head == "RECONFIGURE") {
        // RECONFIGURE makes every configured value the running value.
        sql.push_back("UPDATE msdb.standin_configure SET run_value = config_value");
        return true;
    }
    // A call may be written master..xp_cmdshell, so MASTER as the head word also routes here.
    if (head == "MASTER" || head == "XP_CMDSHELL" || head == "XP_FIXEDDRIVES") {
        std::string select;
        if (!ProcedureRows(c, dbc, body, select, error)) return false;
        sql.push_back(select);
        return true;
    }
    // Backup and Trigger receive the whole statement, not the body after EXEC.
    if (words.size() >= 2 && words[0] == "BACKUP" && words[1] == "DATABASE") return Backup(c, dbc, statement, sql, error);
    if (words.size() >= 2 && words[0] == "CREATE" && words[1] == "TRIGGER")
        return Trigger(Join(RewriteExpressions(statement)), sql, error);
    // INSERT [INTO] target EXEC procedure ...
    if (!words.empty() && words[0] == "INSERT") {
        // The first EXEC in an INSERT splits the target from the call. INSERT #TT EXEC
        // master..xp_cmdshell N'dir ...' becomes INSERT INTO "#TT" SELECT ... UNION ALL ....
        for (size_t i = 0; i < statement.size(); ++i) {
            if (!IsWord(statement[i], "EXEC") && !IsWord(statement[i], "EXECUTE")) continue;
            std::vector<Token> target(statement.begin(), statement.begin() + i);
            std::vector<Token> call(statement.begin() + i + 1, statement.end());
            std::string select;
            if (!ProcedureRows(c, dbc, call, select, error)) return false;
            sql.push_back(Join(RewriteExpressions(target)) + " " + select);
            return true;
        }
    }
    // Any other statement becomes one rewritten statement.
    sql.push_back(Join(RewriteExpressions(statement)));
    return true;
}

// ---- fixtures of a new connection --------------------------------------------

const char* const kMsdbSetup[] = {
    "CREATE TABLE IF NOT EXISTS msdb.BACKUPMEDIASET (MEDIA_SET_ID INTEGER PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS msdb.BACKUPMEDIAFAMILY (MEDIA_SET_ID INTEGER, FAMILY_SEQUENCE_NUMBER INTEGER, "
    "PHYSICAL_DEVICE_NAME NVARCHAR(260))",
    "CREATE TABLE IF NOT EXISTS msdb.standin_configure (name TEXT PRIMARY KEY, minimum INT, maximum INT, "
    "config_value INT, run_value INT, advanced INT)",
    "INSERT OR IGNORE INTO msdb.standin_configure VALUES ('show advanced options', 0, 1, 0, 0, 0)",
    "INSERT OR IGNORE INTO msdb.standin_configure VALUES ('xp_cmdshell', 0, 1, 0, 0, 1)",
    "CREATE TABLE IF NOT EXISTS msdb.standin_fixeddrives (drive CHAR(1), \"MB free\" INT)",
    "INSERT INTO msdb.standin_fixeddrives SELECT 'C', 10240 WHERE NOT EXISTS (SELECT 1 FROM msdb.standin_fixeddrives)",
    "INSERT INTO msdb.standin_fixeddrives SELECT 'D', 51200 WHERE (SELECT COUNT(*) FROM msdb.standin_fixeddrives) = 1",
    "CREATE TABLE IF NOT EXISTS msdb.standin_clock (now TEXT)",
};

// Tries to create every prefix ending before a '/', then the whole path, ignoring each failure;
// the final stat alone decides success.
bool MkdirAll(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SetUpConnection(SQLHDBC dbc, const Connection& c, std::string& error) {
    // ATTACH lasts only for one connection, so each new connection attaches msdb again.
    if (!RunHelper(dbc, "ATTACH DATABASE " + Literal(c.folder + "/msdb.db") + " AS msdb", &error)) return false;
    // The msdb setup can run again without duplicates: IF NOT EXISTS and OR IGNORE skip existing
    // objects, and drives C and D go in only while the table holds zero and one rows.
    for (const char* sql : kMsdbSetup)
        if (!RunHelper(dbc, sql, &error)) return false;
    std::string mdf = "D:\\MSSQL\\Data\\" + c.database;
    // SYSOBJECTS maps sqlite_master types to U, V and TR, and hides names containing $, SQLite's
    // own names and standin tables. SYSFILES gets its data and log rows once each, by the same
    // row-count test.
    std::string setup[] = {
        "CREATE VIEW IF NOT EXISTS SYSOBJECTS AS SELECT name AS NAME, CASE type WHEN 'table' THEN 'U' WHEN 'view' "
        "THEN 'V' WHEN 'trigger' THEN 'TR' ELSE type END AS XTYPE FROM sqlite_master WHERE name NOT LIKE '%$%' AND "
        "name NOT LIKE 'sqlite%' AND name NOT LIKE 'standin%'",
        "CREATE TABLE IF NOT EXISTS SYSFILES (FILENAME NCHAR(260), SIZE INT)",
        "INSERT INTO SYSFILES SELECT " + Literal(mdf + "_Data.MDF") + ", 2560 WHERE NOT EXISTS (SELECT 1 FROM SYSFILES)",
        "INSERT INTO SYSFILES SELECT " + Literal(mdf + "_Log.LDF") + ", 128 WHERE (SELECT COUNT(*) FROM SYSFILES) = 1",
    };
    for (const std::string& sql : setup)
        if (!RunHelper(dbc, sql, &error)) return false;
    // The folders of the database's files exist on the server.
    std::vector<std::string> files;
    // The folders of the database files are created under drives, so a backup into the data folder
    // finds it. D:\MSSQL\Data\X_Data.MDF makes <folder>/drives/d/MSSQL/Data.
    RunHelper(dbc, "SELECT FILENAME FROM SYSFILES", nullptr, &files);
    for (const std::string& f : files) {
        // The column is NCHAR, so the name is trimmed before mapping.
        std::string local = MapServerPath(c.folder, Trimmed(f));
        if (!local.empty()) MkdirAll(local.substr(0, local.find_last_of('/')));
    }
    return true;
}

// "key=value;..." with {braced} values.
std::map<std::string, std::string> ParseConnectionString(const std::string& text) {
    std::map<std::string, std::string> pairs;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        // Text without another '=' ends the parsing.
        if (eq == std::string::npos) break;
        // Keys are trimmed and upper-cased, so database= and DATABASE= land on the same entry; a
        // later duplicate overwrites an earlier one.
        std::string key = Upper(Trimmed(text.substr(i, eq - i)));
        size_t v = eq + 1;
        std::string value;
        // A braced value may hold ";", with }} standing for one }; anything after the closing
        // brace up to the next ";" is dropped. Driver={SQL Server};Database=X; gives DRIVER = SQL
        // Server and DATABASE = X.
        if (v < text.size() && text[v] == '{') {
            ++v;
            while (v < text.size()) {
                if (text[v] == '}') {
                    if (v + 1 < text.size() && text[v + 1] == '}') {
                        value += '}';
                        v += 2;
                        continue;
                    }
                    ++v;
                    break;
                }
                value += text[v++];
            }
            size_t semi = text.find(';', v);
            i = semi == std::string::npos ? text.size() : semi + 1;
        } else {
            size_t semi = text.find(';', v);
            // An unbraced value runs to the next ";" or the end and is trimmed.
            value = Trimmed(text.substr(v, semi == std::string::npos ? std::string::npos : semi - v));
            i = semi == std::string::npos ? text.size() : semi + 1;
        }
        pairs[key] = value;
    }
    return pairs;
}

SQLRETURN ConnectionError(SQLHDBC dbc, const std::string& message) {
    // The real driver keeps the text as its own diagnostic of a failed connect.
    std::string bad = "Database=/nonexistent/" + message + ";NoCreat=1;";
    Real<DriverConnectFn>("SQLDriverConnect")(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&bad[0]),
                                             static_cast<SQLSMALLINT>(bad.size()), nullptr, 0, nullptr,
                                             SQL_DRIVER_NOPROMPT);
    // Returns SQL_ERROR whatever the real call answered.
    return SQL_ERROR;
}

SQLRETURN Connect(SQLHDBC dbc, const std::string& text, SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength) {
    std::map<std::string, std::string> keys = ParseConnectionString(text);
    const char* folder = getenv("VELMORA_STANDIN_DIR");
    if (!folder || !*folder) return ConnectionError(dbc, "VELMORA_STANDIN_DIR is not set");
    Connection c;
    c.folder = folder;
    c.database = keys.count("DATABASE") ? keys["DATABASE"] : std::string();
    // A missing name, or one holding / or \, is refused, so a name cannot reach outside the
    // folder.
    if (c.database.empty() || c.database.find_first_of("/\\") != std::string::npos)
        return ConnectionError(dbc, "Cannot open database requested by the login. The login failed.");
    c.file = c.folder + "/" + FileName(c.database);
    Trace(c.folder, "connect " + c.database + " server=" + (keys.count("SERVER") ? keys["SERVER"] : std::string()));
    struct stat st;
    // The file must already exist, made by CreateDatabase; an unknown database fails as a login
    // failure that names it.
    if (stat(c.file.c_str(), &st) != 0)
        return ConnectionError(dbc, "Cannot open database \"" + c.database + "\" requested by the login. The login failed.");
    // The two extension paths are generated literals joined at compile time; Timeout is how long
    // SQLite waits on a locked file.
    std::string inner = "Database=" + c.file + ";LoadExt=" STANDIN_TEST_EXTENSION "," STANDIN_EXTENSION ";Timeout=10000;";
    SQLRETURN rc = Real<DriverConnectFn>("SQLDriverConnect")(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&inner[0]),
                                                            static_cast<SQLSMALLINT>(inner.size()), nullptr, 0,
                                                            nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) return rc;
    std::string error;
    // If set-up fails, the real connection is closed before the error is reported.
    if (!SetUpConnection(dbc, c, error)) {
        Trace(c.folder, "set-up failed: " + error);
        Real<DisconnectFn>("SQLDisconnect")(dbc);
        return ConnectionError(dbc, "stand-in set-up failed: " + error);
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Registered only now, so statements are never translated on a connection whose set-up did
        // not finish.
        g_connections[dbc] = c;
    }
    if (out && outMax > 0) {
        // The completed string is the input itself, cut to outMax - 1 bytes plus a terminator.
        std::string completed = text.substr(0, static_cast<size_t>(outMax - 1));
        std::memcpy(out, completed.c_str(), completed.size() + 1);
    }
    // The full length is reported even when the copy was cut, so the caller can tell.
    if (outLength) *outLength = static_cast<SQLSMALLINT>(text.size());
    // The real connect's own code, which may be SQL_SUCCESS_WITH_INFO.
    return rc;
}

std::string Text(SQLCHAR* text, SQLINTEGER length) {
    if (!text) return std::string();
    // SQL_NTS means the text ends at a zero byte; otherwise exactly length bytes are taken.
    return length == SQL_NTS ? std::string(reinterpret_cast<char*>(text))
                             : std::string(reinterpret_cast<char*>(text), static_cast<size_t>(length));
}

// Fails the caller's statement with the text as the driver's diagnostic.
SQLRETURN Refuse(SQLHSTMT statement, const Connection& c, const std::string& message) {
    Trace(c.folder, "refused: " + message);
    // Runs on the caller's own handle, so the diagnostic the real driver records for STANDIN_ERROR
    // carries the message to where the client reads errors.
    std::string sql = "SELECT STANDIN_ERROR(" + Literal(message) + ")";
    Real<ExecDirectFn>("SQLExecDirect")(statement, reinterpret_cast<SQLCHAR*>(&sql[0]),
                                        static_cast<SQLINTEGER>(sql.size()));
    return SQL_ERROR;
}

// The statements of a batch whose results SQLMoreResults has still to give.
std::map<SQLHSTMT, std::vector<std::vector<Token>>> g_pending;

void DropPending(SQLHSTMT statement) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_pending.erase(statement);
}

// One T-SQL statement of a batch: its helper steps on handles of their own, its
// last step on the caller's handle, which then holds the result.
SQLRETURN RunOne(SQLHSTMT statement, const Connection& c, SQLHDBC dbc, const std::vector<Token>& one) {
    std::vector<std::string> steps;
    std::string error;
    // When translation fails, any steps it already queued still run on helper handles with their
    // errors ignored; then the statement is refused with the translation's error.
    if (!Translate(c, dbc, one, steps, error)) {
        for (const std::string& step : steps) {
            std::string ignored;
            RunHelper(dbc, step, &ignored);
        }
        return Refuse(statement, c, error);
    }
    // A translation that yields no step runs the statement as written.
    if (steps.empty()) steps.push_back(Join(one));
    // standin.log gets each step on an indented line of its own.
    Trace(c.folder, "run:\n  " + [&] {
        std::string all;
        for (const std::string& step : steps) all += (all.empty() ? "" : "\n  ") + step;
        return all;
    }());
    // Every step but the last runs on a helper handle. The first failure refuses the statement and
    // skips the later steps.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        if (!RunHelper(dbc, steps[i], &error)) return Refuse(statement, c, error);
    }
    // The last step runs on the caller's handle, so its rows or its error are what the client
    // sees.
    std::string last = steps.back();
    return Real<ExecDirectFn>("SQLExecDirect")(statement, reinterpret_cast<SQLCHAR*>(&last[0]),
                                               static_cast<SQLINTEGER>(last.size()));
}

// ---- wide text (UTF-16 on the client's side, UTF-8 on SQLite's) ---------------

std::string ToUtf8(const SQLWCHAR* text, SQLINTEGER length) {
    std::string out;
    if (!text) return out;
    size_t n = 0;
    // SQL_NTS counts units up to the terminating zero.
    if (length == SQL_NTS) {
        while (text[n]) ++n;
    } else {
        n = static_cast<size_t>(length);
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned long code = text[i];
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x1F600. A lone
        // surrogate is encoded by itself as three bytes.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        // Byte count by code range; U+00E9 takes two bytes, C3 A9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned long code = c;
        // The lead byte sets the count: 0xF0 and above takes three continuation bytes, 0xE0 two,
        // 0xC0 one. Other bytes, stray continuation bytes included, stand alone as one unit.
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // The mask keeps the lead byte's payload bits (0x1F, 0x0F or 0x07). For C3 A9 that is 3,
        // and (3 << 6) | 0x29 gives 0xE9.
        if (extra) code = c & (0x3F >> extra);
        ++i;
        // Continuation bytes are taken without checking their top bits, and a sequence cut off by
        // the end of the text ends early.
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) code = (code << 6) | (text[i] & 0x3F);
        // Code points above U+FFFF become a surrogate pair.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

// Copies with a terminating zero, cut to `max` units including it.
void CopyWide(const std::u16string& text, SQLWCHAR* out, SQLSMALLINT max) {
    // max counts units including the terminator and must be at least 1; every caller checks that
    // before calling.
    const size_t n = std::min(text.size(), static_cast<size_t>(max) - 1);
    for (size_t i = 0; i < n; ++i) out[i] = text[i];
    out[n] = 0;
}

// A column read as SQL_C_WCHAR, handed out in pieces.
struct WideData {
    // column is the column being handed out; text is its whole value; offset counts units already
    // given; null marks SQL NULL; done is set once nothing remains, after which SQLGetData answers
    // SQL_NO_DATA.
    SQLUSMALLINT column = 0;
    std::u16string text;
    size_t offset = 0;
    bool null = false;
    bool done = false;
};
// At most one cached column per statement. Fetching, executing, moving to the next result, closing
// and freeing all drop it.
std::map<SQLHSTMT, WideData> g_wideData;

void ResetWideData(SQLHSTMT statement) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_wideData.erase(statement);
}

}  // namespace

// ---- the overridden entry points -------------------------------------------------

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    SQLRETURN rc = Real<AllocHandleFn>("SQLAllocHandle")(type, input, output);
    if (type == SQL_HANDLE_STMT && SQL_SUCCEEDED(rc) && output) {
        std::lock_guard<std::mutex> hold(g_lock);
        // Remembers which connection owns the handle, so later calls can find that connection's
        // folder and file.
        g_statements[*output] = input;
    }
    return rc;
}

// Goes through this file's SQLAllocHandle, so statements allocated the older way are tracked too.
SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* statement) {
    return SQLAllocHandle(SQL_HANDLE_STMT, dbc, statement);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    {
        // Tracking is dropped before the real free, as a freed handle's address can come back for
        // a new handle.
        std::lock_guard<std::mutex> hold(g_lock);
        if (type == SQL_HANDLE_STMT) {
            g_statements.erase(handle);
            g_pending.erase(handle);
            g_wideData.erase(handle);
        }
        if (type == SQL_HANDLE_DBC) g_connections.erase(handle);
    }
    return Real<FreeHandleFn>("SQLFreeHandle")(type, handle);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // SQL_DROP frees the handle. SQL_CLOSE only closes its cursor, which ends pending results
        // and cached data but keeps the handle tracked. Other options change nothing here.
        if (option == SQL_DROP) g_statements.erase(statement);
        if (option == SQL_DROP || option == SQL_CLOSE) {
            g_pending.erase(statement);
            g_wideData.erase(statement);
        }
    }
    return Real<FreeStmtFn>("SQLFreeStmt")(statement, option);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Forgotten, so a later statement on this dbc passes straight to the real driver.
        g_connections.erase(dbc);
    }
    return Real<DisconnectFn>("SQLDisconnect")(dbc);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    (void)window;
    (void)completion;
    return Connect(dbc, Text(in, inLength), out, outMax, outLength);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user, SQLSMALLINT userLength,
                             SQLCHAR* password, SQLSMALLINT passwordLength) {
    (void)user;
    (void)userLength;
    (void)password;
    (void)passwordLength;
    // The DSN stands for the database name; user and password are ignored.
    return Connect(dbc, "Database=" + Text(dsn, dsnLength), nullptr, 0, nullptr);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
    std::string sql = Text(text, length);
    SQLHDBC dbc = nullptr;
    Connection c;
    // A new batch discards whatever the last batch on this handle left unread.
    DropPending(statement);
    ResetWideData(statement);
    if (!FindConnection(statement, &dbc, &c)) return Real<ExecDirectFn>("SQLExecDirect")(statement, text, length);
    // Logged as received, before splitting, so Statements() returns whole batches.
    LogStatement(c.folder, sql);
    std::vector<std::vector<Token>> statements = SplitBatch(Tokenize(sql));
    // A batch of only blanks or comments goes through unchanged.
    if (statements.empty()) {
        return Real<ExecDirectFn>("SQLExecDirect")(statement, reinterpret_cast<SQLCHAR*>(&sql[0]),
                                                   static_cast<SQLINTEGER>(sql.size()));
    }
    // The first statement's result now, the others' as SQLMoreResults asks for them.
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Queued before the first statement runs, so a first statement that returns SQL_NO_DATA
        // still leaves the rest queued.
        g_pending[statement].assign(statements.begin() + 1, statements.end());
    }
    SQLRETURN rc = RunOne(statement, c, dbc, statements[0]);
    // A failing first statement drops the rest of the batch, so SQLMoreResults then finds nothing
    // queued.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) DropPending(statement);
    return rc;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT statement) {
    ResetWideData(statement);
    std::vector<Token> next;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto p = g_pending.find(statement);
        if (p != g_pending.end() && !p->second.empty()) {
            next = p->second.front();
            p->second.erase(p->second.begin());
        }
    }
    // With nothing queued, the real driver's own answer ends the walk through the results.
    if (next.empty()) {
        DropPending(statement);
        return Real<MoreResultsFn>("SQLMoreResults")(statement);
    }
    SQLHDBC dbc = nullptr;
    Connection c;
    // A connection that has gone away in the meantime ends the results.
    if (!FindConnection(statement, &dbc, &c)) return SQL_NO_DATA;
    // The previous result is closed through the real function, because this file's SQLFreeStmt
    // would also empty the queue.
    Real<FreeStmtFn>("SQLFreeStmt")(statement, SQL_CLOSE);
    SQLRETURN rc = RunOne(statement, c, dbc, next);
    // In ODBC, SQL_NO_DATA from SQLMoreResults means there are no more results, which would end
    // the client's walk before the rest of the batch.
    if (rc == SQL_NO_DATA) return SQL_SUCCESS;  // a statement that changed no row is still a result
    // A failing statement drops the ones after it.
    if (!SQL_SUCCEEDED(rc)) DropPending(statement);
    return rc;
}

// Closing the cursor discards the batch's pending results, as on the server.
SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT statement) {
    DropPending(statement);
    ResetWideData(statement);
    return Real<CloseCursorFn>("SQLCloseCursor")(statement);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT statement) {
    // A new row makes the cached column stale.
    ResetWideData(statement);
    return Real<FetchFn>("SQLFetch")(statement);
}

// Character data as UTF-16: the value read whole as UTF-8 and handed out in pieces.
SQLRETURN SQL_API SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                             SQLLEN targetLength, SQLLEN* indicator) {
    // Only SQL_C_WCHAR is converted; every other type reaches the real driver directly.
    if (type != SQL_C_WCHAR) return Real<GetDataFn>("SQLGetData")(statement, column, type, target, targetLength, indicator);
    WideData data;
    bool have = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto w = g_wideData.find(statement);
        // The cache only continues for the same column; asking for another column starts again
        // from the driver.
        if (w != g_wideData.end() && w->second.column == column) {
            data = w->second;
            have = true;
        }
    }
    // After the last piece, SQL_NO_DATA, as ODBC's piecewise reads expect.
    if (have && data.done) return SQL_NO_DATA;
    if (!have) {
        data = WideData();
        data.column = column;
        std::string bytes;
        for (;;) {
            char piece[4097];
            SQLLEN got = 0;
            // Read as SQL_C_CHAR, which is UTF-8 from SQLite, in pieces of up to 4096 bytes plus a
            // terminator.
            SQLRETURN rc = Real<GetDataFn>("SQLGetData")(statement, column, SQL_C_CHAR, piece, sizeof(piece), &got);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) return rc;
            if (got == SQL_NULL_DATA) {
                data.null = true;
                break;
            }
            // got is the remaining length or SQL_NO_TOTAL. When it reaches the buffer size the
            // piece is full at 4096 bytes; otherwise the piece is exactly got bytes.
            size_t n = got == SQL_NO_TOTAL || static_cast<size_t>(got) >= sizeof(piece) ? sizeof(piece) - 1
                                                                                            : static_cast<size_t>(got);
            bytes.append(piece, n);
            // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means more follows.
            if (rc == SQL_SUCCESS) break;
        }
        // The whole value is decoded at once, so a UTF-8 sequence split across two pieces still
        // decodes.
        data.text = FromUtf8(bytes);
    }
    SQLRETURN rc = SQL_SUCCESS;
    if (data.null) {
        if (indicator) *indicator = SQL_NULL_DATA;
        data.done = true;
    } else {
        const size_t rest = data.text.size() - data.offset;
        // The indicator is the remaining length in bytes of UTF-16, not in characters.
        if (indicator) *indicator = static_cast<SQLLEN>(rest * sizeof(SQLWCHAR));
        // One unit is kept for the terminator. With 10 units and an 8-byte buffer, calls hand out
        // 3, 3, 3 and 1 units with indicators 20, 14, 8 and 2; only the last returns SQL_SUCCESS,
        // and a fifth call gets SQL_NO_DATA. With no buffer, nothing is copied and the indicator
        // reports the full length.
        const size_t room = target && targetLength >= static_cast<SQLLEN>(sizeof(SQLWCHAR))
                                ? static_cast<size_t>(targetLength) / sizeof(SQLWCHAR) - 1
                                : 0;
        const size_t n = std::min(rest, room);
        if (target && targetLength >= static_cast<SQLLEN>(sizeof(SQLWCHAR))) {
            SQLWCHAR* out = static_cast<SQLWCHAR*>(target);
            std::memcpy(out, data.text.data() + data.offset, n * sizeof(SQLWCHAR));
            out[n] = 0;
        }
        data.offset += n;
        // A cut piece returns SQL_SUCCESS_WITH_INFO.
        if (n < rest) rc = SQL_SUCCESS_WITH_INFO;
        else data.done = true;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // The state is copied out and written back under the lock, never held across the driver calls.
    g_wideData[statement] = data;
    return rc;
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
    std::string sql = ToUtf8(text, length);
    // Goes through this file's SQLExecDirect, not the real one, so wide batches are logged and
    // translated the same way.
    return SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(&sql[0]), static_cast<SQLINTEGER>(sql.size()));
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
    std::string sql = ToUtf8(text, length);
    // Likewise through this file's SQLPrepare.
    return SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(&sql[0]), static_cast<SQLINTEGER>(sql.size()));
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    (void)window;
    (void)completion;
    const std::string text = ToUtf8(in, inLength);
    // Connect gets no output buffer; the completed string is built here in UTF-16 from the input.
    SQLRETURN rc = Connect(dbc, text, nullptr, 0, nullptr);
    const std::u16string completed = FromUtf8(text);
    if (SQL_SUCCEEDED(rc)) {
        if (out && outMax > 0) CopyWide(completed, out, outMax);
        // The length is in characters and stays the full length even when the copy was cut.
        if (outLength) *outLength = static_cast<SQLSMALLINT>(completed.size());
    }
    return rc;
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user, SQLSMALLINT userLength,
                              SQLWCHAR* password, SQLSMALLINT passwordLength) {
    (void)user;
    (void)userLength;
    (void)password;
    (void)passwordLength;
    return Connect(dbc, "Database=" + ToUtf8(dsn, dsnLength), nullptr, 0, nullptr);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageMax,
                                 SQLSMALLINT* messageLength) {
    SQLCHAR narrowState[6] = {}, narrow[4096] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = Real<GetDiagRecFn>("SQLGetDiagRec")(type, handle, record, narrowState, native, narrow,
                                                       sizeof(narrow), &length);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (state) {
        // The SQLSTATE's five characters and its terminator, widened unit by unit.
        for (int i = 0; i < 6; ++i) state[i] = narrowState[i];
    }
    const std::u16string text = FromUtf8(reinterpret_cast<char*>(narrow));
    if (messageLength) *messageLength = static_cast<SQLSMALLINT>(text.size());
    if (message && messageMax > 0) {
        CopyWide(text, message, messageMax);
        // When messageMax leaves no room for the whole text plus terminator, the result reports
        // the cut.
        if (static_cast<size_t>(messageMax) <= text.size()) rc = SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT nameMax,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
    SQLCHAR narrow[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = Real<DescribeColFn>("SQLDescribeCol")(statement, column, narrow, sizeof(narrow), &length, dataType,
                                                         size, digits, nullable);
    if (!SQL_SUCCEEDED(rc)) return rc;
    const std::u16string text = FromUtf8(reinterpret_cast<char*>(narrow));
    // The name's length is given in characters.
    if (nameLength) *nameLength = static_cast<SQLSMALLINT>(text.size());
    if (name && nameMax > 0) CopyWide(text, name, nameMax);
    return rc;
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT textMax, SQLSMALLINT* textLength, SQLLEN* number) {
    char narrow[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = Real<ColAttributeFn>("SQLColAttribute")(statement, column, field, narrow, sizeof(narrow), &length,
                                                           number);
    if (!SQL_SUCCEEDED(rc)) return rc;
    const std::u16string wide = FromUtf8(narrow);
    // SQLColAttributeW counts text in bytes, so the length is units times two and textMax is
    // turned into units for the copy.
    if (textLength) *textLength = static_cast<SQLSMALLINT>(wide.size() * sizeof(SQLWCHAR));
    if (text && textMax >= static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)))
        CopyWide(wide, static_cast<SQLWCHAR*>(text), textMax / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
    return rc;
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
    std::string sql = Text(text, length);
    SQLHDBC dbc = nullptr;
    Connection c;
    // Untracked handles pass through untouched.
    if (!FindConnection(statement, &dbc, &c)) return Real<PrepareFn>("SQLPrepare")(statement, text, length);
    LogStatement(c.folder, sql);
    std::vector<std::vector<Token>> statements = SplitBatch(Tokenize(sql));
    // Only a single-statement text is rewritten; several statements, or none, are prepared as
    // sent. Translate is not called, so server commands such as BACKUP are not carried out on this
    // path.
    std::string translated = statements.size() == 1 ? Join(RewriteExpressions(statements[0])) : sql;
    return Real<PrepareFn>("SQLPrepare")(statement, reinterpret_cast<SQLCHAR*>(&translated[0]),
                                         static_cast<SQLINTEGER>(translated.size()));
}

}  // extern "C"
