#pragma once
#include <string>

#include "base/core/Exception.h"

// Failure of the ZIP archive reader: the archive cannot be read, its entry is
// damaged or unsafe, or the extracted file cannot be written.
class CZipException : public bcl::common::exception::CException {
public:
    CZipException(const std::wstring& source, const std::wstring& message);
};
