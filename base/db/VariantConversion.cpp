/*
 * Turns column values held in VARIANTs into the forms the recordset code uses. DecimalFromText
 * builds a DECIMAL from plain decimal text. VariantToLong and VariantToInt go through a change to
 * a 32-bit integer. VariantToText formats each supported type itself, using ShortestText for
 * floating values and decimals and FormatDate for dates. No state is shared; each function reads
 * its inputs and writes only its output parameter.
 */
#include "base/db/VariantConversion.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cwchar>

namespace bcl { namespace database { namespace access { namespace ado {

namespace {

// Shortest "%g" text that reads back as the same value, with at most `maxDigits` digits.
template <typename T>
std::wstring ShortestText(T value, int maxDigits, int roundTripDigits) {
    wchar_t buffer[64];
    // Tries 1, 2, 3 and more significant digits and stops at the first text that reads back equal
    // when cast to T, or once roundTripDigits digits are used; 0.1 as a double stops at "0.1".
    // Without a break, the maxDigits text is kept.
    for (int digits = 1; digits <= maxDigits; ++digits) {
        swprintf(buffer, 64, L"%.*g", digits, static_cast<double>(value));
        if (digits >= roundTripDigits || static_cast<T>(std::wcstod(buffer, nullptr)) == value) break;
    }
    return buffer;
}

std::wstring FormatDate(DATE date, const std::wstring& format) {
    SYSTEMTIME st;
    // A date that OLE cannot convert gives an empty text.
    if (!::VariantTimeToSystemTime(date, &st)) return L"";
    std::tm tm = {};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    tm.tm_wday = st.wDayOfWeek;
    static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
    // Day of the year counted from 0, with the leap day added only after February: for 1 March
    // 2024 this is 59 + 1 - 1 + 1 = 60.
    tm.tm_yday = kDaysBefore[tm.tm_mon] + st.wDay - 1 + (leap && st.wMonth > 2 ? 1 : 0);
    tm.tm_isdst = -1;
    wchar_t buffer[512] = {};
    // wcsftime returns 0 when the result does not fit 512 characters, which gives an empty text.
    size_t n = std::wcsftime(buffer, 512, format.empty() ? L"%Y-%m-%d %H:%M:%S" : format.c_str(), &tm);
    return std::wstring(buffer, n);
}

}  // namespace

// Accumulates all digits as one 96-bit integer whose scale counts the digits after the point:
// "-12.5" gives 125, scale 1, negative. Only spaces count as blanks. out is written only on
// success.
bool DecimalFromText(const std::string& text, DECIMAL& out) {
    DECIMAL d;
    ::ZeroMemory(&d, sizeof(d));
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        if (text[at] == '-') d.sign = DECIMAL_NEG;
        ++at;
    }
    unsigned long long low = 0;  // low 64 bits
    unsigned long high = 0;      // high 32 bits
    int scale = 0, digits = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        char c = text[at];
        // A second point is not taken here; it ends the loop and then fails the end check.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        // (high:low) = (high:low) * 10 + digit, checking for overflow of 96 bits.
        unsigned long long lo32 = (low & 0xFFFFFFFFULL) * 10 + static_cast<unsigned>(c - '0');
        unsigned long long mid32 = (low >> 32) * 10 + (lo32 >> 32);
        unsigned long long hi32 = static_cast<unsigned long long>(high) * 10 + (mid32 >> 32);
        if (hi32 > 0xFFFFFFFFULL) return false;
        // Example: low 0xFFFFFFFF and digit 5 give lo32 0x9FFFFFFFB, mid32 9 and hi32 0, so low
        // becomes 0x9FFFFFFFB.
        low = ((mid32 & 0xFFFFFFFFULL) << 32) | (lo32 & 0xFFFFFFFFULL);
        high = static_cast<unsigned long>(hi32);
        if (point) ++scale;
        ++digits;
    }
    while (at < text.size() && text[at] == ' ') ++at;
    // A sign or point alone has no digits; 28 is the largest scale a DECIMAL holds.
    if (at != text.size() || digits == 0 || scale > 28) return false;
    d.scale = static_cast<BYTE>(scale);
    d.Hi32 = high;
    d.Lo64 = low;
    out = d;
    return true;
}

HRESULT VariantToLong(const VARIANT& value, long& out) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        out = 0;
        return S_OK;
    }
    VARIANT converted;
    ::VariantInit(&converted);
    HRESULT hr = ::VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4);
    if (FAILED(hr)) return hr;
    out = converted.lVal;
    return S_OK;
}

HRESULT VariantToInt(const VARIANT& value, int& out) {
    // The change to a 32-bit integer already sign-extends I2 and BOOL and widens UI1.
    long number = 0;
    HRESULT hr = VariantToLong(value, number);
    // out keeps its old value when the change fails.
    if (SUCCEEDED(hr)) out = number;
    return hr;
}

bool VariantToText(const VARIANT& value, const std::wstring& dateFormat, std::wstring& out) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            out.clear();
            return true;
        case VT_I2:
            out = std::to_wstring(value.iVal);
            return true;
        case VT_UI1:
            out = std::to_wstring(value.bVal);
            return true;
        case VT_I4:
            out = std::to_wstring(value.lVal);
            return true;
        case VT_INT:
            out = std::to_wstring(value.intVal);
            return true;
        case VT_UI4:
            out = std::to_wstring(value.ulVal);
            return true;
        case VT_R4:
            // Float: up to 10 digits, stopping at 9. Double and decimal: up to 20, stopping at 17.
            out = ShortestText<float>(value.fltVal, 10, 9);
            return true;
        case VT_R8:
            out = ShortestText<double>(value.dblVal, 20, 17);
            return true;
        case VT_DECIMAL: {
            const DECIMAL& d = value.decVal;
            // The 96-bit magnitude is Hi32 times 2^64 plus Lo64, then signed and divided by 10 to
            // the scale: Lo64 125 with scale 2 gives 1.25. Magnitudes beyond about 2^53 lose
            // digits in the double.
            double number = static_cast<double>(d.Hi32) * 18446744073709551616.0 + static_cast<double>(d.Lo64);
            if (d.sign == DECIMAL_NEG) number = -number;
            number /= std::pow(10.0, d.scale);
            out = ShortestText<double>(number, 20, 17);
            return true;
        }
        case VT_DATE:
            out = FormatDate(value.date, dateFormat);
            return true;
        case VT_BSTR:
            // SysStringLen keeps characters after an embedded zero; a null BSTR gives an empty
            // text.
            out.assign(value.bstrVal ? value.bstrVal : L"", value.bstrVal ? ::SysStringLen(value.bstrVal) : 0);
            return true;
        case VT_BOOL:
            // Only VARIANT_TRUE gives "T"; every other value gives "F".
            out = value.boolVal == VARIANT_TRUE ? L"T" : L"F";
            return true;
        default:
            return false;
    }
}

}}}}  // namespace bcl::database::access::ado
