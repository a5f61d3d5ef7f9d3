/*
 * Builds the character, microphone and volume groups with two hints, and keeps the microphone
 * selection in step with a device list that may arrive late. A list that comes in time is filled
 * in while the tab is built; otherwise list_awaited_because holds the reason until
 * fill_late_mic_list clears it, selects the start device and, if start-up has reached that step,
 * starts it. Build the tab first, then restore the saved microphone, then call
 * start_chosen_microphone, because each step reads what the one before it left.
 */
#include "app/tabs/basic_tab.h"

#include "app/actions/pickers.h"
#include "app/microphone_news.h"
#include "app/window.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"

std::string character_frame;
std::string mic_frame;
std::string mic_combo;
std::string volume_frame;
std::string volume_label;
std::string volume_bar;

namespace {

using List = std::vector<std::string>;

const List HINT_FONT = {"Arial", "9"};

void build_character_group() {
    character_frame = build_group(basic_tab, "character_frame", "キャラクター画像", 10, {"12"});
    const std::string entry = character_frame + ".entry";
    tk::call({"entry", entry, "-textvariable", character_path_var.name()});
    tk::call({"pack", entry, "-side", "left", "-fill", "x", "-expand", 1});
    const std::string button = character_frame + ".select";
    tk::call({"button", button, "-text", "画像を選択", "-command", tk::command(select_character)});
    tk::call({"pack", button, "-side", "left", "-padx", 5});
}

// Why the list has not come (the listing's failure), while it has not.
std::optional<std::string> list_awaited_because;
// Start-up has come to starting the chosen microphone.
bool start_due = false;

// Everything derived from the list is rebuilt together: device_map from the devices, then
// mic_names from device_map, so the combobox offers the labels that device_index_of looks up.
// mic_var is left alone; restore_saved_microphone chooses the selection.
void fill_mic_list(const MicrophoneList& list) {
    input_devices = list.devices;
    default_input = list.default_device;
    device_map = make_device_map(input_devices);
    mic_names.clear();
    for (const auto& entry : device_map) mic_names.push_back(entry.first);
    tk::call({mic_combo, "configure", "-values", mic_names});
}

void start_listed_choice() {
    if (auto device = device_index_of(device_map, mic_var.get())) start_microphone(*device);
}

// The reason is cleared first because restore_saved_microphone does nothing while it is set. If
// the list arrives before start_chosen_microphone has run, only the selection is made and that
// call starts the device later; if after, the device is started here, unless shutdown has begun.
void fill_late_mic_list(const MicrophoneList& list) {
    list_awaited_because.reset();
    fill_mic_list(list);
    restore_saved_microphone();
    if (start_due && !shutdown_event.is_set()) start_listed_choice();
}

void build_mic_group() {
    mic_frame = build_group(basic_tab, "mic_frame", "マイク", 10, {"8"});
    mic_combo = mic_frame + ".mic_combo";
    tk::call({"ttk::combobox", mic_combo, "-textvariable", mic_var.name(), "-state", "readonly"});
    tk::call({"pack", mic_combo, "-fill", "x"});
    list_awaited_because.reset();
    start_due = false;
    try {
        // The callback is handed over for a list that comes after SoundServerSilent was thrown;
        // the build then goes on with no values in the combobox.
        fill_mic_list(list_microphones(fill_late_mic_list));
    } catch (const SoundServerSilent& error) {
        list_awaited_because = error.what();
    }
    // Tk raises this event for the user's choice, not for a write to mic_var, so restoring a
    // selection starts no stream.
    tk::bind(mic_combo, "<<ComboboxSelected>>", [](const std::vector<std::string>&) { change_mic(); });
}

void build_volume_group() {
    volume_frame = build_group(basic_tab, "volume_frame", "現在の声の大きさ", 10, {"8"});
    volume_label = volume_frame + ".volume_label";
    tk::call({"label", volume_label, "-text", "Volume: 0.00000", "-font", List{"Arial", "12", "bold"}});
    tk::call({"pack", volume_label});
    volume_bar = volume_frame + ".volume_bar";
    // The bar is full at 0.1, so a value of 0.05 fills half of it.
    tk::call({"ttk::progressbar", volume_bar, "-orient", "horizontal", "-mode", "determinate", "-maximum", 0.1,
              "-length", 500});
    tk::call({"pack", volume_bar, "-pady", 8});
}

void build_hints() {
    const std::string order = basic_tab + ".order_hint";
    tk::call({"label", order, "-text",
              "① キャラ画像 → ② マイク → ③ 口パク設定 → ④ まばたき設定 の順で設定すると簡単です。",
              "-foreground", "gray", "-font", HINT_FONT});
    tk::call({"pack", order, "-pady", List{"20", "6"}});
    const std::string preview = basic_tab + ".preview_hint";
    tk::call({"label", preview, "-text",
              "プレビュー操作：調整中は口画像をドラッグして移動、マウスホイールで拡大・縮小できます。\n"
              "プレビュー画面そのものは、ウィンドウの端をドラッグして自由にサイズ変更できます。",
              "-foreground", "gray", "-justify", "center", "-font", HINT_FONT});
    tk::call({"pack", preview, "-pady", List{"0", "12"}});
}

}  // namespace

std::string initial_mic_label(const DeviceMap& map, std::optional<int> default_device,
                              const nlohmann::ordered_json& saved_mic) {
    if (auto label = label_for_stored_device(map, saved_mic)) return *label;
    // On Linux the first devices are raw cards that bypass the sound server
    // (and may be held by it); a new user wants the desktop's microphone.
    if (default_device)
        if (auto label = label_for_stored_device(map, *default_device)) return *label;
    return map.empty() ? std::string() : map.front().first;
}

void start_chosen_microphone() {
    // Set before the test, so that a list still awaited starts its device on arrival.
    start_due = true;
    if (list_awaited_because)
        show_microphone_unusable(*list_awaited_because);
    else
        start_listed_choice();
}

bool microphone_list_awaited() {
    return list_awaited_because.has_value();
}

void restore_saved_microphone() {
    if (microphone_list_awaited()) return;
    const auto saved = settings.find("mic_device");
    // A missing key is passed as null, the same as a saved default input.
    const std::string label =
        initial_mic_label(device_map, default_input, saved == settings.end() ? nlohmann::ordered_json() : *saved);
    if (!label.empty()) mic_var.set(label);
}

void apply_stored_microphone(const nlohmann::ordered_json* stored) {
    if (!stored) return;
    const std::optional<std::string> label = label_for_stored_device(device_map, *stored);
    if (!label) return;
    mic_var.set(*label);
    // Needed because setting mic_var starts nothing. The label has just come from device_map,
    // hence the index is used without a test.
    start_microphone(*device_index_of(device_map, *label));
}

nlohmann::ordered_json stored_microphone() {
    // Until the list has come, the saved microphone is not known to be gone.
    if (const auto saved = settings.find("mic_device"); microphone_list_awaited() && saved != settings.end())
        return *saved;
    // With default_input 3, selecting device 3 stores null and selecting device 5 stores 5; a
    // label without a device also stores null.
    const std::optional<int> mic = device_index_of(device_map, mic_var.get());
    // The default input is stored as none, which every start reads as the
    // default: its index moves whenever a card comes or goes before it.
    return mic && mic != default_input ? nlohmann::ordered_json(*mic) : nlohmann::ordered_json(nullptr);
}

void build_basic_tab() {
    build_character_group();
    build_mic_group();
    build_volume_group();
    build_hints();
}
