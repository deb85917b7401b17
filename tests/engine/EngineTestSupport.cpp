/*
 * Helpers that let tests steer the update server through the folder it serves. Published files,
 * the fault table and the request log are all plain files below that folder. Other helpers turn a
 * local calendar time into a UTC FILETIME, set and read last-write times, and make repeatable test
 * data that compresses badly.
 */
#include "EngineTestSupport.h"

#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "base/core/ScopedHandle.h"

namespace enginetest {

std::wstring ServerRoot() { return testsupport::ServerDir() + L"\\root"; }

std::wstring ServedPath(const std::wstring& relativePath) {
    // Every '/' becomes '\', so "dl/body.bin" maps to "<root>\dl\body.bin".
    std::wstring path = ServerRoot() + L"\\" + relativePath;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

void Publish(const std::wstring& relativePath, const std::string& bytes) {
    std::wstring path = ServedPath(relativePath);
    // Parent folders are made first, so nested relative paths can be published into folders that
    // do not exist yet.
    CreateDirectoryPath(ExtractFolder(path));
    testsupport::WriteFileBytes(path, bytes);
}

// The DeleteFileW result is ignored, so removing a file that is already gone is no error.
void Unpublish(const std::wstring& relativePath) { ::DeleteFileW(ServedPath(relativePath).c_str()); }

void SetFaults(const std::string& json) { Publish(L"_faults.json", json); }

std::string Requests() { return testsupport::ReadFileBytes(ServedPath(L"_requests.log")); }

FILETIME LocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    // Zero-filling leaves the milliseconds and day of week at 0.
    SYSTEMTIME st = {};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    FILETIME local = {}, utc = {};
    ::SystemTimeToFileTime(&st, &local);
    ::LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

bool SetLastWriteTime(const std::wstring& path, const FILETIME& time) {
    // FILE_WRITE_ATTRIBUTES is all that SetFileTime needs, and the backup-semantics flag lets a
    // folder be opened as well as a file.
    CScopedFileHandle file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // The null arguments leave the creation and access times as they were.
    return file && ::SetFileTime(file.Get(), nullptr, nullptr, &time) != FALSE;
}

FILETIME GetLastWriteTime(const std::wstring& path) {
    FILETIME result = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    // On failure the result stays all zero.
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) result = data.ftLastWriteTime;
    return result;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::string NoiseBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The "+1" keeps seed 0 from starting the state at zero, which the shifts and xors would never
    // leave; for seed 0 the state starts at 1.
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

}  // namespace enginetest
