/*
 * Builds picture files in temporary folders, runs validate_image_file on them, and checks the
 * verdict, the message for the user and what reached the log. The table fixes which refusal wins
 * when several apply: empty path, then existence, extension and decoding. The process shares one
 * log, so the log tests read it before a call and look only at the text added after. Unreadable
 * files all give the same message, so the tests of hostile files tell the refusals apart by the
 * detail in the log record.
 */
#include "assets/validation.h"

#include <gtest/gtest.h>

#include <chrono>

#include "picture_files.h"

namespace {

// These are compared whole with the returned error, line breaks included. The table below holds
// c_str() pointers into them, so they must stay alive and unchanged while the tests run.
const std::string NOT_SELECTED = "画像が選択されていません。";
const std::string NOT_FOUND = "画像ファイルが見つかりません。\n移動または削除されていないか確認してください。";
const std::string PNG_ONLY = "口画像にはPNG画像を使用してください。";
const std::string PNG_OR_JPEG = "PNG / JPG / JPEG の画像を使用してください。";
const std::string BROKEN = "この画像を読み込めません。\n画像が壊れている可能性があります。";

enum class Content { none, png, jpeg, folder, empty, text };

struct Case {
    const char* name;  // file name inside the folder; "" is the empty path
    Content content;
    // The answer when the file is meant as a mouth picture, where a JPEG is refused: face.jpeg
    // gives PNG_ONLY here and is accepted in whole_error.
    const char* mouth_error;  // "" means accepted
    const char* whole_error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing parameter is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class ValidationTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidationTest, AnswersInRefusalOrder) {
    const Case& c = GetParam();
    TempFolder folder;
    // The empty name is passed on as an empty path instead of going through the folder, so the
    // case of nothing selected is really tested.
    std::string path = *c.name ? folder.file(c.name) : "";
    // The bytes follow content alone. face.gif holds the same kind of picture as Face.PNG, which
    // is accepted, so its refusal can only come from the name.
    switch (c.content) {
        case Content::none: break;
        case Content::png: write_picture(path, PictureKind::png); break;
        case Content::jpeg: write_picture(path, PictureKind::jpeg); break;
        case Content::folder: fs::create_directory(path); break;
        case Content::empty: write_text(path, ""); break;
        case Content::text: write_text(path, "not a picture at all\n"); break;
    }
    for (bool mouth : {true, false}) {
        // An empty expectation stands for acceptance, so the verdict and the message are checked
        // as a pair: valid goes with an empty error, invalid with exactly one message.
        std::string expected = mouth ? c.mouth_error : c.whole_error;
        ValidationResult r = validate_image_file(path, mouth);
        EXPECT_EQ(r.valid, expected.empty()) << c.name << " mouth=" << mouth;
        EXPECT_EQ(r.error, expected) << c.name << " mouth=" << mouth;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidationTest,
    ::testing::Values(
        Case{"", Content::none, NOT_SELECTED.c_str(), NOT_SELECTED.c_str()},
        Case{"Face.PNG", Content::png, "", ""},
        Case{"face.jpeg", Content::jpeg, PNG_ONLY.c_str(), ""},
        Case{"FACE.JPG", Content::jpeg, PNG_ONLY.c_str(), ""},
        // The extension is refused before anything is decoded.
        Case{"face.gif", Content::png, PNG_ONLY.c_str(), PNG_OR_JPEG.c_str()},
        Case{"face.png", Content::folder, NOT_FOUND.c_str(), NOT_FOUND.c_str()},
        // Existence is tested before the extension.
        Case{"missing.gif", Content::none, NOT_FOUND.c_str(), NOT_FOUND.c_str()},
        Case{"   ", Content::none, NOT_FOUND.c_str(), NOT_FOUND.c_str()},
        Case{".png", Content::png, PNG_ONLY.c_str(), PNG_OR_JPEG.c_str()},
        Case{"..png", Content::png, PNG_ONLY.c_str(), PNG_OR_JPEG.c_str()},
        Case{"face.png.bak", Content::png, PNG_ONLY.c_str(), PNG_OR_JPEG.c_str()},
        Case{"face.", Content::png, PNG_ONLY.c_str(), PNG_OR_JPEG.c_str()},
        Case{"face.backup.png", Content::png, "", ""},
        Case{"ＦＡＣＥ.ＰＮＧ", Content::png, PNG_ONLY.c_str(), PNG_OR_JPEG.c_str()},
        Case{"empty.png", Content::empty, BROKEN.c_str(), BROKEN.c_str()},
        Case{"text.png", Content::text, BROKEN.c_str(), BROKEN.c_str()},
        Case{"[exec touch x] $HOME {a b} \"q\" \\ 顔.png", Content::png, "", ""}));

// A picture whose name hides another extension after a folder with a dot.
TEST(Validation, ExtensionComesFromTheFileNameOnly) {
    TempFolder folder;
    fs::create_directory(folder.path() / "pics.png");
    // The file's own name, face, has no dot. The only dot below the temporary folder is in
    // pics.png, and it must not lend the file an extension.
    std::string path = folder.file("pics.png/face");
    write_picture(path, PictureKind::png);
    EXPECT_EQ(validate_image_file(path, false).error, PNG_OR_JPEG);
}

// Counts overlapping matches, since the search resumes one byte after each hit: "aa" is found
// twice in "aaa". An empty `what` would match at every position and at the end, so pass real text.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Only a decoding failure is logged, once per failed decode.
TEST(Validation, LogsOnlyDecodeFailures) {
    TempFolder data;
    // The first call also sets up logging, so it has to come before the validations whose records
    // are checked.
    const std::string before = read_test_log();
    write_text(data.file("broken.png"), "");
    write_picture(data.file("good.png"), PictureKind::png);
    write_picture(data.file("face.gif"), PictureKind::png);

    // Three refusals that need no decoding and one acceptance; missing.png is deliberately not
    // written above.
    validate_image_file("", true);
    validate_image_file(data.file("missing.png"), true);
    validate_image_file(data.file("face.gif"), true);
    validate_image_file(data.file("good.png"), true);
    // Cutting at the earlier length works because the log only grows; if it had shrunk below that
    // length, substr would throw.
    std::string log = read_test_log().substr(before.size());
    EXPECT_EQ(count(log, "画像検証失敗"), 0u) << log;
    EXPECT_EQ(count(log, "ERROR"), 0u) << log;

    // The file exists and its extension is allowed, so its zero bytes reach the decoder, the one
    // stage that logs.
    validate_image_file(data.file("broken.png"), false);
    log = read_test_log().substr(before.size());
    EXPECT_EQ(count(log, "画像検証失敗: "), 1u) << log;
    EXPECT_NE(log.find("broken.png"), std::string::npos) << log;
}

// A header claiming more than the picture limit, or a side of no pixels, is
// refused as unreadable before anything is decoded: the record names the
// size, not a decoder's failure to allocate it or a picture never made.
TEST(Validation, RefusesHostileHeadersWithoutDecoding) {
    struct HostileCase {
        const char* name;
        Hostile kind;
        // Text the log record must contain exactly once; it shows which check refused the file.
        const char* detail;
    };
    // At four bytes a pixel, 30000x30000 would need 3.6 GB. gif.png has an allowed extension, so
    // it is refused for its content and not its name.
    const HostileCase cases[] = {
        {"png_30000.png", Hostile::png_30000, "picture too large: 30000x30000"},
        {"png_9000.png", Hostile::png_9000, "picture too large: 9000x9000"},
        {"no_width.png", Hostile::png_no_width, "picture of no width or height: 0x6"},
        {"no_height.png", Hostile::png_no_height, "picture of no width or height: 8x0"},
        {"jpeg_30000.jpg", Hostile::jpeg_30000, "picture too large: 30000x30000"},
        {"decoy.jpeg", Hostile::jpeg_decoy_30000, "picture too large: 30000x30000"},
        {"gif.png", Hostile::gif_30000, "neither a PNG nor a JPEG file"},
    };
    PictureFolder dir;
    MemoryCap cap;
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.hostile(c.name, c.kind);
        // So small a file shows that the size is only claimed by the header, with no matching
        // pixel data behind it.
        EXPECT_LT(fs::file_size(path), 1000u);
        const std::string before = read_test_log();
        // Kept to show at the end of the loop that validation left the file's bytes as they were.
        const std::string bytes = read_text(path);
        ValidationResult r = validate_image_file(path, false);
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.error, BROKEN);
        std::string log = read_test_log().substr(before.size());
        EXPECT_EQ(count(log, "| ERROR | 画像検証失敗: " + path), 1u) << log;
        EXPECT_EQ(count(log, c.detail), 1u) << log;
        EXPECT_EQ(read_text(path), bytes);
    }
}

// Pictures whose work, not size, is hostile: image data inflating to GBs
// behind a small header, a JPEG of hundreds of scans. Each is refused as
// unreadable at once, the control window's picker being the caller.
TEST(Validation, RefusesEndlessDecodingAtOnce) {
    using namespace std::chrono_literals;
    TempFolder folder;
    const std::string bomb = folder.file("bomb.png");
    // The picture's own rows take 16 * (1 + 16 * 4) = 1040 bytes. The 2000 MiB of zeros after them
    // inflate to about 2.1 GB from a file of roughly 2 MB.
    write_rgba_png(bomb, 16, 16, image_data_with_surplus(rgba_rows(16, 16, {1, 2, 3, 255}), 2000));
    const std::string scans = folder.file("scans.jpg");
    const std::string jpeg = with_scans(progressive_jpeg(640, 480, {30, 160, 90, 255}), 300);
    // Confirms that libjpeg itself counts all 300 scans, so the refusal below is about a file that
    // really has them.
    ASSERT_EQ(read_jpeg_scans(jpeg)->scans, 300);
    write_text(scans, jpeg);
    // The PNG detail stops before the figure that follows it, so the test does not depend on how
    // much was inflated before the refusal.
    const std::pair<std::string, const char*> cases[] = {
        {bomb, "PNG image data far beyond its size: "},
        {scans, "JPEG of more than 100 scans"},
    };
    for (const auto& [path, detail] : cases) {
        SCOPED_TRACE(path);
        // Read afresh for each case, so one case's record is not counted for the next, and before
        // the clock starts, so reading the log is not timed.
        const std::string before = read_test_log();
        const auto start = std::chrono::steady_clock::now();
        ValidationResult r = validate_image_file(path, false);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // hang guard; decoding takes seconds
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.error, BROKEN);
        std::string log = read_test_log().substr(before.size());
        EXPECT_EQ(count(log, "| ERROR | 画像検証失敗: " + path), 1u) << log;
        EXPECT_EQ(count(log, detail), 1u) << log;
    }
}

// A progressive JPEG as an encoder writes it is a picture like any other.
TEST(Validation, AcceptsAProgressiveJpeg) {
    TempFolder folder;
    const std::string path = folder.file("progressive.jpg");
    const std::string jpeg = progressive_jpeg(64, 48, {30, 160, 90, 255});
    std::optional<JpegScans> read = read_jpeg_scans(jpeg);
    // Acceptance would prove little if the encoder had written a baseline or single-scan file. The
    // optional is tested first because the other two conditions look inside it.
    ASSERT_TRUE(read && read->progressive && read->scans > 1);
    write_text(path, jpeg);
    EXPECT_TRUE(validate_image_file(path, false).valid);
}

}  // namespace
