// A plain Tcl interpreter (no Tk, no display) for each test.
#pragma once

#include <gtest/gtest.h>

#include "tk/tk.h"

class TclTest : public ::testing::Test {
protected:
    void SetUp() override { tk::init("tk_tests", false); }
    void TearDown() override {
        tk::set_dialog_handler({});
        tk::shutdown();
    }
};
