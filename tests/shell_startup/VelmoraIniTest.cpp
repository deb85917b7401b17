/*
 * Checks the ini defaults. It covers the file path CVelmoraIni::PathIn gives inside a folder, the
 * five keys ApplyDefaults writes into a new file in a set order, and the rule that repairs an
 * existing file's Server entry. That rule replaces a bad Server value with the built-in address
 * and leaves the file's other keys and values alone. The last test ties that address to the
 * build's BUILT_IN_UPDATE_SERVER setting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/core/IniFile.h"
#include "shell/startup/BuildSettings.h"
#include "shell/settings/VelmoraIni.h"
#include "TestSupport.h"

namespace {
const wchar_t kBuiltIn[] = L"http://update.example/MwUpdate/Tarvex";

// Key names in the order the file holds them, so comparisons check order as well as membership.
std::vector<std::wstring> Keys(const CIniFile& ini) {
    std::vector<std::wstring> names;
    ini.GetKeyNames(L"Velmora", &names);
    return names;
}
}  // namespace

TEST(VelmoraIniTest, ANewFileHoldsExactlyTheStartKeys) {
    testsupport::CTempDir dir(L"ini");
    CIniFile ini(CVelmoraIni::PathIn(dir.Path()).c_str());
    EXPECT_EQ(dir.File(L"Velmora.ini"), ini.GetPathName());
    CVelmoraIni::ApplyDefaults(ini, kBuiltIn);
    EXPECT_EQ(std::vector<std::wstring>({L"Server", L"UseStartProgram", L"UseAlarm", L"DBBackup1", L"DBBackup2"}),
              Keys(ini));
    EXPECT_EQ(kBuiltIn, ini.GetString(L"Velmora", L"Server"));
    EXPECT_EQ(L"1", ini.GetString(L"Velmora", L"UseStartProgram"));
    EXPECT_EQ(L"1", ini.GetString(L"Velmora", L"UseAlarm"));
    EXPECT_EQ(L"1", ini.GetString(L"Velmora", L"DBBackup1"));
    EXPECT_EQ(L"0", ini.GetString(L"Velmora", L"DBBackup2"));
}

// A missing, empty or "(null)" value is replaced, and so is an address with a non-HTTP scheme or
// with no scheme at all. An http or https address is kept as stored, in any letter case.
TEST(VelmoraIniTest, ServerRepairRule) {
    struct Case {
        const wchar_t* stored;  // null: no Server key
        const wchar_t* after;
    } cases[] = {
        {nullptr, kBuiltIn},
        {L"", kBuiltIn},
        {L"(null)", kBuiltIn},
        {L"ftp://files.example/x", kBuiltIn},
        {L"update.example/MwUpdate", kBuiltIn},
        {L"http://mine.example/MwUpdate/Tarvex", L"http://mine.example/MwUpdate/Tarvex"},
        {L"https://mine.example/MwUpdate/Tarvex", L"https://mine.example/MwUpdate/Tarvex"},
        {L"HTTPS://MINE.EXAMPLE/x", L"HTTPS://MINE.EXAMPLE/x"},
    };
    for (const Case& c : cases) {
        testsupport::CTempDir dir(L"ini");
        CIniFile ini(CVelmoraIni::PathIn(dir.Path()).c_str());
        // Writing UseAlarm first makes the file an existing one; its value must survive
        // ApplyDefaults.
        ini.WriteString(L"Velmora", L"UseAlarm", L"0");
        if (c.stored) ini.WriteString(L"Velmora", L"Server", c.stored);
        CVelmoraIni::ApplyDefaults(ini, kBuiltIn);
        EXPECT_EQ(c.after, ini.GetString(L"Velmora", L"Server")) << (c.stored ? c.stored : L"(missing)");
        EXPECT_EQ(L"0", ini.GetString(L"Velmora", L"UseAlarm")) << "an existing file keeps its values";
        // The explicit empty default tells an absent key apart from a stored value.
        EXPECT_EQ(L"", ini.GetString(L"Velmora", L"DBBackup1", L"")) << "and gets no new keys";
    }
}

TEST(VelmoraIniTest, TheBuiltInAddressIsTheBuildsSetting) {
    // Joining L"" with the macro's narrow literal makes the whole literal wide, so it compares
    // with the wide address.
    EXPECT_EQ(std::wstring(L"" BUILT_IN_UPDATE_SERVER), BuiltInUpdateServerAddress());
    EXPECT_NE(std::wstring::npos, std::wstring(BuiltInUpdateServerAddress()).find(L"/MwUpdate/Tarvex"));
}
