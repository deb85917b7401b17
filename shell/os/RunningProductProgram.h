#pragma once
#include <string>

// True when one of the product's own programs runs; its name as the process
// list gives it goes to name. Every failure answers false.
bool FindRunningProductProgram(std::wstring& name);
