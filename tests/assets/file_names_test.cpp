// The folder scan and the picture-name stems, on folders made at test time.
#include "assets/file_names.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "picture_files.h"

namespace {

// Cuts the folder and its slash off each path, so "/t/x/a.png" in "/t/x" becomes "a.png". The
// order is kept, which lets the callers compare it too. A wrong prefix fails the test without
// stopping it, but a path no longer than the folder makes substr throw.
std::vector<std::string> names_of(const std::vector<std::string>& paths, const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& path : paths) {
        EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/") << path;
        names.push_back(path.substr(folder.size() + 1));
    }
    return names;
}

// The search goes on one byte after each hit, so overlapping hits count: "aa" is in "aaa" twice.
// An empty `what` would count size + 1.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ScanImageFiles, KeepsPictureFilesDirectlyInTheFolderInLowerCasedOrder) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> expected;
        // The default lets a row without odd names leave this out and still require that nothing
        // is listed apart.
        std::vector<std::string> left_out = {};
    };
    // The expected order is that of the lower-cased names: by plain bytes "B.png" would come
    // before "a.png". Digits compare as characters, not numbers, so "mouth10" comes before
    // "mouth2".
    const std::vector<Case> cases = {
        {{"A.PNG", "b.jpg", "c.Jpeg", "d.gif", "e.png.txt"}, {"A.PNG", "b.jpg", "c.Jpeg"}},
        {{"B.png", "a.png", "c.PNG"}, {"a.png", "B.png", "c.PNG"}},
        {{"mouth2.png", "mouth10.png", "mouth1.png"}, {"mouth1.png", "mouth10.png", "mouth2.png"}},
        {{"a.png", "a.jpg", "a.jpeg"}, {"a.jpeg", "a.jpg", "a.png"}},
        {{"a.png", "._a.png"}, {"._a.png", "a.png"}},
        {{"あ.png", "z.png", "9.png"}, {"9.png", "z.png", "あ.png"}},
        {{".png", "x.PnG"}, {".png", "x.PnG"}},
        {{"[a] $b {c}.png", "it's \"q\".png", "back\\slash.png"},
         {"[a] $b {c}.png", "back\\slash.png", "it's \"q\".png"}},
        // Names that are not UTF-8 (Shift_JIS あ and い, stray bytes) are
        // left out and listed apart, as their bytes, in the same order.
        {{"\xff\xfe.png", "a.png"}, {"a.png"}, {"\xff\xfe.png"}},
        {{"\x82\xa2.PNG", "\x82\xa0.png", "あ.png", "\x82\xa0.txt"}, {"あ.png"}, {"\x82\xa0.png", "\x82\xa2.PNG"}},
        {{"\x82\xa0.png", "\x82\xa0.jpg"}, {}, {"\x82\xa0.jpg", "\x82\xa0.png"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // A new folder for each row, or the files of earlier rows would turn up in the scan. The
        // rows with stray bytes need a file system that takes names as raw bytes.
        TempFolder folder;
        // One letter is no picture, so the scan has to choose by name and not by content.
        for (const auto& f : c.files) write_text(folder.file(f), "x");
        const ImageScan scan = scan_image_files(folder.path().string());
        EXPECT_EQ(names_of(scan.paths, folder.path().string()), c.expected);
        EXPECT_EQ(scan.left_out, c.left_out);
    }
}

TEST(ScanImageFiles, SkipsFoldersAndBrokenLinksAndFollowsLinks) {
    TempFolder folder;
    fs::create_directory(folder.path() / "sub.png");
    write_text(folder.file("sub.png/x.png"), "x");
    // The extension keeps the file itself out of the result, while the link to it counts by its
    // own name, "link.png".
    write_text(folder.file("real.bin"), "x");
    fs::create_symlink(folder.path() / "real.bin", folder.path() / "link.png");
    fs::create_symlink(folder.path() / "gone.png", folder.path() / "broken.png");
    // Neither is a picture file, whatever its name.
    fs::create_directory(folder.path() / "\x82\xa0.png");
    fs::create_symlink(folder.path() / "gone.png", folder.path() / "\x82\xa2.png");
    const ImageScan scan = scan_image_files(folder.path().string());
    EXPECT_EQ(names_of(scan.paths, folder.path().string()), std::vector<std::string>{"link.png"});
    // The two entries with Shift_JIS names are a folder and a dead link, so the kind of an entry
    // must be checked before its name is reported as left out.
    EXPECT_TRUE(scan.left_out.empty());
}

TEST(ScanImageFiles, TrailingSlashGetsNoSecondOne) {
    TempFolder folder;
    write_text(folder.file("a.png"), "x");
    const std::string with_slash = folder.path().string() + "/";
    EXPECT_EQ(scan_image_files(with_slash).paths, std::vector<std::string>{with_slash + "a.png"});
}

TEST(ScanImageFiles, AnUnreadableFolderIsLoggedOnceAndEmpty) {
    TempFolder folder;
    write_text(folder.file("file.png"), "x");
    // Two ways to fail: a path that does not exist, and one that exists but is a file.
    for (const std::string& bad : {folder.file("missing"), folder.file("file.png")}) {
        // The log keeps growing over the tests, so its earlier length marks where the text of this
        // scan begins.
        const std::string before = read_test_log();
        EXPECT_TRUE(scan_image_files(bad).paths.empty());
        const std::string log = read_test_log().substr(before.size());
        EXPECT_EQ(count(log, "画像フォルダ読み込み失敗: "), 1u) << log;
    }
    const std::string before = read_test_log();
    EXPECT_TRUE(scan_image_files(folder.file("")).paths.size() == 1);
    EXPECT_EQ(read_test_log(), before) << "a readable folder logs nothing";
}

// The check is what decides whether a stored file can hold the name, so it
// must agree with the JSON writer on every kind of ill-formed sequence.
TEST(Utf8Names, TheCheckAgreesWithTheJsonWriterAndEachBadByteShowsAsHex) {
    struct Case {
        const char* name;
        std::string text;
        bool utf8;
        std::string readable;
    };
    // A noncharacter is well-formed UTF-8 and passes; a surrogate and an overlong form are not,
    // though their bytes look like whole sequences. In a mixed name the good characters stay and
    // the bad bytes alone become hex.
    const Case cases[] = {
        {"ascii", "a.png", true, "a.png"},
        {"Japanese", "口 閉じ.png", true, "口 閉じ.png"},
        {"outside the BMP", "😀う.png", true, "😀う.png"},
        {"a noncharacter", "\xef\xbf\xbe.png", true, "\xef\xbf\xbe.png"},
        {"Shift_JIS", "\x82\xa0\x82\xa2.png", false, "\\x82\\xa0\\x82\\xa2.png"},
        {"Shift_JIS beside UTF-8", "あ\x82\xa0.png", false, "あ\\x82\\xa0.png"},
        {"Latin-1", "caf\xe9.png", false, "caf\\xe9.png"},
        {"a cut sequence", "\xe3\x81.png", false, "\\xe3\\x81.png"},
        {"a surrogate", "\xed\xa0\x80.png", false, "\\xed\\xa0\\x80.png"},
        {"an overlong slash", "\xc0\xaf.png", false, "\\xc0\\xaf.png"},
        {"a cut sequence at the end", "a\xf0\x9f\x98", false, "a\\xf0\\x9f\\x98"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_utf8(c.text), c.utf8);
        // dump() throws on ill-formed UTF-8 under its default error handler, so reaching the end
        // of the try means the name can be stored.
        bool written = true;
        try {
            (void)nlohmann::ordered_json(c.text).dump();
        } catch (const nlohmann::json::exception&) {
            written = false;
        }
        EXPECT_EQ(written, c.utf8);
        EXPECT_EQ(readable_name(c.text), c.readable);
        EXPECT_TRUE(is_utf8(readable_name(c.text)));
    }
}

TEST(Utf8Names, TheNoteCountsTheNamesAndListsTwelveReadably) {
    EXPECT_EQ(left_out_note({}), "");
    EXPECT_EQ(left_out_note({"\x82\xa0.png"}),
              "\n\n次の 1 枚はファイル名が UTF-8 ではないため読み込みません。\n・\\x82\\xa0.png");
    std::vector<std::string> many;
    // The byte is joined to the number at run time because a literal "\x8211" would be read as a
    // single hex escape.
    for (int i = 0; i < 14; ++i) many.push_back("\x82" + std::to_string(i) + ".png");
    const std::string note = left_out_note(many);
    EXPECT_EQ(note.find("\n\n次の 14 枚は"), 0u) << note;
    EXPECT_EQ(count(note, "・"), 12u) << note;
    // Of the names 0 to 13 the twelfth is number 11, and 14 - 12 leaves 2 for the last line.
    // Sorting by bytes would put another name there, so this also holds the note to the order
    // given.
    EXPECT_NE(note.find("・\\x8211.png\n…ほか 2 枚"), std::string::npos) << note;
    EXPECT_TRUE(note.ends_with("…ほか 2 枚")) << note;
}

TEST(NormalizeImageStem, ReducesNamesToComparableStems) {
    struct Case {
        const char* path;
        const char* stem;
    };
    // "C:/pics\\Mouth_A.png" loses all up to the last separator, then its extension, capitals and
    // underscore, giving "moutha". A name that is nothing but dots and an extension keeps the
    // extension's letters. Full-width letters are lowered but stay full-width, and full-width
    // punctuation is kept, unlike the full-width space.
    for (const Case& c : {Case{"C:/pics\\Mouth_A.png", "moutha"}, Case{"目閉じ\u3000あ.PNG", "目閉じあ"},
                          Case{"eye-closed_a.png", "eyecloseda"}, Case{"a.b.png", "ab"}, Case{".png", "png"},
                          Case{"..png", "png"}, Case{"._a.png", "a"}, Case{"mouth(1).png", "mouth(1)"},
                          Case{"ＡＢ.png", "ａｂ"}, Case{"口閉じ", "口閉じ"}, Case{"toji", "toji"},
                          Case{"C:a.png", "a"}, Case{"/x/Ä Ö.jpeg", "äö"}, Case{"a－b＿c．png", "a－b＿c．png"},
                          Case{"し\u3099.png", "し\u3099"}})
        EXPECT_EQ(normalize_image_stem(c.path), c.stem) << c.path;
    // The two names look alike, but one is a kana with a combining mark and the other a single
    // character; stems are not composed, so they do not match.
    EXPECT_NE(normalize_image_stem("し\u3099.png"), normalize_image_stem("じ.png"));
}

}  // namespace
