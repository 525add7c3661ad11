// Fuzzes the "*.hex" and "*.ehex" readers through the check passes. The first input
// byte picks the form; for "*.ehex" the rest is enciphered here, so the readers see blocks
// that decipher to the fuzzed text (a trailing part block stays as it is).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/filelayer.h"
#include "firmware.h"
#include "hex_fixtures.h"

using namespace orvane;

namespace {

const unsigned char kKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ORVANE_AES_KEY", "2B7E151628AED2A6ABF7158809CF4F3C", 1);
    path = "/tmp/fuzz_records." + std::to_string(getpid());
    std::atexit([] { unlink(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    bool ehex = data[0] & 1;
    CheckSettings settings;
    settings.deviceType = (data[0] >> 1) % 7;
    settings.autoSector = (data[0] >> 4) & 1;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string content = ehex ? hexfix::Encipher(text, kKey) : text;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);

    int file =
        CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, ehex ? VAL_BINARY : VAL_ASCII);
    if (file < 0) return 0;
    auto ignore = [](const char*) {};
    int result =
        ehex ? CheckEhexPass(file, settings, ignore) : CheckHexPass(file, settings, ignore);
    if (result == 1 && (SectorMask & ~0xFF) != 0) std::abort();
    // What a good pass keeps to be sent is whole records (count, address, type, data), the
    // last of them the end-of-file record (which may carry data bytes); a refused file keeps
    // nothing.
    if (result == 1) {
        std::size_t at = 0, last = 0;
        while (at + 4 <= CheckedRecords.size()) {
            last = at;
            at += CheckedRecords[at] + 4u;
        }
        if (CheckedRecords.empty() || at != CheckedRecords.size() || CheckedRecords[last + 3] != 1)
            std::abort();
    }
    if (result != 1 && !CheckedRecords.empty()) std::abort();
    CVI_CloseFile(file);
    return 0;
}
