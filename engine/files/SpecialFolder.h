#pragma once
#include <string>

// The path of the shell folder with the given CSIDL number; empty when the
// shell has none.
std::wstring GetSpecialFolderPath(int csidl);

// Where catalogs are fetched first: Temporary Internet Files (CSIDL 32) with a
// trailing "\"; empty when the shell has no such folder.
std::wstring GetCatalogWorkFolder();
