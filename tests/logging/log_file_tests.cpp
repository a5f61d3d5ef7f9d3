/*
 * Checks the log by what reaches the disk: a fixture test opens a real log in a fresh temporary
 * folder, writes through the public logging calls, then reads the files back and compares their
 * text. The masks come from environment variables and from the LogSetup values, so the fixture
 * sets the variables before it opens the log. An open log belongs to the process and outlives the
 * fixture, which is why cases that need a process without one, or that end the process, run in a
 * child through EXPECT_EXIT and are judged by its exit status.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text) {
    // The inner cast is needed because toupper is undefined for negative values, which bytes above
    // 0x7F are where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

fs::path make_temp_dir() {
    // mkdtemp replaces the six X characters in the buffer it is given, so the pattern must be a
    // writable string. The unique name keeps tests that run side by side out of each other's logs.
    std::string pattern = (fs::temp_directory_path() / "tvlogXXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
}

// noinline keeps this function as a frame of its own, so that its name can be looked for in the
// logged trace.
__attribute__((noinline)) void raise_traced_error() { throw TracedError("boom"); }

// The log is opened once per process, so each test needs its own process
// (ctest runs them that way); run in one process, later tests skip.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder lies inside the folder exported as APPDATA, so a path below it matches
        // two masks and the tests can see which one wins.
        base = make_temp_dir();
        data_dir = base / "Talvenor";
        fs::create_directories(data_dir);
        ::setenv("APPDATA", base.c_str(), 1);
        ::setenv("USERNAME", username.c_str(), 1);
        // Inherited values would add masks of their own and make the expected text depend on the
        // machine.
        for (const char* name : {"LOCALAPPDATA", "TEMP", "TMP"}) ::unsetenv(name);
        ASSERT_TRUE(setup_logging(LogSetup{data_dir, "/home/sample", fs::path(TALVENOR_SOURCE_DIR), "Talvenor",
                                           "1.0.0 TEST19"}));
        // A true result above does not prove that the log is in this test's folder, so the file
        // itself is looked for.
        if (!fs::exists(log_path())) GTEST_SKIP() << "the log of this process is already open elsewhere";
    }
    // The log can still be open at this point; POSIX lets its file be removed all the same.
    void TearDown() override { fs::remove_all(base); }
    fs::path log_path() const { return data_dir / "Talvenor.log"; }
    // Reads the disk afresh on each call, with no flush or close before it. The tests therefore
    // rely on a record being in the file when the logging call returns.
    std::string log_text() const { return read_text(log_path()); }

    // A member rather than a constant, so that a derived fixture can change it before SetUp
    // exports it.
    std::string username = "sampleuser";
    fs::path base, data_dir;
};

TEST_F(LogFileTest, StartWritesTheBannerInTheLineFormat) {
    // regex_match has to cover the whole line, so a stray line or another level fails. Group 1 is
    // the message.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \| INFO \| (.*))");
    std::istringstream lines(log_text());
    std::vector<std::string> messages;
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        messages.push_back(m[1]);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"==============================", "Talvenor 1.0.0 TEST19 起動"}));
    // getline accepts a last line without its newline, so the ending is checked separately.
    EXPECT_EQ(log_text().back(), '\n');
}

TEST_F(LogFileTest, RecordsAreMaskedBeforeTheyReachTheFile) {
    // The data folder has to be tried before APPDATA. With the shorter path first, this part would
    // come out as <APPDATA>/TALVENOR/settings.json.
    log_warning("open " + upper(data_dir.string()) + "/settings.json from /HOME/Sample/pics and " +
                upper(base.string()) + "/other for SampleUser");
    const std::string text = log_text();
    EXPECT_NE(text.find(" | WARNING | open <APP_DATA_DIR>/settings.json from <USER_HOME>/pics and "
                        "<APPDATA>/other for <USER>\n"),
              std::string::npos)
        << text;
}

// A user name in a legacy 8-bit encoding.
class IllFormedUserNameLogTest : public LogFileTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which exports the name and opens the log. E9 begins a
        // three-byte sequence in UTF-8, and "r" cannot continue it.
        username = "s\xE9ren";
        LogFileTest::SetUp();
    }
};

// A JSON reader's message may quote any byte of a damaged file.
TEST_F(IllFormedUserNameLogTest, RecordsAreWellFormedUtf8AndStillMasked) {
    // The name has to be recognised although it is not valid UTF-8. If the record alone were
    // repaired before masking, its E9 would already be U+FFFD and no longer equal the name.
    log_error("by s\xE9ren: bad \xFF byte, cut \xE3\x81 short, overlong \xC0\xAF, surrogate \xED\xA0\x80, kept あ");
    log_exception("失敗", std::runtime_error("last read: '\"\xFF'"));
    const std::string text = log_text();
    // The number of U+FFFD marks follows how far each sequence was valid. E3 81 is a proper start
    // cut short and gives one mark; C0 can start nothing and A0 may not follow ED, so those bytes
    // count singly, giving two and three.
    EXPECT_NE(text.find(" | ERROR | by <USER>: bad \uFFFD byte, cut \uFFFD short, overlong \uFFFD\uFFFD, "
                        "surrogate \uFFFD\uFFFD\uFFFD, kept あ\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" | ERROR | 失敗\nstd::runtime_error: last read: '\"\uFFFD'\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\xFF'), std::string::npos);
}

TEST_F(LogFileTest, ErrorsCarryTypeTextAndMaskedTrace) {
    try {
        raise_traced_error();
    } catch (...) {
        // Has to be called inside the handler, where the exception is still the current one.
        log_current_exception("読み込み失敗");
    }
    // This error is passed without being thrown, so its record is checked for type and text alone.
    log_exception("変換失敗", std::invalid_argument("bad value"));
    const std::string text = log_text();
    EXPECT_NE(text.find(" | ERROR | 読み込み失敗\nTracedError: boom\n"), std::string::npos) << text;
    EXPECT_NE(text.find("raise_traced_error"), std::string::npos) << text;
    // Set-up received the source folder as the program folder, so file names in the trace start
    // with <APP_DIR>. The next check makes sure that the full path is not there as well.
    EXPECT_NE(text.find("<APP_DIR>/tests/logging/log_file_tests.cpp"), std::string::npos) << text;
    EXPECT_EQ(text.find(TALVENOR_SOURCE_DIR), std::string::npos);
    EXPECT_NE(text.find(" | ERROR | 変換失敗\nstd::invalid_argument: bad value\n"), std::string::npos) << text;
}

TEST_F(LogFileTest, CrashHooksNameWhereTheErrorEscaped) {
    // run_thread_body has to catch the error inside the worker; one that left the thread function
    // would end the whole test process through std::terminate.
    std::thread worker([] { run_thread_body([] { throw std::runtime_error("worker died"); }); });
    worker.join();
    handle_exception(std::make_exception_ptr(std::logic_error("start-up died")));
    const std::string text = log_text();
    EXPECT_NE(text.find(" | ERROR | スレッド内エラー\nstd::runtime_error: worker died\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" | ERROR | 未処理エラー\nstd::logic_error: start-up died\n"), std::string::npos) << text;
}

TEST_F(LogFileTest, AnErrorThatReachesTerminateIsLoggedAndEndsWithStatusOne) {
    // The forked child writes to this process's open log.
    EXPECT_EXIT(std::thread([] { throw std::runtime_error("unguarded"); }).join(), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            try {
                throw std::runtime_error("escaped main");
            } catch (...) {
                // Called within the handler so that the exception is still current and a terminate
                // handler can fetch it with std::current_exception.
                std::terminate();
            }
        },
        ::testing::ExitedWithCode(1), "");
    const std::string text = log_text();
    // The heading tells the two deaths apart: the first error reached terminate on a worker
    // thread, the second on the child's main thread.
    EXPECT_NE(text.find(" | ERROR | スレッド内エラー\nstd::runtime_error: unguarded\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" | ERROR | 未処理エラー\nstd::runtime_error: escaped main\n"), std::string::npos) << text;
}

TEST_F(LogFileTest, RecordsFromManyThreadsNeverMix) {
    // 1,600 lines of 343 bytes (33 prefix, 9 for "thread N ", 300 letters, 1 newline) make about
    // 549 kB, which stays below the rotation limit, so one file holds them.
    constexpr int threads = 8, per_thread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) log_info("thread " + std::to_string(t) + " " + std::string(300, 'a' + t));
        });
    for (auto& th : pool) th.join();
    std::istringstream lines(log_text());
    // The back-reference asks for the same letter 300 times in a row, so a record with another
    // thread's bytes inside it cannot match.
    const std::regex whole(R"(.* \| INFO \| thread (\d) ([a-h])\2{299})");
    int count = 0;
    for (std::string l; std::getline(lines, l);) {
        if (l.find("thread ") == std::string::npos) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, whole)) << l.substr(0, 80);
        // Thread 3 writes "d", so a number joined to another thread's letters is caught too.
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1]));
        ++count;
    }
    EXPECT_EQ(count, threads * per_thread);
}

TEST_F(LogFileTest, RecordsFromTwoThreadsAcrossARotationAreAllKeptInOrder) {
    // 1,600 records of about 1,040 bytes: one rotation while both write.
    constexpr int per_thread = 800;
    // Holds both writers until each has arrived, so that their records overlap instead of one
    // thread finishing first.
    std::latch start(2);
    const auto write = [&start](char name) {
        start.arrive_and_wait();
        for (int i = 0; i < per_thread; ++i)
            log_info(std::string(1, name) + " " + std::to_string(i) + " " + std::string(1000, name));
    };
    std::thread a(write, 'a'), b(write, 'b');
    a.join();
    b.join();
    // Without a rotation the rest would pass without testing what it is for.
    ASSERT_TRUE(fs::exists(data_dir / "Talvenor.log.1"));
    // The rotated file holds the older records, so it goes first; the order check below depends on
    // it.
    std::istringstream lines(read_text(data_dir / "Talvenor.log.1") + log_text());
    std::map<char, int> next{{'a', 0}, {'b', 0}};
    for (std::string l; std::getline(lines, l);) {
        const std::size_t at = l.find(" | INFO | ");
        ASSERT_NE(at, std::string::npos) << l.substr(0, 80);
        // The separator " | INFO | " is 10 bytes long, so this starts at the message.
        std::istringstream record(l.substr(at + 10));
        char name = 0;
        int index = -1;
        std::string text;
        if (!(record >> name >> index >> text)) continue;  // the banner
        ASSERT_TRUE(next.count(name) && text == std::string(1000, name)) << l.substr(0, 80);
        // Order is checked within each thread, as the two may interleave freely. A lost or
        // repeated record shows up as a jump in the index.
        EXPECT_EQ(index, next[name]++) << name;
    }
    // The loop cannot notice records missing at the end; the totals do.
    EXPECT_EQ(next['a'], per_thread);
    EXPECT_EQ(next['b'], per_thread);
}

// The INFO prefix "YYYY-MM-DD HH:MM:SS,mmm | INFO | " has 33 bytes.
std::string message_for_line(long long line_bytes) { return std::string(static_cast<std::size_t>(line_bytes - 33 - 1), 'x'); }

TEST_F(LogFileTest, RotatesWhenTheNextLineWouldReachTheLimit) {
    const auto size = [&] { return static_cast<long long>(fs::file_size(log_path())); };
    // Fills the file to one byte below the limit. With 100 bytes present the line takes 999,899:
    // 33 of prefix, 999,865 of "x" and the newline.
    log_info(message_for_line(999'999 - size()));
    EXPECT_EQ(size(), 999'999);
    EXPECT_FALSE(fs::exists(data_dir / "Talvenor.log.1"));
    // This line is 33 + 4 + 1 = 38 bytes and would pass the limit, so the full file is moved away
    // first and the new one holds this line alone.
    log_info("next");
    EXPECT_EQ(fs::file_size(data_dir / "Talvenor.log.1"), 999'999u);
    EXPECT_LT(size(), 100);
    // Would bring the file to exactly 1,000,000, which already counts as too much. The 38-byte
    // file moves to .1, the first one to .2, and this line of 999,962 bytes starts a new file.
    log_info(message_for_line(1'000'000 - size()));
    EXPECT_TRUE(fs::exists(data_dir / "Talvenor.log.2"));
    EXPECT_EQ(size(), 1'000'000 - 38);
}

TEST_F(LogFileTest, KeepsThreeCopiesAndDropsTheOldest) {
    // Six rotations of ~400 kB records; each record names its number.
    const std::string filler(400'000, 'r');
    // Two records take about 800,100 bytes and a third would pass the limit, so they are stored in
    // pairs. Records 10 to 17 fill the four files that remain; 0 to 9 are gone.
    for (int i = 0; i < 18; ++i) log_info("record " + std::to_string(i) + " " + filler);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_dir)) names.push_back(entry.path().filename());
    // directory_iterator gives no fixed order. The comparison takes in the whole folder, so a
    // fourth copy or a leftover file fails it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Talvenor.log", "Talvenor.log.1", "Talvenor.log.2", "Talvenor.log.3"}));
    auto first_record = [&](const std::string& name) {
        const std::string text = read_text(data_dir / name);
        EXPECT_LT(text.size(), 1'000'000u) << name;
        const auto at = text.find("record ");
        // Skips the 7 bytes of "record "; stoi then stops at the space before the filler.
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + 7));
    };
    // Two records per file; the newest file holds the last two.
    EXPECT_EQ(first_record("Talvenor.log"), 16);
    EXPECT_EQ(first_record("Talvenor.log.1"), 14);
    EXPECT_EQ(first_record("Talvenor.log.2"), 12);
    EXPECT_EQ(first_record("Talvenor.log.3"), 10);
}

TEST(LogSetupTest, FailsAtOnceWithItsReasonWhenTheFileCannotBeOpened) {
    // This style runs the test binary again for the child instead of just forking. GoogleTest puts
    // the flag back after the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"folder", [](const fs::path& log) { fs::create_directories(log); }},
        // Nobody reads it: an open that waited for a reader would never return.
        {"named pipe", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = make_temp_dir();
        // Puts something other than a regular file where the log should go, before set-up tries to
        // open it.
        c.make(base / "Talvenor.log");
        // A fresh process, so no earlier set-up of this one keeps a file open;
        // it runs this test again up to here, so it removes the folder it made.
        EXPECT_EXIT(
            {
                const bool opened = setup_logging(LogSetup{base, "/home/sample", std::nullopt, "Talvenor", "1"});
                fs::remove_all(base);
                std::exit(opened ? 0 : 3);
            },
            ::testing::ExitedWithCode(3), "cannot open .*/Talvenor\\.log: not a regular file");
        fs::remove_all(base);
    }
}

TEST(LogSetupTest, RecordsBeforeSetUpAreDropped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Status 0 is the check: with no log open, both calls must return normally instead of throwing
    // or ending the process.
    EXPECT_EXIT(
        {
            log_info("too early");
            log_exception("too early", std::runtime_error("x"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
