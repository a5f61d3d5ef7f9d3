/*
 * Checks the masking of private text without opening a log. build_log_mask_rules turns environment
 * variables and a LogSetup into an ordered list of paths and placeholders; mask_text applies such
 * a list to a string and then masks the user name. Some tests build the list through the fixture's
 * environment, others write it by hand to look at the matching alone.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sets or unsets environment variables for one test and restores them.
class EnvGuard {
public:
    // A null value unsets the variable, while "" sets it to an empty string; the tests need both.
    // The old value has to be noted before the change.
    void set(const char* name, const char* value) {
        remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        // The text is copied at once, because a later setenv may invalidate the pointer from
        // getenv. nullopt stands for a variable that was not set, as distinct from an empty one.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class MaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With these unset, APPDATA is the one folder variable that adds rules, so the expected
        // lists do not depend on the machine.
        for (const char* name : {"LOCALAPPDATA", "TEMP", "TMP"}) env.set(name, nullptr);
        env.set("APPDATA", "/home/sample/.config");
    }
    // Without a program folder the list has no <APP_DIR> rule.
    std::vector<LogMaskRule> rules(std::optional<std::filesystem::path> program = std::nullopt) {
        return build_log_mask_rules(LogSetup{"/home/sample/.config/Talvenor", "/home/sample", program, "", ""});
    }
    EnvGuard env;
};

TEST_F(MaskTest, RulesHoldEachFolderWithBothSlashesLongestFirst) {
    const auto list = rules("/opt/talvenor");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& r : list) got.emplace_back(r.path, r.placeholder);
    // The paths have 29, 20, 13 and 12 characters. The backslash form is as long as its original
    // and comes right after it.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"/home/sample/.config/Talvenor", "<APP_DATA_DIR>"},
        {"\\home\\sample\\.config\\Talvenor", "<APP_DATA_DIR>"},
        {"/home/sample/.config", "<APPDATA>"},
        {"\\home\\sample\\.config", "<APPDATA>"},
        {"/opt/talvenor", "<APP_DIR>"},
        {"\\opt\\talvenor", "<APP_DIR>"},
        {"/home/sample", "<USER_HOME>"},
        {"\\home\\sample", "<USER_HOME>"},
    };
    EXPECT_EQ(got, want);
}

TEST_F(MaskTest, SourcesAreNormalisedAndEmptyOnesGiveNoRule) {
    // An empty value must give no rule at all, since an empty path would match anywhere.
    env.set("LOCALAPPDATA", "");
    // The "..", the folder before it and the last slash go away, which leaves /tmp/work, the same
    // as TMP below. Equal paths are not merged, so that pair of rules appears twice.
    env.set("TEMP", "/tmp/x/../work/");
    env.set("TMP", "/tmp/work");
    // The "~" becomes the home folder given in LogSetup, and the result sorts ahead of that folder
    // as the longer path.
    env.set("APPDATA", "~/.config");
    const auto list = build_log_mask_rules(LogSetup{"/d", "/home/sample", std::nullopt, "", ""});
    std::vector<std::string> paths;
    for (const auto& r : list) paths.push_back(r.path + " " + r.placeholder);
    const std::vector<std::string> want = {
        "/home/sample/.config <APPDATA>", "\\home\\sample\\.config <APPDATA>",
        "/home/sample <USER_HOME>",       "\\home\\sample <USER_HOME>",
        "/tmp/work <TEMP>",               "\\tmp\\work <TEMP>",
        "/tmp/work <TEMP>",               "\\tmp\\work <TEMP>",
        "/d <APP_DATA_DIR>",              "\\d <APP_DATA_DIR>",
    };
    EXPECT_EQ(paths, want);
}

TEST_F(MaskTest, MasksLongestFirstInAnyCaseAndSlash) {
    const auto list = rules("/opt/talvenor");
    struct Case {
        const char* text;
        const char* user;
        const char* want;
    };
    // Matches need not end at a word or folder boundary, hence "f<USER>led" and "<USER_HOME>2/x".
    // The name is masked after the paths and also inside their placeholders: with the user "user",
    // /home/sample/x becomes <USER_HOME>/x and then <<USER>_HOME>/x. An empty user name masks
    // nothing.
    const Case cases[] = {
        {"/home/sample/.config/Talvenor/settings.tmp", "", "<APP_DATA_DIR>/settings.tmp"},
        {"\\home\\sample\\.config\\Talvenor\\settings.tmp", "", "<APP_DATA_DIR>\\settings.tmp"},
        {"/HOME/Sample/.CONFIG/talvenor/x and /home/SAMPLE/y", "", "<APP_DATA_DIR>/x and <USER_HOME>/y"},
        {"/home/sample/.config/other", "", "<APPDATA>/other"},
        {"/home/sample2/x", "", "<USER_HOME>2/x"},
        {"/opt/talvenor/src/main.cpp:12", "", "<APP_DIR>/src/main.cpp:12"},
        {"failed", "ai", "f<USER>led"},
        {"/home/sample/x", "user", "<<USER>_HOME>/x"},
        {"Sample SAMPLE sample", "sample", "<USER> <USER> <USER>"},
        {"nothing private", "", "nothing private"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_text(c.text, list, c.user), c.want) << c.text;
}

TEST_F(MaskTest, LettersOfAnyScriptMatchRegardlessOfCase) {
    const std::vector<LogMaskRule> list = {{"/home/Ünïcode/Ωmega", "<USER_HOME>"}};
    // These letters take several bytes in UTF-8 and differ between the cases, so folding ASCII
    // alone would miss them.
    EXPECT_EQ(mask_text("at /HOME/üNÏCODE/ωMEGA/x", list, ""), "at <USER_HOME>/x");
    EXPECT_EQ(mask_text("Ärger", {}, "ärger"), "<USER>");
}

TEST_F(MaskTest, EveryLatinLetterMatchesItsOtherCase) {
    for (char lower = 'a'; lower <= 'z'; ++lower) {
        const char upper = static_cast<char>(lower - 'a' + 'A');
        // Runs each letter both ways, as the rule's spelling and as the text's, so a fold applied
        // to one side alone is caught.
        for (const auto& [given, written] : {std::pair{lower, upper}, std::pair{upper, lower}}) {
            const std::vector<LogMaskRule> list = {{std::string("/home/u") + given, "<USER_HOME>"}};
            EXPECT_EQ(mask_text(std::string("at /home/u") + written + "/x", list, ""), "at <USER_HOME>/x")
                << given << " in the folder, " << written << " in the text";
            EXPECT_EQ(mask_text(std::string("by ") + written + "1", {}, std::string(1, given) + "1"), "by <USER>")
                << given << " in the user name, " << written << " in the text";
        }
    }
}

TEST_F(MaskTest, IllFormedBytesPassThroughAndStillMask) {
    const std::vector<LogMaskRule> list = {{"/home/sample", "<USER_HOME>"}};
    // FF is never valid in UTF-8 and C3 lacks its second byte. mask_text keeps both as they are;
    // turning such bytes into U+FFFD is not its job.
    EXPECT_EQ(mask_text("\xff/HOME/sample\xc3", list, ""), "\xff<USER_HOME>\xc3");
}

TEST_F(MaskTest, UserNameComesFromUsernameThenUser) {
    env.set("USERNAME", "win");
    env.set("USER", "posix");
    EXPECT_EQ(log_username_from_environment(), "win");
    // An empty USERNAME counts as missing, so USER is asked next.
    env.set("USERNAME", "");
    EXPECT_EQ(log_username_from_environment(), "posix");
    env.set("USER", nullptr);
    EXPECT_EQ(log_username_from_environment(), "");
}

}  // namespace
