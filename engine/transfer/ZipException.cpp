/*
 * Exception type for ZIP reader failures, built from source and message.
 */
#include "engine/transfer/ZipException.h"

CZipException::CZipException(const std::wstring& source, const std::wstring& message)
    : CException(source, message) {}
