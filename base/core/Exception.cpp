/*
 * Stores a source and a message by value and joins them into one line of text for display; copying
 * reads the other object through its virtual getters, so overrides decide what is copied.
 */
#include "base/core/Exception.h"

namespace bcl { namespace common { namespace exception {

CException::CException(const std::wstring& source, const std::wstring& message)
    : m_source(source), m_message(message) {}

CException::CException(const CException& other) : m_source(other.GetSource()), m_message(other.GetMessage()) {}

CException& CException::operator=(const CException& other) {
    if (this != &other) {
        m_source = other.GetSource();
        m_message = other.GetMessage();
    }
    return *this;
}

CException::~CException() = default;

std::wstring CException::GetSource() const { return m_source; }

std::wstring CException::GetMessage() const { return m_message; }

// Example: source "CIniFile::Read" and message "no path" give "Exception - CIniFile::Read no
// path".
std::wstring CException::ToString() const { return L"Exception - " + GetSource() + L" " + GetMessage(); }

}}}  // namespace bcl::common::exception
