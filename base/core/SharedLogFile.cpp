/*
 * Keeps one CSharedLogFile per file in this process. Open turns the path into a normalised key and
 * looks it up in a process-wide map of weak pointers under FilesLock. It opens a new append handle
 * only when no live object holds that key. The map never keeps a file alive: releasing the last
 * shared_ptr runs the destructor, which erases the expired entry. Append serialises writes with
 * the object's own lock, which is separate from the map's lock.
 */
#include "base/core/SharedLogFile.h"

#include <map>
#include <vector>

#include "base/core/ScopedLock.h"

namespace bcl {

namespace {

CCritSec& FilesLock() {
    static CCritSec lock;
    return lock;
}

std::map<std::wstring, std::weak_ptr<CSharedLogFile>>& OpenFiles() {
    static std::map<std::wstring, std::weak_ptr<CSharedLogFile>> files;
    return files;
}

// The full path in lower case: two spellings of one file give one key.
std::wstring KeyOf(const std::wstring& path) {
    std::wstring key = path;
    // The first call, with no buffer, returns the size needed including the terminator; the second
    // returns the length without it, so a result within size means the path fit. On any failure
    // the key stays the path as given; "C:/Logs/App.log" becomes "c:\logs\app.log".
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size) {
        std::vector<wchar_t> full(size + 1);
        DWORD length = ::GetFullPathNameW(path.c_str(), size + 1, full.data(), nullptr);
        if (length && length <= size) key.assign(full.data(), length);
    }
    for (wchar_t& c : key)
        if (c == L'/') c = L'\\';
    if (!key.empty()) ::CharLowerBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

}  // namespace

std::shared_ptr<CSharedLogFile> CSharedLogFile::Open(const std::wstring& path) {
    const std::wstring key = KeyOf(path);
    // The lock covers both the lookup and CreateFileW, so two threads opening one path at the same
    // moment get one object.
    CScopedLock hold(FilesLock());
    auto& files = OpenFiles();
    auto found = files.find(key);
    if (found != files.end()) {
        if (auto file = found->second.lock()) return file;
    }
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::shared_ptr<CSharedLogFile> file(new CSharedLogFile(key, handle));
    if (file->IsOpen()) files[key] = file;  // a failed open is retried by the next appender
    return file;
}

CSharedLogFile::CSharedLogFile(const std::wstring& key, HANDLE file) : m_key(key), m_file(file) {}

CSharedLogFile::~CSharedLogFile() {
    if (!IsOpen()) return;
    CScopedLock hold(FilesLock());
    auto& files = OpenFiles();
    auto found = files.find(m_key);
    // Only an expired entry is erased, because another thread may already have stored a newly
    // opened object under the same key.
    if (found != files.end() && found->second.expired()) files.erase(found);
}

void CSharedLogFile::Append(const std::string& bytes) {
    if (!IsOpen()) return;
    CScopedLock hold(m_lock);
    DWORD written = 0;
    ::WriteFile(m_file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace bcl
