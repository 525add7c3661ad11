/*
 * Plays the drive's side of the serial boot protocol after the Modbus handshake. AnswerHandshake
 * echoes the 8-byte request and resets the session to wait for the erase byte. Run then reads the
 * device and passes an erase byte to HandleErase and each record frame to HandleRecord, until an
 * end-of-file frame, a vanish fault, a stop or a lost device ends it. Every read goes through
 * ReadBytes, which first serves bytes that Unread gave back, so peeking past the erase byte loses
 * nothing. faults_ budgets and table_ rules decide which replies are withheld, altered or delayed,
 * and each step is logged with a time stamp.
 */
#include "boot_loader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "sim_protocol.h"
#include "stop_signal.h"

namespace drive_sim {

BootLoader::BootLoader(int fd, int slave, const BootFaults& faults, FaultTable& table,
                       RequestLog& log)
    : fd_(fd), slave_(slave), faults_(faults), table_(table), log_(log) {}

// Compares as many bytes as BootHandshake yields with frame, so the caller must have read that
// many bytes into it.
bool BootLoader::IsHandshake(const uint8_t* frame) const {
    const auto expected = BootHandshake(slave_);
    return std::equal(expected.begin(), expected.end(), frame);
}

bool BootLoader::AnswerHandshake(const uint8_t* frame) {
    log_.Stamp(std::chrono::steady_clock::now(), "handshake-rx");
    // A no-handshake fault sends nothing at all, and the session state stays as it was.
    if (faults_.no_handshake.Take()) {
        log_.Line(logline::Fault(fault::kBootNoHandshake));
        return false;
    }
    std::array<uint8_t, 8> echo;
    std::copy(frame, frame + 8, echo.begin());
    // A wrong-echo fault sends a well-formed frame whose CRC is recomputed over the first 6 bytes
    // and stored low byte first, so the loader sees a valid but wrong answer; no session starts.
    if (faults_.wrong_echo.Take()) {
        log_.Line(logline::Fault(fault::kBootWrongEcho));
        echo[5] = 0;  // value 0 instead of 1, with its own CRC
        const uint16_t crc = Crc16(echo.data(), 6);
        echo[6] = crc & 0xFF;
        echo[7] = crc >> 8;
        WriteAll(echo.data(), 8);
        return false;
    }
    if (!WriteAll(echo.data(), 8)) return false;
    log_.Stamp(std::chrono::steady_clock::now(), "handshake-tx");
    log_.Line(logline::BootEnter(slave_));
    // Only a fully written echo starts a session: erase must come first, and record indexes
    // restart at 0, which is what MatchRecord keys its faults on.
    state_ = State::kWaitErase;
    frame_index_ = 0;
    return true;
}

BootLoader::Exit BootLoader::Run() {
    uint8_t* const b = buf_.data();
    for (;;) {
        // The first byte of each message is awaited without limit; -1 means ReadBytes already set
        // exit_ for a stop or a lost device.
        if (ReadBytes(b, 1, -1) < 0) return exit_;
        // Taken after the first byte and before the rest, so the logged time is that of the
        // message start.
        const auto arrived = std::chrono::steady_clock::now();
        if (state_ == State::kWaitErase) {
            // A handshake comes as 8 bytes at once; anything else starts with the erase byte
            // (and what came with it is looked at next).
            const int more = ReadBytes(b + 1, 7, kOddByteWaitMs);
            if (more < 0) return exit_;
            // Fewer than 7 more bytes, or 8 bytes that differ from the handshake, count as an
            // erase byte, and the extra bytes are read again as the next message.
            if (more == 7 && IsHandshake(b)) {
                AnswerHandshake(b);
            } else {
                Unread(b + 1, more);
                HandleErase(b[0], arrived);
            }
            continue;
        }
        // Past erase, a frame opens with a 4-byte header: byte 0 the word count, bytes 1..2 the
        // address with the high byte first, byte 3 the record type.
        int got = ReadBytes(b + 1, 3, kFrameByteTimeoutMs);
        if (got < 0) return exit_;
        // A header that stalls is dropped along with whatever still trickles in, and the loop
        // waits for a new frame.
        if (got < 3) {
            Discard(1 + got);
            continue;
        }
        // A handshake for this slave looks like a header of type 0x5C at address 0x0600.
        const auto hs = BootHandshake(slave_);
        if (std::equal(hs.begin(), hs.begin() + 4, b)) {
            got = ReadBytes(b + 4, 4, kFrameByteTimeoutMs);
            if (got < 0) return exit_;
            if (got == 4 && IsHandshake(b))
                AnswerHandshake(b);
            else
                Discard(4 + got);
            continue;
        }
        // The count is in 16-bit words, so 0..510 data bytes; for example, b[0] = 8 expects 16
        // bytes.
        int n = 2 * b[0];
        got = ReadBytes(b + 4, n, kFrameByteTimeoutMs);
        if (got < 0) return exit_;
        if (got < n) {
            Discard(4 + got);
            continue;
        }
        // An odd-length record sends one more byte; if it arrives within the short wait, n grows
        // by one, so 16 becomes 17.
        const int odd = ReadBytes(b + 4 + n, 1, kOddByteWaitMs);
        if (odd < 0) return exit_;
        n += odd;
        // True only for end-of-file or vanish; a vanish leaves without the BootEnd log line.
        if (HandleRecord(n, arrived)) {
            if (vanished_) return Exit::kVanish;
            log_.Line(logline::BootEnd(frame_index_));
            pending_.clear();  // back to libmodbus, which reads the device itself
            return Exit::kEndOfFile;
        }
    }
}

void BootLoader::HandleErase(uint8_t mask, std::chrono::steady_clock::time_point arrived) {
    log_.Stamp(arrived, "erase-rx");
    log_.Line(logline::Erase(mask));
    // A timeout fault sends no reply and the session keeps waiting for erase; a delay cut short by
    // a stop also sends nothing.
    if (faults_.erase_timeout.Take()) {
        log_.Line(logline::Fault(fault::kEraseTimeout));
        return;
    }
    if (faults_.erase_delay_ms > 0 && !SleepUnlessStopped(faults_.erase_delay_ms)) return;
    const bool refuse = faults_.erase_refuse.Take();
    if (refuse) log_.Line(logline::Fault(fault::kEraseRefuse));
    const uint8_t reply[2] = {mask, refuse ? kEraseRefused : kEraseOk};
    // Stamped before the write: the loader may have the reply before this thread runs again,
    // and a pause measured from here is never longer than the loader's own.
    log_.Stamp(std::chrono::steady_clock::now(), "erase-tx");
    const bool sent = WriteAll(reply, 2);
    // Only a sent, accepted erase moves on to records; after a refusal the loader must send erase
    // again.
    if (sent && !refuse) state_ = State::kWaitRecord;
}

bool BootLoader::HandleRecord(int n, std::chrono::steady_clock::time_point arrived) {
    const uint8_t* b = buf_.data();
    // Counts every frame of the session, faulted ones included, so rule indexes follow the
    // loader's frame order from 0.
    const int index = frame_index_++;
    log_.Stamp(arrived, "record-rx " + std::to_string(index));
    const int type = b[3];
    const int address = b[1] << 8 | b[2];
    log_.Line(logline::Record(index, type, address, n));
    log_.RecordLine(RecordFileLine(type, address, b + 4, n));

    // The reply echoes the header and data and adds one status byte. Refuse swaps that byte, short
    // drops it, surplus appends filler, and silent or a late sleep cut short by a stop empties the
    // reply, which WriteAll then sends as nothing.
    std::vector<uint8_t> reply(b, b + 4 + n);
    reply.push_back(kRecordOk);
    if (const RecordFault* f = table_.MatchRecord(index)) {
        log_.Line(logline::FaultRecord(FaultName(f->kind), index));
        switch (f->kind) {
            case RecordFaultKind::kRefuse: reply.back() = kRecordRefused; break;
            case RecordFaultKind::kShort: reply.pop_back(); break;
            case RecordFaultKind::kSurplus:
                reply.insert(reply.end(), f->surplus_bytes, kSurplusByte);
                break;
            case RecordFaultKind::kSilent: reply.clear(); break;
            case RecordFaultKind::kLate:
                if (!SleepUnlessStopped(f->late_ms)) reply.clear();
                break;
            // Returns before any write; Run turns vanished_ into Exit::kVanish.
            case RecordFaultKind::kVanish: vanished_ = true; return true;
        }
    }
    log_.Stamp(std::chrono::steady_clock::now(), "record-tx " + std::to_string(index));
    WriteAll(reply.data(), static_cast<int>(reply.size()));
    // Decided by the type byte, so a refused, short or late end-of-file frame still ends the
    // session.
    return type == kRecordTypeEof;
}

void BootLoader::Discard(int bytes) {
    uint8_t scratch[64];
    // Reads with the short wait until a wait yields nothing or -1, adding each chunk to the count
    // logged.
    for (int got; (got = ReadBytes(scratch, sizeof scratch, kOddByteWaitMs)) > 0;) bytes += got;
    log_.Line(logline::BootDiscard(bytes));
}

void BootLoader::Unread(const uint8_t* data, int count) {
    // Inserted at the front, so given-back bytes come before older pending ones and keep their own
    // order.
    pending_.insert(pending_.begin(), data, data + count);
}

int BootLoader::ReadBytes(uint8_t* buf, int count, int timeout_ms) {
    int got = 0;
    // Pending bytes are served first, without any wait.
    for (; got < count && !pending_.empty(); ++got) {
        buf[got] = pending_.front();
        pending_.pop_front();
    }
    while (got < count) {
        pollfd p{fd_, POLLIN, 0};
        const int rc = WaitForEvents(&p, 1, timeout_ms);
        if (rc < 0) {
            exit_ = StopRequested() ? Exit::kStop : Exit::kDeviceLost;
            return -1;
        }
        // A timeout returns the short count, which callers treat as a broken or absent frame; the
        // wait restarts for each chunk.
        if (rc == 0) break;
        const ssize_t n = read(fd_, buf + got, count - got);
        if (n > 0) {
            got += static_cast<int>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            exit_ = Exit::kDeviceLost;
            return -1;
        }
    }
    return got;
}

bool BootLoader::WriteAll(const uint8_t* data, int count) {
    while (count > 0) {
        const ssize_t n = write(fd_, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<int>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            if (WaitForEvents(&p, 1, 1000) <= 0) return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace drive_sim
