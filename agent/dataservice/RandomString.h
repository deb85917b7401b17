#pragma once
#include <string>

enum RANDOM_STRING_CLASS {
    // Digits, upper-case letters and the lower-case letters "a" to "y".
    RANDOM_LETTERS_DIGITS = 0,
};

// length characters of the class, drawn from the system's cryptographic
// random source; empty when that source fails.
std::string MakeRandomString(size_t length, RANDOM_STRING_CLASS characterClass);
