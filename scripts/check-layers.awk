# The includes of every file checked against the layer order. Run by
# check-layers.sh with -v order="a b\nc ..." (the lines of layers.txt,
# bottom first; folders on one line share a rank), -v opened=FILE (a line
# "FILE HEADER" for each header of the tree the compiler opened for a file,
# through whatever includes it) and the arguments: "-" (every file of src/,
# tests/, bench/ and fuzz/, one a line, on standard input), then the files
# the compiler read.
#
# What is judged is what the compiler opened. A file's own includes are the
# headers it opened that none of the others it opened did. The files are
# read here only to name the line of each: lines ending in a backslash are
# joined first; comments become a space (a block comment joins its lines); a
# slash or quote inside a string, character or raw string literal starts
# nothing; an include in a branch that #if 0 / #elif 0 / #if 1's #else
# leaves out is not read; a directive may start with %: and be spaced with
# form feeds and vertical tabs. Includes are found as the compiler finds
# them: a quoted one in the including file's folder, then src/, then (for
# tests) tests/; an angle one in src/, then tests/. An include the compiler
# opened that this reading cannot place (through a macro or a link) is
# named by the header in place of the line.

BEGIN {
    string_rest = "^([^\"\\\\]|\\\\.)*(\"|\\\\?$)"
    char_rest = "^([^'\\\\]|\\\\.)*('|\\\\?$)"
    lines = split(order, line_of, "\n")
    for (i = 1; i <= lines; i++) {
        n = split(line_of[i], names, " ")
        for (j = 1; j <= n; j++) rank[names[j]] = i
    }
}

FILENAME == "-" { known[$0] = 1; next }

FNR == 1 {
    file = FILENAME; files[++file_count] = file
    pending = ""; in_block = 0; in_raw = 0; depth = 0; logical = ""
    sub(/^\xEF\xBB\xBF/, "")
}

{
    line = $0
    sub(/\r$/, "", line)
    if (pending == "" && !in_block && !in_raw) start_line = FNR
    if (line ~ /\\$/) { pending = pending substr(line, 1, length(line) - 1); next }
    line = pending line; pending = ""
    logical = logical lex(line)
    if (in_block || in_raw) next
    directive(logical)
    logical = ""
}

# The line's code with comments as one space; literals are kept (the name of
# a quoted include is one) but raw strings, which may span lines, become "".
# in_block and in_raw carry over to the next line.
function lex(s,    out, c, nx, close_at) {
    out = ""
    while (s != "") {
        if (in_block) {
            close_at = index(s, "*/")
            if (!close_at) return out
            in_block = 0; s = substr(s, close_at + 2); out = out " "
            continue
        }
        if (in_raw) {
            close_at = index(s, raw_end)
            if (!close_at) return out
            in_raw = 0; s = substr(s, close_at + length(raw_end)); out = out "\"\""
            continue
        }
        if (!match(s, /[\/"']/)) return out s
        out = out substr(s, 1, RSTART - 1)
        c = substr(s, RSTART, 1); nx = substr(s, RSTART + 1, 1); s = substr(s, RSTART + 1)
        if (c == "/" && nx == "/") return out " "
        if (c == "/" && nx == "*") { in_block = 1; s = substr(s, 2); continue }
        if (c == "/") { out = out c; continue }
        if (c == "\"" && match(out, /(^|[^A-Za-z0-9_])(u8|u|U|L)?R$/) && match(s, /^[^ ()\\\t]*\(/)) {
            raw_end = ")" substr(s, 1, RLENGTH - 1) "\""
            in_raw = 1; s = substr(s, RLENGTH + 1)
            continue
        }
        # A quote after a number is a digit separator (1'000'000).
        if (c == "'" && match(out, /[0-9A-Za-z_.']+$/) && substr(out, RSTART, 1) ~ /[0-9.]/) {
            out = out c; continue
        }
        match(s, c == "\"" ? string_rest : char_rest)
        out = out c substr(s, 1, RLENGTH); s = substr(s, RLENGTH + 1)
    }
    return out
}

# 0 or 1 for a literal condition, "?" for any other.
function condition(text) {
    gsub(/[ \t()]/, "", text)
    if (text == "0" || text == "false") return 0
    if (text == "1" || text == "true") return 1
    return "?"
}

# Each open #if has live (its branch is read) and taken (0: no branch so far
# was read, 1: one may have been, 2: one was).
function directive(t,    word, rest, c, i, k) {
    gsub(/[\f\v]/, " ", t)
    sub(/^[ \t]*%:/, "#", t)
    if (t !~ /^[ \t]*#/) return
    sub(/^[ \t]*#[ \t]*/, "", t)
    match(t, /^[A-Za-z_]*/); word = substr(t, 1, RLENGTH); rest = substr(t, RLENGTH + 1)
    if (word ~ /^if(n?def)?$/) {
        c = word == "if" ? condition(rest) : "?"
        depth++; live[depth] = c != 0; taken[depth] = c == 1 ? 2 : c == 0 ? 0 : 1
    } else if (word ~ /^elif(n?def)?$/ && depth) {
        c = word == "elif" ? condition(rest) : "?"
        if (taken[depth] == 2) live[depth] = 0
        else { live[depth] = c != 0; if (c == 1) taken[depth] = 2; else if (c == "?") taken[depth] = 1 }
    } else if (word == "else" && depth) {
        live[depth] = taken[depth] != 2; taken[depth] = 2
    } else if (word == "endif" && depth) {
        depth--
    } else if (word ~ /^(include|include_next|import)$/) {
        for (i = 1; i <= depth; i++) if (!live[i]) return
        if (!match(rest, /^[ \t]*("[^"]*"|<[^>]*>)/)) return
        rest = substr(rest, 1, RSTART + RLENGTH - 1); sub(/^[ \t]*/, "", rest)
        k = ++includes[file]
        inc_line[file, k] = start_line
        inc_text[file, k] = "#include " rest
        inc_target[file, k] = resolve(file, substr(rest, 1, 1), substr(rest, 2, length(rest) - 2))
    }
}

# The path with "." and ".." worked out; "" when it climbs out of the tree.
function normal(path,    parts, count, out, top, i) {
    count = split(path, parts, "/"); top = 0
    for (i = 1; i <= count; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (!top) return ""; top--; continue }
        out[++top] = parts[i]
    }
    path = ""
    for (i = 1; i <= top; i++) path = path (i > 1 ? "/" : "") out[i]
    return path
}

function resolve(from, form, name,    dir, p) {
    dir = from; sub(/\/[^\/]*$/, "", dir)
    if (form == "\"" && (p = normal(dir "/" name)) in known) return p
    if ((p = normal("src/" name)) in known) return p
    if (from ~ /^tests\// && (p = normal("tests/" name)) in known) return p
    return ""
}

# What bench/ and fuzz/ hold, which stand above every layer and which no
# file of src/ or tests/ includes; "" for any other file.
function above_all(path) {
    return path ~ /^bench\// ? "the benchmarks" : path ~ /^fuzz\// ? "the fuzz targets" : ""
}

# "src/voice/x.h" -> "voice"; "" for a file outside every folder.
function folder(path,    parts) {
    return split(path, parts, "/") > 2 ? parts[2] : ""
}

# "above" or "beside" when from may not use to, else "".
function out_of_reach(to, from) {
    if (!(to in rank) || to == from) return ""
    return rank[to] > rank[from] ? "above" : rank[to] == rank[from] ? "beside" : ""
}

# Where `file` includes `header`: at_line ":LINE" and at_text the
# directive when the line is found, else "" and the header.
function where(file, header,    k) {
    for (k = 1; k <= includes[file]; k++) {
        if (inc_target[file, k] == header) { at_line = ":" inc_line[file, k]; at_text = inc_text[file, k]; return }
    }
    at_line = ""; at_text = header
}

# The file's own include of `header`: no other header the file opened
# opened it too.
function direct(file, header,    k, other) {
    for (k = 1; k <= opens[file]; k++) {
        other = opened_by[file, k]
        if (other != header && ((other, header) in opened_pair)) return 0
    }
    return 1
}

# A test file may use src/ and tests/ of its own folder and those below,
# tests/support and tests/harness: whatever it opens through tests/ counts
# against it, named by the file of tests/ that includes it.
function check_test(test,    k, h, v, j, place, prefix, suffix) {
    for (k = 1; k <= opens[test]; k++) {
        h = opened_by[test, k]; v = ""
        if (direct(test, h)) v = test
        for (j = 1; v == "" && j <= opens[test]; j++) {
            if (opened_by[test, j] ~ /^tests\// && ((opened_by[test, j], h) in opened_pair) && direct(opened_by[test, j], h)) v = opened_by[test, j]
        }
        if (v == "") continue
        where(v, h)
        if (v == test) { prefix = at_line; suffix = ": " at_text }
        else { prefix = ""; suffix = ", through " v at_line ": " at_text }
        if (above_all(h) != "") {
            printf "%s%s: the tests of %s use %s, a file of %s%s\n", test, prefix, folder(test), h, above_all(h), suffix
            status = 1
        } else if ((place = out_of_reach(folder(h), folder(test))) != "") {
            printf "%s%s: the tests of %s use %s, which is %s them%s\n", test, prefix, folder(test), folder(h), place, suffix
            status = 1
        }
    }
}

END {
    while ((getline pair < opened) > 0) {
        split(pair, p, " ")
        if (!(p[2] in known) || ((p[1], p[2]) in opened_pair)) continue
        opened_pair[p[1], p[2]] = 1
        opened_by[p[1], ++opens[p[1]]] = p[2]
    }
    for (f = 1; f <= file_count; f++) {
        file = files[f]; from = folder(file)
        if (!(from in rank)) continue
        if (file ~ /^tests\//) { check_test(file); continue }
        for (k = 1; k <= opens[file]; k++) {
            h = opened_by[file, k]
            if (!direct(file, h)) continue
            where(file, h)
            if (h ~ /^tests\// || above_all(h) != "") {
                printf "%s%s: %s includes %s, a file of %s: %s\n", file, at_line, from, h,
                       h ~ /^tests\// ? "the tests" : above_all(h), at_text
                status = 1
            } else if ((place = out_of_reach(folder(h), from)) != "") {
                printf "%s%s: %s includes %s, which is %s it: %s\n", file, at_line, from, folder(h), place, at_text
                status = 1
            }
        }
    }
    exit status
}
