#pragma once
// windows.h first: its GetMessage macro renames the method the same way in every file.
#include <windows.h>

#include <string>

namespace bcl { namespace common { namespace exception {

// Exception with the source (class and method that raised it) and a message
// for the user. Thrown by value, caught by reference.
class CException {
public:
    CException(const std::wstring& source, const std::wstring& message);
    CException(const CException& other);
    CException& operator=(const CException& other);
    virtual ~CException();

    virtual std::wstring GetSource() const;
    virtual std::wstring GetMessage() const;
    // "Exception - " + source + " " + message
    virtual std::wstring ToString() const;

private:
    std::wstring m_source;
    std::wstring m_message;
};

}}}  // namespace bcl::common::exception
