// A parameter-file save that cannot write every byte (the file-size limit stands in for a full
// disk) leaves the old file as it was and no temporary file beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "param_files.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(ParameterFileWrite, ShortWriteKeepsTheOldFile) {
    const fs::path dir = fs::temp_directory_path() / ("qd57-pwrite-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "drive.ovset";
    std::ofstream(target, std::ios::binary) << "old content";

    std::uint16_t image[600];
    for (int i = 0; i < 600; ++i) image[i] = static_cast<std::uint16_t>(i * 257 + 1);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string why;
    const int r = quillon::WriteParameterFile(target.string(), image, &why);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(r, -1);
    EXPECT_EQ(why, "File too large");
    EXPECT_EQ(Read(target), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    // Without the limit the same save replaces the file with the 1200 bytes, low byte first.
    ASSERT_EQ(quillon::WriteParameterFile(target.string(), image, &why), 0);
    const std::string bytes = Read(target);
    ASSERT_EQ(bytes.size(), 1200u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[2 * 599]), (599 * 257 + 1) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[2 * 599 + 1]), ((599 * 257 + 1) >> 8) & 0xFF);
    fs::remove_all(dir);
}

}  // namespace
