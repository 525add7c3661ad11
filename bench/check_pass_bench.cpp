// Check pass over a generated firmware file of about 4 MB, in both forms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filelayer.h"
#include "firmware.h"
#include "hex_fixtures.h"

namespace {

const unsigned char kKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

using hexfix::Record;

// About 4 MB of 32-byte data records below 0x400000, a type 04 record every 64 KiB. In the
// enciphered form every record starts at a block boundary.
std::string Records(bool blockAligned) {
    std::string out;
    auto add = [&](const std::string& record) {
        out += record;
        if (blockAligned)
            while (out.size() % 16) out += ' ';
        else
            out += '\n';
    };
    std::vector<int> data(32);
    for (int i = 0; out.size() < 4 * 1024 * 1024; ++i) {
        int address = i * 32;
        if ((address & 0xFFFF) == 0) add(Record(4, 0, {0x00, 0x30 + ((address >> 16) & 0x0F)}));
        for (int k = 0; k < 32; ++k) data[k] = (i * 31 + k * 7) & 0xFF;
        add(Record(0, address, data));
    }
    add(Record(1, 0, {}));
    return out;
}

std::vector<std::string> tempFiles;

std::string WriteTemp(const std::string& name, const std::string& content) {
    std::string path = "/tmp/" + name + "." + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    if (tempFiles.empty()) std::atexit([] {
        for (const auto& p : tempFiles) unlink(p.c_str());
    });
    tempFiles.push_back(path);
    return path;
}

void RunPass(benchmark::State& state, const std::string& path, bool ehex, std::size_t bytes) {
    setenv("ORVANE_AES_KEY", "2B7E151628AED2A6ABF7158809CF4F3C", 1);
    CheckSettings settings;
    for (auto _ : state) {
        int file = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS,
                                ehex ? VAL_BINARY : VAL_ASCII);
        int r = ehex ? CheckEhexPass(file, settings, [](const char*) {})
                     : CheckHexPass(file, settings, [](const char*) {});
        CVI_CloseFile(file);
        if (r != 1) state.SkipWithError("the generated file did not pass");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["records"] = RecordTotal;
}

void BM_CheckHexPass(benchmark::State& state) {
    static const std::string content = Records(false);
    static const std::string path = WriteTemp("bench_check.hex", content);
    RunPass(state, path, false, content.size());
}
BENCHMARK(BM_CheckHexPass)->Unit(benchmark::kMillisecond);

void BM_CheckEhexPass(benchmark::State& state) {
    static const std::string content = hexfix::Encipher(Records(true), kKey);
    static const std::string path = WriteTemp("bench_check.ehex", content);
    RunPass(state, path, true, content.size());
}
BENCHMARK(BM_CheckEhexPass)->Unit(benchmark::kMillisecond);

}  // namespace
