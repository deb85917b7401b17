#pragma once
// Reads ZIP archives (stored and deflated entries) and extracts entries into
// a folder, with the path stored in the archive below that folder.
//
// Used by the file update manager, the SQL script manager and the self-patcher.
// An entry whose stored path is absolute, names a drive or climbs out of the
// target folder ("..") is refused. The extracted file gets the entry's time
// stamp as its last-write time. One object serves one thread at a time.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/core/ScopedHandle.h"

struct z_stream_s;

class CZipReader {
public:
    CZipReader() = default;
    ~CZipReader() { Close(); }
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    // Opens the archive and reads its directory; raises CZipException when the
    // file cannot be opened or is not a ZIP archive this reader understands.
    void Open(const std::wstring& archivePath);
    // Releases the archive file; safe to call again.
    void Close();
    bool IsOpen() const { return m_file.IsValid(); }

    // Number of entries; 0 when closed.
    size_t GetCount() const { return m_entries.size(); }
    // The stored path of an entry, "/" as separator; raises when out of range.
    std::wstring GetEntryName(size_t index) const;

    // Extracts one entry below folder (it and the entry's folders are made
    // when missing), replacing a file of that name only once the whole entry
    // has been inflated and checked.
    // A directory entry just creates its folder. Raises CZipException on a bad
    // index, an unsafe path, damaged data or a failed write; returns true.
    bool ExtractFile(size_t index, const std::wstring& folder, DWORD bufferSize = 65535);

    // Checks a stored path and gives it as a relative Windows path ("\"), or
    // false when it is empty, absolute, names a drive or climbs with "..".
    static bool MakeSafeRelativePath(const std::wstring& stored, std::wstring& relative);

private:
    struct Entry {
        std::wstring name;
        WORD flags = 0;
        WORD method = 0;
        WORD dosTime = 0;
        WORD dosDate = 0;
        DWORD crc = 0;
        DWORD compressedSize = 0;
        DWORD size = 0;
        DWORD localHeaderOffset = 0;
    };

    void ReadAt(ULONGLONG offset, void* buffer, DWORD size) const;
    // size bytes of the archive at offset, from a window read ahead of them;
    // valid until the next call.
    const unsigned char* Fetch(ULONGLONG offset, DWORD size);
    ULONGLONG DataOffset(const Entry& entry);
    void Inflate(const Entry& entry, HANDLE output, DWORD bufferSize);
    CScopedFileHandle CreateTarget(const std::wstring& target, bool& replacing);
    bool EntryTime(const Entry& entry, FILETIME& utc);

    CScopedFileHandle m_file;
    std::wstring m_path;
    ULONGLONG m_fileSize = 0;
    std::vector<Entry> m_entries;
    std::vector<unsigned char> m_window, m_out;
    ULONGLONG m_windowStart = 0;
    DWORD m_windowLength = 0;
    struct InflateEnd {
        void operator()(z_stream_s* stream) const;
    };
    std::unique_ptr<z_stream_s, InflateEnd> m_stream;  // one inflate state for every entry
    DWORD m_stampKey = 0;            // DOS date and time of m_stamp; 0: none yet
    FILETIME m_stamp = {};
};
