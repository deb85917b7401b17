/*
 * Splits the self-patcher's command line into a patch address and token, derives the server folder
 * from that address, and builds the command that restarts the updater with the same token.
 */
#include "patcher/PatchCommandLine.h"

bool ParsePatchCommandLine(const wchar_t* commandLine, PATCH_COMMAND_LINE& parsed) {
    if (!commandLine || !*commandLine) return false;
    const std::wstring text = commandLine;
    PATCH_COMMAND_LINE result;
    const size_t first = text.find(L'&');
    result.patchAddress = text.substr(0, first);
    if (first != std::wstring::npos) {
        const size_t second = text.find(L'&', first + 1);
        result.token = text.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
    }
    if (result.patchAddress.find(L"http://") == std::wstring::npos &&
        result.patchAddress.find(L"https://") == std::wstring::npos) {
        return false;
    }
    parsed = result;
    return true;
}

std::wstring PatchUpdateUrl(const std::wstring& patchAddress) {
    std::wstring url = patchAddress;
    while (!url.empty() && (url.back() == L'/' || url.back() == L'\\')) url.pop_back();
    return url + L"/Sandrel";
}

std::wstring BuildRestartCommandLine(const std::wstring& programPath, const std::wstring& token) {
    std::wstring command = L"\"" + programPath + L"\"";
    if (!token.empty()) command += L" /" + token;
    return command;
}
