/*
 * Builds random strings from a fixed letters-and-digits alphabet with the system-preferred
 * generator, dropping biased bytes so each character is equally likely.
 */
#include "agent/dataservice/RandomString.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#ifndef BCRYPT_USE_SYSTEM_PREFERRED_RNG
#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002
#endif

namespace {

const char kLettersDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy";

bool FillRandom(std::vector<unsigned char>& bytes) {
    // An empty request succeeds without calling the generator.
    return bytes.empty() ||
           BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace

std::string MakeRandomString(size_t length, RANDOM_STRING_CLASS characterClass) {
    const char* alphabet = kLettersDigits;
    // With 61 characters, limit is 256 - 12 = 244, so bytes 244 to 255 are skipped.
    const unsigned count = sizeof(kLettersDigits) - 1;
    (void)characterClass;
    // Bytes at or above the largest multiple of count are redrawn, so every character is equally likely.
    const unsigned limit = 256 - 256 % count;
    std::string out;
    out.reserve(length);
    std::vector<unsigned char> bytes;
    while (out.size() < length) {
        // Draws eight bytes beyond those still needed to cover skipped bytes; any shortfall loops
        // again.
        bytes.assign(length - out.size() + 8, 0);
        // On generator failure the result is empty, which a caller can catch by its length.
        if (!FillRandom(bytes)) return std::string();
        for (unsigned char b : bytes) {
            if (b < limit && out.size() < length) out += alphabet[b % count];
        }
    }
    return out;
}
