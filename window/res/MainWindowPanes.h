#pragma once
// Where the main window (IDD_VELMORA_MAIN on IDG_MAIN_SKIN) places its two
// browser panes, in client pixels of the skin.
#include <windows.h>

// The service notice.
constexpr RECT kMainNoticePane = {11, 93, 481, 519};
// The advertisement.
constexpr RECT kMainAdvertisementPane = {490, 195, 740, 520};
