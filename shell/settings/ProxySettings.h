#pragma once
// How the updater reaches the maker's data service: the proxy values of
// Velmora.ini, read as the informer and the agent are created.
#include <windows.h>

#include <string>

class CIniFile;

struct CProxySettings {
    bool useProxy = false;         // UseProxyServer
    std::wstring address;          // ProxyAddress
    WORD port = 8080;              // ProxyPort, its low 16 bits
    bool useDefaultProxy = true;   // UseDefaultProxy
    std::wstring user;             // ProxyID
    std::wstring password;         // ProxyPwd, through LoadProxyPassword

    // The values as stored now, with their defaults.
    static CProxySettings Read(const CIniFile& ini);
};
