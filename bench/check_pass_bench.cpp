// Check pass over the largest firmware file a device takes (device type 4 full), in both forms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/filelayer.h"
#include "firmware.h"
#include "firmware_gen.h"

using namespace orvane;

namespace {

std::vector<std::string> tempFiles;

std::string WriteTemp(const std::string& name, const std::string& content) {
    std::string path = "/tmp/" + name + "." + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    if (tempFiles.empty())
        std::atexit([] {
            for (const auto& p : tempFiles) unlink(p.c_str());
        });
    tempFiles.push_back(path);
    return path;
}

void RunPass(benchmark::State& state, const std::string& path, bool ehex, std::size_t bytes) {
    setenv("ORVANE_AES_KEY", bench::kBenchKeyHex, 1);
    CheckSettings settings;
    settings.deviceType = bench::kBenchDevice;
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
    static const std::string content = bench::FirmwareRecords(false);
    static const std::string path = WriteTemp("bench_check.hex", content);
    RunPass(state, path, false, content.size());
}
BENCHMARK(BM_CheckHexPass)->Unit(benchmark::kMillisecond);

void BM_CheckEhexPass(benchmark::State& state) {
    static const std::string content = bench::EncipheredFirmware();
    static const std::string path = WriteTemp("bench_check.ehex", content);
    RunPass(state, path, true, content.size());
}
BENCHMARK(BM_CheckEhexPass)->Unit(benchmark::kMillisecond);

}  // namespace
