/*
 * Checks how mouse events in the preview window become changes to the edit variables. A press
 * inside the hit box of the pinned picture stores the grab offset in the editing state, motion
 * turns the pointer into a new offset from the surface centre, and the wheel steps the width. The
 * handler returns its writes instead of applying them, so the settings it reads are a snapshot
 * that stays the same until someone updates it. The last test runs the real program and follows a
 * drag and a wheel step from the pointer to the pixels.
 */
#include "preview/editing.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "harness/harness.h"
#include "state/control_vars.h"
#include "state/edit_fields.h"
#include "support/program_screens.h"

namespace {

using Kind = EditEvent::Kind;

// Finds the variable by its address, as an edit write holds just a pointer; an address not in the
// table gives "?". PrintTo below stands outside the unnamed namespace so that GoogleTest finds it
// by the type of its argument.
std::string var_name(const tk::IntVar* var) {
    const std::pair<const tk::IntVar*, const char*> names[] = {
        {&mouth_x_var, "mouth_x_var"},
        {&mouth_y_var, "mouth_y_var"},
        {&mouth_width_var, "mouth_width_var"},
        {&vowel_edit_x_var, "vowel_edit_x_var"},
        {&vowel_edit_y_var, "vowel_edit_y_var"},
        {&vowel_edit_width_var, "vowel_edit_width_var"},
        {&full_vowel_edit_x_var, "full_vowel_edit_x_var"},
        {&full_vowel_edit_y_var, "full_vowel_edit_y_var"},
        {&full_vowel_edit_width_var, "full_vowel_edit_width_var"},
        {&full_blink_vowel_edit_x_var, "full_blink_vowel_edit_x_var"},
        {&full_blink_vowel_edit_y_var, "full_blink_vowel_edit_y_var"},
        {&full_blink_vowel_edit_width_var, "full_blink_vowel_edit_width_var"},
    };
    for (const auto& [v, name] : names)
        if (v == var) return name;
    return "?";
}

}  // namespace

// Readable failures: which variable, which value.
void PrintTo(const EditWrite& w, std::ostream* os) { *os << var_name(w.var) << "=" << w.value; }

namespace {

// Button 1 is the left one, the button that drags; tests of the other buttons pass 2 or 3.
EditEvent press(int x, int y, int button = 1) { return {Kind::press, button, x, y, 0}; }
EditEvent release(int x, int y, int button = 1) { return {Kind::release, button, x, y, 0}; }
EditEvent motion(int x, int y) { return {Kind::motion, 0, x, y, 0}; }
// Carries no pointer position, since a wheel step works wherever the pointer is.
EditEvent wheel(int steps) { return {Kind::wheel, 0, 0, 0, steps}; }

MouthRowData row_of_width(int width) {
    MouthRowData row;
    row.width = width;
    return row;
}

// Builds settings that lead to the given mode. The mouth row has no switch here: it is pinned by
// live.adjust_mode, so for that mode the caller gets default settings and must set the flag
// itself.
SharedSettings pinned(EditMode mode) {
    SharedSettings s;
    switch (mode) {
    // Leaves the vowel render mode at its default, which has to be the parts mode for this pin to
    // count.
    case EditMode::vowel_part:
        s.vowel_mode_enabled = true;
        s.vowel_adjust_mode = true;
        break;
    case EditMode::full_blink_vowel:
        s.blink_render_mode = "full";
        s.full_blink_vowel_adjust_mode = true;
        break;
    case EditMode::full_vowel:
        s.vowel_mode_enabled = true;
        s.vowel_render_mode = "full";
        s.full_vowel_adjust_mode = true;
        break;
    default:
        break;
    }
    return s;
}

// The order of precedence is vowel part, eyes-closed whole picture, whole vowel picture, mouth
// row. A pin counts just when the mode it belongs to is on; otherwise the choice moves on to the
// next one.
TEST(EditModeChoice, FirstPinnedPictureWins) {
    struct Case {
        const char* what;
        bool vowel_mode;
        const char* vowel_render;
        bool vowel_adjust;
        const char* blink_render;
        bool full_blink_adjust;
        bool full_vowel_adjust;
        bool adjust_mode;
        EditMode want;
    };
    // Most cases take away one condition of a pin and expect the next candidate: a pinned vowel
    // part under "full" rendering, for example, gives way to the mouth row. The last case shows
    // that render modes are compared with their exact case, so "Parts" and "FULL" turn nothing on.
    const Case cases[] = {
        {"nothing pinned", false, "parts", false, "parts", false, false, false, EditMode::none},
        {"every fixed display on", true, "parts", true, "full", true, true, true, EditMode::vowel_part},
        {"vowel part needs vowel mode", false, "parts", true, "parts", false, false, false, EditMode::none},
        {"vowel part needs parts", true, "full", true, "parts", false, false, true, EditMode::mouth_row},
        {"eyes-closed picture without vowel mode", false, "parts", false, "full", true, false, true,
         EditMode::full_blink_vowel},
        {"eyes-closed picture before whole vowel", true, "full", false, "full", true, true, true,
         EditMode::full_blink_vowel},
        {"eyes-closed picture needs full blinks", true, "full", false, "parts", true, true, false,
         EditMode::full_vowel},
        {"whole vowel picture needs vowel mode", false, "full", false, "parts", false, true, false, EditMode::none},
        {"whole vowel picture needs full", true, "parts", false, "parts", false, true, false, EditMode::none},
        {"mouth row", false, "parts", false, "parts", false, false, true, EditMode::mouth_row},
        {"unknown render mode", true, "Parts", true, "FULL", true, true, false, EditMode::none},
    };
    for (const Case& c : cases) {
        SharedSettings s;
        s.vowel_mode_enabled = c.vowel_mode;
        s.vowel_render_mode = c.vowel_render;
        s.vowel_adjust_mode = c.vowel_adjust;
        s.blink_render_mode = c.blink_render;
        s.full_blink_vowel_adjust_mode = c.full_blink_adjust;
        s.full_vowel_adjust_mode = c.full_vowel_adjust;
        EXPECT_EQ(choose_edit_mode(s, c.adjust_mode), c.want) << c.what;
    }
}

TEST(EditHitBox, SmallPicturesGetA48SquareAndLargeOnesTheirOwnRectangle) {
    // 30x20 centred on (400, 300): centre (400, 300), hit box 376..423 x 276..323.
    const PreviewRect small{385, 290, 30, 20};
    // Each side shorter than 48 grows to 48 around the picture's centre: 400-24 = 376 and 300-24 =
    // 276. A tiny picture would otherwise be hard to grab.
    EXPECT_EQ(hit_box_for(small), (PreviewRect{376, 276, 48, 48}));
    // 200x150 at (300, 225) is its own hit box.
    const PreviewRect large{300, 225, 200, 150};
    EXPECT_EQ(hit_box_for(large), large);
    // Only one side too small: that side grows.
    EXPECT_EQ(hit_box_for({100, 100, 100, 10}), (PreviewRect{100, 81, 100, 48}));

    struct Case {
        PreviewRect box;
        int x, y;
        bool inside;
    };
    // Left and top edges belong to the box, right and bottom ones do not: a box at 300 that is 200
    // wide holds x 300..499. In the last case left plus width goes past INT_MAX, so the test for
    // the right edge cannot be done in plain int arithmetic.
    const Case cases[] = {
        {hit_box_for(small), 400 - 24, 300, true},   // 24 left of the centre
        {hit_box_for(small), 400 + 24, 300, false},  // 24 right of the centre
        {hit_box_for(small), 400, 300 - 24, true},
        {hit_box_for(small), 400, 300 + 24, false},
        {large, 300, 225, true},   // top left corner
        {large, 499, 374, true},   // last pixel
        {large, 500, 300, false},  // right edge
        {large, 400, 375, false},  // bottom edge
        {large, 299, 300, false},
        {{INT_MAX - 5, 0, 10, 10}, INT_MAX, 5, true},  // no wrap near the int range
    };
    for (const Case& c : cases)
        EXPECT_EQ(rect_contains(c.box, c.x, c.y), c.inside)
            << c.box.left << "," << c.box.top << " " << c.box.width << "x" << c.box.height << " @" << c.x << ","
            << c.y;
}

// State shared by the drag and wheel tests. The editing state carries over from event to event,
// while a test may change settings, rectangles and live values between two events, as the program
// may between frames.
struct EditFixture : testing::Test {
    EditingState state;
    SharedSettings settings;
    std::optional<PreviewRect> mouth_rect;
    std::optional<PreviewRect> display_rect;
    EditLive live;

    // Each call sees the members as they are now. The returned writes are not put back into
    // settings or live, so a test that wants them to take effect has to do that itself.
    std::vector<EditWrite> handle(const EditEvent& e) {
        return handle_edit_event(state, {settings, mouth_rect, display_rect}, live, e);
    }
};

using EditDrag = EditFixture;

TEST_F(EditDrag, MouthRowFollowsThePointerKeepingTheGrabOffset) {
    live.adjust_mode = true;
    // The row mouth drawn 80x40 at offset (30, -100): centre (430, 200).
    mouth_rect = PreviewRect{390, 180, 80, 40};
    // The press lies 10 right of and 5 below the centre (430, 200). That difference is kept as the
    // grab offset, so the picture does not jump to the pointer when the drag begins.
    EXPECT_TRUE(handle(press(440, 205)).empty());
    EXPECT_TRUE(state.dragging_mouth);
    EXPECT_FALSE(state.dragging_vowel);
    EXPECT_EQ(state.mouth_drag_offset, (std::pair{10, 5}));

    // Back to the press point: the position the picture already has.
    EXPECT_EQ(handle(motion(440, 205)), (std::vector<EditWrite>{{&mouth_x_var, 30}, {&mouth_y_var, -100}}));
    // 10 down gives a y 10 higher; no clamping past the window's edge.
    EXPECT_EQ(handle(motion(440, 215)), (std::vector<EditWrite>{{&mouth_x_var, 30}, {&mouth_y_var, -90}}));
    // The position is pointer minus grab offset minus surface centre: -2000-10-400 = -2410 and
    // 5000-5-300 = 4695. Pointers far outside the window are taken as they come.
    EXPECT_EQ(handle(motion(-2000, 5000)), (std::vector<EditWrite>{{&mouth_x_var, -2410}, {&mouth_y_var, 4695}}));

    // A release anywhere ends the drag; later motion posts nothing.
    EXPECT_TRUE(handle(release(0, 0)).empty());
    EXPECT_FALSE(state.dragging_mouth);
    EXPECT_TRUE(handle(motion(500, 500)).empty());
}

TEST_F(EditDrag, PictureEditorsGetYWithUpPositive) {
    struct Case {
        EditMode mode;
        tk::IntVar* x;
        tk::IntVar* y;
    };
    const Case cases[] = {
        {EditMode::vowel_part, &vowel_edit_x_var, &vowel_edit_y_var},
        {EditMode::full_blink_vowel, &full_blink_vowel_edit_x_var, &full_blink_vowel_edit_y_var},
        {EditMode::full_vowel, &full_vowel_edit_x_var, &full_vowel_edit_y_var},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(var_name(c.x));
        // Starts each mode without a drag, so a flag left over from the mode before cannot make
        // the press look successful.
        state = {};
        settings = pinned(c.mode);
        // The vowel part is grabbed in this frame's mouth rectangle, the whole
        // pictures where the previous frame drew them; the other one is bait.
        const PreviewRect where{350, 260, 100, 40};  // centre (400, 280): stored y -20
        const PreviewRect elsewhere{0, 0, 60, 60};
        mouth_rect = c.mode == EditMode::vowel_part ? where : elsewhere;
        display_rect = c.mode == EditMode::vowel_part ? elsewhere : where;
        // This point is the centre of the bait rectangle, so a handler that tests the wrong
        // rectangle would start a drag here.
        handle(press(30, 30));
        EXPECT_FALSE(state.dragging_vowel);
        // Grabbed exactly at the centre, so the offset is zero. The motion to (405, 290) then
        // gives x 405-400 = 5 and, with up positive, y 300-290 = 10, down from 20 at the press.
        handle(press(400, 280));
        EXPECT_TRUE(state.dragging_vowel);
        EXPECT_FALSE(state.dragging_mouth);
        // 10 down: edit y 10 lower, so the stored y (minus edit y) grows by 10.
        EXPECT_EQ(handle(motion(405, 290)), (std::vector<EditWrite>{{c.x, 5}, {c.y, 10}}));
        handle(release(405, 290));
        EXPECT_FALSE(state.dragging_vowel);
    }
}

TEST_F(EditDrag, OnlyTheLeftButtonStartsAndEndsADrag) {
    live.adjust_mode = true;
    mouth_rect = PreviewRect{360, 280, 80, 40};
    // Middle and right presses inside the hit box must not start a drag.
    for (int button : {2, 3}) {
        handle(press(400, 300, button));
        EXPECT_FALSE(state.dragging_mouth) << button;
    }
    handle(press(400, 300));
    // Nor may their release end one that the left button began.
    for (int button : {2, 3}) {
        handle(release(400, 300, button));
        EXPECT_TRUE(state.dragging_mouth) << button;
    }
    // A second left press outside keeps the drag and its offset.
    handle(press(10, 10));
    // The drag stays as it was: the press at (10, 10) is outside the mouth, and a new offset would
    // make the picture jump on the next motion.
    EXPECT_TRUE(state.dragging_mouth);
    EXPECT_EQ(state.mouth_drag_offset, (std::pair{0, 0}));
}

TEST_F(EditDrag, NothingToGrabWithoutARectangle) {
    // Whole pictures in the first frame: no previous character slot yet.
    settings = pinned(EditMode::full_vowel);
    // The mouth rectangle fills the whole window, so a whole-picture mode that looked at it by
    // mistake would start a drag.
    mouth_rect = PreviewRect{0, 0, 800, 600};
    handle(press(400, 300));
    EXPECT_FALSE(state.dragging_vowel);
    // A frame without a mouth picture: the mouth row cannot be grabbed.
    settings = {};
    live.adjust_mode = true;
    mouth_rect.reset();
    // The same bait the other way round: the mouth row must not fall back to the character slot's
    // rectangle.
    display_rect = PreviewRect{0, 0, 800, 600};
    handle(press(400, 300));
    EXPECT_FALSE(state.dragging_mouth);
}

TEST_F(EditDrag, NoFixedDisplayClearsBothFlagsOnAnyEvent) {
    // An event of another kind, a motion, a press and a wheel step: none of them starts a drag or
    // writes a width, and each clears the flags, so a drag cannot stay alive after its fixed
    // display is switched off.
    for (const EditEvent& e : {EditEvent{}, motion(1, 1), press(400, 300, 3), wheel(1)}) {
        state.dragging_mouth = true;
        state.dragging_vowel = true;
        EXPECT_TRUE(handle(e).empty());
        EXPECT_FALSE(state.dragging_mouth);
        EXPECT_FALSE(state.dragging_vowel);
    }
    // With a fixed display on, other events (a close request) leave a drag alone.
    live.adjust_mode = true;
    state.dragging_mouth = true;
    EXPECT_TRUE(handle(EditEvent{}).empty());
    EXPECT_TRUE(state.dragging_mouth);
}

TEST_F(EditDrag, SwitchingPictureEditorsKeepsTheSharedDrag) {
    settings = pinned(EditMode::full_vowel);
    display_rect = PreviewRect{200, 50, 400, 500};  // centre (400, 300)
    // The grab offset is (20, 10) from the centre (400, 300).
    handle(press(420, 310));
    ASSERT_TRUE(state.dragging_vowel);
    // The picture editors share one flag and one offset, so the drag goes on under the new mode
    // and just the target variables change: x is 430-20-400 = 10 and y is 300-(310-10) = 0.
    settings = pinned(EditMode::full_blink_vowel);
    EXPECT_EQ(handle(motion(430, 310)),
              (std::vector<EditWrite>{{&full_blink_vowel_edit_x_var, 10}, {&full_blink_vowel_edit_y_var, 0}}));
    // The mouth row has its own flag: its release does not end the picture drag.
    settings = {};
    live.adjust_mode = true;
    // The release is handled in the mode that is current at that moment. In mouth row mode it
    // clears the mouth's flag and leaves the picture's alone.
    handle(release(0, 0));
    EXPECT_TRUE(state.dragging_vowel);
}

using EditWheel = EditFixture;

TEST_F(EditWheel, WidthStepsAndRanges) {
    struct Case {
        const char* what;
        EditMode mode;
        int stored;  // width of the pinned entry
        int steps;
        tk::IntVar* var;
        long long want;
    };
    // A step is 5 pixels, and the result is held to 10..500 for vowel parts and mouth rows and to
    // 10..2000 for whole pictures. Zero steps still write, which pulls a stored 600 down to 500.
    // The last case multiplies INT_MAX by 5, so the sum has to be made in a wider type before it
    // is clamped.
    const Case cases[] = {
        {"vowel part up", EditMode::vowel_part, 80, 1, &vowel_edit_width_var, 85},
        {"vowel part down", EditMode::vowel_part, 80, -2, &vowel_edit_width_var, 70},
        {"vowel part zero clamps", EditMode::vowel_part, 600, 0, &vowel_edit_width_var, 500},
        {"vowel part floor", EditMode::vowel_part, 12, -1, &vowel_edit_width_var, 10},
        {"eyes-closed up", EditMode::full_blink_vowel, 400, 3, &full_blink_vowel_edit_width_var, 415},
        {"eyes-closed ceiling", EditMode::full_blink_vowel, 1998, 1, &full_blink_vowel_edit_width_var, 2000},
        {"whole vowel past 500", EditMode::full_vowel, 600, 1, &full_vowel_edit_width_var, 605},
        {"whole vowel floor", EditMode::full_vowel, 10, -100, &full_vowel_edit_width_var, 10},
        {"mouth row", EditMode::mouth_row, 80, 1, &mouth_width_var, 85},
        {"mouth row ceiling", EditMode::mouth_row, 499, 1, &mouth_width_var, 500},
        {"no overflow", EditMode::mouth_row, INT_MAX, INT_MAX, &mouth_width_var, 500},
    };
    for (const Case& c : cases) {
        settings = pinned(c.mode);
        settings.vowel_adjust_key = "i";
        settings.full_vowel_adjust_key = "e";
        settings.full_blink_vowel_adjust_key = "closed";
        // All three pinned entries get the same width, so one loop body serves all modes; the
        // variable in the returned write shows which editor was chosen.
        settings.vowel_transforms[index_of(VowelKey::i)].width = c.stored;
        settings.full_vowel_transforms[index_of(VowelKey::e)].width = c.stored;
        settings.full_blink_vowel_transforms[index_of(VowelKey::closed)].width = c.stored;
        // The row under test is the second one, so reading the first row by mistake would give a
        // different width.
        settings.mouth_images = {MouthRowData{}, row_of_width(c.stored)};
        // The live width 33 is the fallback for a missing row. It would turn up as 38 after one
        // step, so it cannot be mistaken for the stored width.
        live = {.adjust_mode = c.mode == EditMode::mouth_row, .adjust_mouth_index = 1, .mouth_width = 33};
        EXPECT_EQ(handle(wheel(c.steps)), (std::vector<EditWrite>{{c.var, c.want}})) << c.what;
    }
}

TEST_F(EditWheel, FallBacksWhenThePinnedEntryIsMissing) {
    struct Case {
        const char* what;
        EditMode mode;
        int index;
        long long want;
    };
    // The starting widths behind the results are 80 for a vowel part, 400 for whole pictures and
    // the live width 33 for a mouth row. Index 2 is just past the end of the two rows.
    const Case cases[] = {
        {"unknown vowel key", EditMode::vowel_part, 0, 85},
        {"unknown eyes-closed key", EditMode::full_blink_vowel, 0, 405},
        {"unknown whole vowel key", EditMode::full_vowel, 0, 405},
        {"row beyond the list", EditMode::mouth_row, 2, 38},
        {"negative row", EditMode::mouth_row, -1, 38},
    };
    for (const Case& c : cases) {
        settings = pinned(c.mode);
        // The key "x" names no vowel, so no entry can be looked up for it.
        settings.vowel_adjust_key = settings.full_vowel_adjust_key = settings.full_blink_vowel_adjust_key = "x";
        settings.mouth_images = {row_of_width(200), row_of_width(300)};
        live = {.adjust_mode = true, .adjust_mouth_index = c.index, .mouth_width = 33};
        const auto writes = handle(wheel(1));
        // Stops here when there is no write, because the next line reads the first element.
        ASSERT_EQ(writes.size(), 1u) << c.what;
        EXPECT_EQ(writes[0].value, c.want) << c.what;
    }
}

// Three wheel events before the settings are updated each give 80+5 = 85, not 85, 90 and 95.
TEST_F(EditWheel, StepsOfOneFrameStartFromTheSameSnapshotAndNeedNoHitBox) {
    live.adjust_mode = true;
    settings.mouth_images = {row_of_width(80)};
    // No mouth picture in this frame: the width still changes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(handle(wheel(1)), (std::vector<EditWrite>{{&mouth_width_var, 85}}));
}

TEST(EditEventFromSdl, PositionsAreMappedOntoTheStretchedSurface) {
    struct Case {
        int position, window, surface, want;
    };
    // The position is scaled by surface over window and rounded down, below zero too: 1599 in 1600
    // gives 799, while -1 gives -1 and not 0, so a pointer just outside the window stays outside.
    // Positions past the far edge are not clamped, as 3000 shows.
    const Case cases[] = {
        {417, 800, 800, 417}, {0, 1600, 800, 0},   {1599, 1600, 800, 799}, {301, 1200, 600, 150},
        {-1, 1600, 800, -1},  {-3, 1600, 800, -2}, {250, 400, 800, 500},   {3000, 1600, 800, 1500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_to_surface(c.position, c.window, c.surface), c.want)
            << c.position << " in " << c.window << " onto " << c.surface;

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 800;
    e.button.y = 90;
    // Each axis has its own factor: 800*800/1600 = 400 across and 90*600/300 = 180 down.
    EditEvent got = edit_event_from_sdl(e, {1600, 300});
    EXPECT_EQ(got.kind, Kind::press);
    EXPECT_EQ(got.button, 1);
    EXPECT_EQ(got.x, 400);
    EXPECT_EQ(got.y, 180);

    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    // SDL reports flipped (natural) scrolling with the sign reversed, so the steps are negated to
    // mean the same direction as on a normal wheel.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    got = edit_event_from_sdl(e, {800, 600});
    EXPECT_EQ(got.kind, Kind::wheel);
    EXPECT_EQ(got.wheel, -2);

    e = {};
    e.type = SDL_QUIT;
    EXPECT_EQ(edit_event_from_sdl(e, {800, 600}).kind, Kind::other);
}

// ---- the whole program ------------------------------------------------------

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EditingProgram, DraggingThePinnedMouthMovesItAndTheWheelWidensIt) {
    // Declared before the scene made from it, so it is destroyed after the scene.
    harness::Harness h;
    ProgramScene scene = program_scene(h);
    // White character and black background leave the mouth as the one blue thing on screen, which
    // lets the screenshots locate it by colour.
    const std::string character = add_picture(scene, "character.png", 400, 400, {255, 255, 255});
    const std::string mouth = add_picture(scene, "mouth.png", 100, 50, {0, 0, 255});
    write_settings(scene, {{"character_path", character},
                           {"background_color", {0, 0, 0}},
                           {"mouth_images",
                            {{{"path", mouth}, {"min", 0.0}, {"max", 1.0}, {"x", 0}, {"y", 0}, {"width", 80}}}}});

    ASSERT_TRUE(start_and_reach(h, scene));
    std::optional<harness::WindowInfo> win;
    ASSERT_TRUE(wait_for_preview(h, scene.program, win));
    // The surface is 800 wide too, so from here on window coordinates and surface coordinates are
    // the same and need no scaling.
    ASSERT_EQ(win->width, 800);

    const auto send = send_to_program;
    send(".notebook select 1");
    std::this_thread::sleep_for(300ms);
    send("[find_widget . Checkbutton -variable adjust_mode_var] invoke");
    // The status text confirms that row 1 is pinned whatever the microphone level is; without the
    // pin the mouth could not be dragged.
    ASSERT_EQ(send("set adjust_status_var"), "ON：口画像 1 を固定表示中（マイク音量に関係なく表示）");

    const fs::path shot = h.temp_dir() / "shot.png";
    // Takes new screenshots for up to 5 seconds until the blue area has the wanted box, because
    // the preview redraws some time after a change.
    auto mouth_at = [&](const ScreenBox& want) {
        return harness::wait_until([&] {
            h.screenshot(shot);
            return blue_box(shot, *win) == want;
        }, 5s);
    };
    // 80x40 centred on the surface.
    ASSERT_TRUE(mouth_at({360, 280, 80, 40}));

    // The assertion leaves just this lambda when a command fails; the test itself goes on and is
    // marked as failed.
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(h.run(args).status, 0);
    };
    // Turns window coordinates into screen coordinates, then waits so that the program can take in
    // this position before the next pointer action.
    auto move = [&](int x, int y) {
        xdotool({"mousemove", std::to_string(win->x + x), std::to_string(win->y + y)});
        std::this_thread::sleep_for(100ms);
    };
    // Grabbed 10 right of and 5 below its centre, dropped 50 right and 30 lower.
    move(410, 305);
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(100ms);
    move(440, 320);
    move(460, 335);
    xdotool({"mouseup", "1"});
    // Motion after the release moves nothing.
    move(700, 500);

    // The variable is polled because the drag's writes reach the control window with a delay. The
    // grab offset was (10, 5), so the drop at (460, 335) puts the centre at (450, 330), which is
    // 50 right of and 30 below the surface centre.
    EXPECT_TRUE(harness::wait_until([&] { return send("set mouth_x_var") == "50"; }, 5s))
        << send("set mouth_x_var");
    EXPECT_EQ(send("set mouth_y_var"), "30");
    // 80x40 around (450, 330): left 410, top 310. This is the same position read from the pixels
    // instead of the variables.
    EXPECT_TRUE(mouth_at({410, 310, 80, 40})) << scene.program.output();

    // One wheel step away from the user: 5 pixels wider.
    xdotool({"click", "4"});
    // The pointer rests at (700, 500), away from the mouth, and the width still changes. At width
    // 85 the height is 85*50/100 = 42.5, cut to 42, which gives the box checked next.
    EXPECT_TRUE(harness::wait_until([&] { return send("set mouth_width_var") == "85"; }, 5s))
        << send("set mouth_width_var");

    // The picture follows only through its row and the snapshot.
    EXPECT_TRUE(mouth_at({408, 309, 85, 42}));

    tk::shutdown();
    h.close_window(*scene.control);
    // Closing the control window has to end the whole program, preview included, with exit code 0
    // within 10 seconds.
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
}

}  // namespace
