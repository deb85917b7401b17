#pragma once
// Small helpers shared by the test programs.
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temp folder, removed with everything in it on destruction.
class CTempDir {
public:
    explicit CTempDir(const std::wstring& hint = L"velmora");
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    // The folder without a trailing backslash.
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// Port of the Python peer started for this test program (VELMORA_TEST_PORT); 0 when none.
int ServerPort();
// "http://127.0.0.1:<port>" of that peer.
std::wstring ServerBaseUrl();
// Folder where the peer keeps its files (VELMORA_TEST_SERVER_DIR).
std::wstring ServerDir();
// The value of an environment variable, empty when unset.
std::wstring GetEnv(const wchar_t* name);

// Whole-file helpers (binary).
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
// The names of the files (not folders) in a folder; empty when it is missing.
std::vector<std::wstring> FilesIn(const std::wstring& folder);
void RemoveTree(const std::wstring& path);
// The path with each part that holds a double quote replaced by that entry's
// short name: Wine lists such names (files made by native code) but refuses
// them in a path it is given. Parts that are not found stay as they are.
std::wstring ReachablePath(const std::wstring& path);

// Makes Wine report a Windows version ("win7", "vista", ...) to the programs with
// one file name, for the life of the object. A null version changes nothing.
class CWineVersionFor {
public:
    CWineVersionFor(const std::wstring& exeName, const wchar_t* version);
    ~CWineVersionFor();
    CWineVersionFor(const CWineVersionFor&) = delete;
    CWineVersionFor& operator=(const CWineVersionFor&) = delete;
    // True when the version was written (or none was asked for).
    bool Applied() const { return m_applied; }

private:
    std::wstring m_key;
    bool m_applied = true;
};

// UTF-8 <-> UTF-16.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// The Unix path of a Windows path (Wine's mapping); empty when there is none.
std::string UnixPath(const std::wstring& windowsPath);
// The Windows path of a Unix path.
std::wstring WindowsPath(const std::string& unixPath);

// A host shell script that photographs the whole X screen into
// <folder>/<name>.png (cropped by an ImageMagick geometry when crop is not
// empty; also <name>.ppm when asked) and then always touches <name>.done.
// xwd fails when a window goes away while it reads the screen, so it is
// tried up to three times; the .png is missing when every try failed.
std::string ScreenShotScript(const std::string& folder, const std::string& name, const std::string& crop,
                             bool alsoPpm);

}  // namespace testsupport
