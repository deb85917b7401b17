#include "shell/run/RunMode.h"

#include "base/core/IniFile.h"
#include "shell/run/UpdateRunHost.h"
#include "shell/settings/VelmoraIniKeys.h"
#include "shell/startup/SelfPatcherStart.h"

CRunMode CRunMode::Read(IUpdateRunHost& host) {
    const bool autoUpdate =
        host.GetIniFile().GetBool(velmora_ini::kSection, velmora_ini::kUseUpdateAuto, FALSE) != FALSE;
    const bool scheduled = autoUpdate && !host.GetManualRun();
    // Only the arguments count: the program's own path may hold "auto".
    return CRunMode(scheduled, scheduled || CSelfPatcherStart::AsksForAuto(host.GetCommandLineText()));
}
