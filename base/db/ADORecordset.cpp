/*
 * Runs one SQL text on a shared CADOConnection and keeps the whole first result set in memory:
 * column names in m_columns and one VARIANT per cell in m_values, row after row. Open turns the
 * text into SQL by kind, and Execute walks every result of the batch. FetchRows converts each cell
 * by its column's SQL type, and ClearRows frees the cells and closes the recordset. A cursor,
 * m_row, moves over the stored rows. IsEof, MoveNext and GetRecordCount throw when closed; the
 * field getters instead return false and leave the reason in the last error text.
 */
#include "base/db/ADORecordset.h"

#include <sqlext.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "base/core/ComException.h"
#include "base/db/OdbcDiagnostics.h"
#include "base/db/ScopedOdbcHandle.h"
#include "base/db/VariantConversion.h"

namespace bcl { namespace database { namespace access { namespace ado {

namespace {

// The errors that ADO itself raises for misuse of a recordset.
const HRESULT kObjectClosed = static_cast<HRESULT>(0x800A0E78L);
const HRESULT kNoCurrentRecord = static_cast<HRESULT>(0x800A0BCDL);
const HRESULT kItemNotFound = static_cast<HRESULT>(0x800A0CC1L);
const wchar_t kObjectClosedText[] = L"Operation is not allowed when the object is closed.";
const wchar_t kNoCurrentRecordText[] =
    L"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    L"record.";
const wchar_t kItemNotFoundText[] =
    L"Item cannot be found in the collection corresponding to the requested name or ordinal.";

// Reads a fixed-size column value straight into its VARIANT member.
template <typename T>
SQLRETURN GetFixed(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, T& out, SQLLEN& indicator) {
    // Zeroed first, so a NULL column, for which the driver writes no value, leaves zero in the
    // member.
    out = T();
    return ::SQLGetData(statement, column, cType, &out, sizeof(out), &indicator);
}

// Reads a character or binary column whole, in pieces.
template <typename Unit>
bool ReadLong(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, std::basic_string<Unit>& out,
              bool& isNull) {
    out.clear();
    isNull = false;
    const size_t kUnits = 4096;
    Unit buffer[kUnits + 1];
    // The buffer holds kUnits + 1 units. Character data is terminated by the driver, so each piece
    // carries at most kUnits of them, while binary data fills all kUnits + 1.
    const bool terminated = cType != SQL_C_BINARY;
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = ::SQLGetData(statement, column, cType, buffer, sizeof(buffer), &indicator);
        // SQL_NO_DATA: the column has nothing more to give.
        if (rc == SQL_NO_DATA) return true;
        if (!SQL_SUCCEEDED(rc)) return false;
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        // The indicator reports the bytes still to come. For a text column of 10000 code units:
        // 20000 bytes is 10000 units, more than 4096, so 4096 are appended and the loop goes on.
        // Next come 5904 units, of which 4096 are appended; then 1808, all appended, and
        // SQL_SUCCESS ends the loop. SQL_NO_TOTAL leaves the size unknown, and a full piece is
        // taken.
        size_t capacity = terminated ? kUnits : kUnits + 1;
        size_t got = capacity;
        if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(Unit) < capacity)
            got = static_cast<size_t>(indicator) / sizeof(Unit);
        out.append(buffer, got);
        if (rc == SQL_SUCCESS) return true;
        // SQL_SUCCESS_WITH_INFO: more follows when the piece was cut.
        if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(Unit) <= capacity) return true;
    }
}

}  // namespace

CADORecordset::CADORecordset(const CADOConnectionPtr& connection) : m_connection(connection) {}

CADORecordset::~CADORecordset() { Close(); }

bool CADORecordset::Open(const CADOConnectionPtr& connection, const std::wstring& text, int kind) {
    // Earlier rows are freed first. An empty text reruns the stored one, and a given connection is
    // taken only when the constructor stored none.
    Close();
    if (!text.empty()) m_text = text;
    if (!m_connection) m_connection = connection;
    size_t start = 0;
    while (start < m_text.size() && std::iswspace(m_text[start])) ++start;
    m_text.erase(0, start);

    std::wstring sql;
    switch (kind) {
        case kAny:
        case kQuery:
        case kBatch:
            sql = m_text;
            break;
        case kTable:
            // Example: "Orders" with kTable runs "SELECT * FROM Orders"; with kStoredProcedure it
            // runs "{call Orders}", the ODBC call escape.
            sql = L"SELECT * FROM " + m_text;
            break;
        case kStoredProcedure:
            sql = L"{call " + m_text + L"}";
            break;
        default:
            ::OutputDebugStringW(L"Unknown parameter.");
            return false;
    }
    if (!m_connection) {
        SetError(E_POINTER, L"CADORecordset", L"No connection object.");
        return false;
    }
    if (!m_connection->IsConnected()) {
        SetError(kObjectClosed, L"CADORecordset", kObjectClosedText);
        return false;
    }
    return Execute(sql);
}

// Uses the stored connection, so this form works only after one was given.
bool CADORecordset::Open(const std::wstring& text, int kind) { return Open(m_connection, text, kind); }

bool CADORecordset::Execute(const std::wstring& sql) {
    CScopedOdbcStatement statement;
    if (!SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_STMT, m_connection->GetHandle(), statement.Receive())))
        return Fail(SQL_HANDLE_DBC, m_connection->GetHandle());
    SQLHSTMT handle = statement.Get();
    ::SQLSetStmtAttrW(handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kCommandTimeout), 0);
    std::vector<SQLWCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    // The statement handle is freed when `statement` leaves scope, after all rows have been copied
    // out.
    SQLRETURN rc = ::SQLExecDirectW(handle, text.data(), SQL_NTS);
    // Every result of the batch is walked, so that a failure in a later
    // statement of it fails the call; the first one with columns is kept.
    // Later row sets are left to SQLMoreResults, which skips their rows:
    // closing the cursor would discard the results still to come.
    for (;;) {
        // A failure from SQLExecDirectW, or from the previous pass's SQLMoreResults, is caught
        // here at the top of the loop. SQL_NO_DATA, returned for statements that touch no rows,
        // passes.
        if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, handle);
        if (rc != SQL_NO_DATA && !m_open) {
            SQLSMALLINT columns = 0;
            if (SQL_SUCCEEDED(::SQLNumResultCols(handle, &columns)) && columns > 0) {
                if (!FetchRows(handle, columns)) return Fail(SQL_HANDLE_STMT, handle);
            }
        }
        rc = ::SQLMoreResults(handle);
        if (rc == SQL_NO_DATA) break;
    }
    // A batch with no result that has columns still returns true but leaves m_open false, so
    // IsOpen is false and IsEof throws.
    return true;
}

bool CADORecordset::Fail(SQLSMALLINT handleType, SQLHANDLE handle) {
    // Diagnostics are read before ClearRows, and rows of an earlier result are dropped as well.
    ADO_ERROR error = GetOdbcError(handleType, handle);
    SetError(error.code, error.source, error.description);
    ClearRows();
    return false;
}

bool CADORecordset::FetchRows(SQLHSTMT handle, SQLSMALLINT count) {
    std::vector<SQLSMALLINT> types(count);
    m_columns.assign(count, std::wstring());
    // Names are cut to 255 units; the type found here picks the C type each cell is read as.
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(::SQLDescribeColW(handle, static_cast<SQLUSMALLINT>(i + 1), name, 256, &nameLength,
                                             &types[i], &size, &digits, &nullable)))
            return false;
        m_columns[i] = reinterpret_cast<wchar_t*>(name);
    }
    // Set before the rows are read, which makes Execute skip every later result. If reading fails,
    // Fail clears it again through ClearRows.
    m_open = true;
    for (;;) {
        SQLRETURN rc = ::SQLFetch(handle);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return false;
        // Cells go to m_values row by row: with 3 columns, row 2 column 1 sits at 2 * 3 + 1 = 7.
        for (SQLSMALLINT i = 0; i < count; ++i) {
            SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i + 1);
            VARIANT value;
            ::VariantInit(&value);
            SQLLEN indicator = 0;
            SQLRETURN got = SQL_SUCCESS;
            switch (types[i]) {
                case SQL_BIT: {
                    unsigned char bit = 0;
                    got = GetFixed(handle, column, SQL_C_BIT, bit, indicator);
                    value.vt = VT_BOOL;
                    value.boolVal = bit ? VARIANT_TRUE : VARIANT_FALSE;
                    break;
                }
                case SQL_TINYINT:
                    value.vt = VT_UI1;
                    got = GetFixed(handle, column, SQL_C_UTINYINT, value.bVal, indicator);
                    break;
                case SQL_SMALLINT:
                    value.vt = VT_I2;
                    got = GetFixed(handle, column, SQL_C_SSHORT, value.iVal, indicator);
                    break;
                case SQL_INTEGER:
                    value.vt = VT_I4;
                    got = GetFixed(handle, column, SQL_C_SLONG, value.lVal, indicator);
                    break;
                case SQL_BIGINT:
                    value.vt = VT_I8;
                    got = GetFixed(handle, column, SQL_C_SBIGINT, value.llVal, indicator);
                    break;
                case SQL_REAL:
                    value.vt = VT_R4;
                    got = GetFixed(handle, column, SQL_C_FLOAT, value.fltVal, indicator);
                    break;
                case SQL_FLOAT:
                case SQL_DOUBLE:
                    value.vt = VT_R8;
                    got = GetFixed(handle, column, SQL_C_DOUBLE, value.dblVal, indicator);
                    break;
                case SQL_DECIMAL:
                case SQL_NUMERIC: {
                    char text[80] = {};
                    // Read as text of up to 79 characters, and a DECIMAL is built from it; text
                    // that DecimalFromText rejects falls back to a double.
                    got = ::SQLGetData(handle, column, SQL_C_CHAR, text, sizeof(text), &indicator);
                    if (SQL_SUCCEEDED(got) && indicator != SQL_NULL_DATA) {
                        DECIMAL d;
                        if (DecimalFromText(text, d)) {
                            value.decVal = d;  // sets the whole VARIANT: the type goes after it
                            value.vt = VT_DECIMAL;
                        } else {
                            value.vt = VT_R8;
                            value.dblVal = std::strtod(text, nullptr);
                        }
                    }
                    break;
                }
                case SQL_TYPE_DATE:
                case SQL_TYPE_TIME:
                case SQL_TYPE_TIMESTAMP:
                case SQL_DATE:
                case SQL_TIMESTAMP:
                case -154: {  // SQL Server time(n)
                    SQL_TIMESTAMP_STRUCT ts = {};
                    got = ::SQLGetData(handle, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof(ts), &indicator);
                    if (SQL_SUCCEEDED(got) && indicator != SQL_NULL_DATA) {
                        SYSTEMTIME st = {};
                        // A zero year, month or day, as a time-only column gives, becomes
                        // 1899-12-30, the day of VARIANT date 0, so 14:30:00 becomes 0.6041666.
                        // Fractions of a second are not copied.
                        st.wYear = static_cast<WORD>(ts.year ? ts.year : 1899);
                        st.wMonth = static_cast<WORD>(ts.month ? ts.month : 12);
                        st.wDay = static_cast<WORD>(ts.day ? ts.day : 30);
                        st.wHour = ts.hour;
                        st.wMinute = ts.minute;
                        st.wSecond = ts.second;
                        value.vt = VT_DATE;
                        if (!::SystemTimeToVariantTime(&st, &value.date)) value.date = 0;
                    }
                    break;
                }
                case SQL_BINARY:
                case SQL_VARBINARY:
                case SQL_LONGVARBINARY: {
                    std::string bytes;
                    bool isNull = false;
                    got = ReadLong<char>(handle, column, SQL_C_BINARY, bytes, isNull) ? SQL_SUCCESS : SQL_ERROR;
                    indicator = isNull ? SQL_NULL_DATA : 0;
                    if (got == SQL_SUCCESS && !isNull) {
                        // A zero-based byte array of the exact length; an empty value gives an
                        // array of length 0.
                        SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
                        if (array) {
                            if (!bytes.empty()) memcpy(array->pvData, bytes.data(), bytes.size());
                            value.vt = VT_ARRAY | VT_UI1;
                            value.parray = array;
                        }
                    }
                    break;
                }
                default: {  // character data, GUIDs and whatever else: as text
                    std::basic_string<SQLWCHAR> text;
                    bool isNull = false;
                    got = ReadLong<SQLWCHAR>(handle, column, SQL_C_WCHAR, text, isNull) ? SQL_SUCCESS : SQL_ERROR;
                    indicator = isNull ? SQL_NULL_DATA : 0;
                    if (got == SQL_SUCCESS && !isNull) {
                        value.vt = VT_BSTR;
                        // The length is passed explicitly, so embedded null characters are kept.
                        value.bstrVal = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                                            static_cast<UINT>(text.size()));
                    }
                    break;
                }
            }
            // Cells of the failing row that were already pushed are freed by ClearRows through
            // Fail.
            if (!SQL_SUCCEEDED(got)) {
                ::VariantClear(&value);
                return false;
            }
            // Some cases set a type even for NULL, such as VT_BOOL for a null bit. Clearing first
            // frees anything set before VT_NULL replaces it.
            if (indicator == SQL_NULL_DATA) {
                ::VariantClear(&value);
                value.vt = VT_NULL;
            }
            m_values.push_back(value);
        }
        // Counted only after every cell of the row is stored, so once FetchRows succeeds m_values
        // holds m_rowCount times the column count cells.
        ++m_rowCount;
    }
    return true;
}

void CADORecordset::ClearRows() {
    // VariantClear frees the strings and arrays that the cells own.
    for (VARIANT& value : m_values) ::VariantClear(&value);
    m_values.clear();
    m_columns.clear();
    m_rowCount = 0;
    m_row = 0;
    m_open = false;
}

// Unlike CheckOpen, this also requires a live connection; the stored rows stay readable after a
// disconnect.
bool CADORecordset::IsOpen() const { return m_connection && m_connection->IsConnected() && m_open; }

void CADORecordset::Close() { ClearRows(); }

void CADORecordset::CheckOpen(const wchar_t* source) const {
    if (!m_open) xml::ms::ThrowComException(source, kObjectClosedText, kObjectClosed);
}

bool CADORecordset::IsEof() const {
    CheckOpen(L"CADORecordset::IsEof()");
    // An empty result set is at end of file at once; m_row runs from 0 to m_rowCount.
    return m_row >= m_rowCount;
}

void CADORecordset::MoveNext() {
    CheckOpen(L"CADORecordset::MoveNext()");
    // MoveNext from the last row lands on end of file; from there it throws.
    if (m_row >= m_rowCount) xml::ms::ThrowComException(L"CADORecordset::MoveNext()", kNoCurrentRecordText,
                                                        kNoCurrentRecord);
    ++m_row;
}

long CADORecordset::GetRecordCount() const {
    CheckOpen(L"CADORecordset::GetRecordCount()");
    // Exact, since every row was fetched at Open.
    return static_cast<long>(m_rowCount);
}

void CADORecordset::SetError(HRESULT code, const std::wstring& source, const std::wstring& description) {
    wchar_t hex[16];
    swprintf(hex, 16, L"%08lx", static_cast<unsigned long>(code));
    // Same block as CADODataBase's, but with "\r\n" line ends and no connection string line.
    m_lastError = std::wstring(L"CADORecordset Error\r\nCode = ") + hex + L"\r\nCode meaning = " +
                  HResultMeaning(code) + L"\r\nSource = " + source + L"\r\nDescription = " + description + L"\r\n";
    m_lastCode = code;
}

const VARIANT* CADORecordset::CurrentValue(const std::wstring& name) {
    if (!m_open) {
        SetError(kObjectClosed, L"CADORecordset", kObjectClosedText);
        return nullptr;
    }
    size_t column = 0;
    while (column < m_columns.size() && _wcsicmp(m_columns[column].c_str(), name.c_str()) != 0) ++column;
    if (column == m_columns.size()) {
        SetError(kItemNotFound, L"CADORecordset", kItemNotFoundText);
        return nullptr;
    }
    if (m_row >= m_rowCount) {
        SetError(kNoCurrentRecord, L"CADORecordset", kNoCurrentRecordText);
        return nullptr;
    }
    // The pointer stays valid until the next Open or Close frees the cells.
    return &m_values[m_row * m_columns.size() + column];
}

bool CADORecordset::GetFieldValue(const std::wstring& name, long& value) {
    const VARIANT* field = CurrentValue(name);
    if (!field) return false;
    // A failed conversion keeps its HRESULT as the last code, with the code's meaning as the
    // description.
    HRESULT hr = VariantToLong(*field, value);
    if (FAILED(hr)) SetError(hr, L"CADORecordset", HResultMeaning(hr));
    return SUCCEEDED(hr);
}

bool CADORecordset::GetFieldValue(const std::wstring& name, int& value) {
    const VARIANT* field = CurrentValue(name);
    if (!field) return false;
    HRESULT hr = VariantToInt(*field, value);
    if (FAILED(hr)) SetError(hr, L"CADORecordset", HResultMeaning(hr));
    return SUCCEEDED(hr);
}

bool CADORecordset::GetFieldValue(const std::wstring& name, std::wstring& value, const std::wstring& dateFormat) {
    const VARIANT* field = CurrentValue(name);
    // A failed text conversion returns false without touching the last error.
    return field && VariantToText(*field, dateFormat, value);
}

}}}}  // namespace bcl::database::access::ado
