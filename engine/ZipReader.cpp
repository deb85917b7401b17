/*
 * Reads a ZIP archive's central directory into a list of entries and extracts single entries,
 * stored or deflated, into a folder. Open finds the end record in the file's tail, reads the
 * directory and keeps the file handle open for later reads. ExtractFile checks an entry's name,
 * flags and method. DataOffset then finds its data past the local header, and Inflate copies or
 * inflates that data while checking size and CRC-32. The input and output buffers and the last
 * created folder carry over from one extraction to the next. Errors detected here leave as
 * CZipException through Throw.
 */
#include "engine/ZipReader.h"

#include <zlib.h>

#include <cstring>

#include "base/PathFunctions.h"
#include "base/StringConvert.h"
#include "engine/ZipException.h"

namespace {

// Record signatures of the format, compared with four bytes read by Dword.
const DWORD kEndSignature = 0x06054b50;
const DWORD kCentralSignature = 0x02014b50;
const DWORD kLocalSignature = 0x04034b50;
// Fixed parts of the end record, central header and local header, before their variable-length
// name, extra and comment fields.
const DWORD kEndRecordSize = 22;
const DWORD kCentralHeaderSize = 46;
const DWORD kLocalHeaderSize = 30;
// General-purpose flag bits: bit 0 marks encryption, bit 11 marks names stored as UTF-8.
const WORD kFlagEncrypted = 0x0001;
const WORD kFlagUtf8 = 0x0800;
const WORD kMethodStored = 0;
const WORD kMethodDeflated = 8;

// Little-endian reads from unaligned bytes, independent of host byte order; bytes 01 02 give
// 0x0201.
WORD Word(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Dword(const unsigned char* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Marked noreturn so callers can use it where a value or return would otherwise be needed.
[[noreturn]] void Throw(const wchar_t* source, const std::wstring& message) {
    throw CZipException(source, message);
}

// Formats codes for messages with eight hex digits, so 5 becomes 0x00000005.
std::wstring Hex(DWORD value) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

void CZipReader::Open(const std::wstring& archivePath) {
    // Any earlier archive is closed first, so entries of two archives never mix.
    Close();
    const wchar_t* source = L"CZipReader::Open()";
    m_file.Reset(::CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file) Throw(source, L"cannot open " + archivePath + L" (" + Hex(::GetLastError()) + L")");
    m_path = archivePath;
    // From here on, every failure closes the handle and clears the entries (see the catch below)
    // before rethrowing.
    try {
        LARGE_INTEGER size = {};
        if (!::GetFileSizeEx(m_file.Get(), &size)) Throw(source, L"cannot read the size of " + archivePath);
        m_fileSize = static_cast<ULONGLONG>(size.QuadPart);
        if (m_fileSize < kEndRecordSize) Throw(source, L"not a ZIP archive: " + archivePath);

        // The end record sits in the last 22 bytes plus a comment of up to 65535.
        const DWORD tail = static_cast<DWORD>(m_fileSize < 65557 ? m_fileSize : 65557);
        // tail is at most 22 + 65535 = 65557 bytes; a 100-byte file is read whole.
        std::vector<unsigned char> buffer(tail);
        ReadAt(m_fileSize - tail, buffer.data(), tail);
        long at = -1;
        // Scans backwards from the last position where a whole record fits (tail 100 starts at
        // 78), so the signature nearest the end wins.
        for (long i = static_cast<long>(tail - kEndRecordSize); i >= 0; --i) {
            if (Dword(&buffer[i]) == kEndSignature) {
                at = i;
                break;
            }
        }
        if (at < 0) Throw(source, L"not a ZIP archive: " + archivePath);
        const unsigned char* end = &buffer[at];
        // Offsets in the end record: 10 total entry count, 12 directory size, 16 directory offset;
        // all-ones values mark ZIP64 fields.
        const WORD count = Word(end + 10);
        const DWORD directorySize = Dword(end + 12);
        const DWORD directoryOffset = Dword(end + 16);
        if (count == 0xFFFF || directoryOffset == 0xFFFFFFFF) Throw(source, L"ZIP64 archives are not supported");
        // Summed in 64 bits so a large offset plus size cannot wrap below the file size.
        if (static_cast<ULONGLONG>(directoryOffset) + directorySize > m_fileSize) {
            Throw(source, L"damaged archive directory: " + archivePath);
        }

        std::vector<unsigned char> directory(directorySize);
        // An empty directory skips the read; if count is non-zero, the first header check below
        // then throws.
        if (directorySize) ReadAt(directoryOffset, directory.data(), directorySize);
        size_t pos = 0;
        for (WORD i = 0; i < count; ++i) {
            // Each header must fit in the directory before any field is read; a skip past the end
            // is caught here on the next pass.
            if (pos + kCentralHeaderSize > directory.size() || Dword(&directory[pos]) != kCentralSignature) {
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
            // Field offsets: 20 compressed size, 24 uncompressed size, 28/30/32 name, extra and
            // comment lengths, 42 local header offset.
            entry.localHeaderOffset = Dword(h + 42);
            if (pos + kCentralHeaderSize + nameLength > directory.size()) {
                Throw(source, L"damaged archive directory: " + archivePath);
            }
            std::string rawName(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLength);
            // Names without the UTF-8 flag are decoded with the OEM code page.
            entry.name = MultiByteToWide(rawName, (entry.flags & kFlagUtf8) ? CP_UTF8 : CP_OEMCP);
            m_entries.push_back(entry);
            pos += kCentralHeaderSize + nameLength + extraLength + commentLength;
        }
    } catch (...) {
        Close();
        throw;
    }
}

// m_in, m_out and m_path are left as they are; the buffers are reused by later extractions.
void CZipReader::Close() {
    m_file.Reset();
    m_lastFolder.clear();
    m_entries.clear();
    m_fileSize = 0;
}

std::wstring CZipReader::GetEntryName(size_t index) const {
    if (index >= m_entries.size()) Throw(L"CZipReader::GetEntryName()", L"no such entry");
    return m_entries[index].name;
}

// Seeks, then reads; a short read throws, so callers get all size bytes or an exception.
void CZipReader::ReadAt(ULONGLONG offset, void* buffer, DWORD size) const {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    if (!::SetFilePointerEx(m_file.Get(), to, nullptr, FILE_BEGIN) ||
        !::ReadFile(m_file.Get(), buffer, size, &read, nullptr) || read != size) {
        Throw(L"CZipReader::ReadAt()", L"cannot read " + m_path);
    }
}

ULONGLONG CZipReader::DataOffset(const Entry& entry) const {
    unsigned char header[kLocalHeaderSize];
    if (static_cast<ULONGLONG>(entry.localHeaderOffset) + kLocalHeaderSize > m_fileSize) {
        Throw(L"CZipReader::ExtractFile()", L"damaged entry header: " + entry.name);
    }
    ReadAt(entry.localHeaderOffset, header, kLocalHeaderSize);
    if (Dword(header) != kLocalSignature) Throw(L"CZipReader::ExtractFile()", L"damaged entry header: " + entry.name);
    // The local header's own name and extra lengths (at 26 and 28) can differ from the
    // directory's, so the data offset is computed from them.
    ULONGLONG offset = static_cast<ULONGLONG>(entry.localHeaderOffset) + kLocalHeaderSize + Word(header + 26) +
                       Word(header + 28);
    // The compressed data must lie wholly inside the file.
    if (offset + entry.compressedSize > m_fileSize) {
        Throw(L"CZipReader::ExtractFile()", L"entry runs past the end of the archive: " + entry.name);
    }
    return offset;
}

// Rejects empty names, names starting with a slash, any colon and any ".." part; empty and "."
// parts are dropped and the rest are joined with backslashes. For example, "a//./b/c.txt" gives
// "a\b\c.txt", while "./" leaves nothing and fails.
bool CZipReader::MakeSafeRelativePath(const std::wstring& stored, std::wstring& relative) {
    relative.clear();
    if (stored.empty() || stored[0] == L'/' || stored[0] == L'\\') return false;
    if (stored.find(L':') != std::wstring::npos) return false;
    size_t start = 0;
    // Using <= also handles the part after the last separator; start ends at size + 1.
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
    // The buffers stay with the reader from one entry to the next.
    if (m_in.size() < bufferSize) m_in.resize(bufferSize);
    if (m_out.size() < bufferSize) m_out.resize(bufferSize);
    std::vector<unsigned char>& in = m_in;
    std::vector<unsigned char>& out = m_out;
    uLong crc = crc32(0L, Z_NULL, 0);
    DWORD produced = 0;

    // Every output byte goes through here, so the CRC and the count cover stored and deflated
    // entries alike; zero-length steps skip WriteFile.
    auto write = [&](const unsigned char* data, DWORD size) {
        DWORD written = 0;
        if (size && (!::WriteFile(output, data, size, &written, nullptr) || written != size)) {
            Throw(source, L"cannot write the file of " + entry.name + L" (" + Hex(::GetLastError()) + L")");
        }
        crc = crc32(crc, data, size);
        produced += size;
    };

    if (entry.method == kMethodStored) {
        while (remaining) {
            DWORD n = remaining < bufferSize ? remaining : bufferSize;
            ReadAt(offset, in.data(), n);
            offset += n;
            remaining -= n;
            write(in.data(), n);
        }
    } else {
        z_stream stream;
        std::memset(&stream, 0, sizeof(stream));
        // Negative window bits select raw deflate data with no zlib header, the form ZIP stores.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) Throw(source, L"inflateInit2 failed");
        int rc = Z_OK;
        try {
            while (rc != Z_STREAM_END) {
                // Input is refilled only once consumed; running out before Z_STREAM_END means the
                // data is cut short.
                if (stream.avail_in == 0) {
                    if (remaining == 0) Throw(source, L"damaged data in " + entry.name);
                    DWORD n = remaining < bufferSize ? remaining : bufferSize;
                    ReadAt(offset, in.data(), n);
                    offset += n;
                    remaining -= n;
                    stream.next_in = in.data();
                    stream.avail_in = n;
                }
                stream.next_out = out.data();
                // The whole output buffer is offered each pass and written out right after
                // inflate.
                stream.avail_out = bufferSize;
                rc = inflate(&stream, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END) Throw(source, L"damaged data in " + entry.name);
                write(out.data(), bufferSize - stream.avail_out);
                // Stops as soon as output exceeds the recorded size instead of inflating the rest.
                if (produced > entry.size) Throw(source, L"damaged data in " + entry.name);
            }
        } catch (...) {
            inflateEnd(&stream);
            throw;
        }
        inflateEnd(&stream);
    }
    // The CRC is kept as a uLong; only its low 32 bits are compared.
    if (produced != entry.size || static_cast<DWORD>(crc) != entry.crc) {
        Throw(source, L"CRC or size mismatch in " + entry.name);
    }
}

bool CZipReader::ExtractFile(size_t index, const std::wstring& folder, DWORD bufferSize) {
    const wchar_t* source = L"CZipReader::ExtractFile()";
    if (!IsOpen() || index >= m_entries.size()) Throw(source, L"no such entry");
    const Entry& entry = m_entries[index];
    std::wstring relative;
    if (!MakeSafeRelativePath(entry.name, relative)) Throw(source, L"unsafe entry path: " + entry.name);
    if (entry.flags & kFlagEncrypted) Throw(source, L"encrypted entries are not supported: " + entry.name);
    if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
        Throw(source, L"unsupported compression method in " + entry.name);
    }
    // Sizes below 1024 are raised to 1024.
    if (bufferSize < 1024) bufferSize = 1024;

    std::wstring target = folder;
    AppendBackslash(target);
    target += relative;
    // MakeSafeRelativePath has rejected an empty name, so back() is valid; a trailing separator
    // marks a directory entry.
    const wchar_t last = entry.name.back();
    if (last == L'/' || last == L'\\') {
        CreateDirectoryPath(target);
        return true;
    }
    std::wstring parent = ExtractFolder(target);
    // Entries of one folder follow each other: its path is made once.
    if (!parent.empty() && parent != m_lastFolder) {
        CreateDirectoryPath(parent);
        m_lastFolder = parent;
    }

    // Inflate beside an existing target first, so a damaged entry leaves the
    // old file alone; a new file is written in place (and removed on failure).
    const bool replacing = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    // Example: replacing "x.txt" writes "x.txt.unzip" first.
    const std::wstring partial = replacing ? target + L".unzip" : target;
    {
        // CREATE_NEW fails if a file appeared at the target since the attribute check; share mode
        // 0 keeps others out while writing.
        CScopedFileHandle output(::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr,
                                               replacing ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
        if (!output) Throw(source, L"cannot create " + partial + L" (" + Hex(::GetLastError()) + L")");
        try {
            Inflate(entry, output.Get(), bufferSize);
            FILETIME local, utc;
            // Sets only the last-write time; if the DOS time cannot be converted, the file keeps
            // its current time.
            if (::DosDateTimeToFileTime(entry.dosDate, entry.dosTime, &local) &&
                ::LocalFileTimeToFileTime(&local, &utc)) {
                ::SetFileTime(output.Get(), nullptr, nullptr, &utc);
            }
        } catch (...) {
            // The handle is closed first so that DeleteFileW can remove the file.
            output.Reset();
            ::DeleteFileW(partial.c_str());
            throw;
        }
    }
    // If the move fails, the partial file is deleted and the old target stays.
    if (replacing && !::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD code = ::GetLastError();
        ::DeleteFileW(partial.c_str());
        Throw(source, L"cannot replace " + target + L" (" + Hex(code) + L")");
    }
    return true;
}
