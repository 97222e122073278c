"""The parameter lists of the modules' entry points, read from their type
stubs (stubs/<module>.pyi): the stubs are the one written record of the
signatures, and every test that checks a parameter list reads them here.

parameter_lists(module)[name] is the parameter list of the function `name`
(a method as Class.name) as inspect.signature shows it, in the order the stub
declares them; shown(func) is the built function's list in the same form.
Only names, kinds and defaults are read: annotations are left to the type
checker. A default the stub writes as a plain literal (None, a bool, a
number, a text) is shown as itself; any other default, which a stub can only
write as `...`, is shown as `...` on both sides. twins(module) gives Python
functions with the same parameter lists, whose TypeError texts are the
interpreter's own.
"""

import ast
import functools
import inspect
import types
from pathlib import Path

STUBS = Path(__file__).resolve().parent.parent / "stubs"

# The kinds of default a stub writes as the value itself.
LITERAL_DEFAULTS = (type(None), bool, int, float, str, bytes)


class Unwritten:
    """A default that a stub leaves as `...`."""

    def __repr__(self):
        return "..."


UNWRITTEN = Unwritten()
P = inspect.Parameter


def stub_path(module):
    return STUBS / f"{module}.pyi"


def _default(node, where):
    if node is None:
        return P.empty
    try:
        value = ast.literal_eval(node)
    except ValueError:
        raise ValueError(f"{where}: a stub default is a literal or ..., not "
                         f"{ast.unparse(node)}") from None
    return value if isinstance(value, LITERAL_DEFAULTS) else UNWRITTEN


def _signature(node, where):
    """The inspect.Signature of a stub's def, annotations left out."""
    a = node.args
    positional = [(arg, P.POSITIONAL_ONLY) for arg in a.posonlyargs]
    positional += [(arg, P.POSITIONAL_OR_KEYWORD) for arg in a.args]
    # Positional defaults belong to the last positional parameters.
    defaults = [None] * (len(positional) - len(a.defaults)) + a.defaults
    params = [P(arg.arg, kind, default=_default(d, where))
              for (arg, kind), d in zip(positional, defaults)]
    if a.vararg:
        params.append(P(a.vararg.arg, P.VAR_POSITIONAL))
    params += [P(arg.arg, P.KEYWORD_ONLY, default=_default(d, where))
               for arg, d in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        params.append(P(a.kwarg.arg, P.VAR_KEYWORD))
    return inspect.Signature(params)


def _is_typing_class(node):
    """A Protocol, a TypedDict or a class only the checker sees: types of the
    stub, with no counterpart in the module."""
    if any(ast.unparse(d).split(".")[-1] == "type_check_only" for d in node.decorator_list):
        return True
    for base in node.bases:
        if isinstance(base, ast.Subscript):
            base = base.value
        name = base.attr if isinstance(base, ast.Attribute) else getattr(base, "id", None)
        if name in ("Protocol", "TypedDict"):
            return True
    return False


def _defs(body, prefix, where):
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            if any(ast.unparse(d).split(".")[-1] == "overload" for d in node.decorator_list):
                raise ValueError(f"{where}: {prefix}{node.name} is overloaded; the tests read "
                                 "one parameter list per function")
            yield prefix + node.name, _signature(node, f"{where}:{node.lineno}")
        elif isinstance(node, ast.ClassDef) and not prefix and not _is_typing_class(node):
            yield from _defs(node.body, f"{node.name}.", where)


@functools.cache
def _read(module):
    path = stub_path(module)
    tree = ast.parse(path.read_text(), filename=str(path))
    table = {}
    for name, signature in _defs(tree.body, "", path.name):
        if name in table:
            raise ValueError(f"{path.name}: {name} is declared twice")
        table[name] = signature
    return table


def parameter_lists(module):
    """{name: parameter list} of every function and method the module's stub
    declares, in the stub's order."""
    return {name: str(signature) for name, signature in _read(module).items()}


def rows(module, *names):
    """{name: parameter list} of the given names of one module, in the
    order given."""
    table = parameter_lists(module)
    return {name: table[name] for name in names}


def shown(func):
    """The parameter list of a built function as a stub can record it: as
    inspect.signature shows it, annotations dropped, and each default that is
    not a plain literal shown as `...`."""
    params = [p.replace(annotation=P.empty,
                        default=p.default if p.default is P.empty
                        or isinstance(p.default, LITERAL_DEFAULTS) else UNWRITTEN)
              for p in inspect.signature(func).parameters.values()]
    return str(inspect.Signature(params))


def twins(module, names=None):
    """Python functions with the parameter lists of a module's functions
    (all, or the names given), as attributes of a namespace."""
    table = _read(module)
    ns = {}
    for name in table if names is None else names:
        exec(f"def {name}{table[name]}: pass", ns)
    return types.SimpleNamespace(**{k: v for k, v in ns.items() if k != "__builtins__"})
