// Modbus RTU transport on a serial device, in libmodbus's default RS-232 mode (which is what
// works on a pseudo-terminal). After an answered boot handshake the device belongs to the
// boot loader until it has answered the end-of-file frame.
#include <modbus.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>

#include "boot_loader.h"
#include "reply_shaper.h"
#include "sim_protocol.h"
#include "stop_signal.h"
#include "transport.h"

namespace drive_sim {
namespace {

int DeviceLost(const Options& options) {
    std::fprintf(stderr, "drive-sim: lost the device %s\n", options.rtu_device.c_str());
    return kExitSetup;
}

// Errors of one frame (bad CRC, a frame cut short) that leave the device usable.
bool IsFrameError(int error) {
    return error == EMBBADCRC || error == EMBBADDATA || error == EMBBADEXC || error == EMBMDATA ||
           error == ETIMEDOUT || error == EAGAIN || error == EINTR;
}

}  // namespace

int RunRtu(const Options& options, Simulator& sim, FaultTable& faults, RequestLog& log) {
    modbus_t* ctx = modbus_new_rtu(options.rtu_device.c_str(), options.baud, options.parity, 8,
                                   options.stop_bits);
    if (!ctx) {
        std::fprintf(stderr, "drive-sim: cannot create the Modbus RTU context: %s\n",
                     modbus_strerror(errno));
        return kExitSetup;
    }
    modbus_set_slave(ctx, options.slave);
    if (modbus_connect(ctx) == -1) {
        std::fprintf(stderr, "drive-sim: cannot open %s: %s\n", options.rtu_device.c_str(),
                     modbus_strerror(errno));
        modbus_free(ctx);
        return kExitSetup;
    }
    const int fd = modbus_get_socket(ctx);
    log.Line(logline::ListenRtu(options.rtu_device));

    BootLoader boot(fd, options.slave, options.boot, faults, log);
    ReplyShaper shaper;
    Outgoing reply;
    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    int rc = kExitOk;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (WaitForEvents(&p, 1, -1) < 0) break;
        if (!(p.revents & POLLIN)) {
            rc = DeviceLost(options);
            break;
        }
        const int length = modbus_receive(ctx, req);
        if (length == 0) {  // a frame for another slave address
            log.Line(logline::Ignore(req[0], req[1]));
            continue;
        }
        if (length < 0) {
            if (!IsFrameError(errno)) {
                rc = DeviceLost(options);
                break;
            }
            modbus_flush(ctx);
            continue;
        }
        const Outcome outcome = shaper.Handle(sim, ctx, fd, req, length, 0, 0, true, log, reply);
        // one master on the line: a late reply may keep the next request waiting
        if (reply.delay_ms > 0 && !SleepUnlessStopped(reply.delay_ms)) break;
        if (!WriteAll(fd, reply.bytes)) {
            if (!StopRequested()) rc = DeviceLost(options);
            break;
        }
        if (outcome != Outcome::kBootHandshake) continue;
        if (!boot.AnswerHandshake(req)) continue;
        const BootLoader::Exit exit = boot.Run();
        if (exit == BootLoader::Exit::kStop || exit == BootLoader::Exit::kVanish) break;
        if (exit == BootLoader::Exit::kDeviceLost) {
            rc = DeviceLost(options);
            break;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return rc;
}

}  // namespace drive_sim
