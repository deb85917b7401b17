#pragma once
// Helpers for the tests that talk to update_server.py.
#include <windows.h>

#include <string>

namespace enginetest {

// The folder the update server serves (Windows path, no trailing backslash).
std::wstring ServerRoot();
// The Windows path of a file below the served folder (relative path with "/" or "\").
std::wstring ServedPath(const std::wstring& relativePath);
// Writes a file below the served folder (relative path with "/" or "\"), making folders.
void Publish(const std::wstring& relativePath, const std::string& bytes);
// Removes a file below the served folder.
void Unpublish(const std::wstring& relativePath);
// Replaces the server's fault table (_faults.json) with the given JSON text.
void SetFaults(const std::string& json);
// The server's request log: one "<path> <status>" line per request so far.
std::string Requests();

// A local calendar time to minute precision as a UTC FILETIME.
FILETIME LocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0);
// Sets a file's last-write time; false when the file cannot be opened.
bool SetLastWriteTime(const std::wstring& path, const FILETIME& time);
// A file's last-write time; zero when it cannot be read.
FILETIME GetLastWriteTime(const std::wstring& path);
bool SameTime(const FILETIME& a, const FILETIME& b);

// Bytes that do not compress well, of the given size.
std::string NoiseBytes(size_t size, unsigned seed = 1);

}  // namespace enginetest
