// What a failure box tells the user: a control-window field that cannot be
// read is named as the window labels it, never by its variable, and the
// toolkit's English text stays in the log record.
#pragma once

#include <exception>
#include <string>

// For a field that cannot be read (tk::ReadError), the field by its labels,
// e.g. "「瞬きする間隔」の「最短」の値を読み取れません: 数値を入力してください。"
// (a mouth row's bound as "「口画像 2」の「上限」"),
// or "設定の値を読み取れません。" for a value the window does not show; for
// any other error, its own text.
std::string failure_text(const std::exception& error);
