#pragma once
// Resources of the self-patcher.
#define IDD_PATCH_PROGRESS 101
#define IDC_PATCH_PROGRESS 1001
