// A fresh folder for one test, removed with everything in it when the object goes, unless the
// environment has QD57_KEEP_TMP=1 (then its path is printed on standard error and it stays).
#pragma once

#include <filesystem>
#include <string_view>

namespace qd57::test {

class TempDir {
  public:
    // Creates "<$TMPDIR or /tmp>/<prefix>-XXXXXX". Throws std::runtime_error when it cannot.
    explicit TempDir(std::string_view prefix = "qd57");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    void Remove();
    std::filesystem::path path_;
};

}  // namespace qd57::test
