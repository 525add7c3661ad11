// The event loop and the modal dialogs, over whichever View is attached. While a script runs,
// dialogs print one line and take the script's queued answers instead of waiting for a user.
#include <cstring>
#include <filesystem>
#include <string>

#include "files/paths.h"
#include "model.h"
#include "script.h"
#include "ui.h"

using namespace qd57::ui;

namespace {
Model& M() { return Model::instance(); }

constexpr std::size_t kMaxPathChars = 259;  // the programs' path buffers hold 260 with the end

// Counts a native dialog as open for as long as this object lives. While the count is above zero,
// Model::blocked refuses events to every panel. The destructor also runs if the view call throws,
// so the count cannot be left raised.
struct DialogScope {
    DialogScope() {
        std::lock_guard lock(M().mutex);
        ++M().modalDialogs;
    }
    ~DialogScope() {
        std::lock_guard lock(M().mutex);
        --M().modalDialogs;
    }
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

// Returns whatever the view's loop returns, or UIE_NO_UI when no view is attached.
int RunUserInterface() { return M().view ? M().view->runLoop() : UIE_NO_UI; }

int QuitUserInterface(int returnCode) {
    if (!M().view) return UIE_NO_UI;
    M().view->quitLoop(returnCode);
    return 0;
}

// Events are pumped only when this is called on the UI thread. From any other thread, or with no
// view, it does nothing and still returns 0.
int ProcessSystemEvents() {
    if (M().view && M().view->isUiThread()) M().view->processEvents(0);
    return 0;
}

// A null title or message becomes an empty string. In script mode one queued "message" answer is
// taken so later dialogs stay in step, but its text is not used.
int MessagePopup(const char* title, const char* message) {
    std::string t = title ? title : "", msg = message ? message : "";
    if (ScriptDriver* s = ScriptDriver::active()) {
        ScriptDriver::Emit("dialog message " + Quoted(t) + " " + Quoted(msg));
        s->takeAnswer("message");
        return 0;
    }
    if (!M().view) return UIE_NO_UI;
    DialogScope scope;
    return M().view->messagePopup(t, msg);
}

int ConfirmPopup(const char* title, const char* message) {
    std::string t = title ? title : "", msg = message ? message : "";
    if (ScriptDriver* s = ScriptDriver::active()) {
        ScriptDriver::Emit("dialog confirm " + Quoted(t) + " " + Quoted(msg));
        auto a = s->takeAnswer("confirm");
        // Only the exact answer "1" confirms. A missing answer or any other text gives 0.
        return a && *a == "1" ? 1 : 0;
    }
    if (!M().view) return UIE_NO_UI;
    DialogScope scope;
    return M().view->confirmPopup(t, msg) ? 1 : 0;
}

// fileTypeList is never read. In script mode an answer of "cancel", or no answer at all, leaves
// chosen empty.
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* /*fileTypeList*/, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* pathOut) {
    std::string folder = defaultDirectory ? defaultDirectory : "";
    std::string pattern = defaultFileSpec ? defaultFileSpec : "";
    std::string t = title ? title : "";
    std::optional<std::string> chosen;
    if (ScriptDriver* s = ScriptDriver::active()) {
        ScriptDriver::Emit("dialog file " + Quoted(t) + " " + Quoted(pattern) + " " +
                           Quoted(folder));
        auto a = s->takeAnswer("file");
        if (a && *a != "cancel") chosen = *a;
    } else {
        if (!M().view) return UIE_NO_UI;
        DialogScope scope;
        FileSelectOptions options;
        // Only VAL_SAVE_BUTTON gives a save dialog; any other button label gives an open dialog.
        options.save = buttonLabel == VAL_SAVE_BUTTON;
        options.restrictFolder = restrictDirectory != 0;
        options.restrictExtension = restrictExtension != 0;
        options.allowCancel = allowCancel != 0;
        options.allowMakeFolder = allowMakeDirectory != 0;
        // Only the default folder is mapped for the view. The chosen path is copied to pathOut as
        // it is, and is mapped only for the existence check.
        chosen = M().view->fileSelectPopup(qd57::MapWindowsPath(folder), pattern, t, options);
    }
    // An empty answer counts the same as a cancel.
    if (!chosen || chosen->empty()) return VAL_NO_FILE_SELECTED;
    // Cut to the buffer, the path would name another file: refused as if nothing was chosen.
    if (chosen->size() > kMaxPathChars) {
        std::string text = "The chosen path has " + std::to_string(chosen->size()) +
                           " characters; at most " + std::to_string(kMaxPathChars) +
                           " can be used. Choose a file with a shorter path.";
        // In script mode this pop-up also prints its line and uses up one queued answer.
        MessagePopup("Path too long", text.c_str());
        return VAL_NO_FILE_SELECTED;
    }
    // pathOut needs room for size + 1 bytes. After the check above that is at most 260.
    if (pathOut) {
        std::memcpy(pathOut, chosen->data(), chosen->size());
        pathOut[chosen->size()] = 0;
    }
    // With the error_code overload a failed check returns false instead of throwing, so the path
    // is reported as a new file.
    std::error_code ec;
    return std::filesystem::exists(qd57::MapWindowsPath(*chosen), ec) ? VAL_EXISTING_FILE_SELECTED
                                                                      : VAL_NEW_FILE_SELECTED;
}
