/*
 * Prepares a loader home folder, runs the packaged loader against a script and picks its standard
 * output apart. It also builds firmware as Intel HEX records, either plain or AES-encrypted.
 * LoaderHome owns the folder: writeProperties and writeDriveFile fill its D drive, and run points
 * the loader's drive letters into the folder through the environment. Printed, Dialogs and
 * MessageDialogs filter the result's lines. RecordText is the single encoder that HexFile and
 * EhexFile build on, and RecordFileLines gives the lines the simulator is expected to record for
 * the same records.
 */
#include "loader_fixture.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace loader_e2e {

LoaderHome::LoaderHome() { fs::create_directory(drive()); }

void LoaderHome::writeDriveFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(drive() / name, std::ios::binary) << bytes;
}

std::string LoaderHome::readDriveFile(const std::string& name) const {
    return ReadFileText(drive() / name);
}

void LoaderHome::writeProperties(const std::string& firmware, int port) const {
    char line[32];
    // %02d pads the port to two digits: port 41 gives "defaultPorts=41" and port 5 gives
    // "defaultPorts=05".
    std::snprintf(line, sizeof line, "defaultPorts=%02d\n", port);
    writeDriveFile("OrvaneLoader.properties", "hexFileName=" + firmware + "\n" + line);
}

RunResult LoaderHome::run(const std::string& script, std::map<std::string, std::string> env) const {
    // These keys overwrite any entries the caller passed. The loader's D drive becomes drive() and
    // its C drive becomes root()/C.
    env["QD57_DRIVE_D"] = drive().string();
    env["QD57_DRIVE_C"] = (root() / "C").string();
    return RunProgram(DistDir() / "DSP" / "Orvane Loader", root(), script, env, 90s);
}

std::vector<std::string> Printed(const RunResult& result, const std::string& target) {
    std::vector<std::string> values;
    // Two output forms are accepted, "2 2 = value" and "2 2 [i] = value". For the second, the text
    // after "] = " is kept. rfind(x, 0) == 0 is a prefix test.
    const std::string plain = target + " = ";
    const std::string line = target + " [";
    for (const std::string& l : result.stdoutLines) {
        if (l.rfind(plain, 0) == 0) {
            values.push_back(l.substr(plain.size()));
        } else if (l.rfind(line, 0) == 0) {
            size_t eq = l.find("] = ");
            if (eq != std::string::npos) values.push_back(l.substr(eq + 4));
        }
    }
    return values;
}

std::vector<std::string> Dialogs(const RunResult& result) {
    std::vector<std::string> lines;
    for (const std::string& l : result.stdoutLines)
        if (l.rfind("dialog ", 0) == 0) lines.push_back(l);
    return lines;
}

// Dialogs keeps every dialog line, while this keeps only the message dialogs.
std::vector<std::string> MessageDialogs(const RunResult& result) {
    std::vector<std::string> lines;
    for (const std::string& l : result.stdoutLines)
        if (l.rfind("dialog message ", 0) == 0) lines.push_back(l);
    return lines;
}

std::string RecordText(const Record& r) {
    std::vector<int> bytes{static_cast<int>(r.data.size()), r.address >> 8, r.address & 0xFF,
                           r.type};
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    int sum = 0;
    for (int b : bytes) sum += b;
    // The checksum is the two's complement of the byte sum, so all bytes of a record add to 0
    // modulo 256. For the end record {0x01, 0, {}}, the bytes 00 00 00 01 sum to 1, which gives FF
    // and the text ":00000001FF".
    bytes.push_back((0 - sum) & 0xFF);
    std::string text = ":";
    char digits[3];
    for (int b : bytes) {
        // Every value is 0 to 255, so each one prints as exactly two hex digits, plus the NUL the
        // buffer holds.
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

std::vector<Record> TestFirmware() {
    // The records are an extended linear address of 0x003F, eight 16-byte records at 0x6000 to
    // 0x6070 holding bytes 0 to 127, a 3-byte record at 0x6080 and the end record.
    std::vector<Record> records{{0x04, 0x0000, {0x00, 0x3F}}};
    for (int i = 0; i < 8; ++i) {
        Record r{0x00, 0x6000 + 16 * i, {}};
        for (int j = 0; j < 16; ++j) r.data.push_back(static_cast<std::uint8_t>(16 * i + j));
        records.push_back(r);
    }
    records.push_back({0x00, 0x6080, {0xA1, 0xB2, 0xC3}});
    records.push_back({0x01, 0x0000, {}});
    return records;
}

std::string HexFile(const std::vector<Record>& records) {
    std::string text;
    for (const Record& r : records) text += RecordText(r) + "\r\n";
    return text;
}

std::string EhexFile(const std::vector<Record>& records, const std::uint8_t key[16]) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1)
        throw std::runtime_error("AES-128-ECB is not available");
    // With padding off, the cipher adds nothing of its own, so each record must be rounded up to
    // whole 16-byte blocks here.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out;
    for (const Record& r : records) {
        std::string plain = RecordText(r);
        // Rounds up to a multiple of 16. A record with 16 data bytes is 43 characters and becomes
        // 48, and records are joined with no line ends between them.
        plain.resize((plain.size() + 15) / 16 * 16, 'Z');  // filler after the checksum
        std::string cipher(plain.size(), '\0');
        int n = 0;
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        out += cipher.substr(0, n);
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

std::vector<std::string> RecordFileLines(const std::vector<Record>& records) {
    std::vector<std::string> lines;
    for (const Record& r : records)
        lines.push_back(drive_sim::RecordFileLine(r.type, r.address, r.data.data(), r.data.size()));
    return lines;
}

}  // namespace loader_e2e
