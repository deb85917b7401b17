// Velmora.exe: the tray updater.
#include <windows.h>

#include "shell/app/VelmoraApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    CVelmoraApp app(instance);
    return app.Run();
}
