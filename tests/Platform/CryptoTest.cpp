/*
 * Checks SHA-1, SHA-256 and HMAC-SHA-256 against published digests, then compares the file digests
 * with those of the same bytes in memory. The file test therefore leans on the first one: if the
 * in-memory functions were wrong in the same way, only the known vectors would show it.
 */
#include "Platform/Crypto.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarvo::toHex;

TEST(Crypto, DigestsMatchKnownVectors) {
    // The inputs cover padding alone, a single block and many blocks. A million bytes is exactly
    // 15625 blocks of 64, so the padding needs a block of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(toHex(tarvo::sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(toHex(tarvo::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(tarvo::sha1(million)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(toHex(tarvo::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(toHex(tarvo::sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(toHex(tarvo::sha256(million)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Crypto, HmacSha256MatchesKnownVectors) {
    // RFC 4231 cases 1, 2 and 6 (a key longer than the block), and an empty key.
    const std::vector<std::uint8_t> key1(20, 0x0b);
    EXPECT_EQ(toHex(tarvo::hmacSha256(key1, "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(toHex(tarvo::hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // SHA-256 works on 64-byte blocks, so this 131-byte key is hashed before use, whereas the
    // 20-byte key above is filled up with zeros.
    const std::vector<std::uint8_t> key6(131, 0xaa);
    EXPECT_EQ(toHex(tarvo::hmacSha256(key6, "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(toHex(tarvo::hmacSha256("", "")),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Crypto, FileDigestsEqualDigestsOfTheBytes) {
    tarvo::test::TempDir dir;
    std::string contents;
    // Stops at the first size of at least 3145745 bytes. The running numbers make the chunks
    // differ, so chunks taken in the wrong order would change the digest.
    for (int index = 0; contents.size() < (3u << 20) + 17; ++index) // spans several read chunks
        contents += std::to_string(index);
    const auto file = dir.write("large.bin", contents);
    EXPECT_EQ(tarvo::sha256OfFile(file), tarvo::sha256(contents));
    EXPECT_EQ(tarvo::sha1OfFile(file), tarvo::sha1(contents));
    // An empty file is no error and has the digest of no bytes, the same as sha256("") above.
    EXPECT_EQ(toHex(tarvo::sha256OfFile(dir.write("empty", ""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(tarvo::sha256OfFile(dir / "missing"), tarvo::CryptoError);
    EXPECT_THROW(tarvo::sha1OfFile(dir.path()), tarvo::CryptoError); // a folder cannot be read
}
