/*
 * Brings up the user-interface layer (offscreen unless QT_QPA_PLATFORM is already set) and loads
 * the main panel from the distribution directory. It then fills the handles of the five parameter
 * pages and two status pages from tab controls 14 and 15. A static flag makes later calls return
 * true at once, and a failed attempt leaves the flag clear.
 */
#include "page_set.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qd57.h"
#include "ui/ui.h"

namespace mainroad {

bool LoadPageSet() {
    using namespace quillon;
    static bool loaded = false;
    if (loaded) return true;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string xdg = (std::filesystem::temp_directory_path() / "mainroad-xdg").string();
    std::filesystem::create_directories(xdg);
    std::filesystem::permissions(xdg, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 0);
    static char arg0[] = "mainroad";
    static char* argv[] = {arg0, nullptr};
    if (InitRunTimeEngine(1, argv, kCallbacks) == 0) return false;
    const std::string file = std::string(QD57_DIST_DIR) + "/" + kPanelFile;
    MainHandle = LoadPanel(0, file.c_str(), 6);
    if (MainHandle < 0) return false;
    for (int i = 0; i < 5; ++i) GetPanelHandleFromTabPage(MainHandle, 14, i, &ParamPageHandle[i]);
    for (int i = 0; i < 2; ++i) GetPanelHandleFromTabPage(MainHandle, 15, i, &StatusPageHandle[i]);
    loaded = true;
    return true;
}

}  // namespace mainroad
