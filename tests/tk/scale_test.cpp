// Classic scales showing a variable under a private X server: a value the
// slider cannot show, or text that is no number, stays in the variable
// until the user moves the slider, and nothing of the scale outlives it.
#include "tk/scale.h"

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

class ScaleTest : public ::testing::Test {
protected:
    void SetUp() override { tk::init("tk_tests", true); }
    void TearDown() override { tk::shutdown(); }
    harness::Harness harness_;
};

std::string shown(const std::string& scale) { return tk::call({scale, "get"}); }

// What a user's drag or click does: the bindings call the scale's "set".
void move(const std::string& scale, double value) {
    tk::call({scale, "set", value});
    tk::update();
}

TEST_F(ScaleTest, AValueTheSliderCannotShowStaysInTheVariable) {
    const tk::DoubleVar var = tk::DoubleVar::create("threshold");
    struct Case {
        const char* held;  // the variable's text before and after
        const char* shown;
    };
    const Case cases[] = {
        {"0.05", "0.030"},   // beyond the upper end
        {"0.0005", "0.001"}, // below the lower end
        {"0.0157", "0.016"}, // between two steps
        {"", "0.001"},       // emptied to type: the slider shows where it is
        {".", "0.001"},
        {"0.0.", "0.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        var.set_obj(tk::to_obj(c.held));
        tk::scale(".s", var, {"-from", 0.001, "-to", 0.03, "-resolution", 0.001});
        tk::update();
        EXPECT_EQ(var.text(), c.held) << "made";
        EXPECT_EQ(shown(".s"), c.shown);

        // Written elsewhere while the scale shows it, as the spin box does.
        var.set(0.02);
        EXPECT_EQ(shown(".s"), "0.020");
        var.set_obj(tk::to_obj(c.held));
        tk::update();
        EXPECT_EQ(var.text(), c.held) << "written";
        if (!var.try_get()) {
            EXPECT_EQ(shown(".s"), "0.020") << "text that is no number leaves the slider";
        }

        move(".s", 0.012);
        EXPECT_EQ(var.get(), 0.012);
        EXPECT_EQ(var.text(), "0.012");
        tk::call({"destroy", ".s"});
    }
}

TEST_F(ScaleTest, AWholeNumberScaleWritesWholeNumbersAndTwoScalesMoveTogether) {
    const tk::IntVar width = tk::IntVar::create("width", 400);
    tk::scale(".a", width, {"-from", 10, "-to", 300});
    tk::scale(".b", width, {"-from", 10, "-to", 300});
    tk::update();
    EXPECT_EQ(width.text(), "400");
    EXPECT_EQ(shown(".a"), "300");
    move(".a", 160);
    EXPECT_EQ(width.text(), "160");
    EXPECT_EQ(shown(".b"), "160");
    width.set(5);
    EXPECT_EQ(width.get(), 5);
    EXPECT_EQ(shown(".a"), "10");
    EXPECT_EQ(shown(".b"), "10");
}

// A trace left on the variable would make the scale's own variable again
// at the next write.
TEST_F(ScaleTest, NothingOfTheScaleOutlivesIt) {
    const tk::DoubleVar var = tk::DoubleVar::create("threshold", 0.05);
    const std::string globals_before = tk::call({"info", "globals"});
    for (int i = 0; i < 3; ++i) {
        tk::call({"toplevel", ".w"});
        tk::scale(".w.s", var, {"-from", 0.001, "-to", 0.03, "-resolution", 0.001});
        tk::update();
        tk::call({"destroy", ".w"});
    }
    var.set(0.5);
    EXPECT_EQ(tk::call({"info", "globals"}), globals_before);
    EXPECT_EQ(var.get(), 0.5);
}

TEST_F(ScaleTest, ARefusedOptionLeavesNothingBehind) {
    const tk::DoubleVar var = tk::DoubleVar::create("threshold", 0.05);
    const std::string globals_before = tk::call({"info", "globals"});
    EXPECT_THROW(tk::scale(".s", var, {"-no-such-option", 1}), tk::Error);
    EXPECT_EQ(tk::call({"winfo", "exists", ".s"}), "0");
    var.set(0.5);
    EXPECT_EQ(tk::call({"info", "globals"}), globals_before);
}

}  // namespace
