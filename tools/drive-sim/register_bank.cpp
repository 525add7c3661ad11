/*
 * Keeps the holding registers in a libmodbus mapping that has count holding registers and nothing
 * else. LoadParamFile fills them from a parameter image, and Get and Set index the table directly.
 */
#include "register_bank.h"

#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "sim_protocol.h"

namespace drive_sim {

RegisterBank::RegisterBank(int count)
    : count_(count), mapping_(modbus_mapping_new(0, 0, count, 0)) {
    if (!mapping_) throw std::bad_alloc();
}

RegisterBank::~RegisterBank() { modbus_mapping_free(mapping_); }

bool RegisterBank::LoadParamFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open parameter file " + path;
        return false;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() != kParamFileBytes) {
        error = "parameter file " + path + " has " + std::to_string(bytes.size()) + " bytes, not " +
                std::to_string(kParamFileBytes);
        return false;
    }
    // Entry reg is made of byte 2*reg (low) and byte 2*reg+1 (high), so bytes 0x34 0x12 give
    // 0x1234. Only the first count entries are read.
    for (int reg = 0; reg < count_; ++reg)
        Set(reg, static_cast<uint16_t>(bytes[2 * reg] | bytes[2 * reg + 1] << 8));
    return true;
}

uint16_t RegisterBank::Get(int reg) const { return mapping_->tab_registers[reg]; }

void RegisterBank::Set(int reg, uint16_t value) { mapping_->tab_registers[reg] = value; }

}  // namespace drive_sim
