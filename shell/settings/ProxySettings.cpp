/*
 * Reads the proxy values of Velmora.ini into a CProxySettings, falling back to the stored defaults
 * for missing keys and taking the password through LoadProxyPassword.
 */
#include "shell/settings/ProxySettings.h"

#include "base/core/IniFile.h"
#include "shell/settings/ProxyPassword.h"
#include "shell/settings/VelmoraIniKeys.h"

CProxySettings CProxySettings::Read(const CIniFile& ini) {
    using namespace velmora_ini;
    CProxySettings proxy;
    proxy.useProxy = ini.GetBool(kSection, kUseProxyServer, FALSE) != FALSE;
    proxy.address = ini.GetString(kSection, kProxyAddress, L"");
    // Only the low 16 bits are kept, so a stored 65616 becomes port 80.
    proxy.port = static_cast<WORD>(ini.GetUInt(kSection, kProxyPort, 8080, 10) & 0xFFFF);
    proxy.useDefaultProxy = ini.GetBool(kSection, kUseDefaultProxy, TRUE) != FALSE;
    proxy.user = ini.GetString(kSection, kProxyID, L"");
    proxy.password = LoadProxyPassword(ini);
    return proxy;
}
