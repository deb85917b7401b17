/*
 * Tests the VARIANT conversion helpers directly on hand-built values. The cases cover text for
 * each supported type with an optional date format, int and long results with their HRESULTs, and
 * parsing of decimal text into a DECIMAL. Small helpers build a DECIMAL variant, a variant of any
 * type set by a lambda, and an OLE date from calendar fields.
 */
#include <gtest/gtest.h>

#include "base/db/VariantConversion.h"

using namespace bcl::database::access::ado;

namespace {

// The value is Lo64 and Hi32 together, divided by 10 to the power of scale and negated when sign
// is DECIMAL_NEG: 125 with scale 1 and DECIMAL_NEG is -12.5.
VARIANT Decimal(ULONGLONG low, ULONG high, BYTE scale, BYTE sign) {
    VARIANT v;
    ::VariantInit(&v);
    v.decVal.Lo64 = low;
    v.decVal.Hi32 = high;
    v.decVal.scale = scale;
    v.decVal.sign = sign;
    v.vt = VT_DECIMAL;  // after decVal, which covers the type field
    return v;
}

template <typename Set>
VARIANT Make(VARTYPE type, Set set) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = type;
    set(v);
    return v;
}

// The conversion result is checked inside, so a bad date fails the test that built it.
DATE Date(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME st = {};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    DATE date = 0;
    EXPECT_TRUE(::SystemTimeToVariantTime(&st, &date));
    return date;
}

}  // namespace

// The drivers of the tests give no decimal or 4-byte float columns (SQLite's
// reports DECIMAL as text and REAL as a double): those values are built here.
TEST(VariantConversionTest, TextOfEveryType) {
    // The string is allocated here and freed by VariantClear at the end. The cases hold a shallow
    // copy of this VARIANT, so the case array must not free it.
    VARIANT text = Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = ::SysAllocString(L"abc"); });
    struct Case {
        const char* what;
        VARIANT value;
        const wchar_t* format;
        const wchar_t* expected;  // nullptr: the type is refused
    } cases[] = {
        {"decimal -12.5", Decimal(125, 0, 1, DECIMAL_NEG), L"", L"-12.5"},
        {"decimal 12.5", Decimal(125, 0, 1, 0), L"", L"12.5"},
        {"decimal 0.05", Decimal(5, 0, 2, 0), L"", L"0.05"},
        {"decimal of 96 bits", Decimal(0, 1, 10, 0), L"", L"1844674407.3709552"},  // 2^64 / 10^10
        {"decimal 0", Decimal(0, 0, 4, 0), L"", L"0"},
        {"real 1.5", Make(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; }), L"", L"1.5"},
        {"real 0.1", Make(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }), L"", L"0.1"},
        {"real 1234567.125", Make(VT_R4, [](VARIANT& v) { v.fltVal = 1234567.125f; }), L"", L"1234567.1"},
        {"float 0.1", Make(VT_R8, [](VARIANT& v) { v.dblVal = 0.1; }), L"", L"0.1"},
        {"float 1/3", Make(VT_R8, [](VARIANT& v) { v.dblVal = 1.0 / 3; }), L"", L"0.3333333333333333"},
        {"smallint", Make(VT_I2, [](VARIANT& v) { v.iVal = -3; }), L"", L"-3"},
        {"byte", Make(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), L"", L"200"},
        {"int", Make(VT_I4, [](VARIANT& v) { v.lVal = -70000; }), L"", L"-70000"},
        {"machine int", Make(VT_INT, [](VARIANT& v) { v.intVal = -5; }), L"", L"-5"},
        {"unsigned", Make(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }), L"", L"4000000000"},
        {"true", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), L"", L"T"},
        {"false", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), L"", L"F"},
        {"bool 1", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = 1; }), L"", L"F"},
        {"date", Make(VT_DATE, [](VARIANT& v) { v.date = Date(2008, 3, 1, 14, 5, 9); }), L"", L"2008-03-01 14:05:09"},
        {"date, format", Make(VT_DATE, [](VARIANT& v) { v.date = Date(2008, 3, 1, 14, 5, 9); }), L"%Y%m%d",
         L"20080301"},
        {"text", text, L"", L"abc"},
        {"null", Make(VT_NULL, [](VARIANT&) {}), L"", L""},
        {"empty", Make(VT_EMPTY, [](VARIANT&) {}), L"", L""},
        {"currency", Make(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 125000; }), L"", nullptr},
        {"bigint", Make(VT_I8, [](VARIANT& v) { v.llVal = 5; }), L"", nullptr},
        {"unsigned smallint", Make(VT_UI2, [](VARIANT& v) { v.uiVal = 5; }), L"", nullptr},
        {"error", Make(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }), L"", nullptr},
        {"bytes", Make(VT_ARRAY | VT_UI1, [](VARIANT& v) { v.parray = nullptr; }), L"", nullptr},
    };
    // A refused type must return false and leave the output as it was. Currency, 8-byte and
    // unsigned 2-byte integers, error codes and byte arrays are all refused. Only VARIANT_TRUE
    // reads as T, so a bool of 1 reads as F. Decimal 2^64 with scale 10 is exactly
    // 1844674407.3709551616, and the expected text keeps 17 significant digits of it.
    for (const Case& c : cases) {
        std::wstring out = L"unchanged";
        const bool ok = VariantToText(c.value, c.format, out);
        EXPECT_EQ(c.expected != nullptr, ok) << c.what;
        EXPECT_EQ(c.expected ? c.expected : L"unchanged", out) << c.what;
    }
    ::VariantClear(&text);
}

TEST(VariantConversionTest, NumbersOfEveryType) {
    struct Case {
        const char* what;
        VARIANT value;
        HRESULT result;
        int asInt;
        long asLong;
    } cases[] = {
        {"null", Make(VT_NULL, [](VARIANT&) {}), S_OK, 0, 0},
        {"empty", Make(VT_EMPTY, [](VARIANT&) {}), S_OK, 0, 0},
        {"true", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), S_OK, -1, -1},
        {"smallint", Make(VT_I2, [](VARIANT& v) { v.iVal = -3; }), S_OK, -3, -3},
        {"byte", Make(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), S_OK, 200, 200},
        {"int", Make(VT_I4, [](VARIANT& v) { v.lVal = -70000; }), S_OK, -70000, -70000},
        {"decimal -12.5", Decimal(125, 0, 1, DECIMAL_NEG), S_OK, -12, -12},
        {"decimal 7", Decimal(7, 0, 0, 0), S_OK, 7, 7},
        {"float", Make(VT_R8, [](VARIANT& v) { v.dblVal = 41.75; }), S_OK, 42, 42},
        {"too big", Make(VT_R8, [](VARIANT& v) { v.dblVal = 1e12; }), DISP_E_OVERFLOW, 99, 99},
    };
    // Both helpers return the same HRESULT in each case. NULL and EMPTY give 0, VARIANT_TRUE gives
    // -1, 41.75 rounds to 42 and -12.5 gives -12. The overflowing 1e12 leaves both outputs at
    // their starting 99.
    for (const Case& c : cases) {
        int asInt = 99;
        long asLong = 99;
        EXPECT_EQ(c.result, VariantToInt(c.value, asInt)) << c.what;
        EXPECT_EQ(c.result, VariantToLong(c.value, asLong)) << c.what;
        EXPECT_EQ(c.asInt, asInt) << c.what;
        EXPECT_EQ(c.asLong, asLong) << c.what;
    }
    VARIANT digits = Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = ::SysAllocString(L"42"); });
    VARIANT letters = Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = ::SysAllocString(L"abc"); });
    long value = 0;
    // Text holding digits converts, while letters give a type mismatch and keep the 42 from the
    // previous call.
    EXPECT_EQ(S_OK, VariantToLong(digits, value));
    EXPECT_EQ(42, value);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantToLong(letters, value));
    EXPECT_EQ(42, value);
    ::VariantClear(&digits);
    ::VariantClear(&letters);
}

TEST(VariantConversionTest, DecimalTextOfTheDriver) {
    struct Case {
        const char* text;
        bool ok;
        ULONGLONG low;
        ULONG high;
        BYTE scale;
        BYTE sign;
    } cases[] = {
        {"-12.5", true, 125, 0, 1, DECIMAL_NEG},
        {"12.50", true, 1250, 0, 2, 0},
        {" +7 ", true, 7, 0, 0, 0},
        {"0.0000000000000000000000000001", true, 1, 0, 28, 0},
        {"79228162514264337593543950335", true, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFUL, 0, 0},  // 2^96 - 1
        {"79228162514264337593543950336", false, 0, 0, 0, 0},                              // 2^96
        {"0.00000000000000000000000000001", false, 0, 0, 0, 0},                            // 29 places
        {"1.5e3", false, 0, 0, 0, 0},
        {"1.2.3", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"-", false, 0, 0, 0, 0},
    };
    // Lo64 is preset to 99 so that a refused text can be shown to leave the DECIMAL unchanged.
    for (const Case& c : cases) {
        DECIMAL d;
        ::ZeroMemory(&d, sizeof(d));
        d.Lo64 = 99;
        EXPECT_EQ(c.ok, DecimalFromText(c.text, d)) << c.text;
        if (!c.ok) {
            EXPECT_EQ(99u, d.Lo64) << c.text;
            continue;
        }
        EXPECT_EQ(c.low, d.Lo64) << c.text;
        EXPECT_EQ(c.high, d.Hi32) << c.text;
        EXPECT_EQ(c.scale, d.scale) << c.text;
        EXPECT_EQ(c.sign, d.sign) << c.text;
    }
}
