/*
 * Decides whether a folder path makes a lossless single-byte round trip through a code page, and
 * builds the refusal text that start-up shows for a folder that does not.
 */
#include "shell/startup/ProgramFolderCheck.h"

#include <vector>

bool IsSingleByteFolder(const std::wstring& folder, UINT codePage) {
    if (folder.empty()) return true;
    const int length = static_cast<int>(folder.size());
    BOOL usedDefault = FALSE;
    const bool utf8 = codePage == CP_UTF8;
    // UTF-8 takes neither WC_NO_BEST_FIT_CHARS nor a default-character pointer, so the flag and
    // usedDefault only apply to other code pages.
    const int bytes = ::WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, folder.c_str(), length,
                                            nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    // A byte count that differs from the character count means at least one character needed more
    // than one byte.
    if (bytes != length || usedDefault) return false;
    std::vector<char> ansi(bytes);
    ::WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, folder.c_str(), length, ansi.data(), bytes,
                          nullptr, nullptr);
    // Converting back strictly and comparing catches characters that were changed to another one
    // on the way out.
    const int chars = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, ansi.data(), bytes, nullptr, 0);
    if (chars != length) return false;
    std::wstring back(chars, L'\0');
    ::MultiByteToWideChar(codePage, 0, ansi.data(), bytes, &back[0], chars);
    return back == folder;
}

std::wstring ProgramFolderRefusal(const std::wstring& folder) {
    return L"실행한 경로는 " + folder + L"입니다. 영문 경로에서만 실행하실 수 있습니다.";
}
