/*
 * Computes the live registers from elapsed milliseconds alone: LivePosition gives a triangle-wave
 * position, and ApplyLive derives status, walking inputs, position, speed, voltage and a leading
 * command from it and the whole seconds.
 */
#include "live_drive.h"

namespace drive_sim {

int32_t LivePosition(int64_t ms) {
    // One period: 0 -> +A -> 0 -> -A -> 0, at a constant speed.
    const int64_t quarter = int64_t{kLiveAmplitude} * 1000 / kLivePulsesPerSecond;  // ms
    // A quarter period is 2500 ms and a period 10000 ms. ms 12000 gives t 2000 and 40000 pulses on
    // the rise; t 4000 gives 100000 - 80000 = 20000 on the way down.
    const int64_t t = ms % (4 * quarter);
    const int64_t pulses = t * kLivePulsesPerSecond / 1000;
    if (t < quarter) return static_cast<int32_t>(pulses);
    if (t < 3 * quarter) return static_cast<int32_t>(2 * int64_t{kLiveAmplitude} - pulses);
    return static_cast<int32_t>(pulses - 4 * int64_t{kLiveAmplitude});
}

void ApplyLive(RegisterBank& bank, int64_t ms) {
    auto set = [&bank](int reg, uint32_t v) {
        // Values keep only their low 16 bits.
        if (reg < bank.count()) bank.Set(reg, static_cast<uint16_t>(v & 0xFFFF));
    };
    const int32_t pos = LivePosition(ms);
    // True while the position 1 ms later is larger.
    const bool up = LivePosition(ms + 1) > pos;
    const int second = static_cast<int>(ms / 1000);
    // bit 0 running, bit 1 direction, then one of bits 2..8 lit in turn
    set(kLiveStatus, 0x0001u | (up ? 0x0002u : 0) | (0x0004u << (second % 7)));
    const uint32_t inputs = 1u << (second % 6);
    set(kLiveInputs, inputs);
    set(kLiveAlarms, 0);
    set(kLiveOutputsA, inputs);
    set(kLiveOutputsB, ~inputs & 0x3Fu);
    set(kLivePositionLow, static_cast<uint32_t>(pos));
    set(kLivePositionHigh, static_cast<uint32_t>(pos) >> 16);
    set(kLiveSpeed, kLivePulsesPerSecond / 1000);
    set(kLiveBusVoltage, 24000 + static_cast<uint32_t>(ms / 100 % 40));
    const int32_t command = LivePosition(ms + 50);  // the command leads by 50 ms
    set(kLiveCommandLow, static_cast<uint32_t>(command));
    set(kLiveCommandHigh, static_cast<uint32_t>(command) >> 16);
}

}  // namespace drive_sim
