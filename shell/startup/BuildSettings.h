#pragma once
// Addresses the updater is built with (CMake cache values of the build).

// The built-in update-server address, on the maker's update host, path "/MwUpdate/Tarvex".
const wchar_t* BuiltInUpdateServerAddress();
// The vendors' download pages of the SOAP Toolkit 3.0 and of MSXML 4.0.
const wchar_t* SoapToolkitDownloadPage();
const wchar_t* MsxmlDownloadPage();
// The product's web site (home-page button).
const wchar_t* ProductWebSite();
// The maker's web host of the notice board and its hosted-service host of the advertisement page.
const wchar_t* NoticeBoardHost();
const wchar_t* AdvertisementHost();
