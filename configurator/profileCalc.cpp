// The motion-profile calculator: its arithmetic, its panel and the time-speed curve.
#include "profileCalc.h"

#include <cmath>

#include "callbacks.h"
#include "qd57.h"
#include "ui/ui.h"

namespace quillon {

// The calculator's panel, loaded by InitProfilePanel.
int ProfileHandle = 0;
ProfileInputRecord ProfileInput;
ProfileResultRecord ProfileResult;
// The handle of the curve now on the graph. plotflag becomes 1 after the first plot, so later
// calculations delete the old curve before drawing the new one.
int plot1 = 0;
int plotflag = 0;

namespace {

// Panel controls.
enum {
    kGraph = 2,
    kMicrostep = 3,
    kAccTime = 4,
    kDecTime = 5,
    kSpeed = 6,
    kTotalTime = 7,
    kAcc = 8,
    kPulses = 9,
    kDec = 10,
    kDecUnit = 11,
    kAccUnit = 12,
    kSpeedUnit = 13,
    kStatus = 16,
    kMaxSpeed = 17,
    kDecPulses = 18,
    kAccPulses = 19,
    kCursorSpeed = 20,
    kCursorTime = 21,
    // hidden labels: the status texts for refused inputs
    kMsgMicrostep = 22,
    kMsgSpeed = 23,
    kMsgAcceleration = 24,
    kMsgDeceleration = 25,
    kMsgPulses = 26,
    kMsgAccRamp = 27,
    kMsgDecRamp = 28,
    kMsgRamps = 29,
};

constexpr int32_t kMaxPulses = 1073741823;  // 2^30 - 1: twice the total still fits 32 bits
// 2^31, the exclusive upper bound of Trunc32.
constexpr double kTwo31 = 2147483648.0;

// Truncation toward zero into 32 bits; false when the value (or NaN) does not fit.
bool Trunc32(double v, int32_t* out) {
    // NaN fails both comparisons. Values just above -2^31 - 1, such as -2147483648.5, truncate to
    // -2^31.
    if (!(v > -kTwo31 - 1.0 && v < kTwo31)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Refuses zero, negatives, infinities and NaN.
bool Positive(double v) { return v > 0 && std::isfinite(v); }

}  // namespace

ProfileFault ComputeProfile(ProfileInputRecord& inOut, ProfileResultRecord& resOut) {
    // The work is done on copies, so a refused calculation leaves both records as they were.
    ProfileInputRecord in = inOut;
    ProfileResultRecord r = resOut;

    if (in.T_Microstep == 0) return ProfileFault::Microstep;
    // A unit of 60 turns a per-minute reading into per second. A unit of 0 gives infinity or NaN,
    // which Positive then refuses.
    in.T_Spd = in.T_Spd / in.unit_Spd;
    in.T_Acc = in.T_Acc / in.unit_Acc;
    in.T_Dec = in.T_Dec / in.unit_Dec;
    const double m = in.T_Microstep;
    in.T_Acc_PUL = in.T_Acc * m;
    in.T_Dec_PUL = in.T_Dec * m;
    in.T_Spd_PUL = in.T_Spd * m;
    const double A = in.T_Acc_PUL, D = in.T_Dec_PUL, P = in.T_Spd_PUL;
    if (!Positive(P)) return ProfileFault::Speed;
    if (!Positive(A)) return ProfileFault::Acceleration;
    if (!Positive(D)) return ProfileFault::Deceleration;
    const int32_t S = in.PulseCmdSum;
    if (S < 0 || S > kMaxPulses) return ProfileFault::Pulses;

    // The ramp time is P / A, and P * P / A is twice the ramp's pulses. For example, P = 1000
    // pulses/s and A = 500 pulses/s^2 give 2 s and 2000, which is 1000 pulses.
    r.T_AccTime = P / A;
    if (!Trunc32(r.T_AccTime * P, &in.T_AccPulTwice)) return ProfileFault::AccRamp;
    r.T_DecTime = P / D;
    if (!Trunc32(r.T_DecTime * P, &in.T_DecPulTwice)) return ProfileFault::DecRamp;
    // The sum is taken in 64 bits so that the check itself cannot overflow.
    if (static_cast<int64_t>(in.T_AccPulTwice) + in.T_DecPulTwice >= static_cast<int64_t>(kTwo31))
        return ProfileFault::Ramps;

    // 2 * S fits because S is at most 2^30 - 1. For example, S = 5000 with both doubled ramps at
    // 2000 gives 1000 pulses per ramp, 3000 constant pulses and 2 + 2 + 3000 / 1000 = 7 s.
    if (in.T_AccPulTwice + in.T_DecPulTwice <= 2 * S) {
        r.ProfileShape = PROFILE_TRAPEZOID;
        r.T_AccPulCnt = in.T_AccPulTwice >> 1;
        r.T_DecPulCnt = in.T_DecPulTwice >> 1;
        r.T_MaxSpd = in.T_Spd;
        r.T_AccTime = r.T_MaxSpd / in.T_Acc;
        r.T_DecTime = r.T_MaxSpd / in.T_Dec;
        r.T_ConstPulCnt = S - r.T_AccPulCnt - r.T_DecPulCnt;
        // The constant-speed phase lasts its pulses divided by P.
        r.T_TotalTime = (r.T_AccTime + r.T_DecTime) + r.T_ConstPulCnt / P;
    } else {
        // The full speed is never reached. The move is split so that the deceleration gets the
        // share A / (A + D), and the peak follows from v^2 = 2 * D * pulses. For example, S = 1000
        // and A = D = 500 give 500 pulses each and a peak of about 707 pulses/s.
        r.ProfileShape = PROFILE_TRIANGLE;
        // The share A / (A + D) lies in [0, 1], so this fits whenever A and D are finite.
        if (!Trunc32(S * (A / (A + D)), &r.T_DecPulCnt)) return ProfileFault::Acceleration;
        r.T_AccPulCnt = S - r.T_DecPulCnt;
        r.T_MaxSpd = std::sqrt(2.0 * (r.T_DecPulCnt * D)) / m;
        r.T_AccTime = r.T_MaxSpd / in.T_Acc;
        r.T_DecTime = r.T_MaxSpd / in.T_Dec;
        r.T_TotalTime = r.T_AccTime + r.T_DecTime;
    }

    // The points are the start, the end of acceleration, the start of deceleration and the stop. A
    // fifth point at zero speed one acceleration time later adds a flat tail, and the right-click
    // axis range also uses it.
    const double times[5] = {0.0, r.T_AccTime, r.T_TotalTime - r.T_DecTime, r.T_TotalTime,
                             r.T_TotalTime + r.T_AccTime};
    const double speeds[5] = {0.0, r.T_MaxSpd, r.T_MaxSpd, 0.0, 0.0};
    for (int i = 0; i < 5; ++i) {
        r.T_TimeBuf[i] = times[i];
        r.T_SpdBuf[i] = speeds[i];
    }
    inOut = in;
    resOut = r;
    return ProfileFault::None;
}

int ProfileFaultMessage(ProfileFault fault) {
    switch (fault) {
        case ProfileFault::None: return 0;
        case ProfileFault::Microstep: return kMsgMicrostep;
        case ProfileFault::Speed: return kMsgSpeed;
        case ProfileFault::Acceleration: return kMsgAcceleration;
        case ProfileFault::Deceleration: return kMsgDeceleration;
        case ProfileFault::Pulses: return kMsgPulses;
        case ProfileFault::AccRamp: return kMsgAccRamp;
        case ProfileFault::DecRamp: return kMsgDecRamp;
        case ProfileFault::Ramps: return kMsgRamps;
    }
    return 0;
}

// Speed rises linearly to t1, holds until t2, falls linearly to 0 at t3 and stays at 0 after that.
double ProfileSpeedAt(const ProfileResultRecord& r, double acc, double t) {
    const double t1 = r.T_TimeBuf[1], t2 = r.T_TimeBuf[2], t3 = r.T_TimeBuf[3];
    const double vmax = r.T_SpdBuf[1];
    if (t < t1) return acc * t;
    if (t <= t2) return vmax;
    if (t < t3) return ((t3 - t) / r.T_DecTime) * vmax;
    return 0.0;
}

// Starts from ProfileInput, so any field not read from the panel keeps its last accepted value.
void Profile_TCalc() {
    const int p = ProfileHandle;
    ProfileInputRecord in = ProfileInput;
    GetCtrlVal(p, kSpeedUnit, &in.unit_Spd);
    GetCtrlVal(p, kAccUnit, &in.unit_Acc);
    GetCtrlVal(p, kDecUnit, &in.unit_Dec);
    GetCtrlVal(p, kSpeed, &in.T_Spd);
    GetCtrlVal(p, kAcc, &in.T_Acc);
    GetCtrlVal(p, kDec, &in.T_Dec);
    GetCtrlVal(p, kMicrostep, &in.T_Microstep);
    GetCtrlVal(p, kPulses, &in.PulseCmdSum);

    ProfileFault fault = ComputeProfile(in, ProfileResult);
    char status[256] = "";
    // On success the status line is set to the empty string.
    if (int msg = ProfileFaultMessage(fault))
        GetCtrlAttributeString(p, msg, ATTR_LABEL_TEXT, status, sizeof status);
    SetCtrlVal(p, kStatus, status);
    if (fault != ProfileFault::None) return;  // results, curve and axes stay as they were
    // Keeps the converted per-second inputs, which updatemaker uses for the acceleration.
    ProfileInput = in;

    const ProfileResultRecord& r = ProfileResult;
    SetCtrlVal(p, kAccPulses, r.T_AccPulCnt);
    SetCtrlVal(p, kDecPulses, r.T_DecPulCnt);
    SetCtrlVal(p, kMaxSpeed, r.T_MaxSpd);
    SetCtrlVal(p, kAccTime, r.T_AccTime);
    SetCtrlVal(p, kDecTime, r.T_DecTime);
    SetCtrlVal(p, kTotalTime, r.T_TotalTime);

    SetAxisScalingMode(p, kGraph, VAL_XAXIS, VAL_AUTOSCALE, 0.0, 0.0);
    if (plotflag != 0) DeleteGraphPlot(p, kGraph, plot1, VAL_IMMEDIATE_DRAW);
    plot1 = PlotXY(p, kGraph, r.T_TimeBuf, r.T_SpdBuf, 5, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE,
                   VAL_NO_POINT, VAL_SOLID, 1, VAL_RED);
    SetPlotAttribute(p, kGraph, plot1, ATTR_PLOT_LG_TEXT, "时间-速度");
    plotflag = 1;
}

void InitProfilePanel() {
    // Calculating at once fills the results and the curve from the panel's starting values.
    ProfileHandle = LoadPanel(0, kPanelFile, 4);
    Profile_TCalc();
}

int ProfileCalc(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) Profile_TCalc();
    return 0;
}

// Converts the shown value when its unit ring changes. The ring already holds the new unit, so
// switching to 60 turns 2 r/s into 120, and switching away divides by 60.
int Unitchange(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int valueCtrl;
    switch (control) {
        case kSpeedUnit: valueCtrl = kSpeed; break;
        case kAccUnit: valueCtrl = kAcc; break;
        case kDecUnit: valueCtrl = kDec; break;
        default: return 0;
    }
    int unit = 0;
    double number = 0;
    GetCtrlVal(panel, control, &unit);
    GetCtrlVal(panel, valueCtrl, &number);
    number = unit == 60 ? 60.0 * number : number / 60.0;
    SetCtrlVal(panel, valueCtrl, number);
    return 0;
}

// A commit snaps the cursor onto the curve at its time. A right click sets both axes to the
// curve's full extent, from 0 to the tail's time and from 0 to the peak speed.
int updatemaker(int, int, int event, void*, int, int) {
    const int p = ProfileHandle;
    if (event == EVENT_COMMIT) {
        double t = 0, y = 0;
        GetGraphCursor(p, kGraph, 1, &t, &y);
        const double speed = ProfileSpeedAt(ProfileResult, ProfileInput.T_Acc, t);
        SetCtrlVal(p, kCursorTime, t);
        SetCtrlVal(p, kCursorSpeed, speed);
        SetGraphCursor(p, kGraph, 1, t, speed);  // the cursor's cross sits on the curve
    } else if (event == EVENT_RIGHT_CLICK) {
        SetAxisRange(p, kGraph, VAL_MANUAL, 0.0, ProfileResult.T_TimeBuf[4], VAL_MANUAL, 0.0,
                     ProfileResult.T_SpdBuf[1]);
    }
    return 0;
}

int ShowProfilePanel(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) DisplayPanel(ProfileHandle);
    return 0;
}

int QuitProfileCalc(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) HidePanel(ProfileHandle);
    return 0;
}

int MVPROFILECB(int, int event, void*, int, int) {
    // Focus events come here too; only closing matters.
    if (event == EVENT_CLOSE) HidePanel(ProfileHandle);
    return 0;
}

}  // namespace quillon
