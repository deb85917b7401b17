#pragma once
// Line-oriented text file over a C runtime stream: UTF-16 little-endian files
// with a byte-order mark, or 8-bit text in a chosen code page.
#include <windows.h>

#include <cstdio>
#include <string>

// Read and write errors of the stream throw bcl::common::exception::CException.
// One object is used by one thread.
class CTextFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,  // without modeCreate: an existing file, written at its end
        modeCreate = 0x1000,
        typeText = 0x4000,    // the default when neither type is given
        typeBinary = 0x8000,
        modeWriteUnicode = 0x20000,  // WriteString writes UTF-16 with a byte-order mark
    };
    // The system's ANSI code page, looked up at each conversion.
    static const int kSystemCodePage = -1;

    CTextFile();
    virtual ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    void SetCodePage(int codePage);
    // Default ANSI code page of the user's default locale; 0 when unknown.
    static int GetCurrentLocaleCodePage();
    // True when the file starts with the bytes FF FE.
    static bool IsFileUnicode(const wchar_t* path);

    // A file opened for reading in text mode is tested for the byte-order mark
    // and, when it has one, read as UTF-16 in binary mode. On failure *error
    // (when given) receives the system error code.
    virtual bool Open(const wchar_t* path, UINT flags, DWORD* error = nullptr);
    // One whole line without its line end; false at end of file.
    virtual bool ReadString(std::wstring& line);
    // Writes the text as it is; no line end is added. In text mode "\n" is written as "\r\n".
    virtual void WriteString(const wchar_t* text);
    // False when buffered data could not be written.
    bool Close();
    bool IsOpen() const { return m_stream != nullptr; }
    bool IsUnicode() const { return m_unicode; }

private:
    bool ReadUnicodeLine(std::wstring& line);
    bool ReadBytesLine(std::string& bytes);
    void Write(const void* data, size_t size);

    FILE* m_stream = nullptr;
    bool m_unicode = false;
    UINT m_openFlags = 0;
    int m_codePage = kSystemCodePage;
    // UTF-16 output goes through a binary stream; line ends are expanded here.
    bool m_expandLineEnds = false;
};
