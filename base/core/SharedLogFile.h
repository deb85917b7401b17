#pragma once
// One open log file of this process, shared by every appender that writes it.
#include <windows.h>

#include <memory>
#include <string>

#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"

namespace bcl {

// Two handles appending to one file can overwrite each other's lines (Wine does
// so under load), so within a process a file is written through one handle,
// one line at a time under one lock.
class CSharedLogFile {
public:
    // The file of `path` (opened for appending, created when missing), the one
    // already open in this process when there is one. Never null; a file that
    // cannot be opened swallows the writes.
    static std::shared_ptr<CSharedLogFile> Open(const std::wstring& path);

    ~CSharedLogFile();
    CSharedLogFile(const CSharedLogFile&) = delete;
    CSharedLogFile& operator=(const CSharedLogFile&) = delete;

    bool IsOpen() const { return m_file.IsValid(); }
    // Appends the bytes whole.
    void Append(const std::string& bytes);

private:
    CSharedLogFile(const std::wstring& key, HANDLE file);

    std::wstring m_key;
    CScopedFileHandle m_file;
    CCritSec m_lock;
};

}  // namespace bcl
