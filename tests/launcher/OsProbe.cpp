// Prints and returns the OS code of the running system: the exit code is the
// code, plus 0x100 when the 64-bit flag is set. Run under Wine's per-program
// version settings by the OS probe tests.
#include <windows.h>

#include <cstdio>

#include "shell/os/OSVersion.h"

int main() {
    COSVersion os;
    std::printf("code=%d nt=%d x64=%d sp=%u\n", os.GetOSCode(), os.IsNT() ? 1 : 0, os.Is64Bit() ? 1 : 0,
                static_cast<unsigned>(os.GetServicePack()));
    return os.GetOSCode() | (os.Is64Bit() ? 0x100 : 0);
}
