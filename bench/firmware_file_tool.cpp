// Helper of check_pass_tools.sh: writes the check-pass benchmark's generated firmware file at a
// chosen size, and runs one check pass over a file, printing its time and the process's peak
// resident size (so that the figure holds the check pass alone, not the generation).
//   bench_firmware_file gen hex|ehex MEGABYTES OUT
//   bench_firmware_file check hex|ehex FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/filelayer.h"
#include "firmware.h"
#include "firmware_gen.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 4) {
        std::fprintf(stderr, "usage: %s gen hex|ehex MEGABYTES OUT | check hex|ehex FILE\n",
                     argv[0]);
        return 2;
    }
    const std::string verb = argv[1];
    const bool ehex = std::strcmp(argv[2], "ehex") == 0;
    if (verb == "gen" && argc == 5) {
        // A fraction of a megabyte too: "0" gives the smallest good file (one data record).
        const std::size_t bytes =
            static_cast<std::size_t>(std::strtod(argv[3], nullptr) * 1024 * 1024);
        const std::string content =
            ehex ? bench::EncipheredFirmware(bytes) : bench::FirmwareRecords(false, bytes);
        std::FILE* f = std::fopen(argv[4], "wb");
        if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size()) return 1;
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (verb == "check" && argc == 4) {
        setenv("ORVANE_AES_KEY", bench::kBenchKeyHex, 1);
        CheckSettings settings;
        const auto t0 = std::chrono::steady_clock::now();
        int file =
            CVI_OpenFile(argv[3], VAL_READ_ONLY, VAL_OPEN_AS_IS, ehex ? VAL_BINARY : VAL_ASCII);
        if (file < 0) return 1;
        const auto log = [](const char* text) { std::fprintf(stderr, "%s\n", text); };
        const int r = ehex ? CheckEhexPass(file, settings, log) : CheckHexPass(file, settings, log);
        CVI_CloseFile(file);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.3f ms %ld kB\n", ms, usage.ru_maxrss);
        return r == 1 ? 0 : 1;
    }
    std::fprintf(stderr, "bad arguments\n");
    return 2;
}
