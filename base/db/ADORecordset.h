#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "base/db/ADOConnection.h"

namespace bcl { namespace database { namespace access { namespace ado {

// One statement and its rows. `Open` runs the statement and reads its first
// row-returning result whole into memory (a static client-side cursor), so the
// record count is exact and the connection is free again when `Open` returns.
// Statements without rows (CREATE, INSERT, whole script batches) leave the
// recordset closed. Values are held as VARIANTs and read by column name.
// `Open` and `GetFieldValue` keep a failure as the last error text and give
// false; `IsEof`, `MoveNext` and `GetRecordCount` on a closed recordset, or
// past the last row, raise bcl::xml::ms::CComException (the COM error of the
// call). One thread at a time, any thread.
class CADORecordset {
public:
    // Statement kinds of `Open`.
    enum { kAny = 0, kQuery = 1, kTable = 2, kStoredProcedure = 3, kBatch = 4 };

    explicit CADORecordset(const CADOConnectionPtr& connection);
    virtual ~CADORecordset();
    CADORecordset(const CADORecordset&) = delete;
    CADORecordset& operator=(const CADORecordset&) = delete;

    // The connection argument is used only when the recordset has none yet.
    bool Open(const CADOConnectionPtr& connection, const std::wstring& text, int kind);
    bool Open(const std::wstring& text, int kind);
    bool IsOpen() const;
    void Close();
    bool IsEof() const;
    void MoveNext();
    long GetRecordCount() const;

    bool GetFieldValue(const std::wstring& name, long& value);
    bool GetFieldValue(const std::wstring& name, int& value);
    // A date column is formatted with `dateFormat` (strftime style), or as
    // "%Y-%m-%d %H:%M:%S" when it is empty.
    bool GetFieldValue(const std::wstring& name, std::wstring& value, const std::wstring& dateFormat);

    std::wstring GetLastErrorString() const { return m_lastError; }
    HRESULT GetLastErrorCode() const { return m_lastCode; }

    // Statement timeout in seconds.
    static const long kCommandTimeout = 3600;

private:
    bool Execute(const std::wstring& sql);
    // Reads every row of the current result, which has `count` columns.
    bool FetchRows(SQLHSTMT statement, SQLSMALLINT count);
    // Stores the driver's diagnostics of the handle as the last error, clears the rows; false.
    bool Fail(SQLSMALLINT handleType, SQLHANDLE handle);
    void ClearRows();
    void CheckOpen(const wchar_t* source) const;
    // The current row's value of a column; null (with the error stored) when there is none.
    const VARIANT* CurrentValue(const std::wstring& name);
    void SetError(HRESULT code, const std::wstring& source, const std::wstring& description);

    CADOConnectionPtr m_connection;
    std::wstring m_text;
    std::vector<std::wstring> m_columns;
    std::vector<VARIANT> m_values;  // row after row, one per column
    size_t m_rowCount = 0;
    size_t m_row = 0;
    bool m_open = false;
    std::wstring m_lastError;
    HRESULT m_lastCode = S_OK;
};

}}}}  // namespace bcl::database::access::ado
