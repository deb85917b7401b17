/*
 * Turns ODBC diagnostic records into ADO_ERROR values. GetOdbcError walks the records of a handle
 * and builds the source from the first record's component chain, SQLSTATE and native error. It
 * joins every message into the description, maps the first SQLSTATE to an HRESULT and masks a
 * secret in both texts. MakeAdoError and HResultMeaning cover errors raised without a driver.
 */
#include "base/db/OdbcDiagnostics.h"

#include <sqlext.h>

#include <cwchar>

#include "base/core/Win32Exception.h"

namespace bcl { namespace database { namespace access { namespace ado {

namespace {

// The HRESULTs that the SQL Server OLE DB provider gives for the same classes of failure.
HRESULT CodeForState(const std::wstring& state) {
    if (state == L"28000") return static_cast<HRESULT>(0x80040E4DL);  // login failed
    // This is checked before the general "42" class so that a missing table keeps its own code;
    // states of no listed class give E_FAIL.
    if (state == L"42S02") return static_cast<HRESULT>(0x80040E37L);  // no such table
    if (state.compare(0, 2, L"42") == 0 || state == L"37000") return static_cast<HRESULT>(0x80040E14L);
    if (state.compare(0, 2, L"23") == 0) return static_cast<HRESULT>(0x80040E2FL);  // integrity
    if (state == L"HYT00" || state == L"HYT01") return static_cast<HRESULT>(0x80040E31L);  // time-out
    return E_FAIL;
}

void Mask(std::wstring& text, const std::wstring& secret) {
    if (secret.empty()) return;
    for (size_t at = 0; (at = text.find(secret, at)) != std::wstring::npos;) {
        text.replace(at, secret.size(), L"********");
        // Skipping past the inserted mask keeps a secret that occurs inside "********", such as
        // "*", from being found again without end.
        at += 8;
    }
}

// Splits "[a][b]message" into "[a][b]" and "message".
void SplitChain(const std::wstring& text, std::wstring& chain, std::wstring& message) {
    size_t at = 0;
    // Only leading bracket groups count: "[a][b]msg" splits after "[b]", and a "[" with no "]"
    // ends the chain and stays in the message.
    while (at < text.size() && text[at] == L'[') {
        size_t close = text.find(L']', at);
        if (close == std::wstring::npos) break;
        at = close + 1;
    }
    chain = text.substr(0, at);
    message = text.substr(at);
}

}  // namespace

ADO_ERROR GetOdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const std::wstring& secret) {
    ADO_ERROR error;
    std::wstring firstState, chain;
    SQLINTEGER firstNative = 0;
    // Records are numbered from 1 and read until SQLGetDiagRecW stops succeeding, and a null
    // handle reads none. Messages longer than the buffer arrive truncated.
    for (SQLSMALLINT record = 1; handle != SQL_NULL_HANDLE; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc = ::SQLGetDiagRecW(handleType, handle, record, state, &native, text,
                                        static_cast<SQLSMALLINT>(sizeof(text) / sizeof(text[0])), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        std::wstring message, recordChain;
        SplitChain(reinterpret_cast<wchar_t*>(text), recordChain, message);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
        if (record == 1) {
            firstState = reinterpret_cast<wchar_t*>(state);
            firstNative = native;
            chain = recordChain;
        }
        if (!error.description.empty()) error.description += L"\n";
        error.description += message;
    }
    // With no record read, the code keeps its default of E_FAIL.
    if (firstState.empty()) {
        error.source = L"ODBC";
        error.description = L"The ODBC driver reported a failure without a diagnostic record.";
        return error;
    }
    wchar_t detail[96];
    swprintf(detail, 96, L"SQLSTATE %ls, native error %ld", firstState.c_str(), static_cast<long>(firstNative));
    // For example, chain "[a][b]" with SQLSTATE 28000 and native 1 gives "[a][b] (SQLSTATE 28000,
    // native error 1)". Masking runs after this, so the secret is hidden in the chain as well.
    error.source = (chain.empty() ? std::wstring(L"ODBC") : chain) + L" (" + detail + L")";
    error.code = CodeForState(firstState);
    Mask(error.source, secret);
    Mask(error.description, secret);
    return error;
}

ADO_ERROR MakeAdoError(HRESULT code, const std::wstring& source, const std::wstring& description) {
    ADO_ERROR error;
    error.code = code;
    error.source = source;
    error.description = description;
    return error;
}

std::wstring HResultMeaning(HRESULT code) {
    std::wstring text;
    common::exception::CWin32Exception::FindSystemText(static_cast<DWORD>(code), text);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) {
        wchar_t unknown[40];
        swprintf(unknown, 40, L"Unknown error 0x%08lX", static_cast<unsigned long>(code));
        text = unknown;
    }
    return text;
}

}}}}  // namespace bcl::database::access::ado
