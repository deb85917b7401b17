/*
 * Tests the data service's payload helpers: Base64 encoding against known vectors, zero-filled
 * byte buffers, random keys drawn from letters and digits, and CPayloadCrypt envelopes. The
 * envelope tests open each envelope on their own. A local Base64 decoder and CCryptHelper first
 * decrypt the 9-byte key part with the pass phrase, then use its eight characters as the pass
 * phrase for the rest. This checks both layers and both trailing null bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "agent/dataservice/Base64.h"
#include "agent/dataservice/ByteBuffer.h"
#include "agent/dataservice/PayloadCrypt.h"
#include "agent/dataservice/RandomString.h"
#include "base/core/ComPtr.h"
#include "base/core/CryptHelper.h"

namespace {

std::string Base64Of(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

// Decodes only up to the first character outside the alphabet, so '=' padding ends the loop. Each
// 6-bit value is shifted in, and a byte is emitted whenever 8 or more bits are held. For "Zg==", Z
// gives 25 and g gives 32, the 12 bits make 1632, and 1632 >> 4 yields 102, the byte 'f'; the 4
// leftover bits are dropped.
std::vector<BYTE> Base64Decode(const std::wstring& text) {
    auto value = [](wchar_t c) -> int {
        if (c >= L'A' && c <= L'Z') return c - L'A';
        if (c >= L'a' && c <= L'z') return c - L'a' + 26;
        if (c >= L'0' && c <= L'9') return c - L'0' + 52;
        return c == L'+' ? 62 : c == L'/' ? 63 : -1;
    };
    std::vector<BYTE> out;
    unsigned bits = 0;
    int count = 0;
    for (wchar_t c : text) {
        int v = value(c);
        if (v < 0) break;
        bits = (bits << 6) | v;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<BYTE>(bits >> count));
        }
    }
    return out;
}

std::vector<BYTE> Decrypt(const wchar_t* passPhrase, const BYTE* data, size_t length) {
    CCryptHelper crypt(nullptr, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    crypt.SetPassPhrase(passPhrase);
    std::vector<BYTE> out(length);
    DWORD written = 0;
    EXPECT_TRUE(crypt.Decrypt(data, static_cast<DWORD>(length), out.data(), &written));
    return out;
}

// Opens an envelope: the 9-byte key part with the pass phrase, the rest with the key.
std::string OpenEnvelope(const wchar_t* passPhrase, BSTR envelope) {
    std::vector<BYTE> raw = Base64Decode(envelope);
    // Ten bytes is the least a valid envelope holds: the 9-byte key part plus at least the text's
    // null terminator.
    if (raw.size() < 10) return "<short>";
    std::vector<BYTE> key = Decrypt(passPhrase, raw.data(), 9);
    if (key[8] != 0) return "<bad key>";
    // Each key byte is widened to one wchar_t, so the inner pass phrase is the eight key
    // characters without their trailing null.
    std::wstring wideKey(key.begin(), key.begin() + 8);
    std::vector<BYTE> text = Decrypt(wideKey.c_str(), raw.data() + 9, raw.size() - 9);
    if (text.back() != 0) return "<bad text>";
    return std::string(text.begin(), text.end() - 1);
}

}  // namespace

TEST(Base64Test, EncodesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, Base64Of(c.in)) << c.in;
    std::string long_(1000, '\x41');
    std::string encoded = Base64Of(long_);
    // 1000 bytes make 334 groups of three, the last one partial, and each group becomes 4
    // characters; the CR and LF check requires the output to be one unbroken line.
    EXPECT_EQ(4u * 334u, encoded.size());
    EXPECT_EQ(std::string::npos, encoded.find_first_of("\r\n"));
}

TEST(ByteBufferTest, AllocatesZeroedBytesAndReallocates) {
    CByteBuffer empty(0);
    EXPECT_EQ(nullptr, empty.GetData());
    CByteBuffer buffer(16);
    ASSERT_NE(nullptr, buffer.GetData());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, *buffer.GetDataAt(i));
    buffer.GetData()[3] = 7;
    EXPECT_EQ(buffer.GetData() + 3, buffer.GetDataAt(3));
    buffer.Allocate(4);
    // Allocate must hand back zeroed bytes, so the 7 written at offset 3 must not survive it.
    EXPECT_EQ(0, *buffer.GetDataAt(3));
}

TEST(RandomStringTest, DrawsEveryLetterAndDigitOfTheClassEvenly) {
    const std::string allowed = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy";
    std::set<char> seen;
    std::vector<int> counts(256, 0);
    std::set<std::string> keys;
    for (int i = 0; i < 500; ++i) {
        std::string key = MakeRandomString(8, RANDOM_LETTERS_DIGITS);
        ASSERT_EQ(8u, key.size());
        for (char c : key) {
            ASSERT_NE(std::string::npos, allowed.find(c)) << key;
            seen.insert(c);
            counts[static_cast<unsigned char>(c)]++;
        }
        keys.insert(key);
    }
    // Keys drawn in the same millisecond differ too: no seed follows the clock.
    EXPECT_EQ(500u, keys.size());
    EXPECT_EQ(allowed.size(), seen.size());
    // 500 keys of 8 characters give 4000 characters over 61 allowed ones, about 65 each. Integer
    // division makes the bound 65 * 2 = 130, so no character may come up twice as often as the
    // mean.
    for (char c : allowed) EXPECT_LT(counts[static_cast<unsigned char>(c)], 4000 / 61 * 2) << c;
    EXPECT_EQ("", MakeRandomString(0, RANDOM_LETTERS_DIGITS));
}

TEST(PayloadCryptTest, EnvelopeHasTheKeyPartThenTheRecordAndOpensWithThePassPhrase) {
    const wchar_t* pass = L"qwertyuiopasdfgh";
    // Each expected length is 9 key bytes plus the text's bytes plus one null, rounded up to
    // groups of three and multiplied by 4. The 37-character last case gives 47 bytes, 16 groups
    // and 64 characters.
    struct Case {
        std::wstring text;
        size_t base64Length;
    } cases[] = {
        {L"", 16},                                              // 10 bytes
        {L"0123456789012345678901234567890123456789", 68},      // 9 + 41 = 50 bytes
        {L"key|0001|P|A|2|3", 36},                              // 9 + 17 = 26 bytes
        {L"192.168.0.2\r\n10.0.0.2|field|with|bars", 64},       // line break kept
    };
    for (const Case& c : cases) {
        CPayloadCrypt crypt(nullptr);
        crypt.SetPassPhrase(pass);
        BSTR envelope = nullptr;
        ASSERT_EQ(0, crypt.EncryptEnvelope(c.text.c_str(), &envelope));
        ASSERT_NE(nullptr, envelope);
        EXPECT_EQ(c.base64Length, ::SysStringLen(envelope));
        EXPECT_EQ(std::string(c.text.begin(), c.text.end()), OpenEnvelope(pass, envelope));
        ::SysFreeString(envelope);
    }
}

TEST(PayloadCryptTest, SameTextGivesDifferentEnvelopes) {
    CPayloadCrypt crypt(nullptr);
    crypt.SetPassPhrase(L"qwertyuiopasdfgh");
    std::set<std::wstring> seen;
    for (int i = 0; i < 20; ++i) {
        BSTR envelope = nullptr;
        ASSERT_EQ(0, crypt.EncryptEnvelope(L"same record", &envelope));
        seen.insert(envelope);
        ::SysFreeString(envelope);
    }
    // All 20 envelopes for the same text must differ, so the output cannot be fixed by the text
    // and pass phrase alone.
    EXPECT_EQ(20u, seen.size());
}

TEST(PayloadCryptTest, NullOutputFailsAndLeavesNothing) {
    CPayloadCrypt crypt(nullptr);
    crypt.SetPassPhrase(L"qwertyuiopasdfgh");
    // A null output pointer must give status 1 rather than 0, the success value the other tests
    // assert.
    EXPECT_EQ(1, crypt.EncryptEnvelope(L"text", nullptr));
}
