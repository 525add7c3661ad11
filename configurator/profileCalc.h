// The motion-profile calculator: a point-to-point move commanded in pulses, worked out as a
// trapezoidal or triangular speed profile, shown on its own panel with a time-speed curve.
#pragma once

#include <cstdint>

namespace quillon {

extern int ProfileHandle;
void InitProfilePanel();

// Reads the panel's inputs, computes, shows the results and replots.
void Profile_TCalc();

enum ProfileShapeKind { PROFILE_TRAPEZOID, PROFILE_TRIANGLE };

struct ProfileInputRecord {
    int32_t unit_Spd = 1, unit_Acc = 1, unit_Dec = 1;    // rings: 1 per second, 60 per minute
    double T_Spd = 0, T_Acc = 0, T_Dec = 0;              // r/s, r/s^2 once converted
    uint16_t T_Microstep = 0;                            // pulses per revolution
    int32_t PulseCmdSum = 0;                             // pulses of the whole move
    double T_Spd_PUL = 0, T_Acc_PUL = 0, T_Dec_PUL = 0;  // pulses/s, pulses/s^2
    int32_t T_AccPulTwice = 0, T_DecPulTwice = 0;        // twice the full-ramp pulses
};

struct ProfileResultRecord {
    ProfileShapeKind ProfileShape = PROFILE_TRAPEZOID;
    int32_t T_AccPulCnt = 0, T_DecPulCnt = 0, T_ConstPulCnt = 0;
    double T_MaxSpd = 0;                                   // r/s
    double T_AccTime = 0, T_DecTime = 0, T_TotalTime = 0;  // s
    double T_TimeBuf[5] = {};
    double T_SpdBuf[5] = {};
};

// Why a calculation was refused: the input that would divide by zero or overflow.
enum class ProfileFault {
    None,
    Microstep,     // 0 pulses per revolution
    Speed,         // not above 0, or not finite in pulses per second
    Acceleration,  // not above 0, or not finite in pulses per second squared
    Deceleration,  // likewise
    Pulses,        // below 0 or above 2^30 - 1
    AccRamp,       // the doubled acceleration ramp reaches 2^31
    DecRamp,       // the doubled deceleration ramp reaches 2^31
    Ramps,         // the two doubled ramps together reach 2^31
};

// On entry `in` holds the panel's readings (units, speed, acceleration and deceleration as
// shown, micro-steps, total pulses). When they are inside the calculation's domain, converts
// `in` to per-second units, fills its pulse values and `out`, and returns None; otherwise
// leaves both untouched and says which input is at fault. `out` keeps T_ConstPulCnt for a
// triangle, which does not compute it.
ProfileFault ComputeProfile(ProfileInputRecord& in, ProfileResultRecord& out);

// The control of the calculator's panel whose label is the status line shown for a refused
// calculation (0 for None): the texts live in the panel file, in the panel's language.
int ProfileFaultMessage(ProfileFault fault);

// Speed (r/s) at time t on the curve of `r`, `acc` being the acceleration (r/s^2).
double ProfileSpeedAt(const ProfileResultRecord& r, double acc, double t);

extern ProfileInputRecord ProfileInput;
extern ProfileResultRecord ProfileResult;
extern int plot1;
extern int plotflag;

}  // namespace quillon
