/*
 * Checks that the test binary's own module carries the resources the program relies on: dialog
 * templates, GIF skins with their sizes and animation, icons, a cursor, bitmaps, a wave sound and
 * the agreement text. Some checks read raw resource bytes through FindBlob and decode header
 * fields with Word. Others load handles through the Win32 loaders and inspect them. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "window/res/resource.h"

namespace {

// Raw bytes of one resource as mapped in the module; data stays null and size zero when the
// resource is not found.
struct Blob {
    const unsigned char* data = nullptr;
    DWORD size = 0;
};

// Looks the id up only in the executable of the current process, so resources must be linked into
// the test binary itself. The returned pointer refers to the loaded module image and needs no
// freeing; callers must test data for null before reading it.
Blob FindBlob(UINT id, const wchar_t* type) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    Blob blob;
    if (!found) return blob;
    blob.data = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, found)));
    blob.size = ::SizeofResource(module, found);
    return blob;
}

// Reads a little-endian 16-bit value from two bytes, as the GIF and wave headers store them; bytes
// 0x2C 0x01 give 0x012C, which is 300.
int Word(const unsigned char* p) { return p[0] | (p[1] << 8); }

}  // namespace

// Each id is checked separately and printed on failure, so one missing template does not hide the
// others.
TEST(ResourceTest, EveryDialogTemplateIsThere) {
    for (UINT id : {IDD_VELMORA_MAIN, IDD_LINK, IDD_LICENSE_VIEW, IDD_UPDATE_INFO, IDD_CHECK_UPDATE, IDD_MESSAGE,
                    IDD_MSGBOX, IDD_OPTION, IDD_EXCEPTION, IDD_ABOUT, IDD_UPDATE_FILE_VIEW, IDD_LOADING,
                    IDD_OPTION_GENERAL, IDD_OPTION_DATABASE, IDD_DB_MSGBOX, IDD_OPTION_SERVER, IDD_PROXY_SERVER,
                    IDD_OPTION_UPDATE}) {
        EXPECT_NE(nullptr, FindBlob(id, RT_DIALOG).data) << id;
    }
}

// Every skin must start with the GIF89a signature; where a size is given, the logical screen width
// and height must match it.
TEST(ResourceTest, SkinImagesAreGifsOfTheirSizes) {
    struct Case {
        UINT id;
        int width, height;  // 0: any size
        bool animated;
    } cases[] = {
        {IDG_MSGBOX_SKIN, 300, 145, false},  {IDG_MESSAGE_SKIN, 320, 370, false},
        {IDG_MESSAGE_BOTTOM, 320, 2, false}, {IDG_ABOUT_SKIN, 450, 175, false},
        {IDG_LOADING_SKIN, 182, 65, false},  {IDG_BACKUP_ANI, 20, 20, true},
        {IDG_CLOSE_NORMAL, 13, 13, false},   {IDG_CLOSE_DISABLED, 13, 13, false},
        {IDG_MINIMIZE_NORMAL, 13, 13, false}, {IDG_MINIMIZE_DISABLED, 13, 13, false},
        {IDG_MAIN_SKIN, 0, 0, false},        {IDG_OPTION_SKIN, 0, 0, false},
        {IDG_SEARCH_WEB_ANI, 0, 0, true},    {IDG_SEARCH_CS_ANI, 0, 0, true},
        {IDG_LOADING_ANI, 0, 0, true},       {IDG_UPDATE_INFO_SKIN, 0, 0, false},
        {IDG_BACKUP_SKIN, 0, 0, false},      {IDG_CHECK_UPDATE_SKIN, 0, 0, false},
        {IDG_LICENSE_SKIN, 0, 0, false},     {IDG_PROXY_SKIN, 0, 0, false},
    };
    for (const Case& c : cases) {
        Blob gif = FindBlob(c.id, L"GIF");
        ASSERT_NE(nullptr, gif.data) << c.id;
        // The header and logical screen descriptor take the first 13 bytes, so offsets 6 to 9 are
        // only read after this check passes.
        ASSERT_GT(gif.size, 13u);
        EXPECT_EQ(0, memcmp(gif.data, "GIF89a", 6)) << c.id;
        if (c.width) {
            // Width sits at offset 6 and height at offset 8; for IDG_MSGBOX_SKIN those bytes must
            // decode to 300 and 145.
            EXPECT_EQ(c.width, Word(gif.data + 6)) << c.id;
            EXPECT_EQ(c.height, Word(gif.data + 8)) << c.id;
        }
        // an animation carries the looping application extension
        const std::string bytes(reinterpret_cast<const char*>(gif.data), gif.size);
        // The string is searched anywhere in the file, so a still image must not contain it and an
        // animation must.
        EXPECT_EQ(c.animated, bytes.find("NETSCAPE2.0") != std::string::npos) << c.id;
    }
    // These ids only have to exist as GIF resources; their size and kind are not checked.
    for (UINT id = 161; id <= 188; ++id) EXPECT_NE(nullptr, FindBlob(id, L"GIF").data) << id;
    for (UINT id : {142, 155, 156, 157, 158, 190, 191, 192, 198, 199, 200, 221, 222, 223, 224, 230, 231, 232, 233,
                    234, 235, 236, 237, 245, 246, 247, 248, 249, 250}) {
        EXPECT_NE(nullptr, FindBlob(id, L"GIF").data) << id;
    }
}

TEST(ResourceTest, IconsCursorBitmapsAndSoundLoad) {
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    // Both icons must load at 16 by 16; each loaded copy is destroyed at once.
    for (UINT id : {IDI_VELMORA, IDI_TRAY}) {
        HICON icon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
        EXPECT_NE(nullptr, icon) << id;
        if (icon) ::DestroyIcon(icon);
    }
    // the animation group lists eight 16 by 16 frames
    Blob group = FindBlob(IDI_TRAY_ANIMATION, RT_GROUP_ICON);
    // In a group icon directory the entry count sits at offset 4 and the first entry's width byte
    // at offset 6.
    ASSERT_NE(nullptr, group.data);
    EXPECT_EQ(8, Word(group.data + 4));
    EXPECT_EQ(16, group.data[6]);

    HCURSOR hand = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_HAND_CURSOR));
    ASSERT_NE(nullptr, hand);
    ICONINFO info = {};
    // GetIconInfo hands back new mask and colour bitmaps, which the test deletes below; fIcon
    // being false marks the handle as a cursor.
    ASSERT_TRUE(::GetIconInfo(hand, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(11u, info.xHotspot);
    EXPECT_EQ(1u, info.yHotspot);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);

    struct {
        UINT id;
        LONG width, height;
    } bitmaps[] = {{IDB_NOTIFIER_A, 285, 85}, {IDB_NOTIFIER_B, 285, 120}, {IDB_ITEM_BAR_PATTERN, 8, 21},
                   {IDB_TOTAL_BAR_PATTERN, 8, 21}};
    for (const auto& b : bitmaps) {
        // Each bitmap is loaded fresh, and GetObjectW reports its pixel size for comparison before
        // it is deleted.
        HBITMAP bitmap = ::LoadBitmapW(module, MAKEINTRESOURCEW(b.id));
        ASSERT_NE(nullptr, bitmap) << b.id;
        BITMAP shape = {};
        ::GetObjectW(bitmap, sizeof(shape), &shape);
        EXPECT_EQ(b.width, shape.bmWidth) << b.id;
        EXPECT_EQ(b.height, shape.bmHeight) << b.id;
        ::DeleteObject(bitmap);
    }

    Blob wave = FindBlob(IDW_ALARM, L"WAVE");
    ASSERT_NE(nullptr, wave.data);
    // A wave file is a RIFF chunk whose form type at offset 8 is followed by the fmt chunk id; the
    // fmt data begins at offset 20 with the format tag.
    EXPECT_EQ(0, memcmp(wave.data, "RIFF", 4));
    EXPECT_EQ(0, memcmp(wave.data + 8, "WAVEfmt ", 8));
    EXPECT_EQ(1, Word(wave.data + 20));  // PCM
}

TEST(ResourceTest, AgreementTextIsWhole) {
    const wchar_t* text = nullptr;
    // Passing a buffer length of zero makes LoadStringW store a read-only pointer into the
    // resource and return the length; the text is not null-terminated, so the string is built from
    // that length.
    const int length = ::LoadStringW(::GetModuleHandleW(nullptr), IDS_LICENSE_TEXT, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_GT(length, 0);
    const std::wstring agreement(text, static_cast<size_t>(length));
    // The exact length catches a truncated or padded agreement.
    EXPECT_EQ(1794u, agreement.size());
    for (const wchar_t* article : {L"제1조 : 소프트웨어 업데이트 서비스 이용권", L"제 2조 : 기타 권리 및 제한에 대한 규정",
                                   L"제3조 계약전체"}) {
        EXPECT_NE(std::wstring::npos, agreement.find(article)) << testing::PrintToString(std::wstring(article));
    }
}
