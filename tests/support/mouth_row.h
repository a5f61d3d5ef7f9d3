// A mouth row made directly as a bare record, without its widgets.
#pragma once

#include <memory>
#include <string>

#include "state/control_vars.h"
#include "tk/tk.h"

// Makes a row whose six Tcl variables get fresh unique names, so several rows can stand side by
// side without sharing a value, and appends it to the shared mouth_rows list.
inline MouthRow& add_bare_mouth_row(const std::string& path, double min, double max, int x = 0,
                                    int y = -100, int width = 80) {
    auto row = std::make_unique<MouthRow>();
    row->path_var = tk::StringVar::create(tk::unique_name("row_path"), path);
    row->min_var = tk::DoubleVar::create(tk::unique_name("row_min"), min);
    row->max_var = tk::DoubleVar::create(tk::unique_name("row_max"), max);
    row->x_var = tk::IntVar::create(tk::unique_name("row_x"), x);
    row->y_var = tk::IntVar::create(tk::unique_name("row_y"), y);
    row->width_var = tk::IntVar::create(tk::unique_name("row_width"), width);
    mouth_rows.push_back(std::move(row));
    // The list took ownership above, leaving `row` empty, so the reference has to come from the
    // list.
    return *mouth_rows.back();
}
