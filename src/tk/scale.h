// Classic scales that show a variable without writing it.
//
// A classic scale rounds whatever it is given to its steps and clamps it to
// its range, and writes the result into its -variable: when it is created,
// and each time the variable is written elsewhere (text it cannot read as a
// number is replaced by its own value). Tied to a setting, it would change
// the setting when its window opens and while the user types into another
// field of the same variable. These scales show the variable through one of
// their own instead. Main thread only.
#pragma once

#include <initializer_list>
#include <string>

#include "tk/tk.h"

namespace tk {

// Creates the classic scale `path` with `options` (which name no -variable)
// showing `var`: a value outside the range shows at the nearer end, text that
// is no number leaves the slider where it was, and neither is written back.
// Only moving the slider writes `var`, with the value the slider shows. The
// scale's own variable and its trace on `var` go with the widget.
void scale(const std::string& path, const DoubleVar& var, std::initializer_list<Arg> options);
void scale(const std::string& path, const IntVar& var, std::initializer_list<Arg> options);

}  // namespace tk
