/*
 * Tests CCryptHelper, which encrypts and decrypts byte buffers with a key derived from a pass
 * phrase through CryptoAPI. Run calls Encrypt or Decrypt into a buffer one byte longer than the
 * input and filled with 0xCC, then checks success, the reported length and that the extra byte is
 * untouched. The cases cover fixed vectors, round trips between objects, a key stream that
 * restarts on each call, in-place use, zero length, a null length pointer, the pass-phrase limit,
 * the thread code page and failure without a provider context.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/CryptHelper.h"

namespace {

// Lowercase, high nibble first: the byte 0x5A gives "5a".
std::string Hex(const std::vector<BYTE>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Copies the characters one byte each, without a terminating null.
std::vector<BYTE> Bytes(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

class CryptHelperTest : public ::testing::Test {
protected:
    static std::vector<BYTE> Run(CCryptHelper& crypt, bool encrypt, const std::vector<BYTE>& in) {
        std::vector<BYTE> out(in.size() + 1, 0xCC);
        // A value no call should leave behind, so a call that never sets the length fails the
        // check.
        DWORD length = 12345;
        BOOL ok = encrypt ? crypt.Encrypt(in.data(), static_cast<DWORD>(in.size()), out.data(), &length)
                          : crypt.Decrypt(in.data(), static_cast<DWORD>(in.size()), out.data(), &length);
        EXPECT_TRUE(ok);
        EXPECT_EQ(in.size(), length);
        EXPECT_EQ(0xCC, out[in.size()]) << "wrote past the input length";
        out.resize(in.size());
        return out;
    }
};

}  // namespace

// Vectors computed outside CryptoAPI: RC4 keyed with MD5(pass phrase)[0..4] + 11 zero bytes.
TEST_F(CryptHelperTest, DerivesTheStoredFormatKey) {
    struct Case {
        const wchar_t* passPhrase;
        const char* hex;
    } cases[] = {
        {L"secret", "6706a39822c4035b8b0989"},
        {nullptr, "6af0164e6386638e93a3db"},  // no pass phrase: MD5 of zero bytes
        {L"", "6af0164e6386638e93a3db"},
    };
    for (const Case& c : cases) {
        // A new object per case, so no pass phrase carries over from the case before.
        CCryptHelper crypt(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL,
                           CRYPT_MACHINE_KEYSET);
        crypt.SetPassPhrase(c.passPhrase);
        std::vector<BYTE> cipher = Run(crypt, true, Bytes("hello world"));
        EXPECT_EQ(c.hex, Hex(cipher)) << (c.passPhrase ? c.passPhrase : L"(null)");
        EXPECT_EQ(Bytes("hello world"), Run(crypt, false, cipher));
    }
    // A fresh object that never had a pass phrase set uses the empty one.
    CCryptHelper fresh(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    EXPECT_EQ("6af0164e6386638e93a3db", Hex(Run(fresh, true, Bytes("hello world"))));
}

TEST_F(CryptHelperTest, RoundTripsAcrossObjectsAndRestartsTheKeyStreamEachCall) {
    std::vector<BYTE> block;
    // Bytes follow i * 7 + 3 cut to eight bits: i = 37 gives 262 and so 6.
    for (int i = 0; i < 3000; ++i) block.push_back(static_cast<BYTE>(i * 7 + 3));
    CCryptHelper writer(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    CCryptHelper reader(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    CCryptHelper other(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    writer.SetPassPhrase(L"5F1C2A7E-0B4D-4E8A-9C3F-1D2E3F4A5B6C");
    reader.SetPassPhrase(L"5F1C2A7E-0B4D-4E8A-9C3F-1D2E3F4A5B6C");
    other.SetPassPhrase(L"another pass phrase");

    std::vector<BYTE> cipher = Run(writer, true, block);
    EXPECT_NE(block, cipher);
    // A cipher that kept its stream position between calls would give other bytes the second time.
    EXPECT_EQ(cipher, Run(writer, true, block));  // same key stream every call
    EXPECT_EQ(block, Run(reader, false, cipher));
    std::vector<BYTE> wrong = Run(other, false, cipher);  // RC4 has no check: success, other bytes
    EXPECT_NE(block, wrong);

    // In place: output and input may be the same buffer.
    std::vector<BYTE> inPlace = block;
    DWORD length = 0;
    // The in-place ciphertext must match the one produced from separate buffers.
    ASSERT_TRUE(writer.Encrypt(inPlace.data(), static_cast<DWORD>(inPlace.size()), inPlace.data(), &length));
    EXPECT_EQ(cipher, inPlace);
}

TEST_F(CryptHelperTest, EdgeLengthsAndPassPhraseLimit) {
    CCryptHelper crypt(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    crypt.SetPassPhrase(L"secret");
    BYTE buffer[1] = {0x5A};
    DWORD length = 99;
    EXPECT_TRUE(crypt.Encrypt(buffer, 0, buffer, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(0x5A, buffer[0]);
    // A null length pointer makes the call fail.
    EXPECT_FALSE(crypt.Encrypt(buffer, 1, buffer, nullptr));

    // Only the first 255 bytes of a pass phrase count.
    std::wstring longPhrase(300, L'x');
    crypt.SetPassPhrase(longPhrase.c_str());
    EXPECT_EQ("556b229083f4b84d467082", Hex(Run(crypt, true, Bytes("hello world"))));
    // 'x' is one byte in the code page, so 255 of them are exactly the bytes that count, and the
    // 45 extra in the longer phrase change nothing.
    crypt.SetPassPhrase(std::wstring(255, L'x').c_str());
    EXPECT_EQ("556b229083f4b84d467082", Hex(Run(crypt, true, Bytes("hello world"))));
}

TEST_F(CryptHelperTest, PassPhraseUsesTheThreadCodePage) {
    LCID previous = ::GetThreadLocale();
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), SORT_DEFAULT)));
    CCryptHelper crypt(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    crypt.SetPassPhrase(L"\uBE44\uBC00");  // Korean "secret", two bytes each in code page 949
    ::SetThreadLocale(previous);
    // The locale is restored before encrypting, yet the expected vector is the Korean one, so the
    // pass phrase is converted when SetPassPhrase is called.
    EXPECT_EQ("305ebed1d376c7619b6ed0", Hex(Run(crypt, true, Bytes("hello world"))));
}

TEST_F(CryptHelperTest, WithoutContextEveryCallFails) {
    // An unknown provider name leaves the object without an acquired context.
    CCryptHelper crypt(kCryptKeyContainer, L"No Such Cryptographic Provider", PROV_RSA_FULL, 0);
    BYTE data[4] = {1, 2, 3, 4};
    DWORD length = 0;
    EXPECT_FALSE(crypt.Encrypt(data, 4, data, &length));
    EXPECT_FALSE(crypt.Decrypt(data, 4, data, &length));

    CCryptHelper released(kCryptKeyContainer, kCryptProviderName, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET);
    released.ReleaseContext();
    released.ReleaseContext();  // nothing held any more: no effect
    // After ReleaseContext the object fails like one that never had a context.
    EXPECT_FALSE(released.Encrypt(data, 4, data, &length));
}
