/*
 * Turns the build's narrow string macros into wide literals. VELMORA_WIDE expands its argument
 * first, then VELMORA_WIDE2 adds the L prefix, so each function returns a static wide string.
 */
#include "shell/startup/BuildSettings.h"

#define VELMORA_WIDE2(x) L##x
#define VELMORA_WIDE(x) VELMORA_WIDE2(x)

const wchar_t* BuiltInUpdateServerAddress() { return VELMORA_WIDE(VELMORA_UPDATE_SERVER_URL); }
const wchar_t* SoapToolkitDownloadPage() { return VELMORA_WIDE(VELMORA_SOAP_TOOLKIT_PAGE); }
const wchar_t* MsxmlDownloadPage() { return VELMORA_WIDE(VELMORA_MSXML_PAGE); }
const wchar_t* ProductWebSite() { return VELMORA_WIDE(VELMORA_PRODUCT_SITE); }
const wchar_t* NoticeBoardHost() { return VELMORA_WIDE(VELMORA_NOTICE_HOST); }
const wchar_t* AdvertisementHost() { return VELMORA_WIDE(VELMORA_AD_HOST); }
