// Fuzzes the settings file's reader and writer with a round-trip property: whatever a file
// reads as, written out and read back, gives the same sections, items and value texts, and
// writing that again gives the same text. Objects the written form cannot hold are passed
// over: a written line beyond the 255 bytes a reader takes, or an item whose own name ends in
// " Line" and a number (a reader takes it for a chunk of a long value). Lookups reach only the
// first of two sections of one name, so such objects are passed over too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "ini.h"

namespace {

std::string inPath, outPath;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

IniText Read(const std::string& path) {
    IniText ini = Ini_New(0);
    if (ini && Ini_ReadFromFile(ini, path.c_str()) != 0) std::abort();
    return ini;
}

std::string Written(IniText ini) {
    if (Ini_WriteToFile(ini, outPath.c_str()) != 0) std::abort();
    return ReadBytes(outPath);
}

bool LongLine(const std::string& text) {
    std::size_t at = 0;
    for (std::size_t eol; (eol = text.find("\r\n", at)) != std::string::npos; at = eol + 2)
        if (eol - at > 255) return true;
    return false;
}

bool ChunkLikeName(std::string_view name) {
    std::size_t d = name.size();
    while (d > 0 && name[d - 1] >= '0' && name[d - 1] <= '9') --d;
    return d < name.size() && d >= 5 && name.substr(d - 5, 5) == " Line";
}

std::string Folded(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool Holdable(IniText ini) {
    std::set<std::string> sections;
    const char* section = nullptr;
    const char* item = nullptr;
    for (int n = 1; Ini_NthSectionName(ini, n, &section) == 1; ++n) {
        if (!sections.insert(Folded(section)).second) return false;
        for (int k = 1; Ini_NthItemName(ini, section, k, &item) == 1; ++k)
            if (ChunkLikeName(item)) return false;
    }
    return true;
}

void ExpectSame(IniText a, IniText b) {
    if (Ini_NumberOfSections(a) != Ini_NumberOfSections(b)) std::abort();
    const char *sa = nullptr, *sb = nullptr;
    for (int n = 1; Ini_NthSectionName(a, n, &sa) == 1; ++n) {
        if (Ini_NthSectionName(b, n, &sb) != 1 || std::string_view(sa) != sb) std::abort();
        const int items = Ini_NumberOfItems(a, sa);
        if (items != Ini_NumberOfItems(b, sb)) std::abort();
        const char *ia = nullptr, *ib = nullptr;
        for (int k = 1; k <= items; ++k) {
            if (Ini_NthItemName(a, sa, k, &ia) != 1 || Ini_NthItemName(b, sb, k, &ib) != 1 ||
                std::string_view(ia) != ib)
                std::abort();
            const char *va = nullptr, *vb = nullptr;
            if (Ini_GetRawString(a, sa, ia, &va) != 1 || Ini_GetRawString(b, sb, ib, &vb) != 1 ||
                std::string_view(va) != vb)
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // the writer syncs every file it writes: on a memory file system that costs nothing
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string base = std::string(folder) + "/fuzz_ini." + std::to_string(getpid());
    inPath = base + ".in";
    outPath = base + ".out";
    std::atexit([] {
        unlink(inPath.c_str());
        unlink(outPath.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!WriteBytes(inPath, data, size)) return 0;
    IniText first = Read(inPath);
    if (!first) return 0;
    const std::string text = Written(first);
    if (!LongLine(text) && Holdable(first)) {
        IniText back = Read(outPath);
        if (back) {
            ExpectSame(first, back);
            if (Written(back) != text) std::abort();
            Ini_Dispose(back);
        }
    }
    Ini_Dispose(first);
    return 0;
}
