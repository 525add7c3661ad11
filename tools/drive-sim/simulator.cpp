/*
 * Turns one received Modbus request into an Outcome. Handle reads the slave, function, address and
 * count from the bytes after libmodbus's header and logs them, then applies --drop-after, the
 * protocol checks and the fault table, and finally lets modbus_reply answer from the register
 * bank. Faults that delay or change the reply's bytes are not carried out here. Handle stores them
 * in line_fault_pending_ and line_fault_, and TakeLineFault hands them to the transport exactly
 * once.
 */
#include "simulator.h"

#include "sim_protocol.h"
#include "stop_signal.h"

namespace drive_sim {

Outcome Simulator::Handle(modbus_t* ctx, const uint8_t* req, int length, int client,
                          int request_number) {
    const bool rtu = options_.transport == Options::Transport::kRtu;
    // The header is 1 byte for RTU (the slave address) and 7 for TCP (MBAP). With RTU, req[0] is
    // the slave, req[1] the function, req[2..3] the address and req[4..5] the count or value.
    const int offset = modbus_get_header_length(ctx);
    const int slave = req[offset - 1];
    const int function = req[offset];
    const int address = req[offset + 1] << 8 | req[offset + 2];
    // For a read this is the register count; for a single-register write it is the value written.
    const int word = req[offset + 3] << 8 | req[offset + 4];

    // Only TCP filters by unit id here; RTU frames for other addresses are already skipped by
    // modbus_receive in the transport.
    if (!rtu && options_.slave_given && slave != options_.slave) {
        log_.Line(logline::Ignore(slave, function));
        return Outcome::kNotAnswered;
    }
    const bool read = function == MODBUS_FC_READ_HOLDING_REGISTERS;
    const bool write = function == MODBUS_FC_WRITE_SINGLE_REGISTER;
    log_.Line(read    ? logline::Read(slave, address, word)
              : write ? logline::Write(slave, address, word)
                      : logline::Request(slave, function));

    // request_number starts at 1, so with drop_after 3 the fourth request closes the connection.
    // RTU passes 0, which never exceeds a non-negative drop_after.
    if (options_.drop_after >= 0 && request_number > options_.drop_after) {
        log_.Line(logline::FaultDrop(client, options_.drop_after));
        return Outcome::kDrop;
    }
    // A broadcast (RTU slave 0) is carried out but never answered.
    const bool broadcast = rtu && slave == MODBUS_BROADCAST_ADDRESS;
    auto exception_reply = [&](int code) {
        if (broadcast) return Outcome::kNotAnswered;
        modbus_reply_exception(ctx, req, code);
        return Outcome::kAnswered;
    };

    // The checks run in this order, so the first failing one picks the code. Reading 10 registers
    // at 95 from a 100-register bank gives 105 > 100, which is an illegal address; a write always
    // counts as 1 register.
    int exception = 0;
    if (!read && !write)
        exception = kExIllegalFunction;
    else if (read && (word < 1 || word > MODBUS_MAX_READ_REGISTERS))
        exception = kExIllegalDataValue;
    else if (address + (read ? word : 1) > bank_.count())
        exception = kExIllegalDataAddress;
    if (exception) {
        log_.Line(logline::Exception(exception));
        return exception_reply(exception);
    }

    // Reset here so that a line fault drawn by an earlier request is not applied to this reply.
    line_fault_pending_ = false;
    int hit = 0;
    // Match reports, through `hit`, the number used in the fault log lines.
    if (const ModbusFault* f = faults_.Match(write, address, read ? word : 1, hit)) {
        switch (f->kind) {
            case ModbusFaultKind::kNoReply:
                log_.Line(logline::FaultNoReply(hit));
                return Outcome::kNotAnswered;
            case ModbusFaultKind::kException:
                log_.Line(logline::FaultException(hit, f->code));
                return exception_reply(f->code);
            case ModbusFaultKind::kDelay:
                log_.Line(logline::FaultDelay(hit, f->delay_ms));
                [[fallthrough]];
            default:
                // the transport sends the reply late or changed, so that waiting for one
                // client never holds up another
                line_fault_pending_ = true;
                line_fault_ = LineFault{f->kind, hit, f->delay_ms, f->bytes, f->slave};
                break;
        }
    }
    // The handshake returns before modbus_reply, so register kRegEnterBoot is neither stored nor
    // echoed here. Any line fault recorded above stays pending for the transport.
    if (rtu && write && !broadcast && address == kRegEnterBoot && word == 1)
        return Outcome::kBootHandshake;
    // modbus_reply stores a write in the bank and sends the echo or the registers read; it
    // sends nothing for a broadcast.
    if (options_.live) live_.Update(bank_);
    modbus_reply(ctx, req, length, bank_.mapping());
    return broadcast ? Outcome::kNotAnswered : Outcome::kAnswered;
}

}  // namespace drive_sim

namespace drive_sim {

bool Simulator::TakeLineFault(LineFault& out) {
    if (!line_fault_pending_) return false;
    line_fault_pending_ = false;
    out = line_fault_;
    return true;
}

}  // namespace drive_sim
