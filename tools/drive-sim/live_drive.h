// A drive that seems to work: with --live, the status registers and the position change with
// the time since start, so that polling shows movement. Derived from the elapsed time alone, so
// no thread is needed: the values are brought up to date before each request is answered.
#pragma once

#include <chrono>
#include <cstdint>

#include "register_bank.h"

namespace drive_sim {

// The registers a live drive keeps moving.
enum LiveRegister : int {
    kLiveStatus = 0,       // bits 0..8: running, direction, in position, ... (one lit at a time
                           // beside "running")
    kLiveInputs = 2,       // bits 0..5: a walking input bit, one step per second
    kLiveAlarms = 3,       // bits 0..1: stay 0 (no alarm)
    kLiveOutputsA = 4,     // bits 0..5: the inputs mirrored
    kLiveOutputsB = 5,     // bits 0..5: the complement of the inputs
    kLivePositionLow = 8,  // 32-bit position, low word first
    kLivePositionHigh = 9,
    kLiveSpeed = 10,       // pulses per millisecond, unsigned
    kLiveBusVoltage = 11,  // millivolts (24 V with a small ripple)
    kLiveCommandLow = 12,  // 32-bit commanded position, low word first
    kLiveCommandHigh = 13,
};

// The motion: back and forth between -kLiveAmplitude and +kLiveAmplitude pulses.
constexpr int32_t kLiveAmplitude = 50000;
constexpr int32_t kLivePulsesPerSecond = 20000;

// The position after `ms` milliseconds: a triangle wave starting at 0, going up first.
int32_t LivePosition(int64_t ms);

// Writes the live registers for the time `ms` since start. Registers the bank does not have
// are left out.
void ApplyLive(RegisterBank& bank, int64_t ms);

class LiveDrive {
  public:
    LiveDrive() : start_(std::chrono::steady_clock::now()) {}
    void Update(RegisterBank& bank) const {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
        ApplyLive(bank, ms);
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace drive_sim
