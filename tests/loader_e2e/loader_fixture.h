// Running the real loader in a private working folder, with drive D: mapped into it, and the
// firmware files the runs send.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace loader_e2e {

namespace fs = std::filesystem;
using namespace qd57::test;

class LoaderHome {
  public:
    LoaderHome();
    const fs::path& root() const { return dir_.path(); }
    // The folder standing for drive D:.
    fs::path drive() const { return dir_ / "D"; }
    void writeDriveFile(const std::string& name, const std::string& bytes) const;
    std::string readDriveFile(const std::string& name) const;
    // The properties file naming `firmware` (a D: path) and COM port `port`.
    void writeProperties(const std::string& firmware, int port) const;
    RunResult run(const std::string& script, std::map<std::string, std::string> env = {}) const;

  private:
    TempDir dir_{"loader-e2e"};
};

// Lines of `result` printed for `target` ("2 2" gives the log box's lines, in order, without
// their "2 2 [i] = " prefix; "1 11" gives the value).
std::vector<std::string> Printed(const RunResult& result, const std::string& target);
// The "dialog ..." lines.
std::vector<std::string> Dialogs(const RunResult& result);
// The "dialog message ..." lines.
std::vector<std::string> MessageDialogs(const RunResult& result);

struct Record {
    int type;
    int address;
    std::vector<std::uint8_t> data;
};
// Record text ":CCAAAATT...SS" with upper-case digits.
std::string RecordText(const Record& record);
// A small firmware image: upper address 0x3F, eight 16-byte data records from 0x6000, one
// 3-byte record, end of file.
std::vector<Record> TestFirmware();
std::string HexFile(const std::vector<Record>& records);
// The records enciphered with AES-128-ECB under `key`, each padded to whole 16-byte blocks.
std::string EhexFile(const std::vector<Record>& records, const std::uint8_t key[16]);
// The simulator's records-file lines for these records.
std::vector<std::string> RecordFileLines(const std::vector<Record>& records);

}  // namespace loader_e2e
