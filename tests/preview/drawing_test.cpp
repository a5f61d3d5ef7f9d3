/*
 * Draws preview frames and checks the pixels that reach the surface. Picture files are written to
 * a temporary directory, loaded into the slots, and passed through row mouth, vowel picture, frame
 * plan and painting, in that order, because each stage takes what the one before it chose.
 * Settings, slots and caches belong to the fixture and live through a whole test, so a later draw
 * also shows how earlier loads and scaled copies are reused. Offsets count from the surface centre
 * (400, 300), with y growing downwards. The later tests turn to the scaled copies themselves:
 * their reuse, their memory budget, and sizes too large to draw.
 */
#include "preview/drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "logging/log.h"
#include "picture_fixtures.h"

namespace {

// These colours differ by far more than the tolerance of 4 used when probing, so a matching pixel
// tells which picture was drawn there. GREEN doubles as the background in the drawing tests, which
// makes a green probe mean that nothing covers that spot.
const Rgba GREEN{0, 255, 0}, BLUE{0, 0, 255}, RED{255, 0, 0}, YELLOW{255, 255, 0}, MAGENTA{255, 0, 255},
    CYAN{0, 255, 255}, ORANGE{255, 128, 0}, PURPLE{128, 0, 128};

// One surface pixel and the colour it must have after a draw.
struct Probe {
    int x, y;
    Rgba colour;
};

// One row of a mode table. The setup runs after the common defaults are in place, so it names just
// the settings that matter to the case; the other fields are handed to draw() and expect().
struct ModeCase {
    const char* name;
    std::function<void(SharedSettings&)> setup;
    bool blink_active;
    ShownVowel active_vowel;
    std::vector<Probe> probes;
};

// Draws frames from pictures written as files and loaded as the render loop
// loads them.
class FrameDrawing : public testing::Test {
protected:
    // Runs before each test on a new fixture object, so no slot, cached copy or setting passes
    // from one test to the next.
    void SetUp() override {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        screen = make_picture({PREVIEW_WIDTH, PREVIEW_HEIGHT});
        frame.background_color = {0, 255, 0};
    }

    // Loads the frame's pictures, then draws with the shown row 0.
    void draw(bool blink_active = false, ShownVowel active_vowel = VowelKey::closed) {
        // Loading comes first on each draw, so a path changed in the settings since the last draw
        // is picked up before anything asks the slots for its size.
        reload_pictures(slots, frame);
        // Without a loaded character there is no size to pass on, and the mouth is then placed
        // around the surface centre, as the row mouth test below checks.
        PreviewRect character_rect = character_rect_for(
            slots.character ? std::optional<Size>(size_of(slots.character)) : std::nullopt);
        // The row mouth is prepared first because select_vowel_picture takes it by reference: a
        // vowel part replaces it, and whole-picture mode removes it. In the other order the row
        // mouth would overwrite that choice.
        FrameMouth mouth = prepare_row_mouth(0, slots, frame.mouth_images, character_rect, caches);
        Picture full = select_vowel_picture(frame, slots, active_vowel, character_rect, caches, mouth);
        compose(mouth, full, active_vowel, blink_active);
    }

    // The second half of draw(), kept apart so that a test can plan and paint with a mouth or
    // whole picture it picked itself, without another reload. An empty full means that no whole
    // vowel picture takes the character's place.
    void compose(const FrameMouth& mouth, const Picture& full, ShownVowel active_vowel, bool blink_active) {
        FramePlan plan = plan_frame(frame, slots, mouth, full, active_vowel, blink_active, caches);
        draw_plan(screen.get(), plan);
        // Kept for the tests that check the rectangle of the character slot directly, where pixels
        // would not tell a one-pixel error in size or position so clearly.
        display_rect = plan.display_rect;
    }

    // Each case on a fresh frame: the character with one row mouth 180 pixels
    // below its centre, then the case's own settings.
    template <std::size_t N>
    void draw_cases(const ModeCase (&cases)[N], const std::string& character, const std::string& row) {
        // Slots and caches are deliberately not reset between cases, just the settings, so a case
        // also fails if a picture of the case before it lingers. The trace puts the case's name
        // into each failure message.
        for (const ModeCase& mc : cases) {
            SCOPED_TRACE(mc.name);
            frame = {};
            frame.background_color = {0, 255, 0};
            frame.character_path = character;
            // With y 180 the mouth is centred on (400, 480), below a 300 pixel high character,
            // which ends at y 449. The mouth thus lies on plain background: red there means the
            // row mouth was drawn and green means it was not, whatever fills the character slot.
            frame.mouth_images = {{.path = row, .x = 0, .y = 180, .width = 20}};
            mc.setup(frame);
            draw(mc.blink_active, mc.active_vowel);
            expect(mc.probes);
        }
    }

    // Reports a wrong pixel and goes on, so one run lists all the wrong probes of a case. The
    // tolerance of 4 per channel leaves room for JPEG loss and for rounding in blending.
    void expect(const std::vector<Probe>& probes) {
        for (const Probe& p : probes) {
            Rgba got = pixel_at(screen.get(), p.x, p.y);
            EXPECT_TRUE(near(got, p.colour, 4)) << "at (" << p.x << "," << p.y << ") got " << got << " want "
                                                << p.colour;
        }
    }

    FixtureDir dir;
    Picture screen;
    SharedSettings frame;
    PictureSlots slots;
    // Scaled copies made by earlier draws of the same test. Several tests depend on these
    // surviving from frame to frame.
    DrawCaches caches;
    // The character slot's rectangle in the last composed frame, or empty when that frame had no
    // picture in the slot.
    std::optional<PreviewRect> display_rect;
};

TEST_F(FrameDrawing, RowMouthAloneIsCentredOnTheSurfaceCentrePlusItsOffset) {
    frame.mouth_images = {{.path = dir.png("m.png", {20, 10}, RED), .x = 30, .y = -40, .width = 40}};
    draw();
    // 40x20 centred on (430, 260): x 410..449, y 250..269.
    expect({{430, 260, RED}, {410, 250, RED}, {449, 269, RED}, {409, 260, GREEN}, {450, 260, GREEN},
            {430, 249, GREEN}, {430, 270, GREEN}, {400, 300, GREEN}});
    // A mouth alone does not fill the character slot, so the plan reports no rectangle for it.
    EXPECT_FALSE(display_rect);
}

TEST_F(FrameDrawing, BackgroundChannelsAreClampedWhenDrawn) {
    // One channel above the range, one below it and one inside: 300 is drawn as 255, -5 as 0, and
    // 128 stays.
    frame.background_color = {300, -5, 128};
    draw();
    expect({{0, 0, {255, 0, 128}}, {799, 599, {255, 0, 128}}});
    // Clamping happens on the way to the surface; the stored setting must keep the values it was
    // given.
    EXPECT_EQ(frame.background_color, (RgbColor{300, -5, 128}));
}

TEST_F(FrameDrawing, AlphaBlendsOverTheCharacter) {
    frame.character_path = dir.jpeg("c.jpg", {200, 300}, BLUE);
    // Transparent border, half-transparent red middle.
    Picture mouth = solid_picture({40, 20}, {255, 255, 255, 0}, {10, 5, 20, 10}, {255, 0, 0, 128});
    frame.mouth_images = {{.path = dir.png("m.png", mouth), .x = 0, .y = 0, .width = 40}};
    draw();
    // The mouth covers x 380..419 and y 290..309, and its red middle x 390..409 and y 295..304. At
    // the centre, alpha 128 gives red 255*128/255 = 128 and leaves blue 255*127/255 = 127. The
    // probes (385, 300) and (400, 292) hit the transparent border, where the character must show
    // unchanged; the rest mark the character's edges.
    expect({{400, 300, {128, 0, 127}}, {385, 300, BLUE}, {400, 292, BLUE}, {299, 300, GREEN}, {300, 150, BLUE},
            {499, 449, BLUE}, {500, 300, GREEN}});
    // 200x300 centred on (400, 300): left 400-100 = 300, top 300-150 = 150.
    EXPECT_EQ(display_rect, (PreviewRect{300, 150, 200, 300}));
}

TEST_F(FrameDrawing, PicturesReachingPastTheEdgesAreClipped) {
    frame.mouth_images = {{.path = dir.png("m.png", {100, 50}, RED), .x = -420, .y = -290, .width = 100}};
    draw();
    // Centred on (-20, 10): x -70..29, y -15..34.
    expect({{0, 0, RED}, {29, 34, RED}, {30, 0, GREEN}, {0, 35, GREEN}});

    // The new row is built in full, with its own copy of the path, before it is assigned over the
    // old one, so reading the path from the element being replaced works.
    frame.mouth_images[0] = {.path = frame.mouth_images[0].path, .x = 380, .y = 290, .width = 100};
    draw();
    // Centred on (780, 590): x 730..829, y 565..614.
    expect({{799, 599, RED}, {730, 565, RED}, {729, 599, GREEN}});
}

TEST_F(FrameDrawing, OddSizesAndTinyWidths) {
    frame.mouth_images = {{.path = dir.png("m.png", {200, 100}, RED), .x = 0, .y = -100, .width = 0}};
    draw();
    // Width 0 gives a 1x1 mouth at (400, 200).
    expect({{400, 200, RED}, {401, 200, GREEN}, {399, 200, GREEN}, {400, 201, GREEN}});
}

// A mouth with a transparent black border, drawn smoothly scaled over the
// background: every pixel on the surface is a mix of the background and the
// mouth's own colour (a straight-alpha stretch mixes in the border's black and
// darkens the edge), and the border stays fully transparent.
TEST_F(FrameDrawing, ScaledEdgesMixOnlyThePicturesOwnColours) {
    const Rgba colour{200, 60, 120};
    const Rgba bg{0, 255, 0};
    // The border is black with alpha 0 around a solid 20x14 middle. Black is the telling choice:
    // if scaling mixed the border's colour in, edge pixels would come out darker than any mix of
    // colour and background.
    Picture mouth = solid_picture({40, 30}, {0, 0, 0, 0}, {10, 8, 20, 14}, colour);
    const std::string path = dir.png("m.png", mouth);
    // Mouth widths: factors from 0.35 to 7 of its own 40 pixels.
    for (int width : {14, 20, 33, 60, 80, 132, 280}) {
        SCOPED_TRACE("width " + std::to_string(width));
        frame.mouth_images = {{.path = path, .x = 0, .y = 0, .width = width}};
        draw();
        // Counts pixels off the mix instead of reporting each one, as a bad scaling could fail at
        // hundreds of edge pixels.
        int off_mix = 0;
        Rgba worst;
        for (int y = 0; y < PREVIEW_HEIGHT; ++y) {
            for (int x = 0; x < PREVIEW_WIDTH; ++x) {
                Rgba got = pixel_at(screen.get(), x, y);
                // Red runs from 0 in the background to 200 in the mouth, so it gives the share t
                // of the mouth in this pixel, and green and blue must agree with it. For r = 100,
                // t is 0.5, green must be 255 + 0.5*(60-255), rounded to 158, and blue 60.
                double t = static_cast<double>(got.r - bg.r) / (colour.r - bg.r);
                Rgba mix{got.r, static_cast<int>(std::lround(bg.g + t * (colour.g - bg.g))),
                         static_cast<int>(std::lround(bg.b + t * (colour.b - bg.b)))};
                // The count goes up just for a pixel that is off, since && skips the increment
                // otherwise, and the first such pixel is the one kept for the message.
                if (!near(got, mix, 3) && off_mix++ == 0) worst = got;
            }
        }
        EXPECT_EQ(off_mix, 0) << "first off the mix: " << worst;
        // The solid middle covers the mouth's centre at each width, so this proves a mouth was
        // drawn at all; an empty green surface would pass the mix check with t = 0 everywhere.
        expect({{400, 300, colour}});

        // The copy is read straight from the cache, because alpha cannot be seen any more once the
        // mouth is blended onto the surface.
        Picture scaled = caches.row_mouths[0].scaled;
        ASSERT_TRUE(scaled);
        const int w = scaled->w - 1, h = scaled->h - 1;
        // The four corners and the middle of each side. The leading std::pair fixes the element
        // type of the list, which lets the other entries be bare braces.
        for (auto [x, y] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, 0}, {0, h / 2}, {w / 2, h}, {w, h / 2}}) {
            EXPECT_EQ(pixel_at(scaled.get(), x, y).a, 0) << "at (" << x << "," << y << ")";
        }
    }
}

// Which picture goes in the character slot and which mouth is drawn in each
// mode. The fixtures: character 200x300 blue; row mouth 20x10 red drawn at
// (400, 480); eyes-closed character 60x60 yellow; vowel part "closed" 20x10
// magenta; whole vowel picture "closed" 100x100 cyan; eyes-closed whole
// picture "closed" 100x100 orange at (400, 500).
TEST_F(FrameDrawing, WhatIsDrawnInEachMode) {
    const std::string character = dir.jpeg("c.jpg", {200, 300}, BLUE);
    const std::string row = dir.png("m.png", {20, 10}, RED);
    const std::string blink = dir.png("b.png", {60, 60}, YELLOW);
    const std::string part = dir.png("p.png", {20, 10}, MAGENTA);
    const std::string whole = dir.png("f.png", {100, 100}, CYAN);
    const std::string whole_o = dir.png("o.png", {100, 100}, PURPLE);
    const std::string eyes_closed = dir.png("e.png", {100, 100}, ORANGE);
    // The vowel arrays in the settings are indexed by these positions, so pictures and transforms
    // of one vowel share the same index.
    const auto c = index_of(VowelKey::closed), a = index_of(VowelKey::a), i = index_of(VowelKey::i),
               o = index_of(VowelKey::o), e = index_of(VowelKey::e);

    const ModeCase cases[] = {
        {"vowel mode off, not blinking", [](SharedSettings&) {}, false, VowelKey::closed,
         {{400, 300, BLUE}, {400, 480, RED}}},
        {"blinking, parts blink mode: the eyes-closed picture replaces the character",
         [&](SharedSettings& f) { f.blink_path = blink; }, true, VowelKey::closed,
         {{400, 300, YELLOW}, {370, 300, YELLOW}, {369, 300, GREEN}, {320, 200, GREEN}, {400, 480, RED}}},
        {"blinking, full blink mode: the closed eyes-closed whole picture at its place",
         [&](SharedSettings& f) {
             f.blink_render_mode = "full";
             f.full_blink_vowel_paths[c] = eyes_closed;
             // Offset {0, 200} at width 100 covers x 350..449 and y 450..549. The row mouth at
             // (400, 480) lies inside that area and is still expected red, so the mouth has to be
             // painted after the picture in the character slot.
             f.full_blink_vowel_transforms[c] = {0, 200, 100};
         },
         true, VowelKey::closed, {{400, 300, GREEN}, {370, 520, ORANGE}, {400, 480, RED}}},
        {"vowel mode off, full blink mode: the closed eyes-closed picture, not the last shown vowel's",
         [&](SharedSettings& f) {
             f.blink_render_mode = "full";
             f.full_blink_vowel_paths[c] = eyes_closed;
             f.full_blink_vowel_paths[a] = whole_o;
             f.full_blink_vowel_transforms[c] = {0, 200, 100};
             // If the last shown vowel were used, its picture would be centred on (100, 300); the
             // green probe there rules that out.
             f.full_blink_vowel_transforms[a] = {-300, 0, 100};
         },
         true, VowelKey::a, {{370, 520, ORANGE}, {100, 300, GREEN}, {400, 300, GREEN}, {400, 480, RED}}},
        {"full blink mode without an eyes-closed picture keeps the character",
         [&](SharedSettings& f) { f.blink_render_mode = "full"; }, true, VowelKey::closed,
         {{400, 300, BLUE}, {400, 480, RED}}},
        {"parts vowel mode: the closed part with the shown vowel's transform",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_paths[c] = part;
             // The vowel a has no part of its own, so closed's picture is borrowed, but the offset
             // stays a's: {0, -100} puts it at (400, 200). The part takes the row mouth's place,
             // hence green at (400, 480).
             f.vowel_transforms[a] = {0, -100, 20};
             f.vowel_transforms[c] = {100, 100, 20};
         },
         false, VowelKey::a, {{400, 200, MAGENTA}, {450, 400, BLUE}, {400, 480, GREEN}}},
        {"parts vowel mode without parts keeps the row mouth",
         [&](SharedSettings& f) { f.vowel_mode_enabled = true; }, false, VowelKey::a,
         {{400, 300, BLUE}, {400, 480, RED}}},
        {"full vowel mode: the closed whole picture with the shown vowel's transform and no mouth",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
             f.full_vowel_paths[c] = whole;
             // The picture is closed's and the transform is i's, which gives (200, 300). Closed's
             // own transform would put it at (600, 300), where the probe expects background.
             f.full_vowel_transforms[i] = {-200, 0, 100};
             f.full_vowel_transforms[c] = {200, 0, 100};
         },
         false, VowelKey::i, {{200, 300, CYAN}, {400, 300, GREEN}, {600, 300, GREEN}, {400, 480, GREEN}}},
        {"full vowel mode without whole pictures: the character and no mouth",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
         },
         false, VowelKey::i, {{400, 300, BLUE}, {400, 480, GREEN}}},
        {"whole-picture fixed display on a vowel without a picture: the shown picture at the pinned transform",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
             f.full_vowel_paths[c] = whole;
             f.full_vowel_adjust_mode = true;
             f.full_vowel_adjust_key = "o";
             // The pinned vowel o lends its transform though it has no picture: closed's picture
             // lands at (400, 100), not at i's place (200, 300).
             f.full_vowel_transforms[o] = {0, -200, 100};
             f.full_vowel_transforms[i] = {-200, 0, 100};
         },
         false, VowelKey::i, {{400, 100, CYAN}, {200, 300, GREEN}}},
        {"whole-picture fixed display whose picture exists while no shown picture does: the character",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
             // Neither i nor closed has a whole picture, so nothing is shown that the pinned one
             // could replace. The character stays, and the mouth is still left out because
             // whole-picture mode is on.
             f.full_vowel_paths[o] = whole_o;
             f.full_vowel_adjust_mode = true;
             f.full_vowel_adjust_key = "o";
             f.full_vowel_transforms[o] = {0, -200, 100};
         },
         false, VowelKey::i, {{400, 300, BLUE}, {400, 100, GREEN}, {400, 480, GREEN}}},
        {"whole-picture fixed display with its picture: the pinned picture replaces the shown one",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
             f.full_vowel_paths[c] = whole;
             // Here o has a picture of its own, so both picture and transform come from the pinned
             // vowel.
             f.full_vowel_paths[o] = whole_o;
             f.full_vowel_adjust_mode = true;
             f.full_vowel_adjust_key = "o";
             f.full_vowel_transforms[o] = {0, -200, 100};
         },
         false, VowelKey::closed, {{400, 100, PURPLE}, {400, 300, GREEN}}},
        {"eyes-closed fixed display on a key without a picture: closed at closed's transform, every frame",
         [&](SharedSettings& f) {
             f.blink_render_mode = "full";
             f.full_blink_vowel_adjust_mode = true;
             f.full_blink_vowel_adjust_key = "e";
             f.full_blink_vowel_paths[c] = eyes_closed;
             f.full_blink_vowel_transforms[c] = {0, 200, 100};
             // The fallback differs from the one for whole vowel pictures: when the pinned key has
             // no eyes-closed picture, closed brings its own transform along. The pinned e's
             // transform would give (100, 300), expected green. The case is not blinking, so the
             // fixed display alone brings the picture up.
             f.full_blink_vowel_transforms[e] = {-300, 0, 100};
         },
         false, VowelKey::closed, {{370, 520, ORANGE}, {100, 300, GREEN}, {400, 300, GREEN}, {400, 480, RED}}},
        {"full blink mode in vowel mode looks up the shown vowel, then closed",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.blink_render_mode = "full";
             f.full_blink_vowel_paths[c] = eyes_closed;
             f.full_blink_vowel_transforms[c] = {0, 200, 100};
             // The shown vowel a has a transform but no eyes-closed picture, so the lookup moves
             // on to closed and takes closed's transform with it, (400, 500) rather than (100,
             // 300).
             f.full_blink_vowel_transforms[a] = {-300, 0, 100};
         },
         true, VowelKey::a, {{370, 520, ORANGE}, {100, 300, GREEN}, {400, 480, RED}}},
        {"parts blink while a whole vowel picture is shown: centred on the whole picture, own size",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
             f.full_vowel_paths[c] = whole;
             f.full_vowel_transforms[c] = {-200, 0, 100};
             // The 60x60 blink picture centred on (200, 300) covers x 170..229, while the whole
             // vowel picture would cover 150..249. Green at (160, 300) therefore shows that the
             // vowel picture was replaced and not just painted over.
             f.blink_path = blink;
         },
         true, VowelKey::closed, {{200, 300, YELLOW}, {160, 300, GREEN}, {400, 300, GREEN}}},
        {"a pinned vowel that is no vowel key falls back to closed pictures and default placement",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_paths[c] = part;
             // With no active vowel, closed still supplies the picture, but its transform is
             // passed over: the part shows at the default place, which covers (400, 200).
             f.vowel_transforms[c] = {100, 100, 20};
         },
         false, std::nullopt, {{400, 200, MAGENTA}, {450, 400, BLUE}}},
    };
    draw_cases(cases, character, row);
}

TEST_F(FrameDrawing, WholePictureWidthIsAtLeastTen) {
    frame.vowel_mode_enabled = true;
    frame.vowel_render_mode = "full";
    frame.full_vowel_paths[index_of(VowelKey::closed)] = dir.png("f.png", {400, 500}, CYAN);
    frame.full_vowel_transforms[index_of(VowelKey::closed)] = {0, 0, 5};
    draw();
    // Width 5 is raised to 10, and the height follows from the picture's proportions: 10*500/400 =
    // 12.5, cut to 12. Centred, that gives left 400-5 and top 300-6.
    EXPECT_EQ(display_rect, (PreviewRect{395, 294, 10, 12}));
    frame.full_vowel_transforms[index_of(VowelKey::closed)] = {10, -20, 200};
    draw();
    // A width above the floor is used as it stands: 200x250 around (410, 280).
    EXPECT_EQ(display_rect, (PreviewRect{310, 155, 200, 250}));
}

TEST_F(FrameDrawing, APictureDrawnAtItsOwnSizeCanLaterBeScaledWithoutReloading) {
    frame.vowel_mode_enabled = true;
    frame.vowel_render_mode = "full";
    frame.full_vowel_paths[index_of(VowelKey::closed)] = dir.png("f.png", {100, 100}, CYAN);
    frame.full_vowel_transforms[index_of(VowelKey::closed)] = {0, 0, 100};
    draw();
    // At 100 pixels the left edge is x 350, so these two probes stand on either side of it.
    expect({{351, 300, CYAN}, {349, 300, GREEN}});

    // The same loaded picture (already blended once) at another width.
    frame.full_vowel_transforms[index_of(VowelKey::closed)] = {0, 0, 50};
    FrameMouth none;
    Picture full = slots.loaded_full_vowel_images[index_of(VowelKey::closed)];
    compose(none, full, VowelKey::closed, false);
    EXPECT_EQ(display_rect, (PreviewRect{375, 275, 50, 50}));
    // The edge has moved in to x 375. The pixel at 351 was cyan in the frame before, so green
    // there also shows that each frame repaints the background.
    expect({{376, 300, CYAN}, {374, 300, GREEN}, {351, 300, GREEN}});
}

// Speech switching between two mouth rows, vowel parts, whole vowel
// pictures or eyes-closed whole pictures, each shown scaled: every frame
// shows the copy made the first time its choice was shown, never a new
// scaling.
TEST_F(FrameDrawing, SwitchingChoicesShowsTheCopiesAlreadyMade) {
    const auto a = index_of(VowelKey::a), i = index_of(VowelKey::i);
    frame.character_path = dir.jpeg("c.jpg", {200, 300}, BLUE);
    frame.mouth_images = {{.path = dir.png("m0.png", {40, 20}, RED), .width = 20},
                          {.path = dir.png("m1.png", {40, 20}, YELLOW), .width = 30}};
    frame.vowel_paths[a] = dir.png("pa.png", {40, 20}, MAGENTA);
    frame.vowel_paths[i] = dir.png("pi.png", {40, 20}, PURPLE);
    frame.full_vowel_paths[a] = dir.png("fa.png", {100, 100}, CYAN);
    frame.full_vowel_paths[i] = dir.png("fi.png", {100, 100}, ORANGE);
    frame.full_blink_vowel_paths[a] = dir.png("ba.png", {100, 100}, YELLOW);
    frame.full_blink_vowel_paths[i] = dir.png("bi.png", {100, 100}, RED);
    for (auto key : {a, i}) {
        // The two vowels get different widths, so their scaled copies differ in size and a mix-up
        // of choices cannot go unnoticed.
        frame.vowel_transforms[key] = {0, 0, key == a ? 20 : 30};
        frame.full_vowel_transforms[key] = {0, 0, key == a ? 50 : 60};
        frame.full_blink_vowel_transforms[key] = {0, 0, key == a ? 70 : 80};
    }
    reload_pictures(slots, frame);
    const PreviewRect character_rect = character_rect_for(size_of(slots.character));
    auto vowel = [&](int choice) { return ShownVowel(choice == 0 ? VowelKey::a : VowelKey::i); };
    // Changes the settings that all the kinds below share, so each kind that depends on the render
    // mode sets it again on each call.
    auto in_vowel_mode = [&](const char* render_mode) {
        frame.vowel_mode_enabled = true;
        frame.vowel_render_mode = render_mode;
    };

    // One way to bring a scaled picture on screen; shown returns the very surface that a frame
    // with the given choice would draw.
    struct Kind {
        const char* name;
        std::function<Picture(int choice)> shown;
    };
    const Kind kinds[] = {
        {"mouth rows",
         [&](int choice) {
             return prepare_row_mouth(choice, slots, frame.mouth_images, character_rect, caches).mouth;
         }},
        {"vowel parts",
         [&](int choice) {
             in_vowel_mode("parts");
             FrameMouth mouth;
             // The return value is not needed here: in parts mode the result arrives in mouth,
             // which the call fills in.
             select_vowel_picture(frame, slots, vowel(choice), character_rect, caches, mouth);
             return mouth.mouth;
         }},
        {"whole vowel pictures",
         [&](int choice) {
             in_vowel_mode("full");
             FrameMouth mouth;
             Picture full = select_vowel_picture(frame, slots, vowel(choice), character_rect, caches, mouth);
             return plan_frame(frame, slots, mouth, full, vowel(choice), false, caches).character;
         }},
        {"eyes-closed whole pictures",
         [&](int choice) {
             in_vowel_mode("parts");
             frame.blink_render_mode = "full";
             return plan_frame(frame, slots, {}, {}, vowel(choice), true, caches).character;
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Holding both first copies matters for the comparison below. While they are alive, no new
        // surface can get the same address, so equal pointers really mean the same copy.
        const Picture first[] = {kind.shown(0), kind.shown(1)};
        ASSERT_TRUE(first[0] && first[1]);
        EXPECT_NE(size_of(first[0]), size_of(first[1]));
        // The choice alternates on each frame, so a cache that remembered just the latest picture
        // would have to scale again each time and fail.
        for (int frame_number = 0; frame_number < 6; ++frame_number) {
            const int choice = frame_number % 2;
            EXPECT_EQ(kind.shown(choice).get(), first[choice].get()) << "frame " << frame_number;
        }
    }
}

// Copies kept past their budget are given back, except the ones the frame
// draws: row 0's copy (800 bytes) beside row 1's (1800) within 3000 bytes,
// and not within 2000, where the frame drawing row 1 keeps only its own.
TEST_F(FrameDrawing, KeptCopiesPastTheirBudgetAreGivenBack) {
    frame.mouth_images = {{.path = dir.png("m0.png", {40, 20}, RED), .width = 20},
                          {.path = dir.png("m1.png", {40, 20}, YELLOW), .width = 30}};
    reload_pictures(slots, frame);
    const PreviewRect character_rect = character_rect_for(std::nullopt);
    auto show_row = [&](std::size_t row, long long budget) {
        FrameMouth mouth = prepare_row_mouth(row, slots, frame.mouth_images, character_rect, caches);
        FramePlan plan = plan_frame(frame, slots, mouth, {}, VowelKey::closed, false, caches);
        // Trimming comes after planning because it needs the plan to know which copies the current
        // frame draws and must not give back.
        trim_caches(caches, plan, budget);
        // A weak pointer watches the copy without keeping it alive. The mouth and the plan go away
        // on return, so whether it has expired depends on the caches alone.
        return std::weak_ptr<SDL_Surface>(plan.mouth);
    };
    // At 4 bytes a pixel the copies are 20x10 = 800 and 30x15 = 1800 bytes, 2600 together: inside
    // the first budget and over the second.
    for (auto [budget, first_kept] : {std::pair{3000LL, true}, {2000LL, false}}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        caches = {};
        std::weak_ptr<SDL_Surface> first = show_row(0, budget);
        std::weak_ptr<SDL_Surface> second = show_row(1, budget);
        EXPECT_EQ(first.expired(), !first_kept);
        ASSERT_FALSE(second.expired());
        // Drawing row 1 again must return the surface already kept, not an equal one scaled anew.
        EXPECT_EQ(show_row(1, budget).lock(), second.lock());
    }
}

// Counts how often the message occurs in the log text, resuming one character after the start of
// each match.
int records_of(const std::string& log, const std::string& message) {
    int n = 0;
    for (auto at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) ++n;
    return n;
}

// Includes the level column, so just records written at error level are counted. The scaled sizes
// follow the colon.
const char* const TOO_LARGE = "| ERROR | 描画サイズが大きすぎるため画像を表示しません: ";

// A stored width that would scale a 200x100 mouth to 100000x50000 is never
// allocated: the frame is drawn without that mouth and the refusal is logged
// once, however many frames ask for it (also while speech switches between
// it and another row), and again when the size changes.
TEST_F(FrameDrawing, AMouthTooLargeToDrawIsLeftOutAndLoggedOnce) {
    // The log file has to be open before the first refusal, since the counts below are read from
    // it.
    ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
    MemoryCap cap;
    frame.character_path = dir.jpeg("c.jpg", {200, 300}, BLUE);
    frame.mouth_images = {{.path = dir.png("m.png", {200, 100}, RED), .x = 0, .y = 0, .width = 100000},
                          {.path = dir.png("n.png", {20, 10}, YELLOW), .x = 0, .y = 100, .width = 40}};
    reload_pictures(slots, frame);
    const PreviewRect character_rect = character_rect_for(size_of(slots.character));
    auto show_row = [&](std::size_t row) {
        FrameMouth mouth = prepare_row_mouth(row, slots, frame.mouth_images, character_rect, caches);
        compose(mouth, {}, VowelKey::closed, false);
    };
    auto log = [&] { return read_text(dir.file("Talvenor.log")); };

    for (int n = 0; n < 5; ++n) show_row(0);
    // Had the mouth been drawn, red would cover the character at its centre. Blue inside and green
    // outside show that the rest of the frame is complete.
    expect({{400, 300, BLUE}, {450, 300, BLUE}, {299, 300, GREEN}});
    EXPECT_EQ(records_of(log(), TOO_LARGE), 1) << log();
    EXPECT_EQ(records_of(log(), "200x100 → 100000x50000"), 1) << log();
    // Row 1 is drawn in between, so the memory of the refusal has to outlast a switch to another
    // row; if it were dropped on a switch, each return to row 0 would log again.
    for (int n = 0; n < 4; ++n) {
        show_row(1);
        expect({{400, 400, YELLOW}});
        show_row(0);
    }
    EXPECT_EQ(records_of(log(), TOO_LARGE), 1) << log();

    // Another width means another refused size, which is reported once more, and again just once
    // over three frames.
    frame.mouth_images[0].width = 200000;
    for (int n = 0; n < 3; ++n) show_row(0);
    EXPECT_EQ(records_of(log(), TOO_LARGE), 2) << log();

    // An earlier refusal must not stick to the row: at width 40 the mouth is 40x20 and covers x
    // 380..419 and y 290..309.
    frame.mouth_images[0].width = 40;
    show_row(0);
    expect({{400, 300, RED}, {419, 309, RED}, {420, 300, BLUE}});
    EXPECT_EQ(records_of(log(), TOO_LARGE), 2) << log();
}

// Each scaled picture of a frame too large to draw counts as missing: the
// fallbacks of a missing picture apply and the rest of the frame is drawn.
TEST_F(FrameDrawing, PicturesTooLargeToDrawCountAsMissing) {
    ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
    MemoryCap cap;
    const std::string character = dir.jpeg("c.jpg", {200, 300}, BLUE);
    const std::string row = dir.png("m.png", {20, 10}, RED);
    const std::string part = dir.png("p.png", {20, 10}, MAGENTA);
    const std::string whole = dir.png("f.png", {100, 100}, CYAN);
    const std::string eyes_closed = dir.png("e.png", {100, 100}, ORANGE);
    const auto c = index_of(VowelKey::closed);
    const ModeCase cases[] = {
        {"a huge vowel part: the row mouth stays",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_paths[c] = part;
             // Scaled to this width the 20x10 part would be 100000x50000. Once it is refused, the
             // mouth prepared from the row is still in place and is drawn.
             f.vowel_transforms[c] = {0, 0, 100000};
         },
         false, VowelKey::closed, {{400, 300, BLUE}, {400, 480, RED}}},
        {"a huge whole vowel picture: the character without a mouth",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
             f.full_vowel_paths[c] = whole;
             // Refusing the whole picture does not bring the row mouth back: the vowel mode is
             // still the whole-picture one, which has no separate mouth.
             f.full_vowel_transforms[c] = {0, 0, 100000};
         },
         false, VowelKey::closed, {{400, 300, BLUE}, {400, 480, GREEN}}},
        {"a huge eyes-closed whole picture while blinking: the whole vowel picture stays",
         [&](SharedSettings& f) {
             f.vowel_mode_enabled = true;
             f.vowel_render_mode = "full";
             f.full_vowel_paths[c] = whole;
             f.full_vowel_transforms[c] = {200, 0, 100};
             f.blink_render_mode = "full";
             f.full_blink_vowel_paths[c] = eyes_closed;
             // The width itself fits an int, but the area of a billion by a billion pixels does
             // not, so the size check has to hold up without wrapping in 32-bit arithmetic.
             f.full_blink_vowel_transforms[c] = {0, 0, 1'000'000'000};
         },
         true, VowelKey::closed, {{600, 300, CYAN}, {400, 300, GREEN}}},
    };
    draw_cases(cases, character, row);
    // One refusal for each of the three cases; the pictures that can be drawn add none.
    EXPECT_EQ(records_of(read_text(dir.file("Talvenor.log")), TOO_LARGE), 3);
}

}  // namespace
