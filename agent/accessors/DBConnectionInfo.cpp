/*
 * Keeps one database connection record in memory and mirrors it to an encrypted, fixed-size file
 * in a folder. The constructor fills the record with defaults and builds the file's path. Open
 * then either loads the file or, when no file exists, writes the defaults. Getters read only the
 * in-memory record, turning each zero-terminated ANSI field into wide text; each setter changes
 * one field and rewrites the whole file through Save. The record is wiped when the object is
 * destroyed.
 */
#include "agent/accessors/DBConnectionInfo.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/core/CryptHelper.h"
#include "base/core/StringConvert.h"

#ifndef VELMORA_DBFILE_PASSPHRASE
#error VELMORA_DBFILE_PASSPHRASE is a build setting (top-level CMakeLists.txt)
#endif
#ifndef VELMORA_DB_DEFAULT_PASSWORD
#error VELMORA_DB_DEFAULT_PASSWORD is a build setting (top-level CMakeLists.txt)
#endif

namespace {

const wchar_t kFileName[] = L"TarvexDB.dat";
// Load reads no more than this many bytes, and keeps only the first sizeof(m_record) of them once
// decrypted.
const size_t kReadLimit = 300;

// Clears the whole field, then copies at most width - 1 bytes so the last byte stays zero. A
// 45-byte text in a 40-byte field keeps its first 39 bytes, cut without notice.
void CopyField(char* field, size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size() < width - 1 ? text.size() : width - 1);
}

// Stops at the first zero byte or at width, whichever comes first, and converts with the same code
// page that SetField uses. A field with no terminator still gives at most width characters.
std::wstring FieldText(const char* field, size_t width) {
    size_t length = 0;
    while (length < width && field[length]) ++length;
    return MultiByteToWide(std::string(field, length), CP_THREAD_ACP);
}

// RC4 of the whole block with the file's pass phrase; false when the provider fails.
bool Crypt(bool encrypt, const BYTE* input, DWORD length, BYTE* output) {
    // The helper is built anew for each call, so encrypting and decrypting never share state
    // between calls.
    CCryptHelper crypt(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    crypt.SetPassPhrase(VELMORA_DBFILE_PASSPHRASE);
    DWORD written = 0;
    BOOL ok = encrypt ? crypt.Encrypt(input, length, output, &written) : crypt.Decrypt(input, length, output, &written);
    // Callers size their output buffers to the input, so any output of a different length counts
    // as failure.
    return ok && written == length;
}

}  // namespace

CDBConnectionInfo::CDBConnectionInfo(const std::wstring& folder) : m_folder(folder) {
    m_path = folder;
    // A trailing backslash or slash is kept as given; otherwise one is added. "C:\data" becomes
    // "C:\data\" plus the file name, and an empty folder gives "\" plus the file name.
    if (m_path.empty() || (m_path.back() != L'\\' && m_path.back() != L'/')) m_path += L'\\';
    m_path += kFileName;
    // Zeroes every byte, including those past each terminator, so a file written from the defaults
    // holds nothing but the defaults.
    std::memset(&m_record, 0, sizeof(m_record));
    CopyField(m_record.UserID, sizeof(m_record.UserID), "mwtarvex");
    CopyField(m_record.Password, sizeof(m_record.Password), ToAnsi(VELMORA_DB_DEFAULT_PASSWORD));
    CopyField(m_record.Server, sizeof(m_record.Server), "127.0.0.1");
    m_record.Port = 3433;
    CopyField(m_record.Database, sizeof(m_record.Database), "MWTARVEX");
}

// Wipes the whole record, password included, before its memory is given back.
CDBConnectionInfo::~CDBConnectionInfo() { ::SecureZeroMemory(&m_record, sizeof(m_record)); }

bool CDBConnectionInfo::Open() {
    // A file that loads replaces the defaults completely; nothing is written in that case.
    if (Load()) return true;
    // Only a missing file gets the defaults: one that exists but cannot be read
    // holds someone's settings and stays as it is.
    if (::GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    // A missing file is created from the defaults; if that write fails, Open fails.
    return Save();
}

bool CDBConnectionInfo::Load() {
    // As on Windows for every user (under Wine the administrator may write it anyway).
    DWORD attributes = ::GetFileAttributesW(m_path.c_str());
    // A read-only file is refused before it is opened, whatever the open below would allow.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    FILE* file = _wfopen(m_path.c_str(), L"r+b");  // a file that cannot be written does not load
    if (!file) return false;
    BYTE data[kReadLimit] = {};
    // A file shorter than the limit gives a smaller count; only the bytes read are decrypted.
    size_t read = std::fread(data, 1, sizeof(data), file);
    std::fclose(file);
    BYTE plain[kReadLimit] = {};
    bool ok = Crypt(false, data, static_cast<DWORD>(read), plain);
    // A file shorter than the record overwrites only its leading bytes, and the rest keeps the
    // constructor's defaults. When decryption fails, the record is left as it was.
    if (ok) std::memcpy(&m_record, plain, read < sizeof(m_record) ? read : sizeof(m_record));
    ::SecureZeroMemory(plain, sizeof(plain));
    return ok;
}

bool CDBConnectionInfo::Save() {
    BYTE data[sizeof(DB_CONNECTION_RECORD)];
    // Encryption runs before the file is touched, so a provider failure leaves the existing file
    // alone.
    if (!Crypt(true, reinterpret_cast<const BYTE*>(&m_record), sizeof(m_record), data)) return false;
    DWORD attributes = ::GetFileAttributesW(m_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // A crash while writing leaves the temporary file, never a short TarvexDB.dat.
    std::wstring temporary = m_path + L".tmp";
    // "w+b" truncates any temporary file left behind by an earlier crash.
    FILE* file = _wfopen(temporary.c_str(), L"w+b");
    if (!file) return false;
    bool written = std::fwrite(data, 1, sizeof(data), file) == sizeof(data);
    // A write error can first show up in fflush or fclose, so each result is combined into
    // written.
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    // The rename replaces the old file and returns only once the move has reached the disk. On any
    // failure the temporary file is deleted and the old file stays as it was.
    if (written && ::MoveFileExW(temporary.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temporary.c_str());
    return false;
}

// The in-memory field changes even when Save then fails. Later getters return the new text while
// the file keeps the old one.
bool CDBConnectionInfo::SetField(char* field, size_t width, const std::wstring& text) {
    std::string converted = WideToMultiByte(text, CP_THREAD_ACP);
    CopyField(field, width, converted);
    ::SecureZeroMemory(&converted[0], converted.size());
    return Save();
}

// With server "db1", port 1500 and database "Sales", this gives
// "server=db1,1500;database=Sales;user id=…". Each field is inserted as stored.
std::wstring CDBConnectionInfo::GetConnectionString() {
    return L"server=" + GetServer() + L"," + std::to_wstring(m_record.Port) + L";database=" + GetDatabase() +
           L";user id=" + GetUserID() + L";password=" + GetPassword() + L";Connect Timeout=60";
}

std::wstring CDBConnectionInfo::GetUserID() { return FieldText(m_record.UserID, sizeof(m_record.UserID)); }
std::wstring CDBConnectionInfo::GetPassword() { return FieldText(m_record.Password, sizeof(m_record.Password)); }
std::wstring CDBConnectionInfo::GetServer() { return FieldText(m_record.Server, sizeof(m_record.Server)); }
std::wstring CDBConnectionInfo::GetDatabase() { return FieldText(m_record.Database, sizeof(m_record.Database)); }

bool CDBConnectionInfo::SetUserID(const std::wstring& userId) {
    return SetField(m_record.UserID, sizeof(m_record.UserID), userId);
}
bool CDBConnectionInfo::SetPassword(const std::wstring& password) {
    return SetField(m_record.Password, sizeof(m_record.Password), password);
}
bool CDBConnectionInfo::SetServer(const std::wstring& server) {
    return SetField(m_record.Server, sizeof(m_record.Server), server);
}
bool CDBConnectionInfo::SetDatabase(const std::wstring& database) {
    return SetField(m_record.Database, sizeof(m_record.Database), database);
}
bool CDBConnectionInfo::SetPort(unsigned short port) {
    // As in SetField, the new port stays in memory even when the file is not written.
    m_record.Port = port;
    return Save();
}
