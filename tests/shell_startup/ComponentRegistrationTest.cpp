/*
 * Checks how component registration finds libraries: RegisterServerDll accepts only full paths,
 * IsComClassAvailable registers only from the system folder, and the .NET registration command
 * line is built from the InstallRoot value under HKEY_LOCAL_MACHINE. A test library records the
 * path it was registered from under a marker key in HKEY_CURRENT_USER, and the tests read and
 * clear that key between steps. Some steps change machine-wide state, so they need rights to write
 * the system folder and HKEY_LOCAL_MACHINE.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedHandle.h"
#include "shell/startup/ComponentRegistration.h"
#include "StandInRecorder.h"
#include "TestSupport.h"

namespace {
const wchar_t kMarkerKey[] = L"Software\\VelmoraTests\\Register";

// value starts empty, so a missing marker reads as an empty string, which is how a test tells that
// no registration ran.
std::wstring RegisteredFrom() {
    std::wstring value;
    ReadRegistryValue(HKEY_CURRENT_USER, kMarkerKey, L"RegisteredFrom", value);
    return value;
}
// Deletes the key together with everything beneath it.
void ClearMarker() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kMarkerKey); }
}  // namespace

TEST(ComponentRegistrationTest, RegistersOnlyByFullPath) {
    // The full path of the test library in the binary folder.
    const std::wstring dll = testsupport::BinFolder() + L"\\" TEST_REGISTER_DLL;
    ClearMarker();
    // The library sits in the current folder and on the search path, but a
    // bare name is never looked for there.
    wchar_t current[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ::SetCurrentDirectoryW(testsupport::BinFolder().c_str());
    EXPECT_FALSE(CComponentRegistration::RegisterServerDll(L"" TEST_REGISTER_DLL));
    EXPECT_FALSE(CComponentRegistration::RegisterServerDll(L".\\" TEST_REGISTER_DLL));
    ::SetCurrentDirectoryW(current);
    // Neither call ran the library's registration.
    EXPECT_EQ(L"", RegisteredFrom());

    EXPECT_TRUE(CComponentRegistration::RegisterServerDll(dll));
    // The full path succeeds, and the library records that exact path.
    EXPECT_EQ(dll, RegisteredFrom());
    ClearMarker();
    // A library without the export, and one that is not there.
    EXPECT_FALSE(CComponentRegistration::RegisterServerDll(CComponentRegistration::SystemFolderFile(L"kernel32.dll")));
    EXPECT_FALSE(CComponentRegistration::RegisterServerDll(testsupport::BinFolder() + L"\\missing.dll"));
}

TEST(ComponentRegistrationTest, ComClassLookupRegistersFromTheSystemFolderOnly) {
    // Needs this class registered on the machine.
    EXPECT_TRUE(CComponentRegistration::IsComClassAvailable(L"Msxml2.DOMDocument.4.0", L"msxml4.dll"));
    ClearMarker();
    // A library of that name only beside the program is not taken.
    EXPECT_FALSE(CComponentRegistration::IsComClassAvailable(L"Velmora.NoSuchClass.1", L"" TEST_REGISTER_DLL));
    EXPECT_EQ(L"", RegisteredFrom());
    // In the system folder it is registered (the class stays unknown, so still false).
    const std::wstring inSystem = CComponentRegistration::SystemFolderFile(L"" TEST_REGISTER_DLL);
    // Needs write access to the system folder.
    ASSERT_TRUE(testsupport::CopyFileTo(testsupport::BinFolder() + L"\\" TEST_REGISTER_DLL, inSystem));
    // Still false because the class name is unknown, but the marker shows that the copy in the
    // system folder was registered.
    EXPECT_FALSE(CComponentRegistration::IsComClassAvailable(L"Velmora.NoSuchClass.1", L"" TEST_REGISTER_DLL));
    EXPECT_EQ(inSystem, RegisteredFrom());
    ::DeleteFileW(inSystem.c_str());
    ClearMarker();
}

TEST(ComponentRegistrationTest, OstrabridgeRegistrationNeedsAReadableDotNetRoot) {
    const wchar_t key[] = L"SOFTWARE\\Microsoft\\.NETFramework";
    CScopedRegKey netKey;
    // Creates or opens the key with full access under HKEY_LOCAL_MACHINE, which needs elevated
    // rights.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               netKey.Receive(), nullptr));
    ::RegDeleteValueW(netKey.Get(), L"InstallRoot");
    // Without InstallRoot there is no folder and no command line, and registration fails.
    EXPECT_EQ(L"", CComponentRegistration::DotNet20Folder());
    EXPECT_EQ(L"", CComponentRegistration::OstrabridgeCommandLine(L"C:\\Tarvex", L""));
    EXPECT_FALSE(CComponentRegistration::RegisterOstrabridge(L"C:\\Tarvex"));

    // sizeof(root) counts the terminating null in bytes, which REG_SZ data should include.
    const wchar_t root[] = L"C:\\windows\\Microsoft.NET\\Framework64\\";
    ::RegSetValueExW(netKey.Get(), L"InstallRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(root), sizeof(root));
    // The folder is InstallRoot with v2.0.50727 appended; the root's trailing backslash is not
    // doubled.
    EXPECT_EQ(L"C:\\windows\\Microsoft.NET\\Framework64\\v2.0.50727", CComponentRegistration::DotNet20Folder());
    // The install folder's trailing backslash is dropped before the file name, and both paths are
    // quoted because they contain spaces.
    EXPECT_EQ(L"\"C:\\windows\\Microsoft.NET\\Framework64\\v2.0.50727\\regasm.exe\" "
              L"\"C:\\Program Files\\Tarvex\\Ostrabridge.dll\" /codebase",
              CComponentRegistration::OstrabridgeCommandLine(L"C:\\Program Files\\Tarvex\\",
                                                             CComponentRegistration::DotNet20Folder()));
    // No registration tool here: the start fails and the updater goes on.
    EXPECT_FALSE(CComponentRegistration::RegisterOstrabridge(L"C:\\Tarvex"));
    ::RegDeleteValueW(netKey.Get(), L"InstallRoot");
}

TEST(ComponentRegistrationTest, AdoLibraryPathIsInTheCommonFiles) {
    const std::wstring path = CComponentRegistration::AdoLibraryPath();
    EXPECT_NE(std::wstring::npos, path.find(L"\\Common Files\\System\\ado\\msado15.dll")) << path;
}
