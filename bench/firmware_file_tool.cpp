// Helper of check_pass_tools.sh: writes the check-pass benchmark's generated firmware file, and
// runs check passes over a file, printing the median time of one pass and the process's peak
// resident size (so that the figure holds the check pass alone, not the generation).
//   bench_firmware_file gen hex|ehex DATA_KIB OUT     (256 fills device type 4)
//   bench_firmware_file check hex|ehex FILE [REPEATS]
// The check passes are those of device type 4, in automatic sector selection.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/filelayer.h"
#include "firmware.h"
#include "firmware_gen.h"

using namespace orvane;

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr,
                     "usage: %s gen hex|ehex DATA_KIB OUT | check hex|ehex FILE [REPEATS]\n",
                     argv[0]);
        return 2;
    }
    const std::string verb = argv[1];
    const bool ehex = std::strcmp(argv[2], "ehex") == 0;
    if (verb == "gen" && argc == 5) {
        const std::size_t bytes = static_cast<std::size_t>(std::strtod(argv[3], nullptr) * 1024);
        const std::string content =
            ehex ? bench::EncipheredFirmware(bytes) : bench::FirmwareRecords(false, bytes);
        std::FILE* f = std::fopen(argv[4], "wb");
        if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size()) return 1;
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (verb == "check") {
        setenv("ORVANE_AES_KEY", bench::kBenchKeyHex, 1);
        const int repeats = argc == 5 ? std::clamp(std::atoi(argv[4]), 1, 1000) : 1;
        CheckSettings settings;
        settings.deviceType = bench::kBenchDevice;
        std::vector<double> times;
        int r = 0;
        for (int i = 0; i < repeats; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            int file =
                CVI_OpenFile(argv[3], VAL_READ_ONLY, VAL_OPEN_AS_IS, ehex ? VAL_BINARY : VAL_ASCII);
            if (file < 0) return 1;
            const auto log = [i](const char* text) {
                if (i == 0) std::fprintf(stderr, "%s\n", text);
            };
            r = ehex ? CheckEhexPass(file, settings, log) : CheckHexPass(file, settings, log);
            CVI_CloseFile(file);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        std::sort(times.begin(), times.end());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.3f ms %ld kB %d 0x%02X\n", times[times.size() / 2], usage.ru_maxrss,
                    RecordTotal, SectorMask);
        return r == 1 ? 0 : 1;
    }
    std::fprintf(stderr, "bad arguments\n");
    return 2;
}
