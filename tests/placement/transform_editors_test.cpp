// The placement editors' arithmetic on a plain Tcl interpreter: the shown y
// is the stored y negated, widths stay at 10 or more, a half-typed field
// stores what came before it, and loading never stores.
#include "placement/transform_editors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tcl_fixture.h"

namespace {

// The field texts exactly as they stand, kept as strings so that a half-typed "" or "abc" can be
// compared as well as a number.
struct Shown {
    std::string x, y, width;
    bool operator==(const Shown&) const = default;
};

struct Stored {
    long long x, y, width;
    bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "(" << s.x << ", " << s.y << ", " << s.width << ")";
}
std::ostream& operator<<(std::ostream& os, const Stored& s) {
    return os << "(" << s.x << ", " << s.y << ", " << s.width << ")";
}

// The editor, its saver as the tab wires it, and the snapshot's copy of its store.
struct Instance {
    const TransformEditor& editor;
    void (*saver)();
    VowelTransformMap SharedSettings::*snapshot;
};

// The first entry must stay vowel_editor's: the typing test works on vowel_editor and reads its
// snapshot through INSTANCES[0].
const Instance INSTANCES[] = {
    {vowel_editor, save_vowel_transform_from_ui, &SharedSettings::vowel_transforms},
    {full_vowel_editor, save_full_vowel_transform_from_ui, &SharedSettings::full_vowel_transforms},
    {full_blink_vowel_editor, save_full_blink_vowel_transform_from_ui, &SharedSettings::full_blink_vowel_transforms},
};

class TransformEditorTest : public TclTest {
protected:
    void SetUp() override {
        TclTest::SetUp();
        settings = default_settings();
        create_control_variables();
        fill_shared_settings_first();
        for (const Instance& i : INSTANCES) {
            // The fields must exist before they can be traced. From then on a write to a field
            // runs the editor's saver, so a test that only wants to put texts in place has to
            // raise the loading flag first.
            create_edit_fields(i.editor);
            trace_edit_fields(i.editor, i.saver);
        }
        reload_event.clear();
    }

    static Shown shown(const TransformEditor& e) { return {e.x->text(), e.y->text(), e.width->text()}; }
    static Stored stored(const TransformEditor& e, VowelKey key) {
        const TransformVars& t = (*e.store)[index_of(key)];
        return {t.x.get(), t.y.get(), t.width.get()};
    }
    static void store(const TransformEditor& e, VowelKey key, Stored s) {
        TransformVars& t = (*e.store)[index_of(key)];
        t.x.set(s.x);
        t.y.set(s.y);
        t.width.set(s.width);
    }
    // Copies the entry while the lock is held, so the caller compares a value that no sync can
    // change under it.
    static ImageTransform in_snapshot(const Instance& i, VowelKey key) {
        std::lock_guard lock(state_lock);
        return (shared.*i.snapshot)[index_of(key)];
    }
    // A field holding text, written as typing does (its trace runs).
    static void type(const tk::Var& field, const std::string& text) {
        field.set_obj(Tcl_NewStringObj(text.data(), int(text.size())));
    }
    // Whether anything synced since the marker: the marker changes a variable
    // without a sync, so only a sync brings it into the snapshot.
    void mark() { blink_path_var.set("marker " + std::to_string(++marks_)); }
    // True only if the snapshot holds the newest marker. As marks_ goes up with each mark(), an
    // earlier marker cannot match, and a sync that ran before the last mark() does not count.
    bool synced_since_mark() const {
        std::lock_guard lock(state_lock);
        return shared.blink_path == "marker " + std::to_string(marks_);
    }
    int marks_ = 0;
};

// Two switches in a row: the first leaves the texts of "a" in the fields, and the second has to
// replace them with those of "i" without writing a mixture of both under either key. A stored y of
// -120 is shown as 120.
TEST_F(TransformEditorTest, KeyChangeShowsTheChosenPictureWithYNegatedAndStoresNothing) {
    for (const Instance& i : INSTANCES) {
        SCOPED_TRACE(i.editor.name);
        store(i.editor, VowelKey::a, {10, -120, 90});
        store(i.editor, VowelKey::i, {0, -100, 80});

        mark();
        i.editor.key_var->set("a");
        change_adjust_key(i.editor);
        EXPECT_EQ(shown(i.editor), (Shown{"10", "120", "90"}));
        EXPECT_TRUE(synced_since_mark());

        mark();
        i.editor.key_var->set("i");
        change_adjust_key(i.editor);
        EXPECT_EQ(shown(i.editor), (Shown{"0", "100", "80"}));
        EXPECT_EQ(stored(i.editor, VowelKey::a), (Stored{10, -120, 90})) << "the switch stores nothing";
        EXPECT_EQ(stored(i.editor, VowelKey::i), (Stored{0, -100, 80}));
        EXPECT_TRUE(synced_since_mark());
        // Taken after the last synced_since_mark(), which locks state_lock itself. It is held to
        // the end of the loop body, so nothing added below may take it again.
        std::lock_guard lock(state_lock);
        EXPECT_EQ(shared.vowel_adjust_key, vowel_adjust_key_var.get());
        EXPECT_EQ(shared.full_vowel_adjust_key, full_vowel_adjust_key_var.get());
        EXPECT_EQ(shared.full_blink_vowel_adjust_key, full_blink_vowel_adjust_key_var.get());
    }
}

TEST_F(TransformEditorTest, LoadAloneNeitherStoresNorSyncs) {
    // The start-up load: the fields' traces are in place and fire, but the
    // guard keeps them from storing, and load itself does not sync.
    for (const Instance& i : INSTANCES) {
        SCOPED_TRACE(i.editor.name);
        // No key is set here: the test relies on "closed" being chosen after set-up. The expected
        // texts are worked out from the store, so they follow the defaults if those change.
        const Stored before = stored(i.editor, VowelKey::closed);
        mark();
        load_transform_to_ui(i.editor);
        EXPECT_FALSE(*i.editor.loading);
        EXPECT_EQ(shown(i.editor), (Shown{std::to_string(before.x), std::to_string(-before.y),
                                          std::to_string(before.width)}));
        EXPECT_EQ(stored(i.editor, VowelKey::closed), before);
        EXPECT_FALSE(synced_since_mark());
        EXPECT_FALSE(reload_event.is_set());
    }
}

TEST_F(TransformEditorTest, LoadOfAnUnknownKeyOrABadStoredValueLeavesTheFields) {
    const TransformEditor& e = vowel_editor;
    store(e, VowelKey::a, {1, -2, 30});
    e.key_var->set("a");
    load_vowel_transform_to_ui();
    ASSERT_EQ(shown(e), (Shown{"1", "2", "30"}));

    // Keys are matched by case, so "A" names no picture. The load returns without an error and
    // leaves the texts of "a".
    e.key_var->set("A");
    load_vowel_transform_to_ui();
    EXPECT_EQ(shown(e), (Shown{"1", "2", "30"}));

    // A settings file's value reaches the store unconverted: load reports it
    // and clears its guard, and shows none of the three.
    e.key_var->set("u");
    type(vowel_transform_vars[index_of(VowelKey::u)].y, "up");
    EXPECT_THROW(load_vowel_transform_to_ui(), tk::ReadError);
    // A flag left raised after the error would make the saver ignore all later typing.
    EXPECT_FALSE(vowel_transform_loading);
    EXPECT_EQ(shown(e), (Shown{"1", "2", "30"}));

    // The one integer whose negation does not exist.
    vowel_transform_vars[index_of(VowelKey::u)].y.set(std::numeric_limits<long long>::min());
    // Negating -9223372036854775808 would need 9223372036854775808, one more than a long long can
    // hold. The load must fail before it writes x or width, so the fields keep all three old
    // texts.
    EXPECT_THROW(load_vowel_transform_to_ui(), tk::ReadError);
    EXPECT_FALSE(vowel_transform_loading);
    EXPECT_EQ(shown(e), (Shown{"1", "2", "30"}));
}

// The saver reads x, then y, then width, and stores each one before it reads the next; it syncs
// only when all three were read. With 12, abc, 91 typed over (7, -8, 90), x becomes 12, y fails to
// read and width is never reached, which leaves (12, -8, 90) and no sync.
TEST_F(TransformEditorTest, TypingStoresUpToTheFirstFieldThatDoesNotRead) {
    struct Case {
        const char* what;
        Shown typed;
        Stored stored;  // starting from (7, -8, 90)
        bool synced;
    };
    const std::string too_low = std::to_string(std::numeric_limits<long long>::min());
    const Case cases[] = {
        {"y shown up is stored down", {"7", "150", "90"}, {7, -150, 90}, true},
        {"decimal text is cut toward zero", {"3.7", "-3.7", "90"}, {3, 3, 90}, true},
        {"width below 10 is stored as 10", {"7", "8", "5"}, {7, -8, 10}, true},
        {"beyond the spin box range is kept", {"2000", "-2000", "2000"}, {2000, 2000, 2000}, true},
        {"empty x stores nothing", {"", "8", "90"}, {7, -8, 90}, false},
        {"bad y stops after x", {"12", "abc", "91"}, {12, -8, 90}, false},
        {"a y without negation stops after x", {"12", too_low, "91"}, {12, -8, 90}, false},
        {"bad width keeps x and y", {"12", "13", "wide"}, {12, -13, 90}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TransformEditor& e = vowel_editor;
        e.key_var->set("e");
        store(e, VowelKey::e, {7, -8, 90});
        // The three texts as they stand when the last keystroke lands in x.
        vowel_transform_loading = true;
        type(*e.x, c.typed.x);
        type(*e.y, c.typed.y);
        type(*e.width, c.typed.width);
        vowel_transform_loading = false;
        mark();
        // Writing the same text again is enough, because the trace runs on a write even when the
        // value does not change. This one call makes the saver read all three fields.
        type(*e.x, c.typed.x);
        EXPECT_EQ(stored(e, VowelKey::e), c.stored);
        // A typed width of 5 is stored as 10 while the field goes on showing 5, so the user can
        // continue to 50.
        EXPECT_EQ(shown(e), c.typed) << "the saver never writes the fields back";
        EXPECT_EQ(synced_since_mark(), c.synced);
        if (c.synced) {
            EXPECT_EQ(in_snapshot(INSTANCES[0], VowelKey::e),
                      (ImageTransform{int(c.stored.x), int(c.stored.y), int(c.stored.width)}));
        }
        EXPECT_FALSE(reload_event.is_set()) << "placement never reloads pictures";
    }
}

TEST_F(TransformEditorTest, SaverStoresIntoTheChosenKeyOfItsOwnEditorOnly) {
    for (const Instance& i : INSTANCES) {
        SCOPED_TRACE(i.editor.name);
        i.editor.key_var->set("o");
        // Only the key variable was changed and nothing was loaded, so y and width keep their
        // earlier texts; those must read as numbers or the sync checked below would not happen.
        type(*i.editor.x, "44");
        EXPECT_EQ(stored(i.editor, VowelKey::o).x, 44);
        EXPECT_EQ(in_snapshot(i, VowelKey::o).x, 44);
        EXPECT_NE(stored(i.editor, VowelKey::a).x, 44);
        for (const Instance& other : INSTANCES) {
            if (&other == &i) continue;
            EXPECT_NE(stored(other.editor, VowelKey::o).x, 44);
        }
        // Has to run while "o" is still chosen: the write stores 0 over the 44 there. Otherwise
        // the next editor's turn would find 44 in this one and fail.
        i.editor.x->set(0);
        i.editor.key_var->set("closed");
    }
}

TEST_F(TransformEditorTest, NothingIsStoredWhileLoadingOrForAnUnknownKey) {
    const TransformEditor& e = full_vowel_editor;
    e.key_var->set("a");
    const Stored before = stored(e, VowelKey::a);
    full_vowel_transform_loading = true;
    type(*e.x, "55");
    EXPECT_EQ(stored(e, VowelKey::a), before);
    full_vowel_transform_loading = false;

    e.key_var->set("ka");
    mark();
    type(*e.x, "56");
    for (VowelKey key : VOWEL_KEYS) EXPECT_NE(stored(e, key).x, 56);
    EXPECT_FALSE(synced_since_mark());
}

TEST_F(TransformEditorTest, ASnapshotThatCannotBeFilledIsSwallowedAfterStoring) {
    const TransformEditor& e = vowel_editor;
    e.key_var->set("a");
    type(blink_min_interval_var, "");  // half-typed elsewhere: every sync fails
    // The value is stored before the sync is tried. The sync then fails on the empty interval,
    // which must not undo the 21.
    type(*e.x, "21");
    EXPECT_EQ(stored(e, VowelKey::a).x, 21);
}

// A nudge adds its steps to what the fields show, not to what is stored, so start texts such as
// (0, 100, 80) need not match the stored (1, -2, 30). The new width is raised to at least 10: both
// 11 - 2 = 9 and 5 + 2 = 7 end up as 10.
TEST_F(TransformEditorTest, NudgesStepTheFieldsAndStoreThroughThem) {
    struct Case {
        const char* what;
        Shown start;
        long long dx, dy, dw;
        Shown after;
        Stored stored;  // "a" starts as (1, -2, 30)
        bool synced;
    };
    // Adding 1 to this would overflow, so the field is left unwritten. As no write runs the saver,
    // the store keeps x at 1 although the field reads as a number.
    const std::string top = std::to_string(std::numeric_limits<long long>::max());
    const Case cases[] = {
        {"up raises the picture", {"0", "100", "80"}, 0, 1, 0, {"0", "101", "80"}, {0, -101, 80}, true},
        {"down lowers it", {"0", "100", "80"}, 0, -1, 0, {"0", "99", "80"}, {0, -99, 80}, true},
        {"left", {"5", "0", "80"}, -1, 0, 0, {"4", "0", "80"}, {4, 0, 80}, true},
        {"narrower stops at 10", {"0", "0", "11"}, 0, 0, -2, {"0", "0", "10"}, {0, 0, 10}, true},
        {"narrower at 10 keeps 10", {"0", "0", "10"}, 0, 0, -2, {"0", "0", "10"}, {0, 0, 10}, true},
        {"wider from a typed 5 gives 10", {"0", "0", "5"}, 0, 0, 2, {"0", "0", "10"}, {0, 0, 10}, true},
        {"beyond the range is kept", {"500", "0", "80"}, 1, 0, 0, {"501", "0", "80"}, {501, 0, 80}, true},
        {"a bad y: right still steps and stores x, no sync", {"5", "abc", "80"}, 1, 0, 0, {"6", "abc", "80"},
         {6, -2, 30}, false},
        {"a bad field is not stepped", {"1", "2", ""}, 0, 0, 2, {"1", "2", ""}, {1, -2, 30}, false},
        {"no step past the integer range", {top, "2", "30"}, 1, 0, 0, {top, "2", "30"}, {1, -2, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TransformEditor& e = full_blink_vowel_editor;
        e.key_var->set("a");
        store(e, VowelKey::a, {1, -2, 30});
        // Put the start texts in place without storing them.
        full_blink_vowel_transform_loading = true;
        type(*e.x, c.start.x);
        type(*e.y, c.start.y);
        type(*e.width, c.start.width);
        full_blink_vowel_transform_loading = false;
        mark();
        nudge_full_blink_vowel_transform(c.dx, c.dy, c.dw);
        EXPECT_EQ(shown(e), c.after);
        EXPECT_EQ(stored(e, VowelKey::a), c.stored);
        EXPECT_EQ(synced_since_mark(), c.synced);
    }
}

}  // namespace
