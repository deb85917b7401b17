/*
 * Tests the factory-made connection info, which keeps user, password, server, port and database in
 * an encrypted 172-byte TarvexDB.dat in its folder. Record lays out the plain record by field
 * offsets. Crypt encrypts with the key container, provider and passphrase constants, and the tests
 * decrypt a file by running it through Crypt again. The cases cover a missing file written with
 * the defaults, a short file, setters that cut values to their fields, files that cannot be opened
 * and are left as they were, and the ExecuteDir lookup under a scratch HKEY_CURRENT_USER.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "TestSupport.h"
#include "agent/accessors/DBConnectionInfoFactory.h"
#include "base/core/CryptHelper.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/SafeDelete.h"
#include "base/core/ScopedHandle.h"

using testsupport::CTempDir;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

std::string Crypt(const std::string& bytes) {
    CCryptHelper crypt(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    crypt.SetPassPhrase(VELMORA_DBFILE_PASSPHRASE);
    // The output is sized as the input, because the comparisons rely on the cipher returning as
    // many bytes as it takes.
    std::string out(bytes.size(), '\0');
    DWORD written = 0;
    crypt.Encrypt(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                  reinterpret_cast<BYTE*>(&out[0]), &written);
    return out;
}

// The plain record: text fields zero-filled to their widths, the port little-endian.
std::string Record(const std::string& user, const std::string& password, const std::string& server,
                   unsigned short port, const std::string& database) {
    // Offsets: user 0 to 39, password 40 to 79, server 80 to 129, port 130 and 131, database 132
    // to 171.
    std::string record(172, '\0');
    record.replace(0, user.size(), user);
    record.replace(40, password.size(), password);
    record.replace(80, server.size(), server);
    // Example: port 3433 is 0x0D69, stored as 0x69 at 130 and 0x0D at 131.
    record[130] = static_cast<char>(port & 0xFF);
    record[131] = static_cast<char>(port >> 8);
    record.replace(132, database.size(), database);
    return record;
}

IDBConnectionInfo* Create(const std::wstring& folder) {
    CDBConnectionInfoFactory factory;
    return factory.CreateInstance(folder.c_str());
}

// Points this process's HKEY_CURRENT_USER at a scratch key. The machine's hive
// stays: the crypto provider keeps its machine key set there.
class CScratchUserHive {
public:
    // The key name carries the process id, so test processes running at the same time do not share
    // a scratch key.
    CScratchUserHive() : m_root(L"Software\\VelmoraTests\\Accessors" + std::to_wstring(::GetCurrentProcessId())) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, m_root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, m_user.Receive(),
                          nullptr);
        ::RegOverridePredefKey(HKEY_CURRENT_USER, m_user.Get());
    }
    // The override is removed before the handle is closed, so the tree is deleted under the real
    // HKEY_CURRENT_USER where the scratch key lives.
    ~CScratchUserHive() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        m_user.Reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
    }

private:
    std::wstring m_root;
    CScopedRegKey m_user;
};

}  // namespace

TEST(DBConnectionInfoTest, MissingFileIsWrittenWithTheDefaults) {
    CTempDir dir(L"dbinfo");
    // The folder is tried both plain and with a trailing backslash. GetFolder returns each one as
    // given, and the second run meets the file the first run wrote and still reads the defaults.
    for (const std::wstring& folder : {dir.Path(), dir.Path() + L"\\"}) {
        IDBConnectionInfo* info = Create(folder);
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(folder, info->GetFolder());
        EXPECT_EQ(L"mwtarvex", info->GetUserID());
        EXPECT_EQ(VELMORA_DB_DEFAULT_PASSWORD, info->GetPassword());
        EXPECT_EQ(L"127.0.0.1", info->GetServer());
        EXPECT_EQ(3433, info->GetPort());
        EXPECT_EQ(L"MWTARVEX", info->GetDatabase());
        EXPECT_EQ(std::wstring(L"server=127.0.0.1,3433;database=MWTARVEX;user id=mwtarvex;password=") +
                      VELMORA_DB_DEFAULT_PASSWORD + L";Connect Timeout=60",
                  info->GetConnectionString());
        SafeDelete(&info);
    }
    // The defaults were written as a full record, and encrypting the file's bytes again gives the
    // plain record back.
    std::string bytes = ReadFileBytes(dir.File(L"TarvexDB.dat"));
    ASSERT_EQ(172u, bytes.size());
    std::string password = testsupport::ToUtf8(VELMORA_DB_DEFAULT_PASSWORD);
    EXPECT_EQ(Record("mwtarvex", password, "127.0.0.1", 3433, "MWTARVEX"), Crypt(bytes));  // RC4 both ways
    EXPECT_FALSE(testsupport::FileExists(dir.File(L"TarvexDB.dat.tmp")));
}

TEST(DBConnectionInfoTest, ShortFileKeepsTheDefaultsForTheRest) {
    CTempDir dir(L"dbinfo");
    std::string record = Record("sa", "pw", "server-name-of-twenty-four", 1433, "OTHER");
    // Cutting the encrypted file to 100 bytes keeps user and password whole but only bytes 80 to
    // 99 of the server. Port and database fall back to the defaults.
    ASSERT_TRUE(WriteFileBytes(dir.File(L"TarvexDB.dat"), Crypt(record).substr(0, 100)));
    IDBConnectionInfo* info = Create(dir.Path());
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(L"sa", info->GetUserID());
    EXPECT_EQ(L"pw", info->GetPassword());
    EXPECT_EQ(L"server-name-of-twent", info->GetServer());  // 20 bytes from the file, zeros from the defaults
    EXPECT_EQ(3433, info->GetPort());
    EXPECT_EQ(L"MWTARVEX", info->GetDatabase());
    SafeDelete(&info);
    EXPECT_EQ(100u, ReadFileBytes(dir.File(L"TarvexDB.dat")).size());  // reading changes nothing
}

TEST(DBConnectionInfoTest, SettersCutToTheFieldAndRewriteTheWholeFile) {
    CTempDir dir(L"dbinfo");
    IDBConnectionInfo* info = Create(dir.Path());
    ASSERT_NE(nullptr, info);
    std::wstring longName(60, L's');
    EXPECT_TRUE(info->SetServer(longName));
    EXPECT_TRUE(info->SetPort(1433));
    EXPECT_TRUE(info->SetUserID(std::wstring(45, L'u')));
    EXPECT_TRUE(info->SetPassword(L"new-pass"));
    EXPECT_TRUE(info->SetDatabase(L"PRODUCT"));
    SafeDelete(&info);
    EXPECT_EQ(172u, ReadFileBytes(dir.File(L"TarvexDB.dat")).size());
    EXPECT_FALSE(testsupport::FileExists(dir.File(L"TarvexDB.dat.tmp")));

    // The second factory reads back what the setters wrote. The 60 s's and the 45 u's come back as
    // 49 and 39, which leaves one byte of the 50-byte server field and of the 40-byte user field
    // for a terminating zero.
    info = Create(dir.Path());
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(std::wstring(49, L's'), info->GetServer());
    EXPECT_EQ(1433, info->GetPort());
    EXPECT_EQ(std::wstring(39, L'u'), info->GetUserID());
    EXPECT_EQ(L"new-pass", info->GetPassword());
    EXPECT_EQ(L"PRODUCT", info->GetDatabase());
    SafeDelete(&info);
}

TEST(DBConnectionInfoTest, FileThatCannotBeReadIsNeverOverwritten) {
    CTempDir dir(L"dbinfo");
    const std::wstring file = dir.File(L"TarvexDB.dat");
    const std::string mine = Crypt(Record("owner", "secret", "db.example", 1500, "OWNED"));
    ASSERT_TRUE(WriteFileBytes(file, mine));

    // Read-only: neither loaded nor rewritten.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // Create returns null for a read-only file, and the owner's bytes are compared afterwards to
    // show the file was not replaced.
    EXPECT_EQ(nullptr, Create(dir.Path()));
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(mine, ReadFileBytes(file));

    // Held open by another program without sharing reads: it cannot be opened,
    // and it is not replaced by a file of defaults either.
    {
        // The handle shares only deletion, so the factory cannot open the file for reading while
        // the handle lives. The block closes it before the bytes are compared.
        CScopedFileHandle holder(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.IsValid());
        EXPECT_EQ(nullptr, Create(dir.Path()));
    }
    EXPECT_EQ(mine, ReadFileBytes(file));
}

TEST(DBConnectionInfoTest, WithoutFolderTheInstallFolderComesFromExecuteDirAtAnyLength) {
    CScratchUserHive hive;
    std::wstring machineValue;
    // The null-folder case is only checked when HKEY_LOCAL_MACHINE has no ExecuteDir, because the
    // scratch hive hides only the current user's value.
    if (!ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, L"ExecuteDir", machineValue)) {
        EXPECT_EQ(nullptr, CDBConnectionInfoFactory().CreateInstance(nullptr));  // no ExecuteDir anywhere
    }

    CTempDir dir(L"dbinfo");
    // Two nested folders of 100 and 40 characters, with the assertion below making sure the full
    // path is longer than 129 characters.
    std::wstring folder = dir.Path() + L"\\" + std::wstring(100, L'a') + L"\\" + std::wstring(40, L'b');
    ASSERT_TRUE(::CreateDirectoryW((dir.Path() + L"\\" + std::wstring(100, L'a')).c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_GT(folder.size(), 129u);
    HKEY key = nullptr;
    // This key is created under the overridden HKEY_CURRENT_USER, so the value lives in the
    // scratch key and is deleted with it.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &key, nullptr));
    ::RegSetValueExW(key, L"ExecuteDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);

    CDBConnectionInfoFactory factory;
    // With an empty folder string the factory takes ExecuteDir from the registry, and then writes
    // its file of defaults into that long folder.
    IDBConnectionInfo* info = factory.CreateInstance(L"");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(folder, info->GetFolder());
    SafeDelete(&info);
    EXPECT_EQ(172u, ReadFileBytes(folder + L"\\TarvexDB.dat").size());
}
