// The page map against the built panel file, the refresh of every kind of view and the edits
// that reach the image without a link.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QWidget>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link.h"
#include "page_set.h"
#include "qd57.h"
#include "register_image.h"
#include "register_map.h"
#include "support/on_screen.h"
#include "support/spin_frames.h"
#include "ui/model.h"
#include "ui/ui.h"

namespace qd57::ui::qtview {
// Returns the Qt widget that shows a panel handle; the on-screen tests grab, search and repaint
// it, and they fail early if it is null.
QWidget* WindowOfPanel(int panel);
}

using namespace quillon;

namespace {

// The panel set is loaded once for the whole suite, while each test starts again from an all-zero
// image with no link. Controls keep whatever an earlier test showed until a test calls ShowAllReg.
class PageMap : public ::testing::Test {
  protected:
    // LoadPageSet returns true at once after its first success, so this suite and any other share
    // one loaded panel.
    static void SetUpTestSuite() { ASSERT_TRUE(mainroad::LoadPageSet()); }
    void SetUp() override {
        // With LinkOpen at 0 an edit changes the image only and sends nothing, which is why the
        // edit test needs no drive.
        std::memset(RegImage, 0, sizeof RegImage);
        LinkOpen = 0;
    }
    static long long Val(PageId page, int control) {
        // -12345 only marks a failed read: if GetCtrlVal leaves v untouched, the caller's
        // expectation sees a value it is unlikely to expect.
        long long v = -12345;
        EXPECT_EQ(GetCtrlVal(PageHandle(page), control, &v), 0) << page << "/" << control;
        return v;
    }
    static double Dbl(PageId page, int control) {
        double v = -1;
        EXPECT_EQ(GetCtrlVal(PageHandle(page), control, &v), 0);
        return v;
    }
    static long long Attr(PageId page, int control, int attr) {
        long long v = -1;
        EXPECT_EQ(GetCtrlAttribute(PageHandle(page), control, attr, &v), 0);
        return v;
    }
    // A user's edit: the value, then the commit, through the layer's event dispatch.
    static void UserCommit(PageId page, int control, long long v) {
        // Both fields are set, so one helper serves integer and double controls, whichever field
        // the control reads.
        qd57::ui::Value value;
        value.i = v;
        value.d = static_cast<double>(v);
        // The value first and the COMMIT event after it, as for a user's edit; the control's bound
        // callback then runs as it would in the program.
        qd57::ui::UserSetValue(PageHandle(page), control, value);
        qd57::ui::DispatchCtrlEvent(PageHandle(page), control, EVENT_COMMIT, 0, 0);
    }
};

// The control is looked up in the layer's model, not among the widgets; the result is null when
// the handle has no panel or the page has no such id.
const qd57::ui::Control* FindControl(PageId page, int id) {
    auto* p = qd57::ui::Model::instance().panel(PageHandle(page));
    return p ? p->find(id) : nullptr;
}

// Every row has its control on its page, of a value type that holds what the row needs, and
// every edited control is bound to the edit callback (the tables to their own).
TEST_F(PageMap, EveryRowHasAControlOfTheRightKind) {
    using qd57::ui::DataType;
    for (const auto& e : RegisterMap()) {
        SCOPED_TRACE(std::to_string(e.Page) + "/" + std::to_string(e.ControlId));
        const auto* c = FindControl(e.Page, e.ControlId);
        ASSERT_NE(c, nullptr);
        // Table rows have 16 rows in which only the third column is editable. That column is U16
        // for the speed table and I32 for the position table.
        if (e.Conversion == CONV_TABLE16 || e.Conversion == CONV_TABLE32) {
            EXPECT_EQ(c->callbackName,
                      e.Conversion == CONV_TABLE16 ? "SpeedTableCB" : "PosTableCB");
            ASSERT_EQ(c->rows, 16);
            ASSERT_GE(c->columns.size(), 3u);
            for (size_t k = 0; k < c->columns.size(); ++k)
                EXPECT_EQ(c->columns[k].editable, k == 2);
            EXPECT_EQ(c->columns[2].type,
                      e.Conversion == CONV_TABLE16 ? DataType::U16 : DataType::I32);
            continue;
        }
        // Only rows a user can write are bound to ModBusRegRW; read-only rows must have no
        // callback.
        const bool edits = e.Direction != DIR_READ;
        EXPECT_EQ(c->callbackName, edits ? "ModBusRegRW" : "");
        if (e.Direction == DIR_READ_WRITE && e.Conversion == CONV_PLAIN) {
            EXPECT_EQ(c->type, DataType::U16);
        }
        if (e.Conversion == CONV_INT32 || e.Conversion == CONV_METER) {
            EXPECT_EQ(c->type, DataType::I32);
        }
        if (e.Conversion == CONV_DIV1000 || e.Conversion == CONV_DIV100) {
            EXPECT_EQ(c->type, DataType::Double);
        }
        // A read-only plain row shows a raw register word, so its type must hold at least
        // 0..65535.
        if (e.Direction == DIR_READ && e.Conversion == CONV_PLAIN) {
            double lo = 0, hi = 0;
            qd57::ui::TypeRange(c->type, &lo, &hi);
            EXPECT_LE(lo, 0);
            EXPECT_GE(hi, 65535);
        }
    }
    // the auto-poll switch starts off; S1 keeps 31..42 for the bit-command buttons' own fragment
    EXPECT_EQ(Val(PAGE_STATUS0, 4), 0);
    // The model-code test dims these two controls, so they must exist on status page 0.
    for (int id : {27, 28}) EXPECT_NE(FindControl(PAGE_STATUS0, id), nullptr);
}

TEST_F(PageMap, FieldPairsAndCommandsAgreeWithTheBindingTable) {
    // For each pair the field is the low Width bits, the flag is the bit just above, and the word
    // shows the whole register read-only. For example, Width 5 gives mask 0x1F and flag 0x20;
    // Width 4 gives 0x0F and 0x10.
    for (const auto& p : FieldPairs()) {
        const auto* field = FindMapEntry(PAGE_PARAM0, p.FieldControl);
        const auto* flag = FindMapEntry(PAGE_PARAM0, p.FlagControl);
        const auto* word = FindMapEntry(PAGE_PARAM0, p.WordControl);
        ASSERT_TRUE(field && flag && word);
        const auto conv = p.Width == 5 ? CONV_FIELD_5_1 : CONV_FIELD_4_1;
        EXPECT_EQ(field->Register, p.Register);
        EXPECT_EQ(field->Conversion, conv);
        EXPECT_EQ(field->BitMask, (1u << p.Width) - 1u);
        EXPECT_EQ(flag->Register, p.Register);
        EXPECT_EQ(flag->BitMask, 1u << p.Width);
        EXPECT_EQ(word->Register, p.Register);
        EXPECT_EQ(word->Direction, DIR_READ);
    }
    // Each page command must map to a CONV_COMMAND row on the same register.
    for (const auto& c : PageCommands()) {
        const auto* e = FindMapEntry(c.Page, c.ControlId);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Conversion, CONV_COMMAND);
        EXPECT_EQ(e->Register, c.Register);
    }
}

TEST(WordArithmetic, MergeAndSplit) {
    struct Case {
        std::uint16_t copy;
        int width;
        long long f, g;
        std::uint16_t out;
    } cases[] = {
        {0x0140, 5, 7, 1, 0x0167},    {0x0140, 5, 7, 0, 0x0147}, {0x0000, 5, 33, 0, 0x0001},
        {0x0000, 5, 0, 2, 0x0000},    {0xFFFF, 5, 0, 0, 0xFFC0}, {0xFFFF, 4, 0, 0, 0xFFE0},
        {0xFFE0, 4, 0x1F, 1, 0xFFFF},
    };
    // Worked case: copy 0x0140 with width 5, f=7 and g=1 keeps the bits above bit 5 (0x0140) and
    // adds flag 0x20 and field 7, giving 0x0167. f=33 is cut to 5 bits, giving 1. g=2 sets no
    // flag, so only g's low bit counts.
    for (const auto& c : cases) EXPECT_EQ(MergeField(c.copy, c.width, c.f, c.g), c.out) << c.copy;
    EXPECT_EQ(JoinInt32(0xFFFF, 0xFFFF), -1);
    // The first argument is the low word: a high word of 0x8000 gives INT32_MIN.
    EXPECT_EQ(JoinInt32(0x0000, 0x8000), INT32_MIN);
    EXPECT_EQ(LowWord(-2), 0xFFFE);
    // HighWord sign-extends negatives (-2 gives 0xFFFF), and 65536 carries into the high word as
    // 1.
    EXPECT_EQ(HighWord(-2), 0xFFFF);
    EXPECT_EQ(HighWord(65536), 1);
}

TEST_F(PageMap, RefreshShowsEveryKindOfView) {
    RegImage[0] = 0x01FF;
    RegImage[2] = 0x0021;
    RegImage[3] = 0x0002;
    RegImage[11] = 65535;
    RegImage[12] = 0xFFFF;
    RegImage[13] = 0xFFFF;
    RegImage[14] = 0x0000;
    RegImage[15] = 0x8000;
    RegImage[43] = 4343;
    RegImage[44] = 4444;
    RegImage[60] = 0xFFE5;
    RegImage[66] = 0x0035;
    RegImage[73] = 0xFFFE;
    RegImage[74] = 0xFFFF;
    RegImage[93] = 0x103;
    RegImage[94] = 123;
    RegImage[107] = 1500;
    RegImage[155] = 0;
    RegImage[156] = 1;
    RegImage[288] = 65535;
    ShowAllReg();
    // Status page 1 controls 3..11 each show one bit of register 0 (0x01FF) as that bit's own
    // value, 1<<bit.
    for (int bit = 0; bit <= 8; ++bit) EXPECT_EQ(Val(PAGE_STATUS1, 3 + bit), 1 << bit);
    EXPECT_EQ(Val(PAGE_STATUS0, 9), 1);
    EXPECT_EQ(Val(PAGE_STATUS0, 10), 0);
    EXPECT_EQ(Val(PAGE_STATUS0, 14), 32);
    EXPECT_EQ(Val(PAGE_STATUS0, 29), 0);
    EXPECT_EQ(Val(PAGE_STATUS0, 30), 2);
    // Register 11 is shown divided by 1000, so 65535 becomes 65.535.
    EXPECT_DOUBLE_EQ(Dbl(PAGE_STATUS1, 13), 65.535);
    EXPECT_EQ(Val(PAGE_STATUS1, 14), -1);
    // Registers 14 and 15 join low word first: 0x0000 and 0x8000 give INT32_MIN.
    EXPECT_EQ(Val(PAGE_STATUS1, 15), INT32_MIN);
    EXPECT_EQ(Val(PAGE_PARAM1, 12), 4343);
    EXPECT_EQ(Val(PAGE_PARAM1, 13), 4444);
    // 0xFFE5 splits into the 5-bit field 5 and the flag at bit 5 (set). The word control and the
    // FieldReg60 copy keep the whole word.
    EXPECT_EQ(Val(PAGE_PARAM0, 9), 5);
    EXPECT_EQ(Val(PAGE_PARAM0, 12), 1);
    EXPECT_EQ(Val(PAGE_PARAM0, 32), 0xFFE5);
    EXPECT_EQ(FieldReg60, 0xFFE5);
    // Register 66 holds 0x35, a 4-bit field of 5 with bit 4 set.
    EXPECT_EQ(Val(PAGE_PARAM0, 23), 5);
    EXPECT_EQ(Val(PAGE_PARAM0, 25), 1);
    EXPECT_EQ(Val(PAGE_PARAM0, 38), 0x35);
    EXPECT_EQ(Val(PAGE_PARAM3, 12), -2);
    EXPECT_EQ(Val(PAGE_PARAM3, 3), 65535);
    EXPECT_EQ(Val(PAGE_MAIN, 22), 0x103);
    // Model 0x103 is a known code, so register 94 (123) is shown divided by 100 as 1.23.
    EXPECT_DOUBLE_EQ(Dbl(PAGE_MAIN, 23), 1.23);
    long long cell = 0;
    GetTableCellVal(PageHandle(PAGE_PARAM4), 3, MakePoint(3, 3), &cell);
    EXPECT_EQ(cell, 1500);
    // Registers 155 and 156 join into 65536, with 156 as the high word.
    GetTableCellVal(PageHandle(PAGE_PARAM4), 2, MakePoint(3, 16), &cell);
    EXPECT_EQ(cell, 65536);
}

// A refresh draws again only what it changed, and the window then shows what a paint of the
// whole window shows: values, lights, dimmed controls and the fields' frames (as the style
// draws them for each field as it now is).
TEST_F(PageMap, RefreshOnScreenMatchesAFullPaint) {
    DisplayPanel(MainHandle);
    ProcessSystemEvents();
    QWidget* window = qd57::ui::qtview::WindowOfPanel(MainHandle);
    ASSERT_NE(window, nullptr);
    auto onScreen = [&] { return qd57test::OnScreen(window); };
    // Each seed fills the image with a different spread of values, so every refresh after the
    // first changes most controls.
    for (std::uint16_t seed = 1; seed <= 4; ++seed) {
        for (int i = 0; i < kImageSize; ++i)
            RegImage[i] = static_cast<std::uint16_t>(seed * 7919u + i * 31u);
        // Odd and even seeds alternate between two model codes, so the set of dimmed controls
        // changes at each refresh.
        RegImage[REG_MODEL_CODE] = seed % 2 ? 0x101 : 0x1010;  // dims one set or the other
        ShowAllReg();
        ProcessSystemEvents();
        const QImage shown = onScreen();
        EXPECT_EQ(qd57test::StaleSpinFrame(window, shown), "") << "refresh " << seed;
        // A forced full repaint must reproduce the same pixels; any region the refresh failed to
        // redraw would differ here.
        window->repaint();
        EXPECT_TRUE(shown == onScreen()) << "refresh " << seed;
    }
}

// The lights of a status word show its bits after each refresh: all on, all off, and one.
TEST_F(PageMap, LightsShowTheirBitsAfterEachRefresh) {
    DisplayPanel(MainHandle);
    ProcessSystemEvents();
    QWidget* window = qd57::ui::qtview::WindowOfPanel(MainHandle);
    ASSERT_NE(window, nullptr);
    QGroupBox* group = nullptr;
    for (auto* g : window->findChildren<QGroupBox*>())
        if (g->title() == "状态字 2" || g->title() == "Status word 2") group = g;
    ASSERT_NE(group, nullptr);
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(group)) tabs->setCurrentIndex(i);
    ProcessSystemEvents();
    std::vector<QLabel*> lights;  // the faces, beside their labels
    for (auto* l : group->findChildren<QLabel*>())
        if (l->size() == QSize(16, 16)) lights.push_back(l);
    ASSERT_EQ(lights.size(), 6u);
    auto lit = [](QLabel* l) {
        const QColor c = l->pixmap().toImage().pixelColor(8, 8);
        // A light counts as lit when the centre pixel of its face is clearly more green than red.
        return c.green() > 2 * c.red();
    };
    // Only the low six bits matter: 0xFFFF and 0x003F both light six, and 0x0001 lights one. The
    // final 0x0000 checks that a lit light goes off again.
    for (std::uint16_t word : {0xFFFF, 0x0000, 0x003F, 0x0001, 0x0000}) {
        RegImage[2] = word;
        ShowAllReg();
        ProcessSystemEvents();
        int on = 0;
        for (QLabel* l : lights) on += lit(l);
        EXPECT_EQ(on, std::popcount(static_cast<unsigned>(word & 0x3F))) << "word " << word;
    }
}

// The range is the smallest power of ten above |pos|, at least 10000 and capped at 16777216. For
// example, 9999 gives 10000, 10000 gives 100000, and 10000000 or anything larger gives the cap.
TEST_F(PageMap, MeterRangeFollowsTheMagnitude) {
    struct Case {
        std::int32_t pos;
        long long range;
    } cases[] = {
        {0, 10000},           {9999, 10000},         {-9999, 10000},        {10000, 100000},
        {-10000, 100000},     {999999, 1000000},     {9999999, 10000000},   {10000000, 16777216},
        {16777216, 16777216}, {INT32_MAX, 16777216}, {INT32_MIN, 16777216},
    };
    for (const auto& c : cases) {
        RegImage[8] = LowWord(c.pos);
        RegImage[9] = HighWord(c.pos);
        ShowAllReg();
        EXPECT_EQ(Attr(PAGE_PARAM3, 29, ATTR_MAX_VALUE), c.range) << c.pos;
        EXPECT_EQ(Attr(PAGE_PARAM3, 29, ATTR_MIN_VALUE), -c.range) << c.pos;
        // The value is still shown as held even when it lies beyond the capped range, as INT32_MAX
        // does.
        EXPECT_EQ(Val(PAGE_PARAM3, 29), c.pos);
    }
}

TEST_F(PageMap, ModelCodeDimsItsControls) {
    // P0 17, 19, 21, 26, 27, 28, S0 27, 28, 30
    const struct {
        PageId page;
        int id;
    } targets[] = {
        {PAGE_PARAM0, 17},  {PAGE_PARAM0, 19},  {PAGE_PARAM0, 21},
        {PAGE_PARAM0, 26},  {PAGE_PARAM0, 27},  {PAGE_PARAM0, 28},
        {PAGE_STATUS0, 27}, {PAGE_STATUS0, 28}, {PAGE_STATUS0, 30},
    };
    struct Step {
        std::uint16_t model;
        int dimmed[9];
    } steps[] = {
        {0x0000, {0, 0, 0, 0, 0, 0, 0, 0, 0}}, {0x1010, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0x0101, {1, 0, 0, 1, 1, 1, 1, 1, 1}},  // 17, 28, S0 30 kept from before
        {0x0103, {1, 0, 0, 0, 0, 1, 0, 0, 1}}, {0x0102, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0x0104, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // 250 is shown as 2.5 only while the model code is a known one.
    RegImage[94] = 250;
    for (const auto& s : steps) {
        RegImage[93] = s.model;
        ShowAllReg();
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(Attr(targets[i].page, targets[i].id, ATTR_DIMMED), s.dimmed[i])
                << "model " << s.model << " target " << i;
        // Codes outside these four show 0 and 0.0. The table's codes 0x0000 and 0x0104 also leave
        // every target undimmed.
        const bool known =
            s.model == 0x101 || s.model == 0x102 || s.model == 0x103 || s.model == 0x1010;
        EXPECT_EQ(Val(PAGE_MAIN, 22), known ? s.model : 0);
        EXPECT_DOUBLE_EQ(Dbl(PAGE_MAIN, 23), known ? 2.5 : 0.0);
    }
}

// Without a link an edit still reaches the image, the field copy and the word control.
TEST_F(PageMap, EditsWithoutALinkUpdateTheImage) {
    RegImage[61] = 0xAB40;
    ShowAllReg();
    // Field 7 merges into register 61's low bits (0xAB40 becomes 0xAB47); the field copy and word
    // control 33 follow without a refresh.
    UserCommit(PAGE_PARAM0, 13, 7);
    EXPECT_EQ(RegImage[61], 0xAB47);
    EXPECT_EQ(FieldReg61, 0xAB47);
    EXPECT_EQ(Val(PAGE_PARAM0, 33), 0xAB47);
    // The flag sets bit 5, so 0xAB47 becomes 0xAB67.
    UserCommit(PAGE_PARAM0, 14, 1);
    EXPECT_EQ(RegImage[61], 0xAB67);
    // -2 is split into low word 0xFFFE in register 73 and high word 0xFFFF in register 74.
    UserCommit(PAGE_PARAM3, 12, -2);
    EXPECT_EQ(RegImage[73], 0xFFFE);
    EXPECT_EQ(RegImage[74], 0xFFFF);
    UserCommit(PAGE_PARAM1, 12, 1234);
    EXPECT_EQ(RegImage[43], 1234);
    UserCommit(PAGE_PARAM2, 9, 65535);
    EXPECT_EQ(RegImage[33], 65535);
    // commands and read-only controls leave the image alone
    UserCommit(PAGE_PARAM3, 31, 0);
    UserCommit(PAGE_PARAM3, 14, 0);
    EXPECT_EQ(RegImage[18], 0);
    EXPECT_EQ(RegImage[85], 0);
}

}  // namespace
