// The write-all pop-up's progress, in-process against the drive simulator: every value the
// pop-up's indicator is given while the 300 writes run, seen where the view hears of it.
#include <gtest/gtest.h>
#include <modbus.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "callbacks.h"
#include "link.h"
#include "page_set.h"
#include "qd57.h"
#include "register_image.h"
#include "support/drive_sim.h"
#include "ui/model.h"
#include "ui/ui.h"

namespace {

using namespace quillon;
using qd57::ui::Model;
using qd57::ui::View;

constexpr int kPopupResource = 1;  // the write-all pop-up
constexpr int kProgress = 2;       // its indicator

// Passes everything on to the real view and keeps each value the progress indicator is given.
class ProgressTap : public View {
  public:
    explicit ProgressTap(View* inner) : inner_(inner) {}
    std::vector<double> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }

    void panelCreated(int panel) override { inner_->panelCreated(panel); }
    void panelDiscarded(int panel) override { inner_->panelDiscarded(panel); }
    void panelStateChanged(int panel) override { inner_->panelStateChanged(panel); }
    void controlChanged(int panel, int control) override {
        bool progress = false;
        {
            std::lock_guard lock(Model::instance().mutex);
            const auto* p = Model::instance().panel(panel);
            progress = p && p->resourceId == kPopupResource && control == kProgress;
        }
        if (progress) {
            double v = -1;
            GetCtrlVal(panel, control, &v);
            std::lock_guard lock(mutex_);
            values_.push_back(v);
        }
        inner_->controlChanged(panel, control);
    }
    void menuChanged(int menuBar) override { inner_->menuChanged(menuBar); }
    int runLoop() override { return inner_->runLoop(); }
    void quitLoop(int code) override { inner_->quitLoop(code); }
    void processEvents(int ms) override { inner_->processEvents(ms); }
    bool isUiThread() override { return inner_->isUiThread(); }
    void post(std::function<void()> fn, int delayMs) override {
        inner_->post(std::move(fn), delayMs);
    }
    int messagePopup(const std::string& t, const std::string& m) override {
        return inner_->messagePopup(t, m);
    }
    int confirmPopup(const std::string& t, const std::string& m) override {
        return inner_->confirmPopup(t, m);
    }
    bool snapshot(int panel, const std::string& path) override {
        return inner_->snapshot(panel, path);
    }
    std::optional<std::string> fileSelectPopup(
        const std::string& folder, const std::string& pattern, const std::string& title,
        const qd57::ui::FileSelectOptions& options) override {
        return inner_->fileSelectPopup(folder, pattern, title, options);
    }

  private:
    View* inner_;
    std::mutex mutex_;
    std::vector<double> values_;
};

class WriteAllProgress : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(mainroad::LoadPageSet());
        // the program loads its pop-up from the working directory's panel file
        ASSERT_EQ(::chdir(QD57_DIST_DIR), 0);
    }
    // Runs write all over a link to `sim` and returns the values the indicator was given.
    std::vector<double> Run(qd57::test::DriveSim& sim) {
        ModbusCtx = modbus_new_tcp("127.0.0.1", sim.port());
        EXPECT_NE(ModbusCtx, nullptr);
        EXPECT_EQ(modbus_connect(ModbusCtx), 0);
        LinkOpen = 1;
        View* real = Model::instance().view;
        ProgressTap tap(real);
        Model::instance().view = &tap;
        WriteAllReg(MainHandle, 7, EVENT_COMMIT, nullptr, 0, 0);
        Model::instance().view = real;
        LinkOpen = 0;
        modbus_close(ModbusCtx);
        modbus_free(ModbusCtx);
        ModbusCtx = nullptr;
        return tap.values();
    }
};

// 0 before the first write, then 100 * i / 300 after register i: 18.67 after register 56 when
// register 57 fails, 99.67 after the last one (100 is never shown).
TEST_F(WriteAllProgress, ShowsEachRegisterWritten) {
    auto failing = qd57::test::DriveSim::Tcp({"--exception", "57,write"});
    const auto stopped = Run(failing);
    ASSERT_EQ(stopped.size(), 58u);
    EXPECT_EQ(stopped.front(), 0.0);
    EXPECT_NEAR(stopped[1], 0.0, 1e-9);  // after register 0
    EXPECT_NEAR(stopped.back(), 18.67, 0.005);

    auto whole = qd57::test::DriveSim::Tcp();
    const auto done = Run(whole);
    ASSERT_EQ(done.size(), 301u);
    EXPECT_EQ(done.front(), 0.0);
    EXPECT_NEAR(done[151], 50.0, 1e-9);  // after register 150
    EXPECT_NEAR(done.back(), 99.67, 0.005);
}

}  // namespace
