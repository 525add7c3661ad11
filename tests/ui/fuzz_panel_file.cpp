// Fuzzes the panel-file reader: whatever the file holds, loading any of its panels either
// builds them or is refused with an error code; it never crashes, hangs or runs out of memory.
// Panels that load are discarded again at once.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/model.h"
#include "ui/ui.h"

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    path = "fuzz_panel_file." + std::to_string(::getpid()) + ".uir";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    qd57::ui::ForgetPanelFiles();
    for (int resource = 0; resource <= 8; ++resource) {
        const int handle = LoadPanel(0, path.c_str(), resource);
        if (handle > 0) DiscardPanel(handle);
    }
    return 0;
}
