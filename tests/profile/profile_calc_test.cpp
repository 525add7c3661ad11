// The profile arithmetic on its own: shapes, ramp pulses, times and curve points, the cursor
// read-out, and the inputs it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "profileCalc.h"

namespace quillon {
namespace {

// Relative tolerance for every floating comparison here: about nine significant digits, enough to
// tell apart the truncated pulse counts the cases rely on.
constexpr double kRel = 1e-9;

// Allows expected times 1e-9 plus 1e-15, so an expected 0 still gets a tiny absolute margin
// instead of a tolerance of exactly zero.
void ExpectNear(double expected, double actual, const std::string& what) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * kRel + 1e-15) << what;
}

// One move as the operator enters it, in the order the brace lists below use: the three unit
// divisors, then speed, acceleration and deceleration, micro-steps per revolution and the
// commanded pulse total.
struct Move {
    int unitSpd, unitAcc, unitDec;
    double spd, acc, dec;
    uint16_t microstep;
    int32_t pulses;
};

// Sets only the readings; the pulse-based and doubled-ramp fields of the record are left for
// ComputeProfile to write.
ProfileInputRecord Readings(const Move& m) {
    ProfileInputRecord in;
    in.unit_Spd = m.unitSpd;
    in.unit_Acc = m.unitAcc;
    in.unit_Dec = m.unitDec;
    in.T_Spd = m.spd;
    in.T_Acc = m.acc;
    in.T_Dec = m.dec;
    in.T_Microstep = m.microstep;
    in.PulseCmdSum = m.pulses;
    return in;
}

constexpr int32_t kKeptConst = 12345;  // a triangle leaves the constant part as it was

// Expected outputs for one move; times and speeds are the five curve points: start, end of the
// rise, start of the fall, end of the move, and a rest point one acceleration time later at speed
// 0.
struct Case {
    const char* name;
    Move move;
    ProfileShapeKind shape;
    int32_t accTwice, decTwice, accPul, decPul, constPul;
    double maxSpd, accTime, decTime, totalTime;
    double times[5];
    double speeds[5];
};

// clang-format off
const Case kCases[] = {
    {"trapezoid", {1, 1, 1, 10, 200, 200, 10000, 10000}, PROFILE_TRAPEZOID, 5000, 5000, 2500, 2500,
     5000, 10, 0.05, 0.05, 0.15, {0, 0.05, 0.1, 0.15, 0.2}, {0, 10, 10, 0, 0}},
    {"per_minute_units", {60, 60, 60, 600, 12000, 12000, 10000, 10000}, PROFILE_TRAPEZOID, 5000,
     5000, 2500, 2500, 5000, 10, 0.05, 0.05, 0.15, {0, 0.05, 0.1, 0.15, 0.2}, {0, 10, 10, 0, 0}},
    {"exactly_filled", {1, 1, 1, 10, 200, 200, 10000, 5000}, PROFILE_TRAPEZOID, 5000, 5000, 2500,
     2500, 0, 10, 0.05, 0.05, 0.1, {0, 0.05, 0.05, 0.1, 0.15}, {0, 10, 10, 0, 0}},
    {"triangle", {1, 1, 1, 10, 200, 200, 10000, 4000}, PROFILE_TRIANGLE, 5000, 5000, 2000, 2000,
     kKeptConst, 8.94427190999915878, 0.0447213595499957939, 0.0447213595499957939,
     0.0894427190999915879,
     {0, 0.0447213595499957939, 0.0447213595499957939, 0.0894427190999915879, 0.134164078649987382},
     {0, 8.94427190999915878, 8.94427190999915878, 0, 0}},
    {"unequal_triangle", {1, 1, 1, 5, 50, 100, 3200, 1000}, PROFILE_TRIANGLE, 1600, 800, 667, 333,
     kKeptConst, 4.56207189772366477, 0.0912414379544732953, 0.0456207189772366477,
     0.136862156931709943,
     {0, 0.0912414379544732953, 0.0912414379544732953, 0.136862156931709943, 0.228103594886183238},
     {0, 4.56207189772366477, 4.56207189772366477, 0, 0}},
    {"unequal_trapezoid", {1, 1, 1, 5, 50, 100, 3200, 100000}, PROFILE_TRAPEZOID, 1600, 800, 800,
     400, 98800, 5, 0.1, 0.05, 6.325, {0, 0.1, 6.275, 6.325, 6.425}, {0, 5, 5, 0, 0}},
    {"odd_doubled_ramp", {1, 1, 1, 1, 3, 3, 1000, 1000}, PROFILE_TRAPEZOID, 333, 333, 166, 166, 668,
     1, 1.0 / 3, 1.0 / 3, 1.33466666666666667,
     {0, 1.0 / 3, 1.00133333333333333, 1.33466666666666667, 1.668}, {0, 1, 1, 0, 0}},
    {"zero_pulses", {1, 1, 1, 10, 200, 200, 10000, 0}, PROFILE_TRIANGLE, 5000, 5000, 0, 0,
     kKeptConst, 0, 0, 0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs once per entry of kCases, named by the entry's name.
class ProfileCases : public ::testing::TestWithParam<Case> {};

// Worked trapezoid: 10 r/s at 10000 steps is 100000 pulses/s and 200 r/s^2 is 2e6 pulses/s^2, so
// the doubled ramp is 1e10 / 2e6 = 5000, each ramp 2500, leaving 5000 constant pulses, or 0.05 s
// between two 0.05 s ramps.
TEST_P(ProfileCases, GivesShapePulsesTimesAndCurve) {
    const Case& c = GetParam();
    ProfileInputRecord in = Readings(c.move);
    ProfileResultRecord r;
    // Seeded so the triangle cases can show ComputeProfile leaves the constant count untouched
    // when there is no constant part.
    r.T_ConstPulCnt = kKeptConst;
    ASSERT_EQ(ComputeProfile(in, r), ProfileFault::None);

    // ComputeProfile also writes the doubled ramps back into the input record, so those are read
    // from `in`, not `r`.
    EXPECT_EQ(r.ProfileShape, c.shape);
    EXPECT_EQ(in.T_AccPulTwice, c.accTwice);
    EXPECT_EQ(in.T_DecPulTwice, c.decTwice);
    EXPECT_EQ(r.T_AccPulCnt, c.accPul);
    EXPECT_EQ(r.T_DecPulCnt, c.decPul);
    EXPECT_EQ(r.T_ConstPulCnt, c.constPul);
    ExpectNear(c.maxSpd, r.T_MaxSpd, "peak speed");
    ExpectNear(c.accTime, r.T_AccTime, "acceleration time");
    ExpectNear(c.decTime, r.T_DecTime, "deceleration time");
    ExpectNear(c.totalTime, r.T_TotalTime, "total time");
    for (int i = 0; i < 5; ++i) {
        ExpectNear(c.times[i], r.T_TimeBuf[i], "time " + std::to_string(i));
        ExpectNear(c.speeds[i], r.T_SpdBuf[i], "speed " + std::to_string(i));
    }
    // The record keeps per-second units for the cursor read-out.
    ExpectNear(c.move.acc / c.move.unitAcc, in.T_Acc, "acceleration in r/s^2");
}

// Empty prefix; the generator turns each case name into the test name, so the names must stay
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(, ProfileCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor takes acceleration in per-second units, hence in.T_Acc after ComputeProfile has
// converted it; at 200 r/s^2, 0.025 s into either ramp gives 5 r/s.
TEST(ProfileCursor, SpeedAlongTheFirstTrapezoid) {
    ProfileInputRecord in = Readings(kCases[0].move);
    ProfileResultRecord r;
    ASSERT_EQ(ComputeProfile(in, r), ProfileFault::None);
    const struct {
        double t, v;
    } reads[] = {
        {0.025, 5},
        {0.05, 10},
        {0.075, 10},
        {0.125, 5},
        {0.16, 0},
        {0.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},  // no comparison holds: speed 0
    };
    // Times past the 0.15 s end and exactly 0 both read speed 0.
    for (const auto& rd : reads)
        ExpectNear(rd.v, ProfileSpeedAt(r, in.T_Acc, rd.t), std::to_string(rd.t));
}

// With unequal ramps the falling ramp takes the deceleration time, the rising one the
// acceleration: 3200 micro-steps, 5 r/s, 50 r/s^2 up and 100 r/s^2 down.
TEST(ProfileCursor, SpeedAlongUnequalRamps) {
    // Each read looks its move up by name in kCases, so renaming a case there breaks these reads.
    const struct {
        const char* name;
        double t, v;
    } reads[] = {
        {"unequal_trapezoid", 0.05, 2.5},
        {"unequal_trapezoid", 0.1, 5},
        {"unequal_trapezoid", 3, 5},
        {"unequal_trapezoid", 6.3, 2.5},  // half way down a 0.05 s ramp
        {"unequal_trapezoid", 6.31, 1.5},
        {"unequal_trapezoid", 6.33, 0},
        {"unequal_triangle", 0.05, 2.5},
        {"unequal_triangle", 0.12, 1.6862156931709946},  // 100 r/s^2 times the time left
        {"unequal_triangle", 0.13, 0.686215693170994},
        {"unequal_triangle", 0.14, 0},
    };
    // For the trapezoid, 6.31 s lies 0.015 s before the 6.325 s end, and 0.015 * 100 gives 1.5.
    for (const auto& rd : reads) {
        const Case* c = nullptr;
        // Linear search; a missing name leaves c null and stops the test at the assertion below.
        for (const Case& k : kCases)
            if (std::string(k.name) == rd.name) c = &k;
        ASSERT_NE(c, nullptr) << rd.name;
        ProfileInputRecord in = Readings(c->move);
        ProfileResultRecord r;
        ASSERT_EQ(ComputeProfile(in, r), ProfileFault::None);
        ExpectNear(rd.v, ProfileSpeedAt(r, in.T_Acc, rd.t),
                   std::string(rd.name) + " at " + std::to_string(rd.t));
    }
}

// Non-finite readings that the range checks must catch as well as zero and negative ones.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A move ComputeProfile must refuse, with the fault it is expected to report.
struct Refusal {
    const char* name;
    Move move;
    ProfileFault fault;
};

// acceleration_ramp_too_long: 1e6 pulses/s squared over 1e-3 pulses/s^2 gives a doubled ramp of
// 1e15; the deceleration entry mirrors it.
const Refusal kRefusals[] = {
    {"zero_microsteps", {1, 1, 1, 10, 200, 200, 0, 10000}, ProfileFault::Microstep},
    {"zero_speed", {1, 1, 1, 0, 200, 200, 10000, 10000}, ProfileFault::Speed},
    {"nan_speed", {1, 1, 1, kNaN, 200, 200, 10000, 10000}, ProfileFault::Speed},
    {"negative_acceleration", {1, 1, 1, 10, -200, 200, 10000, 10000}, ProfileFault::Acceleration},
    {"infinite_acceleration", {1, 1, 1, 10, kInf, 200, 10000, 10000}, ProfileFault::Acceleration},
    // finite, but not in pulses per second squared
    {"acceleration_overflows", {1, 1, 1, 10, 1e308, 1, 10000, 10}, ProfileFault::Acceleration},
    {"zero_deceleration", {1, 1, 1, 10, 200, 0, 10000, 10000}, ProfileFault::Deceleration},
    {"negative_pulses", {1, 1, 1, 10, 200, 200, 10000, -1}, ProfileFault::Pulses},
    {"pulses_2_pow_30", {1, 1, 1, 10, 200, 200, 10000, 1073741824}, ProfileFault::Pulses},
    {"acceleration_ramp_too_long", {1, 1, 1, 1e6, 1e-3, 200, 1, 1000}, ProfileFault::AccRamp},
    {"deceleration_ramp_too_long", {1, 1, 1, 1e6, 1e9, 1e-3, 1, 1000}, ProfileFault::DecRamp},
    // each doubled ramp 1.6e9 fits, their sum does not
    {"ramps_together_too_long", {1, 1, 1, 40000, 1, 1, 1, 1000}, ProfileFault::Ramps},
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// Field by field and bit for bit (NaN readings included; padding left out).
template <class T>
bool Bits(const T& a, const T& b) {
    // Raw bytes rather than ==, because a NaN never equals itself and a refused NaN reading would
    // otherwise look changed.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// Lists every field of the input record one by one; a field added to the record must be added here
// too.
bool Same(const ProfileInputRecord& a, const ProfileInputRecord& b) {
    return Bits(a.unit_Spd, b.unit_Spd) && Bits(a.unit_Acc, b.unit_Acc) &&
           Bits(a.unit_Dec, b.unit_Dec) && Bits(a.T_Spd, b.T_Spd) && Bits(a.T_Acc, b.T_Acc) &&
           Bits(a.T_Dec, b.T_Dec) && Bits(a.T_Microstep, b.T_Microstep) &&
           Bits(a.PulseCmdSum, b.PulseCmdSum) && Bits(a.T_Spd_PUL, b.T_Spd_PUL) &&
           Bits(a.T_Acc_PUL, b.T_Acc_PUL) && Bits(a.T_Dec_PUL, b.T_Dec_PUL) &&
           Bits(a.T_AccPulTwice, b.T_AccPulTwice) && Bits(a.T_DecPulTwice, b.T_DecPulTwice);
}
// Same rule for the result record, including both curve buffers.
bool Same(const ProfileResultRecord& a, const ProfileResultRecord& b) {
    return Bits(a.ProfileShape, b.ProfileShape) && Bits(a.T_AccPulCnt, b.T_AccPulCnt) &&
           Bits(a.T_DecPulCnt, b.T_DecPulCnt) && Bits(a.T_ConstPulCnt, b.T_ConstPulCnt) &&
           Bits(a.T_MaxSpd, b.T_MaxSpd) && Bits(a.T_AccTime, b.T_AccTime) &&
           Bits(a.T_DecTime, b.T_DecTime) && Bits(a.T_TotalTime, b.T_TotalTime) &&
           Bits(a.T_TimeBuf, b.T_TimeBuf) && Bits(a.T_SpdBuf, b.T_SpdBuf);
}

class ProfileRefusals : public ::testing::TestWithParam<Refusal> {};

// A valid trapezoid is computed first so the refused call starts from real results, not from
// default contents.
TEST_P(ProfileRefusals, LeaveInputsAndResultsAsTheyWere) {
    const Refusal& c = GetParam();
    ProfileInputRecord prevIn = Readings(kCases[0].move);
    ProfileResultRecord prev;
    ASSERT_EQ(ComputeProfile(prevIn, prev), ProfileFault::None);

    ProfileInputRecord in = Readings(c.move);
    // Copy taken before the call, because ComputeProfile may rewrite `in` when it succeeds.
    const ProfileInputRecord readings = in;
    ProfileResultRecord r = prev;
    EXPECT_EQ(ComputeProfile(in, r), c.fault);
    EXPECT_TRUE(Same(r, prev)) << "results changed";
    EXPECT_TRUE(Same(in, readings)) << "inputs changed";
    // Each fault must map to a nonzero message; ProfileDomain checks that None maps to 0.
    EXPECT_NE(ProfileFaultMessage(c.fault), 0);
}

INSTANTIATE_TEST_SUITE_P(, ProfileRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// 2^30 - 1 pulses, one below the total the refusal table rejects, is the upper edge of the
// accepted range.
TEST(ProfileDomain, LargestTotalIsAccepted) {
    ProfileInputRecord in = Readings({1, 1, 1, 10, 200, 200, 10000, 1073741823});
    ProfileResultRecord r;
    ASSERT_EQ(ComputeProfile(in, r), ProfileFault::None);
    EXPECT_EQ(r.ProfileShape, PROFILE_TRAPEZOID);
    // The ramps are those of the first trapezoid, 2500 each, so all but 5000 pulses run at
    // constant speed.
    EXPECT_EQ(r.T_ConstPulCnt, 1073741823 - 5000);
    EXPECT_EQ(ProfileFaultMessage(ProfileFault::None), 0);
}

}  // namespace
}  // namespace quillon
