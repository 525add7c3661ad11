// Builders of firmware-file content for tests, the fuzzer and the benchmarks.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace hexfix {

// One Intel HEX record as text, with its checksum.
inline std::string Record(int type, int address, const std::vector<int>& data) {
    char text[16];
    int count = static_cast<int>(data.size());
    std::snprintf(text, sizeof text, ":%02X%04X%02X", count, address & 0xFFFF, type);
    std::string out = text;
    int sum = count + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    for (int b : data) {
        std::snprintf(text, sizeof text, "%02X", b & 0xFF);
        out += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", (0 - sum) & 0xFF);
    return out + text;
}

// AES-128-ECB without padding over the whole 16-byte blocks of plain; a trailing part block is
// appended as it is.
inline std::string Encipher(const std::string& plain, const unsigned char key[16]) {
    std::size_t whole = plain.size() / 16 * 16;
    std::string out(whole + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(whole));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n));
    return out + plain.substr(whole);
}

}  // namespace hexfix
