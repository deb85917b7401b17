#pragma once
// Resource ids of the updater's windows. Templates, images, icons, cursor and
// sound keep the numbers the windows are built on. Control ids are given per
// window; one number may name different controls in different windows.

// ---- dialog templates ----
#define IDD_VELMORA_MAIN        105  // main window
#define IDD_LINK                108  // required component missing
#define IDD_LICENSE_VIEW        111  // update service agreement
#define IDD_UPDATE_INFO         112  // progress window
#define IDD_CHECK_UPDATE        113  // search window
#define IDD_MESSAGE             114  // update failed (folding cause)
#define IDD_MSGBOX              115  // notice box
#define IDD_OPTION              116  // settings window
#define IDD_EXCEPTION           117  // crash notice with countdown
#define IDD_ABOUT               119  // program information
#define IDD_UPDATE_FILE_VIEW    120  // list of new files
#define IDD_LOADING             121  // splash while loading
#define IDD_OPTION_GENERAL      122  // settings page: general
#define IDD_OPTION_DATABASE     123  // settings page: database backup
#define IDD_DB_MSGBOX           125  // backup disk space question
#define IDD_OPTION_SERVER       126  // settings page: connection
#define IDD_PROXY_SERVER        127  // proxy dialog
#define IDD_OPTION_UPDATE       128  // settings page: update schedule

// ---- images of type "GIF" ----
#define IDG_PROXY_SKIN          142  // proxy dialog background
#define IDG_PROXY_BTN_PRESSED   155
#define IDG_PROXY_BTN_HOVER     156
#define IDG_PROXY_BTN_NORMAL    157
#define IDG_PROXY_BTN_DISABLED  158
#define IDG_MAIN_SKIN           160  // main window background
#define IDG_START_DISABLED      161  // main 1032: normal 164, pressed 162, disabled 161, hover 163
#define IDG_START_PRESSED       162
#define IDG_START_HOVER         163
#define IDG_START_NORMAL        164
#define IDG_HOMEPAGE_DISABLED   165  // main 1049: 168, 166, 165, 167
#define IDG_HOMEPAGE_PRESSED    166
#define IDG_HOMEPAGE_HOVER      167
#define IDG_HOMEPAGE_NORMAL     168
#define IDG_FAQ_DISABLED        169  // main 1050: 172, 170, 169, 171
#define IDG_FAQ_PRESSED         170
#define IDG_FAQ_HOVER           171
#define IDG_FAQ_NORMAL          172
#define IDG_LINKSITE_DISABLED   173  // main 1051: 176, 174, 173, 175
#define IDG_LINKSITE_PRESSED    174
#define IDG_LINKSITE_HOVER      175
#define IDG_LINKSITE_NORMAL     176
#define IDG_DOWNLOAD_DISABLED   177  // main 1052: 180, 178, 177, 179
#define IDG_DOWNLOAD_PRESSED    178
#define IDG_DOWNLOAD_HOVER      179
#define IDG_DOWNLOAD_NORMAL     180
#define IDG_OPTION_DISABLED     181  // main 1053: 184, 182, 181, 183
#define IDG_OPTION_PRESSED      182
#define IDG_OPTION_HOVER        183
#define IDG_OPTION_NORMAL       184
#define IDG_CLOSE_DISABLED      185  // close 1055: 186, 186, 185 (13 by 13)
#define IDG_CLOSE_NORMAL        186
#define IDG_MINIMIZE_NORMAL     187  // minimise 1054: 187, 187, 188 (13 by 13)
#define IDG_MINIMIZE_DISABLED   188
#define IDG_LICENSE_SKIN        189  // agreement background
#define IDG_BUTTON_PRESSED      190  // buttons 192, 190, 190, 191
#define IDG_BUTTON_HOVER        191
#define IDG_BUTTON_NORMAL       192
#define IDG_CHECK_UPDATE_SKIN   197  // search window background
#define IDG_OK_HOVER            198  // buttons 199, 200, 200, 198
#define IDG_OK_NORMAL           199
#define IDG_OK_PRESSED          200
#define IDG_SEARCH_WEB_ANI      201  // search animation, web mode
#define IDG_SEARCH_CS_ANI       202  // search animation, client/server mode
#define IDG_OPTION_SKIN         209  // settings window and file list background
#define IDG_ABOUT_SKIN          211  // About box and crash notice background
#define IDG_UPDATE_INFO_SKIN    218  // progress window while downloading or installing
#define IDG_MSGBOX_SKIN         220  // notice box and disk space question (300 by 145)
#define IDG_MSGBOX_BTN_DISABLED 221  // buttons 224, 222, 221, 223
#define IDG_MSGBOX_BTN_PRESSED  222
#define IDG_MSGBOX_BTN_HOVER    223
#define IDG_MSGBOX_BTN_NORMAL   224
#define IDG_MESSAGE_SKIN        225  // update failed box (320 by 370)
#define IDG_LOADING_SKIN        226  // splash (182 by 65)
#define IDG_LOADING_ANI         227  // splash animation
#define IDG_BACKUP_SKIN         228  // progress window during a backup
#define IDG_BACKUP_ANI          229  // backup animation (20 by 20)
#define IDG_FOLD_DISABLED       230  // 1033 (folds): 233, 231, 230, 232
#define IDG_FOLD_PRESSED        231
#define IDG_FOLD_HOVER          232
#define IDG_FOLD_NORMAL         233
#define IDG_UNFOLD_DISABLED     234  // 1032 (unfolds): 237, 235, 234, 236
#define IDG_UNFOLD_PRESSED      235
#define IDG_UNFOLD_HOVER        236
#define IDG_UNFOLD_NORMAL       237
#define IDG_MESSAGE_BOTTOM      238  // bottom edge of the folded box (320 by 2)
#define IDG_TAB_DISABLED        245  // tabs 1032, 1034, 1035: 247, 246, 245, 246
#define IDG_TAB_PRESSED         246  // also the hover image of tab 1033
#define IDG_TAB_NORMAL          247
#define IDG_TAB_WIDE_DISABLED   248  // tab 1033: 250, 249, 248, 246
#define IDG_TAB_WIDE_PRESSED    249
#define IDG_TAB_WIDE_NORMAL     250

// ---- bitmaps ----
#define IDB_ITEM_BAR_PATTERN    203  // progress window item bar fill
#define IDB_TOTAL_BAR_PATTERN   204  // progress window total bar fill
#define IDB_NOTIFIER_A          207  // notifier skins, magenta (255, 0, 255) is transparent
#define IDB_NOTIFIER_B          208

// ---- icons, cursor, sound ----
#define IDC_HAND_CURSOR         159
#define IDI_VELMORA             215  // window icon, tray menu item icon
#define IDI_TRAY                216  // tray icon
#define IDI_TRAY_ANIMATION      261  // icon group cycled while an update runs
#define IDW_ALARM               219  // alarm sound (WAVE)

// ---- strings ----
#define IDS_LICENSE_TEXT        300  // the update service agreement

// ---- controls shared by the skinned windows ----
#define IDC_TEXT                1024  // body text or status line
#define IDC_CLOSE               1055  // own close button
#define IDC_TITLE               1056  // title label over the title strip
#define IDC_ANIMATION           1063  // animated GIF control

// main window (105)
#define IDC_MAIN_START          1032
#define IDC_MAIN_HOMEPAGE       1049
#define IDC_MAIN_FAQ            1050
#define IDC_MAIN_LINKSITE       1051
#define IDC_MAIN_DOWNLOAD       1052
#define IDC_MAIN_OPTION         1053
#define IDC_MAIN_MINIMIZE       1054
#define IDC_MAIN_HEADING        1057
#define IDC_MAIN_CUSTOMER_NO    1059
#define IDC_MAIN_CUSTOMER       1060
#define IDC_MAIN_PRODUCT_NO     1061
#define IDC_MAIN_REG_NO         1062
#define IDC_MAIN_INSTALL_DIR    1063
#define IDC_MAIN_CUSTOMER_CAP   1064
#define IDC_MAIN_PRODUCT_CAP    1065
#define IDC_MAIN_REG_CAP        1067
#define IDC_MAIN_INSTALL_CAP    1068
#define IDC_MAIN_SHOW_ALL       1102
#define IDC_MAIN_BROWSER        59648  // browser panes made at run time

// link dialog (108)
#define IDC_LINK                1030

// agreement (111)
#define IDC_LICENSE_INTRO       1040  // the fixed texts above and below the agreement
#define IDC_LICENSE_QUESTION    1041
#define IDC_LICENSE_EDIT        1044

// progress window (112)
#define IDC_ITEM_BAR            1000
#define IDC_TOTAL_BAR           1001
#define IDC_UPDATE_CANCEL       1048
#define IDC_BACKUP_INFO         1071
#define IDC_BACKUP_NOTE         1072

// search window (113)
#define IDC_CHECK_UPDATE        1032
#define IDC_LOCAL_ADDRESS       1034
#define IDC_WEB_SERVER          1035
#define IDC_DB_SERVER           1036

// update failed box (114)
#define IDC_UNFOLD              1032
#define IDC_FOLD                1033
#define IDC_MESSAGE_LABEL       1046
#define IDC_MESSAGE_CAUSE       1047

// settings window (116)
#define IDC_TAB_GENERAL         1032
#define IDC_TAB_DATABASE        1033
#define IDC_TAB_UPDATE          1034
#define IDC_TAB_CONNECTION      1035

// file list (120)
#define IDC_FILE_LIST           1072

// settings pages (122, 123, 126, 128)
#define IDC_PAGE_HEADING        1074
// general (122)
#define IDC_RUN_AT_LOGON        1086
#define IDC_SEARCH_AT_START     1087
#define IDC_USE_ALARM           1077
#define IDC_EXECUTE_TARVEX      1097
#define IDC_SHOW_FILE_LIST      1098
#define IDC_UPDATE_SERVER       1079
// database (123)
#define IDC_BACKUP_1H           1082
#define IDC_BACKUP_2H           1017
#define IDC_BACKUP_3H           1083
#define IDC_BACKUP_4H           1084
#define IDC_BACKUP_24H          1085
#define IDC_PERIODIC_OFF        1080
#define IDC_PERIODIC_DAILY      1081
// update (128)
#define IDC_UPDATE_NOTE         1075
#define IDC_UPDATE_AUTO         1013
#define IDC_UPDATE_NOTIFY       1015
#define IDC_UPDATE_CYCLIC       1106
#define IDC_CYCLIC_LIST         1108
#define IDC_UPDATE_FIXED        1105
#define IDC_FIXED_DAY_LIST      1103
#define IDC_FIXED_TIME_LIST     1104
#define IDC_UPDATE_AT_START     1109
// connection (126)
#define IDC_CONNECT_AUTO        1013
#define IDC_CONNECT_MANUAL      1014
#define IDC_CONNECT_CS          1015
#define IDC_CONNECT_WEB         1016
#define IDC_DB_SERVER_EDIT      1090
#define IDC_DB_PORT_EDIT        1091
#define IDC_DB_USER_EDIT        1026
#define IDC_DB_PASSWORD_EDIT    1027
#define IDC_WEB_SERVER_EDIT     1095
#define IDC_INSTALL_DIR_EDIT    1094
#define IDC_BROWSE_FOLDER       1032
#define IDC_USE_PROXY           1101
#define IDC_PROXY_SETTINGS      1033

// proxy dialog (127)
#define IDC_PROXY_DEFAULT       1013
#define IDC_PROXY_MANUAL        1014
#define IDC_PROXY_ADDRESS       1100
#define IDC_PROXY_PORT          1101
#define IDC_PROXY_USER          1102
#define IDC_PROXY_PASSWORD      1104

// backup disk space question (125)
#define IDC_DB_MSG_NOTE         1087

// tray menu commands
#define ID_TRAY_EXIT            32773
#define ID_TRAY_OPEN            32775
#define ID_TRAY_ABOUT           32777
#define ID_TRAY_OPTIONS         32779

#ifndef IDC_STATIC
#define IDC_STATIC              (-1)
#endif
