"""The build's check that a function table's rows and their bodies name the
same parameters, in the same order.

The compiler sees only the types of a body's parameters, so `pyrt::body<fn>`
can compare their number with the row's list and nothing more: a body that
takes (dev, cursor, text) for the row "dev, text, cursor=None" would build
and bind `text` to its `cursor`. This script reads what the compiler cannot:
each row of every `pyrt::FunctionDef` table in a module's sources, the
parameter list as the interpreter reads it, and the C++ parameter names of
every declaration and definition of the row's body, and it stops the build
when one of them names another parameter at some place, or takes another
number of them. A parameter the body does not use keeps its name as a
comment (`pyrt::Handle /*request*/`); one with neither name nor comment has
nothing to compare, and its other declarations must name it.

Usage (CMake runs it before the module's sources compile):

    check_body_names.py [--include DIR]... [--stamp FILE] SOURCE...

Messages are the compiler's form, `file:line: error: ...` at the row, with
a note at the body; the exit status is 1 when there is one. With --stamp,
the script touches FILE when every row agrees and writes FILE.d, the list
of files it read, so the build runs it again when one of them changes.
"""

import argparse
import ast
import os
import re
import sys
from dataclasses import dataclass, field

# --- reading C++ ---------------------------------------------------------------

TOKEN = re.compile(
    r"""
    (?P<newline>\n)
  | (?P<space>[ \t\r\f\v]+|\\\n)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*.*?\*/)
  | (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^ ()\\\t\n]{0,16})\()
  | (?P<string>(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*")
  | (?P<char>(?:u8|[uUL])?'(?:[^'\\\n]|\\.)*')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9a-zA-Z_]|[0-9a-zA-Z_.])*)
  | (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<punct>::|->|\.\.\.|[^\s])
    """,
    re.VERBOSE | re.DOTALL,
)


# A preprocessor line, its continuations and the comments it opens included.
DIRECTIVE = re.compile(r"[ \t]*#(?:/\*.*?\*/|\\.|[^\n\\])*", re.DOTALL)


@dataclass
class Token:
    kind: str  # ident, string, char, number, punct, comment, directive
    text: str
    line: int


def tokenize(text):
    """The tokens of a C++ source, with their lines. Line comments go;
    block comments stay (a parameter's name may be one); a preprocessor
    line is one directive token."""
    tokens = []
    line = 1
    pos = 0
    at_line_start = True
    while pos < len(text):
        if at_line_start:
            directive = DIRECTIVE.match(text, pos)
            if directive:
                tokens.append(Token("directive", directive.group(), line))
                line += directive.group().count("\n")
                pos = directive.end()
                continue
        match = TOKEN.match(text, pos)
        kind = match.lastgroup
        if kind == "delim":
            kind = "raw"
        end = match.end()
        if kind == "raw":
            close = text.find(")" + match.group("delim") + '"', end)
            end = len(text) if close < 0 else close + len(match.group("delim")) + 2
            kind = "string"
        chunk = text[pos:end]
        if kind == "newline":
            at_line_start = True
        elif kind not in ("space", "line_comment"):
            at_line_start = False
            tokens.append(Token("comment" if kind == "block_comment" else kind, chunk, line))
        line += chunk.count("\n")
        pos = end
    return tokens


ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b", "f": "\f",
           "v": "\v", "\\": "\\", "'": "'", '"': '"', "?": "?"}


def string_value(token):
    """The text a string literal token stands for."""
    text = token.text
    raw = re.match(r'(?:u8|[uUL])?R"([^(]*)\(', text)
    if raw:
        return text[raw.end():len(text) - len(raw.group(1)) - 2]
    body = text[text.index('"') + 1:-1]

    def escape(m):
        s = m.group(1)
        if s[0] in "01234567":
            return chr(int(s, 8))
        if s[0] == "x":
            return chr(int(s[1:], 16))
        return ESCAPES.get(s, s)

    return re.sub(r"\\([0-7]{1,3}|x[0-9a-fA-F]+|.)", escape, body, flags=re.DOTALL)


def matching(tokens, i):
    """The index of the bracket closing the one at tokens[i]."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    depth = []
    for j in range(i, len(tokens)):
        t = tokens[j]
        if t.kind != "punct":
            continue
        if t.text in pairs:
            depth.append(pairs[t.text])
        elif t.text in (")", "]", "}"):
            if depth and depth[-1] == t.text:
                depth.pop()
            if not depth:
                return j
    return len(tokens) - 1


def split_top(tokens, separator=","):
    """tokens split at the separators outside brackets."""
    parts, current, depth = [], [], 0
    for t in tokens:
        if t.kind == "punct" and t.text in "([{":
            depth += 1
        elif t.kind == "punct" and t.text in ")]}":
            depth -= 1
        if depth == 0 and t.kind == "punct" and t.text == separator:
            parts.append(current)
            current = []
        else:
            current.append(t)
    parts.append(current)
    return parts


def code(tokens):
    return [t for t in tokens if t.kind not in ("comment", "directive")]


# --- what a source holds ---------------------------------------------------------

ANONYMOUS = ""  # the path element of an unnamed namespace


@dataclass
class Param:
    name: str | None  # the C++ name, or the name its comment gives
    line: int


@dataclass
class Declaration:
    """A function declared or defined at namespace scope whose parameters
    are a body's: an optional leading Frame&, then Handles."""
    path: tuple  # enclosing namespaces (ANONYMOUS for an unnamed one), then the name
    params: list
    frame: bool
    internal: bool  # in an unnamed namespace or static: seen only in its own unit
    file: str
    line: int


@dataclass
class Row:
    name: str
    params: str
    body: tuple  # the qualified name inside pyrt::body<...>
    scope: tuple  # the namespaces the table stands in
    file: str
    line: int


@dataclass
class Source:
    path: str
    includes: list = field(default_factory=list)
    declarations: list = field(default_factory=list)
    rows: list = field(default_factory=list)


def qualified_name(tokens, end):
    """The qualified name ending at tokens[end] (an identifier), as a tuple,
    and the index of its first token."""
    names = [tokens[end].text]
    start = end
    while (start >= 2 and tokens[start - 1].text == "::" and tokens[start - 2].kind == "ident"):
        names.insert(0, tokens[start - 2].text)
        start -= 2
    if start >= 1 and tokens[start - 1].text == "::":
        start -= 1  # ::name, from the global namespace
    return tuple(names), start


def body_parameter(tokens):
    """('frame', None) for a Frame&, ('handle', Param) for a Handle,
    None for any other parameter."""
    words = [t for t in tokens if t.kind != "comment"]
    # attributes ([[maybe_unused]]) and cv-qualifiers say nothing of the type
    while len(words) >= 2 and words[0].text == "[" and words[1].text == "[":
        words = words[matching(words, 0) + 1:]
    words = [t for t in words if t.text not in ("const", "volatile")]
    text = [t.text for t in words]
    if text[:2] == ["pyrt", "::"]:
        text, words = text[2:], words[2:]
    if text == ["Frame", "&"] or (len(text) == 3 and text[:2] == ["Frame", "&"]):
        return ("frame", None)
    if not text or text[0] != "Handle" or len(text) > 2:
        return None
    if len(text) == 2:
        if words[1].kind != "ident":
            return None
        return ("handle", Param(words[1].text, words[1].line))
    comments = [t for t in tokens if t.kind == "comment"]
    named = [re.fullmatch(r"/\*\s*([A-Za-z_][A-Za-z_0-9]*)\s*\*/", c.text) for c in comments]
    named = [m.group(1) for m in named if m]
    line = comments[-1].line if comments else words[0].line
    return ("handle", Param(named[-1] if len(named) == 1 else None, line))


def declaration_of(statement, scope, internal, path):
    """The body-like function a namespace-scope statement declares or
    defines, if it declares one."""
    words = code(statement)
    opening, depth = None, 0  # the first parenthesis outside an attribute's brackets
    for i, t in enumerate(words):
        depth += (t.text == "[") - (t.text == "]")
        if t.text == "(" and depth == 0:
            opening = i
            break
    if opening is None or opening == 0 or words[opening - 1].kind != "ident":
        return None
    name, start = qualified_name(words, opening - 1)
    if start == 0:
        return None  # no type before the name: a macro's use, not a declaration
    if any(t.text in ("=", "typedef", "using", "friend") for t in words[:start]):
        return None
    # the parameter tokens, block comments included
    first = statement.index(words[opening])
    last = matching(statement, first)
    pieces = split_top(statement[first + 1:last])
    if len(pieces) == 1 and not code(pieces[0]):
        pieces = []
    if len(pieces) == 1 and [t.text for t in code(pieces[0])] == ["void"]:
        pieces = []
    kinds = [body_parameter(p) for p in pieces]
    if any(k is None for k in kinds) or any(k[0] == "frame" for k in kinds[1:]):
        return None
    frame = bool(kinds) and kinds[0][0] == "frame"
    params = [k[1] for k in kinds if k[0] == "handle"]
    internal = internal or any(t.text == "static" for t in words[:start])
    return Declaration(scope + name, params, frame, internal, path, words[opening - 1].line)


def rows_of(block, scope, path):
    """The rows of a table: the braced entries between block's brackets."""
    rows = []
    for entry in split_top(code(block)[1:-1]):
        if not entry or entry[0].text != "{":
            continue
        items = split_top(entry[1:matching(entry, 0)])
        if len(items) < 3 or not items[0] or not items[1]:
            continue
        if not all(t.kind == "string" for t in items[0] + items[1]):
            continue
        body = [t.text for t in items[2]]
        if body[:4] != ["pyrt", "::", "body", "<"] or body[-1] != ">" or len(body) < 6:
            continue
        target = tuple(t for t in body[4:-1] if t not in ("::", "&"))
        if body[4] == "::":
            target = ("::",) + target
        rows.append(Row("".join(string_value(t) for t in items[0]),
                        "".join(string_value(t) for t in items[1]), target, scope, path,
                        items[0][0].line))
    return rows


def read_source(path):
    with open(path, encoding="utf-8") as f:
        tokens = tokenize(f.read())
    source = Source(path)
    for t in tokens:
        include = re.match(r'\s*#\s*include\s*"([^"]+)"', t.text) if t.kind == "directive" else None
        if include:
            source.includes.append(include.group(1))
    # The scopes open at each point, innermost last: the names a namespace
    # opening gives (none for extern "C") and whether it is unnamed.
    scopes = []
    statement = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t.kind == "directive":
            i += 1
            continue
        if t.kind == "punct" and t.text == "}":
            if scopes:
                scopes.pop()
            statement = []
            i += 1
            continue
        if t.kind == "punct" and t.text == ";":
            found = declaration_of(statement, scope_path(scopes), scope_internal(scopes), path)
            if found:
                source.declarations.append(found)
            statement = []
            i += 1
            continue
        if t.kind == "punct" and t.text in ("(", "["):
            close = matching(tokens, i)
            statement.extend(tokens[i:close + 1])
            i = close + 1
            continue
        if t.kind == "punct" and t.text == "{":
            words = [w.text for w in code(statement)]
            if "namespace" in words and "=" not in words:
                names = [w for w in words[words.index("namespace") + 1:] if w != "::"]
                scopes.append((tuple(names) or (ANONYMOUS,), not names))
                statement = []
                i += 1
                continue
            if words[:1] == ["extern"] and len(words) == 2:
                scopes.append(((), False))
                statement = []
                i += 1
                continue
            close = matching(tokens, i)
            if "FunctionDef" in words and "=" in words:
                source.rows.extend(rows_of(tokens[i:close + 1], scope_path(scopes), path))
            else:
                found = declaration_of(statement, scope_path(scopes), scope_internal(scopes),
                                       path)
                if found:
                    source.declarations.append(found)
            statement = []
            i = close + 1
            continue
        statement.append(t)
        i += 1
    return source


def scope_path(scopes):
    return tuple(name for names, _ in scopes for name in names)


def scope_internal(scopes):
    return any(internal for _, internal in scopes)


# --- the check -----------------------------------------------------------------


def row_names(row):
    """The parameter names of a row, in the order the body gets them."""
    try:
        tree = ast.parse(f"def f({row.params}): pass")
        args = tree.body[0].args
    except SyntaxError as e:
        return None, f"its parameter list does not read as a def's ({e.msg})"
    names = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
    if args.vararg:
        names.append(args.vararg.arg)
    if args.kwarg:
        names.append(args.kwarg.arg)
    return names, None


def within(namespace, wanted):
    """Whether a name declared in `namespace` is one that lookup in `wanted`
    finds: the members of an unnamed namespace are also its parent's."""
    j = 0
    for name in namespace:
        if j < len(wanted) and name == wanted[j]:
            j += 1
        elif name != ANONYMOUS:
            return False
    return j == len(wanted)


def visible(path, row_scope, candidates):
    """The declarations the name in pyrt::body<...> means where the table
    stands: looked up in the table's namespace, then outwards, as the
    compiler would."""
    if path[0] == "::":
        wanted = [path[1:]]
    else:
        wanted = [row_scope[:k] + path for k in range(len(row_scope), -1, -1)]
    for w in wanted:
        found = [d for d in candidates if d.path[-1] == w[-1] and within(d.path[:-1], w[:-1])]
        if found:
            return found
    return []


def check(sources, include_dirs):
    """The error messages for every row of the sources, and the files read."""
    read = {}

    def load(path):
        path = os.path.normpath(os.path.abspath(path))
        if path not in read:
            read[path] = read_source(path)
        return read[path]

    def unit(path):
        """The files a translation unit reads: the source and the quoted
        includes it reaches."""
        seen, todo = {}, [load(path)]
        while todo:
            s = todo.pop()
            if s.path in seen:
                continue
            seen[s.path] = s
            for name in s.includes:
                for folder in [os.path.dirname(s.path), *include_dirs]:
                    candidate = os.path.join(folder, name)
                    if os.path.isfile(candidate):
                        todo.append(load(candidate))
                        break
        return seen

    units = {path: unit(path) for path in sources}
    messages = []
    for path, files in units.items():
        # What the compiler sees of a row's body in this unit decides which
        # function it is; the definition may stand in another unit, where
        # the same name with the same parameter types is the same function.
        own = [d for s in files.values() for d in s.declarations]
        elsewhere = [d for other, fs in units.items() if other != path
                     for s in fs.values() if s.path not in files
                     for d in s.declarations if not d.internal]
        for row in (r for s in files.values() for r in s.rows):
            found = visible(row.body, row.scope, own)
            found += [d for d in elsewhere
                      if any(not f.internal and d.path == f.path and d.frame == f.frame
                             and len(d.params) == len(f.params) for f in found)]
            for m in check_row(row, found):
                if m not in messages:
                    messages.append(m)
    return messages, sorted(read)


def check_row(row, found):
    """The errors of one row whose body has the declarations `found`."""
    where = f"{row.file}:{row.line}"
    entry = f"'{row.name}'"
    names, problem = row_names(row)
    if problem:
        return [f"{where}: error: {entry}: {problem}"]
    body = "::".join(row.body)
    if not found:
        return [f"{where}: error: {entry}: no declaration of its body {body} is found at "
                f"namespace scope whose parameters are a body's (pyrt::Frame&, if any, then "
                f"pyrt::Handle)"]
    listed = ", ".join(names) or "no parameters"
    messages = []
    for d in found:
        if len(d.params) != len(names):
            messages.append(
                f"{where}: error: {entry}: its row names {len(names)} parameters ({listed}) "
                f"but its body {body} takes {len(d.params)}\n"
                f"{d.file}:{d.line}: note: the body {body} is declared here")
            continue
        for position, (param, name) in enumerate(zip(d.params, names), 1):
            if param.name is not None and param.name != name:
                elsewhere = (f" (the row's parameter {names.index(param.name) + 1})"
                             if param.name in names else "")
                messages.append(
                    f"{where}: error: {entry}: parameter {position} is '{name}' in its row "
                    f"({listed}) but '{param.name}' in its body {body}{elsewhere}\n"
                    f"{d.file}:{param.line}: note: the body's parameter {position} is here")
    if messages:
        return messages
    for position, name in enumerate(names, 1):
        if all(d.params[position - 1].name is None for d in found):
            messages.append(
                f"{where}: error: {entry}: parameter {position} ('{name}') is named in no "
                f"declaration of its body {body}: name it, or write /*{name}*/ where it is "
                f"unused\n{found[0].file}:{found[0].line}: note: the body {body} is declared "
                f"here")
    return messages


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--include", action="append", default=[], metavar="DIR")
    parser.add_argument("--stamp", metavar="FILE")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args(argv)
    sources = [s for s in args.sources if s.endswith((".cpp", ".cc", ".cxx"))]
    messages, read = check(sources, [d for d in args.include if d])
    for m in messages:
        print(m, file=sys.stderr)
    if args.stamp:
        if messages:
            if os.path.exists(args.stamp):
                os.remove(args.stamp)
        else:
            with open(args.stamp + ".d", "w") as f:
                f.write(escape_make(args.stamp) + ":" + "".join(
                    " \\\n  " + escape_make(p) for p in read) + "\n")
            with open(args.stamp, "w"):
                pass
    return 1 if messages else 0


def escape_make(path):
    return path.replace("\\", "/").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


if __name__ == "__main__":
    sys.exit(main())
