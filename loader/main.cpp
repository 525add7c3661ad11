// Orvane Loader, the QD57 firmware loader: start-up and the event loop.
#include "loader_state.h"
#include "main_panel.h"
#include "prog_run.h"
#include "ui/ui.h"

using namespace orvane;

namespace {

// Binds the names used in the panel file to the callbacks; the all-null entry ends the table.
const CallbackEntry kLoaderCallbacks[] = {
    UI_PANEL_CB(panelCB), UI_CTRL_CB(Selctfile),
    UI_CTRL_CB(Exit),     UI_CTRL_CB(ClrcounterCB),
    UI_CTRL_CB(HelpCB),   UI_CTRL_CB(sector_selCB),
    UI_CTRL_CB(ProgCB),   UI_PANEL_CB(panelprgCB),
    UI_CTRL_CB(progOK),   CallbackEntry{nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    // Each start-up failure ends the program with 0 and shows no message.
    if (InitRunTimeEngine(argc, argv, kLoaderCallbacks) == 0) return 0;
    LoaderPanelHandle = LoadPanel(0, kLoaderPanelFile, kLoaderPanelResource);
    if (LoaderPanelHandle < 0) return 0;
    LoadProperties();
    InitMainPanel();
    SetPanelAttribute(LoaderPanelHandle, ATTR_MAIN_WINDOW, 1);
    // A panel that cannot be shown is discarded before the quit.
    if (DisplayPanel(LoaderPanelHandle) < 0) {
        DiscardPanel(LoaderPanelHandle);
        return 0;
    }
    RunUserInterface();
    // Waits for a programming worker that is still going before the panel it writes to is
    // discarded.
    EndRunAtExit();
    DiscardPanel(LoaderPanelHandle);
    CloseRunTimeEngine();
    return 0;
}
