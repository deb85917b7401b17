#include "engine/ZipException.h"

CZipException::CZipException(const std::wstring& source, const std::wstring& message)
    : CException(source, message) {}
