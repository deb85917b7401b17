/*
 * Loads a script catalog by passing the path to the inherited Create2.
 */
#include "engine/scripts/ScriptCatalog.h"

bool CScriptCatalog::Load(const std::wstring& path) { return Create2(path); }
