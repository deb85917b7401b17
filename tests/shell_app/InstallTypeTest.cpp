/*
 * Checks that InstallTypeOf gives "8" for R35 in any letter case whatever the flag, otherwise "7"
 * with the Chinese flag and "6" without; "R351" shows the whole value must match.
 */
#include <gtest/gtest.h>

#include "shell/app/VelmoraDlg.h"

TEST(InstallTypeTest, R35FirstThenTheChineseBuildThenTheOthers) {
    const struct {
        const wchar_t* value;
        bool chinese;
        const wchar_t* type;
    } cases[] = {
        {L"R35", false, L"8"}, {L"r35", true, L"8"}, {L"R33", true, L"7"},
        {L"", true, L"7"},     {L"R33", false, L"6"}, {L"", false, L"6"}, {L"R351", false, L"6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type, CVelmoraDlg::InstallTypeOf(c.value, c.chinese)) << c.value << " " << c.chinese;
    }
}
