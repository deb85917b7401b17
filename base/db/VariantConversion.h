#pragma once
// The conversions of a column value (a VARIANT) that CADORecordset applies:
// a driver's decimal text into a DECIMAL, and a value into the long, int or
// text that GetFieldValue gives.
#include <windows.h>
#include <oleauto.h>

#include <string>

namespace bcl { namespace database { namespace access { namespace ado {

// A plain decimal text ("-12.5", blanks around it allowed) as a DECIMAL;
// false when it is no plain decimal or does not fit 96 bits and 28 places.
bool DecimalFromText(const std::string& text, DECIMAL& out);

// EMPTY and NULL give 0; every other type is changed to a 32-bit integer.
// The HRESULT of a failed change (out unchanged), else S_OK.
HRESULT VariantToLong(const VARIANT& value, long& out);
// As VariantToLong, but I2 and BOOL give their 16-bit value sign-extended
// (VARIANT_TRUE is -1) and UI1 its byte.
HRESULT VariantToInt(const VARIANT& value, int& out);
// The text of a value: numbers in decimal, floating values and decimals in the
// shortest %g form, dates by the strftime format ("%Y-%m-%d %H:%M:%S" when
// empty), booleans "T" or "F", EMPTY and NULL as "". False, with out
// unchanged, for any other type (currency, 64-bit, unsigned 16-bit, arrays...).
bool VariantToText(const VARIANT& value, const std::wstring& dateFormat, std::wstring& out);

}}}}  // namespace bcl::database::access::ado
