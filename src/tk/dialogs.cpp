// The modal dialogs, through one handler that tests can answer.
#include "tk/internal.h"

namespace tk {

using namespace detail;

namespace {

// Empty by default; while it holds a callable, show_dialog passes it each request and Tcl is not
// called.
DialogHandler dialog_handler;

std::string message_box(const std::string& icon, const std::string& type, const std::string& title,
                        const std::string& message, const std::string& parent) {
    return show_dialog({"tk_messageBox",
                        {{"-parent", parent}, {"-title", title}, {"-message", message},
                         {"-icon", icon}, {"-type", type}}});
}

}  // namespace

std::string DialogRequest::option(std::string_view name) const {
    for (const auto& [key, value] : options) {
        if (key != name) continue;
        // A ready object stays the caller's: read it without touching its count.
        if (auto* obj = std::get_if<Tcl_Obj*>(&value); obj && *obj) return Tcl_GetString(*obj);
        // A freshly made object starts with no references, so obj_text frees it after copying its
        // text. A null object pointer also ends up here and reads as empty text.
        return obj_text(to_obj(value));
    }
    // An absent option reads the same as one given as empty text.
    return {};
}

void set_dialog_handler(DialogHandler handler) { dialog_handler = std::move(handler); }

std::string show_dialog(const DialogRequest& request) {
    if (dialog_handler) return dialog_handler(request);
    // The dialog command comes first, then name and value in turn, each as its own word: a title
    // with spaces needs no quoting.
    std::vector<Arg> args{request.kind};
    for (const auto& [key, value] : request.options) {
        args.emplace_back(key);
        args.push_back(value);
    }
    std::string answer;
    try {
        answer = call(args);
    } catch (const Error&) {
        // Tk's dialogs end when their parent goes, then fail on the grab
        // they release.
        if (!main_window_gone()) throw;
    }
    // Also checked after a normal return, since the window can go while the dialog still gives an
    // answer; Closed then takes the place of that answer.
    if (main_window_gone()) throw Closed("the main window was destroyed while a dialog was shown");
    return answer;
}

void show_error(const std::string& title, const std::string& message, const std::string& parent) {
    message_box("error", "ok", title, message, parent);
}

void show_warning(const std::string& title, const std::string& message, const std::string& parent) {
    message_box("warning", "ok", title, message, parent);
}

void show_info(const std::string& title, const std::string& message, const std::string& parent) {
    message_box("info", "ok", title, message, parent);
}

bool ask_yes_no(const std::string& title, const std::string& message, const std::string& parent) {
    return message_box("question", "yesno", title, message, parent) == "yes";
}

std::string ask_open_file(const std::string& title, const std::vector<FileType>& types,
                          const std::string& parent) {
    DialogRequest request{"tk_getOpenFile", {{"-parent", parent}, {"-title", title}}};
    if (!types.empty()) {
        // A list of {label {pattern ...}} rows; Tcl builds the text, so labels
        // and patterns with spaces or braces stay whole.
        Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
        // With the label Images and the patterns *.png and *.jpg, the row reads Images {*.png
        // *.jpg}. Each append gives the new object its owner, so only `rows` is left to free.
        for (const auto& type : types) {
            Tcl_Obj* row = Tcl_NewListObj(0, nullptr);
            Tcl_ListObjAppendElement(nullptr, row, string_obj(type.label));
            Tcl_ListObjAppendElement(nullptr, row, to_obj(type.patterns));
            Tcl_ListObjAppendElement(nullptr, rows, row);
        }
        // obj_text takes and drops the one reference to `rows`, which frees the whole nested list.
        request.options.emplace_back("-filetypes", obj_text(rows));
    }
    return show_dialog(request);
}

std::string ask_directory(const std::string& title, const std::string& parent) {
    return show_dialog({"tk_chooseDirectory", {{"-parent", parent}, {"-title", title}}});
}

std::string ask_color(const std::string& title, const std::string& initial, const std::string& parent) {
    DialogRequest request{"tk_chooseColor", {{"-parent", parent}, {"-title", title}}};
    // With an empty `initial` the option is left out, and the dialog picks its own starting
    // colour.
    if (!initial.empty()) request.options.emplace_back("-initialcolor", initial);
    return show_dialog(request);
}

}  // namespace tk
