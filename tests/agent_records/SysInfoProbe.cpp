// Writes the Windows text of the upgrade history (UTF-8) into the file named
// by its argument. Run under Wine's per-program version settings.
#include <windows.h>

#include <cstdio>

#include "agent/system/SystemInfo.h"
#include "base/core/StringConvert.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    CSystemInfo info;
    const std::string text = ToUtf8(info.GetOSName());
    FILE* f = _wfopen(argv[1], L"wb");
    if (!f) return 3;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return 0;
}
