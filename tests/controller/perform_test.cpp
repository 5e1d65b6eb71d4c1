// The scripted actions: every word, what it changes and the one line it writes
// when it cannot be carried out.
#include <gtest/gtest.h>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "interface/log_list.h"
#include "interface/themed_pop_up.h"

namespace qv {
namespace {

// Runs actions against a fresh controller without starting a run. The store is cleared before the
// controller is made, so settings saved by an earlier test cannot reach it. err() hands back what
// perform() wrote; an empty string means no complaint, which is not proof that the action took
// effect, so the tests read the controller's state as well.
class Perform : public ::testing::Test {
protected:
    void SetUp() override {
        test::clearStore();
        c = std::make_unique<Controller>(QSizeF(1440, 900));
    }
    // What the action wrote on standard error.
    std::string err(const std::string& action) {
        testing::internal::CaptureStderr();
        c->perform(action);
        return testing::internal::GetCapturedStderr();
    }
    std::unique_ptr<Controller> c;
};

TEST_F(Perform, SignalSelectsAValidIndexOnly) {
    EXPECT_EQ(err("signal 4"), "");
    EXPECT_EQ(c->sigPopup->currentIndex(), 4);
    EXPECT_EQ(c->settings.signal(), 4);
    // A bad index is ignored without a word, unlike a bad level, so the unchanged selection is the
    // proof. 8 is out of range, and "2.0" is not taken as 2.
    for (const char* bad : {"signal 8", "signal -1", "signal", "signal x", "signal 2.0"}) {
        EXPECT_EQ(err(bad), "") << bad;
        EXPECT_EQ(c->sigPopup->currentIndex(), 4) << bad;
    }
    EXPECT_EQ(err("  signal    2  "), "");
    EXPECT_EQ(c->sigPopup->currentIndex(), 2);
}

TEST_F(Perform, LevelMustBeAnItemOfTheMenu) {
    c->levelPopup->setCurrentIndex(0);
    EXPECT_EQ(err("level -20"), "");
    EXPECT_EQ(c->levelPopup->currentText(), QStringLiteral("-20 dBFS"));
    EXPECT_EQ(c->settings.levelDB(), -20);
    // The argument must name a menu item as a whole number: -20.0 is refused although it equals
    // -20, and the level in force stays.
    for (const char* bad : {"level -21", "level", "level -20.0", "level twenty"}) {
        EXPECT_EQ(err(bad), "--at: level N (a value in the menu)\n") << bad;
        EXPECT_EQ(c->levelPopup->currentText(), QStringLiteral("-20 dBFS"));
    }
}

TEST_F(Perform, StallSetsOneTargetWithinTenSeconds) {
    EXPECT_EQ(err("stall input 200"), "");
    EXPECT_EQ(c->input.stallMs.load(), 200u);
    EXPECT_EQ(err("stall analysis 10000"), "");
    EXPECT_EQ(c->analysis->stallMs.load(), 10000u);
    EXPECT_EQ(err("stall output 7"), "");
    EXPECT_EQ(c->output.stallMs.load(), 7u);
    // Missing or not a number: 0 cancels a stall not yet taken.
    EXPECT_EQ(err("stall input"), "");
    EXPECT_EQ(c->input.stallMs.load(), 0u);
    EXPECT_EQ(err("stall output soon"), "");
    EXPECT_EQ(c->output.stallMs.load(), 0u);
    // Too long, signed or beyond every integer: refused, and nothing stalls.
    for (const char* bad : {"stall analysis 10001", "stall analysis +5", "stall analysis -1",
                            "stall analysis 4294967297", "stall analysis 99999999999999999999999", "stall disk 5",
                            "stall", "stall Input 5"}) {
        EXPECT_EQ(err(bad), "--at: stall analysis|output|input MS\n") << bad;
        EXPECT_EQ(c->analysis->stallMs.load(), 10000u) << bad;
    }
}

TEST_F(Perform, UnknownActionsAreNamedWhole) {
    // Action words are matched whole and in their exact case, while the code after "pick" may be
    // in either. The text is quoted back with its blanks.
    for (const char* bad : {"Signal 4", "", "   ", "calibrate2", "PICK GAP", "zoom 2"})
        EXPECT_EQ(err(bad), std::string("--at: unknown action '") + bad + "'\n") << bad;
}

TEST_F(Perform, PickSelectsTheNewestVisibleRowOfAKind) {
    const Date now = std::chrono::system_clock::now();
    c->log.add(Fault::glitch, 0, 100, 48000, now, "first glitch");
    c->log.add(Fault::gap, 1, 200, 48000, now, "gap");
    c->log.add(Fault::glitch, 2, 300, 48000, now, "second glitch");
    c->log.add(Fault::dropout, -1, 400, 48000, now, "audio back after 1 s", {.cleared = true});
    // Rows added straight to the log need this mark set by hand. pick() brings the visible rows up
    // to date and clears it; otherwise it would search a stale list.
    c->logDirty = true;
    for (const char* code : {"glch", "GLCH", "Glch"}) {
        c->selectedEntry = -1;
        EXPECT_EQ(err(std::string("pick ") + code), "") << code;
        EXPECT_EQ(c->selectedEntry, 2) << code;
    }
    EXPECT_FALSE(c->logDirty);
    EXPECT_TRUE(c->pick("gap"));
    EXPECT_EQ(c->selectedEntry, 1);
    // A cleared row is no match, nor is a kind not in the log.
    EXPECT_EQ(err("pick DROP"), "pick DROP: no such entry in the log\n");
    EXPECT_EQ(err("pick CLIP"), "pick CLIP: no such entry in the log\n");
    EXPECT_EQ(err("pick"), "");
    // A pick that finds nothing leaves the earlier selection alone.
    EXPECT_EQ(c->selectedEntry, 1);
    c->log.clear();
    c->logDirty = true;
    EXPECT_FALSE(c->pick("GLCH"));
}

}  // namespace
}  // namespace qv
