// The loader's connect, erase and programming steps and its worker, run in this process with
// the loader's own panels (the panel model, no view) against the drive simulator on a socat
// pty pair, or against a line where nobody answers: the time-outs and pauses a drive feels,
// read from the simulator's time stamps, and the progress the pass leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "bootloader.h"
#include "files/filelayer.h"
#include "firmware.h"
#include "loader_fixture.h"
#include "loader_state.h"
#include "main_panel.h"
#include "prog_run.h"
#include "rs232/rs232.h"
#include "ui/model.h"
#include "ui/ui.h"

using namespace orvane;

namespace loader_e2e {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;
constexpr int kPort = 61;

void BindLoaderCallbacks() {
    const CallbackEntry table[] = {
        UI_PANEL_CB(panelCB),     UI_CTRL_CB(Selctfile),   UI_CTRL_CB(Exit),
        UI_CTRL_CB(ClrcounterCB), UI_CTRL_CB(HelpCB),      UI_CTRL_CB(sector_selCB),
        UI_CTRL_CB(ProgCB),       UI_PANEL_CB(panelprgCB), UI_CTRL_CB(progOK),
    };
    auto& model = qd57::ui::Model::instance();
    std::lock_guard lock(model.mutex);
    for (const CallbackEntry& e : table) model.callbacks[e.name] = e;
}

// Times of the simulator's --stamps file, by event ("erase-tx", "record-rx 3" ...).
std::map<std::string, Clock::duration> ReadStamps(const fs::path& file) {
    std::map<std::string, Clock::duration> stamps;
    std::istringstream in(ReadFileText(file));
    long long us;
    std::string event;
    while (in >> us && std::getline(in >> std::ws, event))
        stamps[event] = std::chrono::microseconds(us);
    return stamps;
}

class LoaderSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        BindLoaderCallbacks();
        const std::string uir = (DistDir() / "DSP" / "Orvane Loader.uir").string();
        LoaderPanelHandle = LoadPanel(0, uir.c_str(), 1);
        ProgressPopupHandle = LoadPanel(0, uir.c_str(), 2);
        ASSERT_GT(LoaderPanelHandle, 0);
        ASSERT_GT(ProgressPopupHandle, 0);
        setenv(("QD57_COM" + std::to_string(kPort)).c_str(), pty.b().c_str(), 1);
        SetCtrlVal(LoaderPanelHandle, PortSelect, kPort);
        SetCtrlVal(LoaderPanelHandle, BaudSelect, 115200);
        firmwarePath = (dir.path() / "fw.hex").string();
        std::ofstream(firmwarePath, std::ios::binary) << HexFile(firmware);
    }
    void TearDown() override {
        CloseCom(PortNumber);
        if (FirmwareFile >= 0) CVI_CloseFile(FirmwareFile);
        FirmwareFile = -1;
        DiscardPanel(ProgressPopupHandle);
        DiscardPanel(LoaderPanelHandle);
    }
    void StartDrive(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--baud", "115200", "--stamps", stampsFile().string(), "--records",
                                 (dir.path() / "records.txt").string()});
        sim.emplace(DriveSim::Rtu(pty.a(), args));
    }
    fs::path stampsFile() const { return dir.path() / "stamps.txt"; }
    Lines Log() const {
        int count = 0;
        GetNumTextBoxLines(ProgressPopupHandle, LogBox, &count);
        Lines lines;
        for (int i = 0; i < count; ++i) {
            char line[256] = "";
            GetTextBoxLine(ProgressPopupHandle, LogBox, i, line, sizeof line);
            lines.push_back(line);
        }
        return lines;
    }
    // Connects, checks the firmware file and erases, as a run does before its programming pass.
    void ConnectCheckErase() {
        ASSERT_EQ(ConnectDrive(), 0) << ::testing::PrintToString(Log());
        FirmwareFile = CVI_OpenFile(firmwarePath.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII);
        ASSERT_GE(FirmwareFile, 0);
        ASSERT_EQ(CheckHexFile(), 1);
        ASSERT_EQ(EraseSectors(), ERASE_DONE);
    }

    TempDir dir{"loader-steps"};
    PtyPair pty;
    std::optional<DriveSim> sim;
    std::vector<Record> firmware = TestFirmware();  // 04, nine data records, end of file
    std::string firmwarePath;
};

TEST_F(LoaderSteps, ASilentDriveEndsTheConnectAfterAboutOneSecond) {
    auto start = Clock::now();
    EXPECT_EQ(ConnectDrive(), -1);
    auto took = Clock::now() - start;
    EXPECT_EQ(Log(), (Lines{"连接至驱动器", "连接失败，无响应!"}));
    EXPECT_GE(took, std::chrono::milliseconds(1000));
}

TEST_F(LoaderSteps, AnEraseWithoutReplyTimesOutAfterTwentySeconds) {
    StartDrive({"--erase-timeout"});
    ASSERT_EQ(ConnectDrive(), 0);
    SectorMask = 0x01;
    auto start = Clock::now();
    EXPECT_EQ(EraseSectors(), ERASE_TIMEOUT);
    auto took = Clock::now() - start;
    EXPECT_EQ(Log().back(), "擦除超时！");
    EXPECT_GE(took, std::chrono::seconds(20));
}

// The drive sees the first frame no sooner than 0.2 s after its erase reply, and each next
// frame no sooner than 2 ms after the reply to the one before.
TEST_F(LoaderSteps, PausesAfterTheEraseAndBetweenFrames) {
    StartDrive();
    ConnectCheckErase();
    ASSERT_EQ(ProgramHexFile(), 0);
    auto stamps = ReadStamps(stampsFile());
    ASSERT_TRUE(stamps.count("erase-tx") && stamps.count("record-rx 0"));
    EXPECT_GE(stamps["record-rx 0"] - stamps["erase-tx"], std::chrono::milliseconds(200));
    const int frames = static_cast<int>(firmware.size());
    for (int k = 0; k + 1 < frames; ++k) {
        const std::string tx = "record-tx " + std::to_string(k);
        const std::string rx = "record-rx " + std::to_string(k + 1);
        ASSERT_TRUE(stamps.count(tx) && stamps.count(rx)) << k;
        EXPECT_GE(stamps[rx] - stamps[tx], std::chrono::milliseconds(2)) << "after frame " << k;
    }
}

// The end-of-file frame's reply is judged like any record's: a drive that refuses it, cuts it
// short, keeps silent or is gone has not confirmed the update. The end-of-file record is not
// counted as programmed: the bar ends at 100 x (records - 1) / records.
struct EndCase {
    const char* name;
    std::vector<std::string> simArgs;
    int result;
    const char* lastLine;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LoaderStepsEnd : public LoaderSteps, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LoaderStepsEnd, TheEndOfFileReplyIsJudgedNotCounted) {
    const EndCase& c = GetParam();
    StartDrive(c.simArgs);
    ConnectCheckErase();
    EXPECT_EQ(ProgramHexFile(), c.result);
    EXPECT_EQ(Log().back(), c.lastLine);
    double progress = -1;
    GetCtrlValDouble(ProgressPopupHandle, ProgressBar, &progress);
    EXPECT_DOUBLE_EQ(progress, 100.0 * 10 / 11);  // 11 records, the last one the end of file
    EXPECT_EQ(SplitLines(ReadFileText(dir.path() / "records.txt")), RecordFileLines(firmware));
}

// Frame 10 is the end-of-file frame.
INSTANTIATE_TEST_SUITE_P(
    Loader, LoaderStepsEnd,
    ::testing::Values(EndCase{"Acknowledged", {}, 0, "开始更新，请不要关闭电源!"},
                      EndCase{"Refused", {"--record-refuse", "10"}, -2, "Flash program fail!"},
                      EndCase{"CutShort", {"--record-short", "10"}, -1, "Echo fail"},
                      EndCase{"Unanswered", {"--record-silent", "10"}, -1, "Echo fail"},
                      EndCase{"DriveGone", {"--record-vanish", "10"}, -1, "Echo fail"}),
    [](const auto& info) { return std::string(info.param.name); });

// Surplus bytes after a reply are not read as the start of the next one: every later record
// is judged on its own reply, and the data bytes (0x11 ... here) never pass for a status.
TEST_F(LoaderSteps, SurplusBytesAfterAReplyAreNotTakenForTheNextReply) {
    StartDrive({"--record-surplus", "2", "--record-surplus", "5,bytes=3"});
    ConnectCheckErase();
    EXPECT_EQ(ProgramHexFile(), 0) << ::testing::PrintToString(Log());
    EXPECT_EQ(Log().back(), "开始更新，请不要关闭电源!");
    EXPECT_EQ(SplitLines(ReadFileText(dir.path() / "records.txt")), RecordFileLines(firmware));
}

// A record reply later than the 1.0 s reply time-out is a failure: the erase's long time-out
// is not the one records are answered under.
TEST_F(LoaderSteps, ARecordReplyLaterThanOneSecondFails) {
    StartDrive({"--record-late", "3,ms=4000"});
    ConnectCheckErase();
    EXPECT_EQ(ProgramHexFile(), -1);
    EXPECT_EQ(Log().back(), "Echo fail");
}

// After a failed connect the worker waits 0.8 s before it ends the run.
TEST_F(LoaderSteps, TheWorkerPausesAfterAFailedConnect) {
    std::snprintf(FirmwarePath, sizeof FirmwarePath, "%s", firmwarePath.c_str());
    FileType = 0;
    ProgRunning = 1;
    ProgState = RUN_START;
    auto start = Clock::now();
    std::thread worker([] { ProgThread(nullptr); });
    auto deadline = start + std::chrono::seconds(10);
    while (ProgState != RUN_END && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto took = Clock::now() - start;
    ProgRunning = 0;
    worker.join();
    EXPECT_EQ(Log(), (Lines{"连接至驱动器", "连接失败，无响应!"}));
    // 10 ms before the read, the 1.0 s time-out, then the pause
    EXPECT_GE(took, std::chrono::milliseconds(1810));
}

}  // namespace
}  // namespace loader_e2e
