/*
 * Reads and writes line-oriented text through a C runtime FILE stream. Open picks the mode: a
 * UTF-16 file with the FF FE mark, or output requested as UTF-16, goes through a binary stream,
 * while other text uses the runtime's text mode in m_codePage, resolved at each conversion.
 * ReadString reads raw bytes or code units up to a line feed, then converts them and strips the
 * line end. WriteString writes the mark at the start of empty UTF-16 output and expands line ends
 * itself. Open must come first; reading or writing a closed stream throws.
 */
#include "base/core/TextFile.h"

#include <errno.h>
#include <share.h>
#include <stdlib.h>

#include "base/core/Exception.h"
#include "base/core/StringConvert.h"

using bcl::common::exception::CException;

namespace {

UINT ResolveCodePage(int codePage) {
    return codePage == CTextFile::kSystemCodePage ? ::GetACP() : static_cast<UINT>(codePage);
}

std::string ToCodePage(const std::wstring& text, int codePage) {
    const UINT page = ResolveCodePage(codePage);
    // UTF-8 accepts neither these flags nor a replacement character, so it is converted plainly.
    if (page == CP_UTF8) return WideToMultiByte(text, page);
    std::string bytes = WideToMultiByte(text, page, WC_COMPOSITECHECK | WC_SEPCHARS, "#");
    // Some code pages refuse these flags; convert them plainly rather than write nothing.
    if (bytes.empty() && ::GetLastError() == ERROR_INVALID_FLAGS)
        bytes = WideToMultiByte(text, page);
    return bytes;
}

// Removes one line end: "a\r\n" gives "a" and "b\n" gives "b".
void StripLineEnd(std::wstring& line) {
    const size_t n = line.size();
    if (n >= 2 && line[n - 2] == L'\r' && line[n - 1] == L'\n')
        line.resize(n - 2);
    else if (n >= 1 && (line[n - 1] == L'\r' || line[n - 1] == L'\n'))
        line.resize(n - 1);
}

}  // namespace

CTextFile::CTextFile() = default;

CTextFile::~CTextFile() { Close(); }

void CTextFile::SetCodePage(int codePage) { m_codePage = codePage; }

int CTextFile::GetCurrentLocaleCodePage() {
    wchar_t text[10] = {};
    if (!::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, text, 10)) return 0;
    return static_cast<int>(wcstol(text, nullptr, 10));
}

bool CTextFile::IsFileUnicode(const wchar_t* path) {
    if (!path) return false;
    FILE* stream = _wfsopen(path, L"rb", _SH_DENYNO);
    if (!stream) return false;
    unsigned char mark[2] = {};
    const size_t read = fread(mark, 1, 2, stream);
    fclose(stream);
    return read == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
}

bool CTextFile::Open(const wchar_t* path, UINT flags, DWORD* error) {
    // Any stream still open is closed and the mode flags are reset, so a failed Open leaves the
    // object closed.
    Close();
    m_unicode = false;
    m_expandLineEnds = false;
    const bool textMode = !(flags & typeBinary);
    if (textMode && !(flags & (modeCreate | modeWrite)) && IsFileUnicode(path)) {
        m_unicode = true;
        flags = (flags & ~static_cast<UINT>(typeText)) | typeBinary;
    }
    if (textMode && (flags & modeWriteUnicode)) {
        // Text-mode translation would break UTF-16 code units holding a 0x0A byte.
        m_expandLineEnds = true;
        flags = (flags & ~static_cast<UINT>(typeText)) | typeBinary;
    }
    m_openFlags = flags;

    // modeCreate creates or truncates; modeWrite alone needs an existing file and seeks to its end
    // below; anything else only reads. Writers deny other writers.
    std::wstring mode = (flags & modeCreate) ? L"w" : (flags & modeWrite) ? L"r+" : L"r";
    mode += (flags & typeBinary) ? L"b" : L"t";
    // Cleared so that a failure without a system code reports ERROR_OPEN_FAILED rather than an
    // older value.
    _doserrno = 0;
    m_stream = path ? _wfsopen(path, mode.c_str(), (flags & (modeCreate | modeWrite)) ? _SH_DENYWR : _SH_DENYNO)
                    : nullptr;
    if (m_stream && !(flags & modeCreate) && (flags & modeWrite) && fseek(m_stream, 0, SEEK_END) != 0) {
        fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_stream) {
        if (error) *error = _doserrno ? static_cast<DWORD>(_doserrno) : ERROR_OPEN_FAILED;
        m_unicode = false;
        return false;
    }
    return true;
}

bool CTextFile::Close() {
    if (!m_stream) return true;
    const bool closed = fclose(m_stream) == 0;
    m_stream = nullptr;
    return closed;
}

bool CTextFile::ReadBytesLine(std::string& bytes) {
    bytes.clear();
    int c;
    while ((c = fgetc(m_stream)) != EOF) {
        bytes += static_cast<char>(c);
        if (c == '\n') break;
    }
    if (ferror(m_stream)) throw CException(L"CTextFile::ReadString()", L"The file could not be read.");
    // A last line with no line feed still counts; false comes only when nothing was read.
    return !bytes.empty();
}

bool CTextFile::ReadUnicodeLine(std::wstring& line) {
    line.clear();
    int low;
    while ((low = fgetc(m_stream)) != EOF) {
        const int high = fgetc(m_stream);
        if (high == EOF) break;  // a lone last byte is no code unit
        // Bytes pair as little-endian code units: 0x0A then 0x00 gives L'\n'.
        const wchar_t unit = static_cast<wchar_t>(low | (high << 8));
        line += unit;
        if (unit == L'\n') break;
    }
    if (ferror(m_stream)) throw CException(L"CTextFile::ReadString()", L"The file could not be read.");
    return !line.empty();
}

bool CTextFile::ReadString(std::wstring& line) {
    if (!m_stream) throw CException(L"CTextFile::ReadString()", L"The file is not open.");
    // At position 0 the two mark bytes are skipped; a UTF-16 file shorter than two bytes reads as
    // empty.
    if (m_unicode && _ftelli64(m_stream) == 0) {
        unsigned char mark[2];
        if (fread(mark, 1, 2, m_stream) != 2) return false;
    }
    if (m_unicode) {
        if (!ReadUnicodeLine(line)) return false;
    } else {
        std::string bytes;
        if (!ReadBytesLine(bytes)) return false;
        // The whole line at once, so that no multi-byte character is split.
        line = MultiByteToWide(bytes, ResolveCodePage(m_codePage));
    }
    StripLineEnd(line);
    return true;
}

void CTextFile::Write(const void* data, size_t size) {
    if (size && fwrite(data, 1, size, m_stream) != size)
        throw CException(L"CTextFile::WriteString()", L"The file could not be written.");
}

void CTextFile::WriteString(const wchar_t* text) {
    if (!m_stream) throw CException(L"CTextFile::WriteString()", L"The file is not open.");
    if (!text) return;
    if (m_openFlags & modeWriteUnicode) {
        // The mark is written only at the start of the file, so appending to a non-empty file with
        // modeWrite writes none.
        if (_ftelli64(m_stream) == 0) Write("\xFF\xFE", 2);
        std::wstring units;
        for (const wchar_t* p = text; *p; ++p) {
            // When the caller passed typeBinary, m_expandLineEnds stays false and "\n" is written
            // alone.
            if (*p == L'\n' && m_expandLineEnds) units += L'\r';
            units += *p;
        }
        Write(units.data(), units.size() * sizeof(wchar_t));  // wchar_t is UTF-16 little-endian here
        return;
    }
    // Characters the code page cannot hold become "#", or the code page's own default when the
    // flags are refused.
    const std::string bytes = ToCodePage(text, m_codePage);
    Write(bytes.data(), bytes.size());
}
