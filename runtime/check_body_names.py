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

A row it reads stands in a table at namespace scope, `... FunctionDef
name[] = {...}` or `... FunctionDef name[]{...}`, and is written
`{"name", "params", <body>, ...}` or with designators, `{.name = "name",
.params = "params", .impl = <body>, ...}`, where <body> is pyrt::body<fn>
spelled in any way that names it (`::pyrt::body<fn>`, `rt::body<fn>` after
`namespace rt = pyrt;`, `body<fn>` after `using pyrt::body;` or `using
namespace pyrt;`) and fn is a function's name. A row that gives nothing
to compare stops the build at the row: one whose list is not a string
literal, or whose body is no function's name. Every other use of
pyrt::body (in a table of another form or place, in a constant, in a
macro) stops it at the use: no body builds unless its names were compared.

What counts as a use of pyrt::body is what the compiler would take for one,
as far as the tokens show it: since it is a variable template, a use is
its name followed by "<", qualified by pyrt, by an alias (or object-like
macro) for it, or by a namespace that a using brings it into; unqualified
where a using-declaration or using-directive brings it into scope, or
inside namespace pyrt. A name `body` that something nearer declares (a
parameter, a local, a loop's or template's parameter, a class member, a
namespace's own template) hides it, as any other appearance of `body` in
that scope shows: there `body<` is not counted. Headers reached by
#include count at the place they are included, so a using in a source
covers the headers it includes after it.

Files are read as the compiler reads them, as bytes: what is not UTF-8
(a comment or text of another encoding) passes through, and lines spliced
by a backslash count as the compiler counts them.
"""

import argparse
import ast
import bisect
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


# A backslash that ends a line joins it with the next, before anything
# else reads the text; the compiler takes spaces between the two as well.
SPLICE = re.compile(r"\\[ \t\f\v]*\r?\n")


@dataclass(eq=False)
class Token:
    kind: str  # ident, string, char, number, punct, comment, directive
    text: str
    line: int
    file: str = ""


def tokenize(text, directives=True):
    """The tokens of a C++ source, with their lines. Line comments go;
    block comments stay (a parameter's name may be one); a preprocessor
    line is one directive token."""
    # Splices go first, as they do for the compiler; the line of a place
    # is one more than the line breaks before it, a spliced one included.
    joined, breaks, last, length = [], [], 0, 0
    for splice in SPLICE.finditer(text):
        joined.append(text[last:splice.start()])
        length += splice.start() - last
        last = splice.end()
        breaks.append(length)
    joined.append(text[last:])
    text = "".join(joined)
    newlines = [m.start() for m in re.finditer("\n", text)]

    def line_at(pos):
        return 1 + bisect.bisect_left(newlines, pos) + bisect.bisect_right(breaks, pos)

    tokens = []
    pos = 0
    at_line_start = directives
    while pos < len(text):
        if at_line_start:
            directive = DIRECTIVE.match(text, pos)
            if directive:
                tokens.append(Token("directive", directive.group(), line_at(pos)))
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
            at_line_start = directives
        elif kind not in ("space", "line_comment"):
            at_line_start = False
            tokens.append(Token("comment" if kind == "block_comment" else kind, chunk,
                                line_at(pos)))
        pos = end
    return tokens


def read_text(path):
    """A file's text as the compiler takes it: UTF-8, with each byte that
    is not (a comment of a header in another encoding) kept as itself, so
    that nothing the compiler passes stops the check."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "surrogateescape")
    return text[1:] if text.startswith("\ufeff") else text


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
    params: str | None  # None when the row's list is not a string literal
    body: tuple | None  # the qualified name inside pyrt::body<...>, None if it is no name
    scope: tuple  # the namespaces the table stands in
    file: str
    line: int
    use: Token  # the `body` of its pyrt::body<...>
    spelled: dict  # the row's fields as written


@dataclass
class Source:
    path: str
    tokens: list = field(default_factory=list)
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


def spell(tokens):
    """Tokens as the source writes them, spaces only between words."""
    text = ""
    for t in tokens:
        if text and (text[-1].isalnum() or text[-1] == "_") and (t.text[0].isalnum()
                                                                  or t.text[0] == "_"):
            text += " "
        text += t.text
    return text


def angle_close(tokens, i):
    """The index of the ">" closing the "<" at tokens[i], or None."""
    depth = nesting = 0
    for j in range(i, len(tokens)):
        text = tokens[j].text if tokens[j].kind == "punct" else ""
        if text in ("(", "[", "{"):
            nesting += 1
        elif text in (")", "]", "}"):
            nesting -= 1
            if nesting < 0:
                return None
        elif text == ";" and nesting == 0:
            return None
        elif nesting == 0 and text == "<":
            depth += 1
        elif nesting == 0 and text == ">":
            depth -= 1
            if depth == 0:
                return j
    return None


def body_spelling(tokens):
    """When tokens are just a qualified name `body` and its template
    arguments (pyrt::body<fn> as any spelling writes it): the `body` token
    and the argument's tokens."""
    for k, t in enumerate(tokens):
        if t.kind == "ident" and t.text == "body":
            break
    else:
        return None
    if k + 1 >= len(tokens) or tokens[k + 1].text != "<":
        return None
    if angle_close(tokens, k + 1) != len(tokens) - 1:
        return None
    # before it, only a nested name: [::] (name ::)* [template]
    qualifier = [t.text for t in tokens[:k]]
    if qualifier[-1:] == ["template"]:
        qualifier.pop()
    if qualifier[:1] == ["::"]:
        qualifier.pop(0)
    if len(qualifier) % 2 or any(
            (text != "::") if j % 2 else not re.fullmatch(r"[A-Za-z_]\w*", text)
            for j, text in enumerate(qualifier)):
        return None
    return tokens[k], tokens[k + 2:-1]


def target_name(tokens):
    """The qualified name an argument of pyrt::body<...> gives (fn, &fn,
    ns::fn, ::ns::fn), or None when it is not just a name."""
    text = [t.text for t in tokens]
    if text[:1] == ["&"]:
        text.pop(0)
    names = ["::"] if text[:1] == ["::"] else []
    if names:
        text.pop(0)
    if not text or len(text) % 2 == 0:
        return None
    for j, word in enumerate(text):
        if (word != "::") if j % 2 else not re.fullmatch(r"[A-Za-z_]\w*", word):
            return None
    return tuple(names + text[::2])


FIELDS = ("name", "params", "impl", "doc", "checked")  # a FunctionDef's members, in order


def row_fields(items):
    """The fields a braced row gives, by member: its items in order, or its
    designators (.name = ..., .name{...})."""
    if items and items[-1] == []:
        items = items[:-1]  # a trailing comma
    if not items or any(not item for item in items):
        return None
    if items[0][0].text != ".":
        return dict(zip(FIELDS, items)) if len(items) <= len(FIELDS) else None
    fields = {}
    for item in items:
        if len(item) < 3 or item[0].text != "." or item[1].text not in FIELDS:
            return None
        if item[2].text == "=":
            value = item[3:]
        elif item[2].text == "{" and matching(item, 2) == len(item) - 1:
            value = item[3:-1]
        else:
            return None
        if item[1].text in fields or not value:
            return None
        fields[item[1].text] = value
    return fields


def rows_of(block, scope, path):
    """The rows of a table: the braced entries between block's brackets
    whose body is written pyrt::body<...> (in any spelling: whether that
    names the runtime's body is for the reader of uses to say)."""
    rows = []
    for entry in split_top(code(block)[1:-1]):
        if not entry or entry[0].text != "{" or matching(entry, 0) != len(entry) - 1:
            continue
        fields = row_fields(split_top(entry[1:-1]))
        spelling = fields and "impl" in fields and body_spelling(fields["impl"])
        if not spelling:
            continue
        use, argument = spelling
        name = fields.get("name", [])
        params = fields.get("params", [])
        literal = all(t.kind == "string" for t in params) and params
        rows.append(Row(
            "".join(string_value(t) for t in name) if name and all(
                t.kind == "string" for t in name) else spell(name) or spell(fields["impl"]),
            "".join(string_value(t) for t in params) if literal else None,
            target_name(argument), scope, path, (name or entry)[0].line, use,
            {key: spell(value) for key, value in fields.items()}))
    return rows


def table_declared(words):
    """Whether a namespace-scope statement before "{" declares a table of
    FunctionDef rows: `... FunctionDef name[...] =` or without "="."""
    text = [w.text for w in words]
    if "FunctionDef" not in text:
        return False
    end = len(text) - (text[-1:] == ["="])
    if end == 0 or text[end - 1] != "]":
        return False
    while end > 0 and text[end - 1] == "]":
        depth = 0
        for j in range(end - 1, -1, -1):
            depth += (text[j] == "]") - (text[j] == "[")
            if depth == 0:
                break
        end = j
    return end > 0 and words[end - 1].kind == "ident"


def read_source(path):
    source = Source(path)
    source.tokens = tokens = tokenize(read_text(path))
    for t in tokens:
        t.file = path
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
                names = [w for w in words[words.index("namespace") + 1:]
                         if w not in ("::", "inline")]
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
            if table_declared(code(statement)):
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


# --- uses of pyrt::body -------------------------------------------------------


@dataclass
class Names:
    """What a scope makes of the name `body`."""
    using: bool = False  # a using-declaration brings pyrt::body here
    directive: bool = False  # a using-directive makes it visible from here
    other: bool = False  # another `body` is declared here, or used as one


@dataclass
class Scope:
    kind: str  # namespace (an extern "C" block shares its namespace's), class or block
    path: tuple  # the namespaces it stands in, its own included
    names: Names


@dataclass
class Use:
    token: Token  # its `body`
    spelled: str
    file: str
    line: int
    macro: str | None = None  # the macro whose definition spells it


# Words after which a name is an operand, not the name a declaration gives.
OPERAND_AFTER = {"return", "case", "throw", "co_return", "co_yield", "co_await", "sizeof",
                 "alignof", "alignas", "typeid", "decltype", "noexcept", "new", "delete", "not",
                 "and", "or", "xor", "bitand", "bitor", "not_eq", "else", "do", "goto"}
WORD = re.compile(r"[A-Za-z_]\w*")


def qualifier_before(tokens, p):
    """The nested name ending with the "::" at tokens[p]: the index of its
    first token, and its tokens."""
    k = p
    while k >= 1 and tokens[k].text == "::" and tokens[k - 1].kind == "ident":
        k -= 2
    if k >= 0 and tokens[k].text == "::":
        return k, tokens[k:p + 1]
    return k + 1, tokens[k + 1:p + 1]


class UseReader:
    """The uses of pyrt::body in a translation unit's tokens, read in the
    compiler's order (each header where it is included) and with the
    scopes that decide what an unqualified `body` names. A scope in which
    `body` is declared, or appears otherwise than followed by "<", has its
    own `body`; one that a using-declaration or using-directive reached
    first makes `body<` the runtime's."""

    def __init__(self):
        self.namespaces = {(): Names()}  # each namespace's, across its openings
        self.aliases = set()  # names standing for pyrt, or a namespace that brings body
        self.classes = {}  # each class's, for its members defined outside it
        self.scopes = [Scope("namespace", (), self.namespaces[()])]
        self.braces = []  # each open brace's scopes, and the parentheses open before it
        self.statement = []  # the statement's tokens outside parentheses and template lists
        self.hidden = False  # its parentheses or template list declare a `body`
        self.depth = 0  # the parentheses open in the statement
        self.listed_until = 0  # the end of the template parameter list being read
        self.uses = []

    def read(self, tokens):
        tokens = [t for t in tokens if t.kind != "comment"]
        i = 0
        while i < len(tokens):
            t = tokens[i]
            inside = self.depth > 0 or i < self.listed_until
            if t.kind == "directive":
                self.define(t)
            elif t.kind == "punct" and t.text in ("(", ")"):
                self.depth = max(self.depth + (1 if t.text == "(" else -1), 0)
            elif t.kind == "punct" and t.text == "{":
                self.open()
            elif t.kind == "punct" and t.text == "}":
                self.close()
            elif t.kind == "punct" and t.text == ";" and not inside:
                self.statement, self.hidden = [], False
            elif t.kind == "punct" and t.text == ":" and [w.text for w in self.statement] in (
                    ["public"], ["protected"], ["private"]):
                self.statement = []
            else:
                if t.kind == "ident" and t.text == "template" and self.follows(tokens, i, "<"):
                    # a template's parameter list, not `x.template f<...>`
                    close = angle_close(tokens, i + 1)
                    if close is not None and not (i > 0 and tokens[i - 1].text in (".", "->",
                                                                                     "::")):
                        self.listed_until = max(self.listed_until, close + 1)
                elif t.kind == "ident" and t.text in ("using", "namespace") and not (
                        inside or self.statement):
                    end = self.using(tokens, i)
                    if end is not None:
                        self.statement, self.hidden = [], False
                        i = end + 1
                        continue
                elif t.kind == "ident" and t.text == "body":
                    self.name(tokens, i, inside)
                if not inside:
                    self.statement.append(t)
            i += 1
        return self.uses

    @staticmethod
    def follows(tokens, i, text):
        return i + 1 < len(tokens) and tokens[i + 1].text == text

    @staticmethod
    def before_name(tokens, i):
        """The index of the token before the name at tokens[i], past a
        `template` keyword (-1 at the start)."""
        p = i - 1
        if p >= 0 and tokens[p].text == "template":
            p -= 1
        return p

    @classmethod
    def member(cls, tokens, i):
        """Whether tokens[i] is named after "." or "->" (past a `template`)."""
        p = cls.before_name(tokens, i)
        return p >= 0 and tokens[p].text in (".", "->")

    def open(self):
        words = [w.text for w in self.statement]
        path = self.scopes[-1].path
        opened = []
        if "namespace" in words and "=" not in words:
            names, brackets = [], 0
            for w in words[words.index("namespace") + 1:]:
                brackets += (w == "[") - (w == "]")
                if brackets == 0 and w != "inline" and WORD.fullmatch(w):
                    names.append(w)
            for name in names or [ANONYMOUS]:
                path = path + (name,)
                opened.append(Scope("namespace", path, self.namespaces.setdefault(path, Names())))
        elif words[:1] == ["extern"] and len(words) == 2 and self.statement[1].kind == "string":
            opened.append(Scope("namespace", path, self.namespaces.setdefault(path, Names())))
        elif {"struct", "class", "union"} & set(words) and not {"enum", "="} & set(words):
            names = Names(other=self.hidden)
            for k, w in enumerate(words[:-1]):
                if w in ("struct", "class", "union") and WORD.fullmatch(words[k + 1]):
                    self.classes[words[k + 1]] = names
                    break
            opened.append(Scope("class", path, names))
        else:
            # A block: a function's body (its parameters are its own), a
            # lambda's, a statement's or an initializer's. A member defined
            # outside its class sees the class's names.
            names = Names(other=self.hidden)
            for k, w in enumerate(words[:-1]):
                if words[k + 1] == "::" and w in self.classes and self.classes[w].other:
                    names.other = True
            opened.append(Scope("block", path, names))
        self.braces.append((len(opened), self.depth))
        self.scopes.extend(opened)
        self.statement, self.hidden, self.depth = [], False, 0

    def close(self):
        if self.braces:  # a stray one (the other side of an #if) closes nothing
            count, self.depth = self.braces.pop()
            del self.scopes[len(self.scopes) - count:]
        self.statement, self.hidden = [], False

    def brings(self, qualifier):
        """Whether a (nested) namespace name means pyrt, or a namespace in
        which lookup finds pyrt::body; "::" alone, the global namespace."""
        names = [w.text for w in qualifier if w.kind == "ident" and w.text != "template"]
        if not names:
            own = self.namespaces[()]
            return own.using or own.directive
        if names[-1] == "pyrt" or names[-1] in self.aliases:
            return True
        return any(path and path[-1] == names[-1] and (n.using or n.directive)
                   for path, n in self.namespaces.items())

    def using(self, tokens, i):
        """Reads a using-directive, a using-declaration or a namespace alias
        at tokens[i]: the index of its ";", or None for another statement
        (an alias-declaration, `namespace x {`)."""
        end = i + 1
        while end < len(tokens) and not (tokens[end].kind == "punct" and tokens[end].text in ";{}"):
            end += 1
        if end == len(tokens) or tokens[end].text != ";":
            return None
        words = [w for w in tokens[i + 1:end] if w.kind != "directive"]
        text = [w.text for w in words]
        names = self.scopes[-1].names
        if tokens[i].text == "namespace":  # namespace alias = name;
            if len(text) < 3 or text[1] != "=" or not WORD.fullmatch(text[0]):
                return None
            if self.brings(words[2:]):
                self.aliases.add(text[0])
            return end
        if text[:1] == ["namespace"]:
            names.directive = names.directive or self.brings(words[1:])
            return end
        if "=" in text:
            return None
        for declarator in split_top(words):
            declarator = [w for w in declarator if w.text != "typename"]
            if declarator and declarator[-1].text == "body":
                if self.scopes[-1].kind != "class" and self.brings(declarator[:-1]):
                    names.using = True
                else:
                    names.other = True
        return end

    def visible(self):
        """Whether an unqualified `body` here finds pyrt::body."""
        if self.hidden:
            return False
        directive = False
        for scope in reversed(self.scopes):
            if scope.kind == "namespace" and scope.path == ("pyrt",):
                return True
            if scope.names.using:
                return True
            if scope.names.other:
                return False
            # a using-directive's names count as the global namespace's
            directive = directive or scope.names.directive
        return directive

    def name(self, tokens, i, inside):
        """A `body` at tokens[i]: a use, a sign of another `body`, or a
        member's name."""
        if self.member(tokens, i):
            return
        if self.follows(tokens, i, "<"):
            self.template_use(tokens, i)
            return
        p = self.before_name(tokens, i)
        before = tokens[p] if p >= 0 else None
        if before is not None and before.text == "::":
            pass  # a qualified name declares no `body` here
        elif inside and before is not None and (
                before.text in ("*", "&", "&&", ">", "...") or
                (before.kind == "ident" and before.text not in OPERAND_AFTER)):
            # a parameter's name: the block the statement opens has it
            self.hidden = True
        elif self.hidden:
            pass  # the parameter the statement declares (a constructor's initializer)
        elif not (self.scopes[-1].kind == "namespace" and self.scopes[-1].path == ("pyrt",)):
            # a declaration or an operand: `body` here is another
            self.scopes[-1].names.other = True

    def template_use(self, tokens, i, macro=None, where=None):
        """A `body<` at tokens[i] (no member's name) is a use when it names
        pyrt::body: qualified by a namespace that brings it, or unqualified
        where it is visible."""
        p = self.before_name(tokens, i)
        if p >= 0 and tokens[p].text == "::":
            start, qualifier = qualifier_before(tokens, p)
            if self.brings(qualifier):
                self.use(tokens, start, i, macro, where)
        elif self.visible():
            self.use(tokens, i, i, macro, where)

    def use(self, tokens, start, i, macro=None, where=None):
        close = angle_close(tokens, i + 1)
        spelled = (spell(tokens[start:close + 1]) if close is not None
                   else spell(tokens[start:i + 2]) + "...")
        where = where or tokens[start]
        self.uses.append(Use(where if macro else tokens[i], spelled, where.file, where.line, macro))

    def define(self, directive):
        """A #define: a name that stands for pyrt, or a use in its text,
        which no row can hold."""
        m = re.match(r"\s*#\s*define\s+([A-Za-z_]\w*)(\([^)]*\))?(.*)", directive.text, re.DOTALL)
        if not m:
            return
        words = [w for w in tokenize(m.group(3), directives=False) if w.kind != "comment"]
        if (not m.group(2) and words and all(w.text == "::" or w.kind == "ident" for w in words)
                and self.brings(words)):
            self.aliases.add(m.group(1))
        for k, w in enumerate(words):
            if (w.kind == "ident" and w.text == "body" and self.follows(words, k, "<")
                    and not self.member(words, k)):
                self.template_use(words, k, m.group(1), directive)


# --- the check -----------------------------------------------------------------


def row_names(row):
    """The parameter names of a row, in the order the body gets them."""
    try:
        tree = ast.parse(f"def f({row.params}): pass")
        args = tree.body[0].args
    except SyntaxError as e:
        return None, f"its parameter list does not read as a def's ({e.msg})"
    except ValueError as e:  # a NUL, or bytes that are not UTF-8
        return None, f"its parameter list does not read as a def's ({e})"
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


INCLUDE = re.compile(r'\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def check(sources, include_dirs):
    """The error messages for every use of pyrt::body in the sources, and
    the files read."""
    read = {}

    def load(path):
        path = os.path.normpath(os.path.abspath(path))
        if path not in read:
            read[path] = read_source(path)
        return read[path]

    def unit(path):
        """The tokens of a translation unit in the order the compiler reads
        them, each header's where it is first included (a header found in
        the source's folder or an include folder), and the files read."""
        files, tokens = {}, []

        def enter(source):
            files[source.path] = source
            for t in source.tokens:
                include = INCLUDE.match(t.text) if t.kind == "directive" else None
                if not include:
                    tokens.append(t)
                    continue
                quoted = include.group(1) is not None
                for folder in [os.path.dirname(source.path)] * quoted + include_dirs:
                    candidate = os.path.join(folder, include.group(1) or include.group(2))
                    if os.path.isfile(candidate):
                        header = load(candidate)
                        if header.path not in files:
                            enter(header)
                        break

        enter(load(path))
        return tokens, files

    units = {path: unit(path) for path in sources}
    messages = []
    for path, (tokens, files) in units.items():
        # What the compiler sees of a row's body in this unit decides which
        # function it is; the definition may stand in another unit, where
        # the same name with the same parameter types is the same function.
        own = [d for s in files.values() for d in s.declarations]
        elsewhere = [d for other, (_, fs) in units.items() if other != path
                     for s in fs.values() if s.path not in files
                     for d in s.declarations if not d.internal]
        rows = {row.use: row for s in files.values() for row in s.rows}
        for use in UseReader().read(tokens):
            row = rows.get(use.token)
            if row is None:
                found_messages = [unread(use)]
            else:
                found = visible(row.body, row.scope, own) if row.body else []
                found += [d for d in elsewhere
                          if any(not f.internal and d.path == f.path and d.frame == f.frame
                                 and len(d.params) == len(f.params) for f in found)]
                found_messages = check_row(row, found)
            for m in found_messages:
                if m not in messages:
                    messages.append(m)
    return messages, sorted(read)


def unread(use):
    """The error at a use of pyrt::body that no row the check reads holds."""
    how = f" (the macro {use.macro} spells it)" if use.macro else ""
    return (f"{use.file}:{use.line}: error: '{use.spelled}' is in no row the check of parameter "
            f"names reads{how}, so nothing compares the names of its body's parameters with a "
            f"list: write it in a row {{\"name\", \"params\", pyrt::body<fn>, ...}} or "
            f"{{.name = ..., .params = ..., .impl = pyrt::body<fn>, ...}} of a table "
            f"'pyrt::FunctionDef name[] = {{...}}' at namespace scope")


def check_row(row, found):
    """The errors of one row whose body has the declarations `found`."""
    where = f"{row.file}:{row.line}"
    entry = f"'{row.name}'"
    if row.params is None:
        written = row.spelled.get("params")
        return [f"{where}: error: {entry}: its parameter list{' ' + written if written else ''} "
                f"is not a string literal: the check compares the names the row itself writes, "
                f"so write the list there"]
    if row.body is None:
        return [f"{where}: error: {entry}: its body is given by no function's name, so the names "
                f"of its parameters cannot be read: write pyrt::body<fn> for a function fn"]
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
