// The folder scan and the picture-name stems, on folders made at test time.
#include "assets/file_names.h"

#include <gtest/gtest.h>

#include "picture_files.h"

namespace {

std::vector<std::string> names_of(const std::vector<std::string>& paths, const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& path : paths) {
        EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/") << path;
        names.push_back(path.substr(folder.size() + 1));
    }
    return names;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ScanImageFiles, KeepsPictureFilesDirectlyInTheFolderInLowerCasedOrder) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> expected;
    };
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
        // A name that is not UTF-8 passes through as its bytes.
        {{"\xff\xfe.png", "a.png"}, {"a.png", "\xff\xfe.png"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        for (const auto& f : c.files) write_text(folder.file(f), "x");
        EXPECT_EQ(names_of(scan_image_files(folder.path().string()), folder.path().string()), c.expected);
    }
}

TEST(ScanImageFiles, SkipsFoldersAndBrokenLinksAndFollowsLinks) {
    TempFolder folder;
    fs::create_directory(folder.path() / "sub.png");
    write_text(folder.file("sub.png/x.png"), "x");
    write_text(folder.file("real.bin"), "x");
    fs::create_symlink(folder.path() / "real.bin", folder.path() / "link.png");
    fs::create_symlink(folder.path() / "gone.png", folder.path() / "broken.png");
    EXPECT_EQ(names_of(scan_image_files(folder.path().string()), folder.path().string()),
              std::vector<std::string>{"link.png"});
}

TEST(ScanImageFiles, TrailingSlashGetsNoSecondOne) {
    TempFolder folder;
    write_text(folder.file("a.png"), "x");
    const std::string with_slash = folder.path().string() + "/";
    EXPECT_EQ(scan_image_files(with_slash), std::vector<std::string>{with_slash + "a.png"});
}

TEST(ScanImageFiles, AnUnreadableFolderIsLoggedOnceAndEmpty) {
    TempFolder folder;
    write_text(folder.file("file.png"), "x");
    for (const std::string& bad : {folder.file("missing"), folder.file("file.png")}) {
        const std::string before = read_test_log();
        EXPECT_TRUE(scan_image_files(bad).empty());
        const std::string log = read_test_log().substr(before.size());
        EXPECT_EQ(count(log, "画像フォルダ読み込み失敗: "), 1u) << log;
    }
    const std::string before = read_test_log();
    EXPECT_TRUE(scan_image_files(folder.file("")).size() == 1);
    EXPECT_EQ(read_test_log(), before) << "a readable folder logs nothing";
}

TEST(NormalizeImageStem, ReducesNamesToComparableStems) {
    struct Case {
        const char* path;
        const char* stem;
    };
    for (const Case& c : {Case{"C:/pics\\Mouth_A.png", "moutha"}, Case{"目閉じ\u3000あ.PNG", "目閉じあ"},
                          Case{"eye-closed_a.png", "eyecloseda"}, Case{"a.b.png", "ab"}, Case{".png", "png"},
                          Case{"..png", "png"}, Case{"._a.png", "a"}, Case{"mouth(1).png", "mouth(1)"},
                          Case{"ＡＢ.png", "ａｂ"}, Case{"口閉じ", "口閉じ"}, Case{"toji", "toji"},
                          Case{"C:a.png", "a"}, Case{"/x/Ä Ö.jpeg", "äö"}, Case{"a－b＿c．png", "a－b＿c．png"},
                          Case{"し\u3099.png", "し\u3099"}})
        EXPECT_EQ(normalize_image_stem(c.path), c.stem) << c.path;
    EXPECT_NE(normalize_image_stem("し\u3099.png"), normalize_image_stem("じ.png"));
}

}  // namespace
