// The simulated drive's holding registers, kept in a libmodbus mapping so that modbus_reply
// can answer reads and writes straight from it.
#pragma once

#include <modbus.h>

#include <cstdint>
#include <string>

namespace drive_sim {

class RegisterBank {
  public:
    explicit RegisterBank(int count);  // all registers 0
    ~RegisterBank();
    RegisterBank(const RegisterBank&) = delete;
    RegisterBank& operator=(const RegisterBank&) = delete;

    // Loads the first registers from a parameter file (the raw 1200-byte image of 600
    // little-endian entries; entries 0..299 are the drive's registers). Returns false and
    // sets `error` when the file cannot be read or has another size.
    bool LoadParamFile(const std::string& path, std::string& error);

    uint16_t Get(int reg) const;
    void Set(int reg, uint16_t value);  // reg must lie in 0..count()-1
    int count() const { return count_; }

    modbus_mapping_t* mapping() { return mapping_; }

  private:
    int count_;
    modbus_mapping_t* mapping_;
};

}  // namespace drive_sim
