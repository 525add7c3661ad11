// Read all over loopback Modbus TCP against the drive simulator: the configurator's read-all
// callback (three blocks of 100 and the page refresh) next to three bare
// modbus_read_registers calls and the same refresh, with and without the Qt view catching up.
#include <benchmark/benchmark.h>
#include <modbus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "callbacks.h"
#include "link.h"
#include "page_set.h"
#include "qd57.h"
#include "register_image.h"
#include "support/drive_sim.h"
#include "ui/ui.h"

namespace {

constexpr int kReadAllButton = 8;  // main panel

std::optional<qd57::test::DriveSim> sim;

bool Ready(benchmark::State& state) {
    static const bool ready = [] {
        if (!mainroad::LoadPageSet()) return false;
        DisplayPanel(quillon::MainHandle);
        ProcessSystemEvents();
        // Values that change the pages' dimming, so the refresh does its whole work.
        sim.emplace(qd57::test::DriveSim::Tcp(
            {"--set", "93=0x1010", "--set", "94=123", "--set", "0=0x0100", "--set", "11=65535"}));
        quillon::ModbusCtx = modbus_new_tcp("127.0.0.1", sim->port());
        if (!quillon::ModbusCtx || modbus_connect(quillon::ModbusCtx) != 0) {
            std::fprintf(stderr, "no connection to the simulator: %s\n", modbus_strerror(errno));
            return false;
        }
        modbus_set_response_timeout(quillon::ModbusCtx, 1, 0);
        modbus_set_slave(quillon::ModbusCtx, 1);
        quillon::LinkOpen = 1;
        // The first drawing of the pages (fonts, layout) is no part of a read all.
        quillon::ReadAllReg(quillon::MainHandle, kReadAllButton, EVENT_COMMIT, nullptr, 0, 0);
        ProcessSystemEvents();
        if (quillon::ModbusResult == -1) std::fprintf(stderr, "first read all failed\n");
        return quillon::ModbusResult != -1;
    }();
    if (!ready) state.SkipWithError("no page set or no simulator link");
    return ready;
}

// Between two reads (untimed) the drive's model code and a status value change, so that every
// read all refreshes values and dimming and the view has something to draw.
void ChangeDrive(benchmark::State& state, int& seed) {
    state.PauseTiming();
    ++seed;
    if (modbus_write_register(quillon::ModbusCtx, quillon::REG_MODEL_CODE,
                              seed % 2 ? 0x101 : 0x1010) != 1 ||
        modbus_write_register(quillon::ModbusCtx, 11, seed & 0xFFFF) != 1)
        state.SkipWithError("write failed");
    state.ResumeTiming();
}

// Both read-all figures run alike, with and without the view drawing.
void ReadAllRuns(benchmark::internal::Benchmark* b) {
    b->ArgName("view")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

void BM_BareReadAll(benchmark::State& state) {
    if (!Ready(state)) return;
    const bool withView = state.range(0) != 0;
    int seed = 0;
    for (auto _ : state) {
        ChangeDrive(state, seed);
        for (int k = 0; k < 3; ++k)
            if (modbus_read_registers(quillon::ModbusCtx, 100 * k, 100,
                                      &quillon::RegImage[100 * k]) != 100)
                state.SkipWithError("read failed");
        quillon::ShowAllReg();
        if (withView) ProcessSystemEvents();
    }
}
BENCHMARK(BM_BareReadAll)->Apply(ReadAllRuns);

void BM_QuillonReadAll(benchmark::State& state) {
    if (!Ready(state)) return;
    const bool withView = state.range(0) != 0;
    int seed = 0;
    for (auto _ : state) {
        ChangeDrive(state, seed);
        quillon::ReadAllReg(quillon::MainHandle, kReadAllButton, EVENT_COMMIT, nullptr, 0, 0);
        if (quillon::ModbusResult == -1) state.SkipWithError("read failed");
        if (withView) ProcessSystemEvents();
    }
}
BENCHMARK(BM_QuillonReadAll)->Apply(ReadAllRuns);

// Keeps each benchmark's median real time (microseconds) for the ratios printed at the end.
class Keeper : public benchmark::ConsoleReporter {
  public:
    Keeper() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> us;  // by "function/args"
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate &&
                r.aggregate_name == "median")
                us[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of the four interleaved, so that a busy spell of the machine falls on all.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Keeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    for (const char* view : {"0", "1"}) {
        const std::string bare = std::string("BM_BareReadAll/view:") + view;
        const std::string ours = std::string("BM_QuillonReadAll/view:") + view;
        if (!keeper.us.count(bare) || !keeper.us.count(ours)) continue;
        std::printf(
            "read all over loopback TCP (view %s): Quillon %.1f us, bare 3 reads + refresh "
            "%.1f us, ratio %.2fx (target <= 1.2x) %s\n",
            view[0] == '1' ? "catching up" : "not drawn", keeper.us[ours], keeper.us[bare],
            keeper.us[ours] / keeper.us[bare],
            keeper.us[ours] <= 1.2 * keeper.us[bare] ? "MET" : "MISSED");
    }
    if (quillon::ModbusCtx) {
        modbus_close(quillon::ModbusCtx);
        modbus_free(quillon::ModbusCtx);
    }
    if (sim) sim->stop();
    benchmark::Shutdown();
    return 0;
}
