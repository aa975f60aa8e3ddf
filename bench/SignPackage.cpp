// Signs a generated file with an Ed25519 update key (both key forms) and with
// `openssl pkeyutl -sign -rawin`, and prints time and peak memory of each. The signatures must
// be equal: Ed25519 is deterministic.
//
// Usage: SignPackage [size in MiB, default 1024]

#include "Ed25519/PrivateKey.hpp"

#include "Measured.hpp"

#include <sodium.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    const std::uint64_t mebibytes = argc > 1 ? std::stoull(argv[1]) : 1024;
    const fs::path dir = fs::temp_directory_path() / ("tarvo-sign-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path package = dir / "package.dmg";
    {
        std::ofstream out(package, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::uint64_t i = 0; i < mebibytes; ++i) {
            randombytes_buf(block.data(), block.size());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }

    const tarvo::PrivateKey key;
    const auto seed = key.rawRepresentation();
    std::vector<std::uint8_t> expanded(64);
    crypto_hash_sha512(expanded.data(), seed.data(), seed.size());
    expanded[0] &= 248;
    expanded[31] = (expanded[31] & 127) | 64;
    const auto pk = key.publicKey().rawRepresentation();
    expanded.insert(expanded.end(), pk.begin(), pk.end());
    const tarvo::PrivateKey legacy(expanded);

    auto der = std::vector<std::uint8_t>{0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    der.insert(der.end(), seed.begin(), seed.end());
    std::ofstream(dir / "key.pem") << "-----BEGIN PRIVATE KEY-----\n"
                                   << base64(der) << "\n-----END PRIVATE KEY-----\n";

    const auto signWith = [&](const tarvo::PrivateKey& k, const fs::path& out) {
        return bench::measureInChild([&] {
            const auto signature = k.signatureOfFile(package);
            std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(signature.data()), 64);
            return 0;
        });
    };
    fmt::print("Signing {} MiB\n", mebibytes);
    const auto modern = signWith(key, dir / "modern.sig");
    bench::print("Tarvo, 32-byte seed", modern);
    const auto old = signWith(legacy, dir / "legacy.sig");
    bench::print("Tarvo, 96-byte legacy key", old);
    const auto openssl =
        bench::measureProgram({"openssl", "pkeyutl", "-sign", "-inkey", (dir / "key.pem").string(), "-rawin",
                               "-in", package.string(), "-out", (dir / "openssl.sig").string()});
    bench::print("openssl pkeyutl -sign", openssl);

    const bool same = readAll(dir / "modern.sig") == readAll(dir / "openssl.sig") &&
                      readAll(dir / "legacy.sig") == readAll(dir / "openssl.sig");
    fmt::print("signatures {}\n", same ? "identical" : "DIFFER");
    fmt::print("time ratio (Tarvo / openssl): {:.2f}, peak memory ratio: {:.3f}\n",
               modern.seconds / openssl.seconds, modern.peakMiB / openssl.peakMiB);
    const bool withinBudget = modern.peakMiB < 32 && old.peakMiB < 32;
    fmt::print("peak under 32 MiB: {}\n", withinBudget ? "yes" : "NO");
    fs::remove_all(dir);
    return same && withinBudget && modern.succeeded && old.succeeded ? 0 : 1;
}
