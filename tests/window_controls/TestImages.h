#pragma once
// Resource ids of the images that make_images.py writes and TestImages.rc embeds.
#define IDR_ANIM3 301
#define IDR_REST 302
#define IDR_DISPOSE2 303
#define IDR_DISPOSE3 304
#define IDR_STILL 305
#define IDR_BADFRAME 306
#define IDR_LOCALTABLE 307
#define IDR_IMAGE_BMP 308
#define IDR_UPDOWN 309
#define IDR_BUTTON_NORMAL 311
#define IDR_BUTTON_PRESSED 312
#define IDR_BUTTON_DISABLED 313
#define IDR_BUTTON_HOVER 314
#define IDB_BUTTON_MASK 320
