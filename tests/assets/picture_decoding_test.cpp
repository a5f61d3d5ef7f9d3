#include "assets/picture_decoding.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureDecoding, PictureLimitBoundsEachSideAndThePixelCount) {
    EXPECT_TRUE(within_picture_limit(16384, 4096));  // exactly 64 M pixels
    EXPECT_TRUE(within_picture_limit(1, 16384));
    EXPECT_FALSE(within_picture_limit(16385, 1));
    EXPECT_FALSE(within_picture_limit(1, 16385));
    EXPECT_FALSE(within_picture_limit(8192, 8193));
    EXPECT_FALSE(within_picture_limit(4294967295LL, 4294967295LL));  // the largest a PNG header holds
}

}  // namespace
