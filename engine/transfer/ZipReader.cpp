/*
 * Opens a ZIP archive, lists its entries from the central directory, and extracts stored or
 * deflated entries under a folder. Archive bytes come through Fetch, a read-ahead window that
 * several calls reuse, so a pointer it returns lasts only until the next Fetch. Open must run
 * before ExtractFile, and a failed Open leaves the reader closed. ExtractFile checks the entry,
 * opens the target through CreateTarget, and inflates through Inflate, which checks size and CRC.
 * A target that already exists is replaced only after the whole entry is good. The inflate state,
 * output buffer and last converted time stamp stay on the object from one entry to the next.
 */
#include "engine/transfer/ZipReader.h"

#include <zlib.h>

#include <cstring>

#include "base/core/PathFunctions.h"
#include "base/core/StringConvert.h"
#include "engine/transfer/ZipException.h"

namespace {

// Record signatures, fixed header sizes, flag bits and method codes of the ZIP format, read
// little-endian.
const DWORD kEndSignature = 0x06054b50;
const DWORD kCentralSignature = 0x02014b50;
const DWORD kLocalSignature = 0x04034b50;
const DWORD kEndRecordSize = 22;
const DWORD kCentralHeaderSize = 46;
const DWORD kLocalHeaderSize = 30;
const WORD kFlagEncrypted = 0x0001;
const WORD kFlagUtf8 = 0x0800;
const WORD kMethodStored = 0;
const WORD kMethodDeflated = 8;
// Small entries lie next to each other: one read serves many of them.
const DWORD kReadAhead = 256 * 1024;

// Assembles little-endian values byte by byte, so the archive bytes need no alignment.
WORD Word(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Dword(const unsigned char* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Marked noreturn so checks such as "if (at < 0) Throw(...)" need no else branch.
[[noreturn]] void Throw(const wchar_t* source, const std::wstring& message) {
    throw CZipException(source, message);
}

// "0x" and 8 hex digits plus the terminator fit in 16 characters.
std::wstring Hex(DWORD value) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

void CZipReader::Open(const std::wstring& archivePath) {
    // Drops any archive already open, so a second Open does not add to the old entry list.
    Close();
    const wchar_t* source = L"CZipReader::Open()";
    m_file.Reset(::CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file) Throw(source, L"cannot open " + archivePath + L" (" + Hex(::GetLastError()) + L")");
    m_path = archivePath;
    // Every failure below closes the reader before rethrowing, so IsOpen is false after a failed
    // Open.
    try {
        LARGE_INTEGER size = {};
        if (!::GetFileSizeEx(m_file.Get(), &size)) Throw(source, L"cannot read the size of " + archivePath);
        m_fileSize = static_cast<ULONGLONG>(size.QuadPart);
        if (m_fileSize < kEndRecordSize) Throw(source, L"not a ZIP archive: " + archivePath);

        // The end record sits in the last 22 bytes plus a comment of up to 65535.
        // A small archive is read whole: its entries come from the same read.
        const DWORD tail = static_cast<DWORD>(m_fileSize < 65557 ? m_fileSize : 65557);
        // With a 100,000-byte file, from is 0 and all of it is fetched, and buffer points 100,000
        // - 65,557 = 34,443 bytes in. With a 1,000,000-byte file, from is 934,443 and only the
        // tail is fetched.
        const ULONGLONG from = m_fileSize <= kReadAhead ? 0 : m_fileSize - tail;
        const unsigned char* buffer =
            Fetch(from, static_cast<DWORD>(m_fileSize - from)) + (m_fileSize - tail - from);
        long at = -1;
        // Scans backward from the last place a 22-byte record fits, so the signature nearest the
        // end wins.
        for (long i = static_cast<long>(tail - kEndRecordSize); i >= 0; --i) {
            if (Dword(&buffer[i]) == kEndSignature) {
                at = i;
                break;
            }
        }
        if (at < 0) Throw(source, L"not a ZIP archive: " + archivePath);
        const unsigned char* end = &buffer[at];
        // Entry count, directory size and directory offset, at offsets 10, 12 and 16 of the end
        // record.
        const WORD count = Word(end + 10);
        const DWORD directorySize = Dword(end + 12);
        const DWORD directoryOffset = Dword(end + 16);
        // All-ones values in these fields mark a ZIP64 archive.
        if (count == 0xFFFF || directoryOffset == 0xFFFFFFFF) Throw(source, L"ZIP64 archives are not supported");
        // Summed in 64 bits so a large offset cannot wrap past the check.
        if (static_cast<ULONGLONG>(directoryOffset) + directorySize > m_fileSize) {
            Throw(source, L"damaged archive directory: " + archivePath);
        }

        // This Fetch may replace the window, so buffer and end are not used after it. With an
        // empty directory, any nonzero count fails the first bounds check before anything is read.
        const unsigned char* directory = directorySize ? Fetch(directoryOffset, directorySize) : nullptr;
        size_t pos = 0;
        for (WORD i = 0; i < count; ++i) {
            // Each header is bounds-checked before any of its fields is read.
            if (pos + kCentralHeaderSize > directorySize || Dword(&directory[pos]) != kCentralSignature) {
                Throw(source, L"damaged archive directory: " + archivePath);
            }
            const unsigned char* h = &directory[pos];
            Entry entry;
            entry.flags = Word(h + 8);
            entry.method = Word(h + 10);
            entry.dosTime = Word(h + 12);
            entry.dosDate = Word(h + 14);
            entry.crc = Dword(h + 16);
            entry.compressedSize = Dword(h + 20);
            entry.size = Dword(h + 24);
            const WORD nameLength = Word(h + 28);
            const WORD extraLength = Word(h + 30);
            const WORD commentLength = Word(h + 32);
            entry.localHeaderOffset = Dword(h + 42);
            if (pos + kCentralHeaderSize + nameLength > directorySize) {
                Throw(source, L"damaged archive directory: " + archivePath);
            }
            std::string rawName(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLength);
            // The UTF-8 flag picks the code page; otherwise the OEM code page is used.
            entry.name = MultiByteToWide(rawName, (entry.flags & kFlagUtf8) ? CP_UTF8 : CP_OEMCP);
            m_entries.push_back(entry);
            // Extra and comment lengths are not checked here; the next header's bounds check
            // catches a position past the directory.
            pos += kCentralHeaderSize + nameLength + extraLength + commentLength;
        }
    } catch (...) {
        Close();
        throw;
    }
}

// Clears the state, so calling it twice does nothing more. The window and output buffers keep
// their memory for the next archive.
void CZipReader::Close() {
    m_file.Reset();
    m_entries.clear();
    m_fileSize = 0;
    m_windowLength = 0;
    m_stampKey = 0;
    m_stream.reset();
}

void CZipReader::InflateEnd::operator()(z_stream_s* stream) const {
    // Releases zlib's internal state, then frees the struct that Inflate allocated with
    // make_unique.
    inflateEnd(stream);
    delete stream;
}

std::wstring CZipReader::GetEntryName(size_t index) const {
    if (index >= m_entries.size()) Throw(L"CZipReader::GetEntryName()", L"no such entry");
    return m_entries[index].name;
}

void CZipReader::ReadAt(ULONGLONG offset, void* buffer, DWORD size) const {
    // The offset is passed through OVERLAPPED, so the read is positioned and needs no file-pointer
    // seek.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // A short read counts as failure, the same as an error.
    if (!::ReadFile(m_file.Get(), buffer, size, &read, &at) || read != size) {
        Throw(L"CZipReader::ReadAt()", L"cannot read " + m_path);
    }
}

const unsigned char* CZipReader::Fetch(ULONGLONG offset, DWORD size) {
    // Reuses the window when [offset, offset+size) lies inside it.
    if (offset < m_windowStart || offset + size > m_windowStart + m_windowLength) {
        if (offset + size > m_fileSize) Throw(L"CZipReader::ReadAt()", L"cannot read " + m_path);
        // Reads at least kReadAhead bytes, clipped to the file end. For example, a 100-byte fetch
        // at 1000 in a 500,000-byte file reads 262,144 bytes starting at 1000.
        DWORD length = size > kReadAhead ? size : kReadAhead;
        if (m_fileSize - offset < length) length = static_cast<DWORD>(m_fileSize - offset);
        if (m_window.size() < length) m_window.resize(length);
        // Marked empty before the read, so a failed read leaves no window claimed over stale
        // bytes.
        m_windowLength = 0;
        ReadAt(offset, m_window.data(), length);
        m_windowStart = offset;
        m_windowLength = length;
    }
    return m_window.data() + (offset - m_windowStart);
}

ULONGLONG CZipReader::DataOffset(const Entry& entry) {
    // The local header has its own name and extra lengths (offsets 26 and 28). The data offset is
    // taken from them rather than from the directory.
    if (static_cast<ULONGLONG>(entry.localHeaderOffset) + kLocalHeaderSize > m_fileSize) {
        Throw(L"CZipReader::ExtractFile()", L"damaged entry header: " + entry.name);
    }
    const unsigned char* header = Fetch(entry.localHeaderOffset, kLocalHeaderSize);
    if (Dword(header) != kLocalSignature) Throw(L"CZipReader::ExtractFile()", L"damaged entry header: " + entry.name);
    ULONGLONG offset = static_cast<ULONGLONG>(entry.localHeaderOffset) + kLocalHeaderSize + Word(header + 26) +
                       Word(header + 28);
    // Rejects data that would run past the file before any of it is read.
    if (offset + entry.compressedSize > m_fileSize) {
        Throw(L"CZipReader::ExtractFile()", L"entry runs past the end of the archive: " + entry.name);
    }
    return offset;
}

// Example: "a//./b\c" gives "a\b\c", with empty and "." parts dropped. "../x", "/x" and "C:x" give
// false, and "./" gives false because nothing is left.
bool CZipReader::MakeSafeRelativePath(const std::wstring& stored, std::wstring& relative) {
    relative.clear();
    if (stored.empty() || stored[0] == L'/' || stored[0] == L'\\') return false;
    if (stored.find(L':') != std::wstring::npos) return false;
    size_t start = 0;
    // Runs to size inclusive, so a name ending in a separator still ends the loop at size + 1.
    while (start <= stored.size()) {
        size_t stop = stored.find_first_of(L"/\\", start);
        if (stop == std::wstring::npos) stop = stored.size();
        std::wstring part = stored.substr(start, stop - start);
        if (part == L"..") return false;
        if (!part.empty() && part != L".") {
            if (!relative.empty()) relative += L'\\';
            relative += part;
        }
        start = stop + 1;
    }
    return !relative.empty();
}

void CZipReader::Inflate(const Entry& entry, HANDLE output, DWORD bufferSize) {
    const wchar_t* source = L"CZipReader::ExtractFile()";
    ULONGLONG offset = DataOffset(entry);
    DWORD remaining = entry.compressedSize;
    // The output buffer stays with the reader from one entry to the next.
    if (m_out.size() < bufferSize) m_out.resize(bufferSize);
    std::vector<unsigned char>& out = m_out;
    // Running CRC-32 of every byte written, compared with the entry's CRC at the end.
    uLong crc = crc32(0L, Z_NULL, 0);
    DWORD produced = 0;

    // Every byte written goes through here, so the CRC and produced count cover exactly what was
    // written to the file.
    auto write = [&](const unsigned char* data, DWORD size) {
        DWORD written = 0;
        if (size && (!::WriteFile(output, data, size, &written, nullptr) || written != size)) {
            Throw(source, L"cannot write the file of " + entry.name + L" (" + Hex(::GetLastError()) + L")");
        }
        crc = crc32(crc, data, size);
        produced += size;
    };

    // Stored data is copied in chunks of at most bufferSize.
    if (entry.method == kMethodStored) {
        while (remaining) {
            DWORD n = remaining < bufferSize ? remaining : bufferSize;
            const unsigned char* in = Fetch(offset, n);
            offset += n;
            remaining -= n;
            write(in, n);
        }
    } else {
        if (!m_stream) {
            // Raw deflate (negative window bits, no zlib header). The state is made once and then
            // reset for each later entry.
            auto stream = std::make_unique<z_stream>();
            std::memset(stream.get(), 0, sizeof(z_stream));
            if (inflateInit2(stream.get(), -MAX_WBITS) != Z_OK) Throw(source, L"inflateInit2 failed");
            m_stream.reset(stream.release());
        } else if (inflateReset(m_stream.get()) != Z_OK) {
            Throw(source, L"inflateReset failed");
        }
        z_stream& stream = *m_stream;
        // Drops any input pointer left from the last entry, so the first loop pass fetches fresh
        // data.
        stream.next_in = nullptr;
        stream.avail_in = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (stream.avail_in == 0) {
                // The compressed data ran out before the stream ended.
                if (remaining == 0) Throw(source, L"damaged data in " + entry.name);
                DWORD n = remaining < bufferSize ? remaining : bufferSize;
                // The pointer stays valid while zlib consumes it, because Fetch is called again
                // only once avail_in is 0.
                stream.next_in = const_cast<unsigned char*>(Fetch(offset, n));
                offset += n;
                remaining -= n;
                stream.avail_in = n;
            }
            stream.next_out = out.data();
            stream.avail_out = bufferSize;
            rc = inflate(&stream, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) Throw(source, L"damaged data in " + entry.name);
            write(out.data(), bufferSize - stream.avail_out);
            // Stops as soon as the output exceeds the declared size, rather than after writing all
            // of it.
            if (produced > entry.size) Throw(source, L"damaged data in " + entry.name);
        }
    }
    // Both size and CRC must match the directory; a mismatch throws.
    if (produced != entry.size || static_cast<DWORD>(crc) != entry.crc) {
        Throw(source, L"CRC or size mismatch in " + entry.name);
    }
}

bool CZipReader::EntryTime(const Entry& entry, FILETIME& utc) {
    // Entries of one archive mostly share a few stamps: the last one is kept.
    const DWORD key = (static_cast<DWORD>(entry.dosDate) << 16) | entry.dosTime;
    if (key == 0 || key != m_stampKey) {
        FILETIME local;
        // DOS stamps are local time; they are converted to UTC for SetFileTime.
        if (!::DosDateTimeToFileTime(entry.dosDate, entry.dosTime, &local) ||
            !::LocalFileTimeToFileTime(&local, &m_stamp)) {
            // Forgets the cached stamp after a failure, so a later call with the same key converts
            // again.
            m_stampKey = 0;
            return false;
        }
        m_stampKey = key;
    }
    utc = m_stamp;
    return true;
}

// Opens a new file for the entry; its folders are made only when missing.
// An existing target is not touched: the entry goes to a side file beside it
// (replacing set), so a damaged entry leaves the old file alone.
CScopedFileHandle CZipReader::CreateTarget(const std::wstring& target, bool& replacing) {
    replacing = false;
    CScopedFileHandle file(
        ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The error code is saved right away, since later calls overwrite it.
    DWORD code = ::GetLastError();
    if (!file && code == ERROR_PATH_NOT_FOUND) {
        const std::wstring parent = ExtractFolder(target);
        // A single CreateDirectoryW handles a missing last folder; CreateDirectoryPath handles
        // deeper gaps.
        if (!parent.empty() && !::CreateDirectoryW(parent.c_str(), nullptr)) CreateDirectoryPath(parent);
        file.Reset(
            ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        code = ::GetLastError();
    }
    if (file) return file;
    // When the target exists (file or folder), the side file is used; otherwise the create error
    // is thrown.
    if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Throw(L"CZipReader::ExtractFile()", L"cannot create " + target + L" (" + Hex(code) + L")");
    }
    replacing = true;
    // CREATE_ALWAYS overwrites a side file left over from an earlier run.
    const std::wstring partial = target + L".unzip";
    file.Reset(
        ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) Throw(L"CZipReader::ExtractFile()", L"cannot create " + partial + L" (" + Hex(::GetLastError()) + L")");
    return file;
}

bool CZipReader::ExtractFile(size_t index, const std::wstring& folder, DWORD bufferSize) {
    const wchar_t* source = L"CZipReader::ExtractFile()";
    // Index, path, encryption and method are all checked before anything is written to disk.
    if (!IsOpen() || index >= m_entries.size()) Throw(source, L"no such entry");
    const Entry& entry = m_entries[index];
    std::wstring relative;
    if (!MakeSafeRelativePath(entry.name, relative)) Throw(source, L"unsafe entry path: " + entry.name);
    if (entry.flags & kFlagEncrypted) Throw(source, L"encrypted entries are not supported: " + entry.name);
    if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
        Throw(source, L"unsupported compression method in " + entry.name);
    }
    // Buffer sizes under 1024 are raised to 1024.
    if (bufferSize < 1024) bufferSize = 1024;

    std::wstring target = folder;
    AppendBackslash(target);
    target += relative;
    // entry.name cannot be empty here, because MakeSafeRelativePath refused an empty name.
    const wchar_t last = entry.name.back();
    if (last == L'/' || last == L'\\') {
        CreateDirectoryPath(target);
        return true;
    }

    bool replacing = false;
    {
        // The scope closes the output before MoveFileExW, which needs the side file closed.
        CScopedFileHandle output(CreateTarget(target, replacing));
        try {
            Inflate(entry, output.Get(), bufferSize);
            FILETIME utc;
            if (EntryTime(entry, utc)) ::SetFileTime(output.Get(), nullptr, nullptr, &utc);
        } catch (...) {
            // The handle is closed first so the file can be deleted. This removes the side file or
            // the newly created target.
            output.Reset();
            ::DeleteFileW(replacing ? (target + L".unzip").c_str() : target.c_str());
            throw;
        }
    }
    if (!replacing) return true;
    const std::wstring partial = target + L".unzip";
    // Moves the side file over the existing target only after the entry was fully inflated and
    // checked.
    if (!::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Saved before DeleteFileW can overwrite the last error.
        DWORD code = ::GetLastError();
        ::DeleteFileW(partial.c_str());
        Throw(source, L"cannot replace " + target + L" (" + Hex(code) + L")");
    }
    return true;
}
