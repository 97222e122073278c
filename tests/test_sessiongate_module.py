"""What importing the sign-in module binds, in which order, and how the
import fails when the host lacks a piece."""

import importlib
import sys
import types

import django.contrib.auth
import django.utils.translation
import pytest
import sessiongate
from django.conf import settings

import mysite.cipherkit
import mysite.utils
from mysite.base.admin.forms.auth_user_form import AuthenticationForm
from signatures import parameter_lists, shown

HEAD = [
    "settings",
    "REDIRECT_FIELD_NAME",
    "get_user",
    "logout",
    "auth_login",
    "authenticate",
    "login_required",
    "get_current_site",
    "cache",
    "HttpResponseRedirect",
    "render",
    "_",
]
TAIL = [
    "MethodType",
    "log_operation",
    "AuthenticationForm",
    "getLocalText",
    "getJSResponse",
    "lineToDict",
    "LANGUAGE_SESSION_KEY",
    "login",
    "logon",
    "logoff",
    "encry_sessiongate",
]


def fresh_import(monkeypatch):
    monkeypatch.delitem(sys.modules, "sessiongate")
    return importlib.import_module("sessiongate")


def module_names(module):
    return [name for name in vars(module) if not name.startswith("__")]


def test_bindings_in_import_order(monkeypatch):
    # A fresh import: tests that rebind a name move it in the namespace.
    star = [name for name in vars(mysite.cipherkit) if not name.startswith("_")]
    assert "xjDecrypt" in star
    assert module_names(fresh_import(monkeypatch)) == HEAD + star + TAIL


def test_bound_objects():
    assert sessiongate.settings is settings
    assert sessiongate.auth_login is django.contrib.auth.login
    assert sessiongate.logout is django.contrib.auth.logout
    assert sessiongate._ is django.utils.translation.gettext_lazy
    assert sessiongate.xjDecrypt is mysite.cipherkit.xjDecrypt
    assert sessiongate.MethodType is types.MethodType
    assert sessiongate.getJSResponse is mysite.utils.getJSResponse
    assert sessiongate.LANGUAGE_SESSION_KEY == "_language"


@pytest.mark.parametrize("name, signature", parameter_lists("sessiongate").items())
def test_signatures(name, signature):
    func = getattr(sessiongate, name)
    assert shown(func) == signature
    assert func.__name__ == name


def test_login_defaults_are_the_host_objects_as_imported():
    # The stub writes the form class as `...`; the parameter list above
    # leaves it open.
    defaults = dict(zip(["template_name", "redirect_field_name", "authentication_form",
                         "extra_context", "redirect_authenticated_user"],
                        sessiongate.login.__defaults__))
    assert defaults["redirect_field_name"] is django.contrib.auth.REDIRECT_FIELD_NAME
    assert defaults["authentication_form"] is AuthenticationForm


def test_private_cipher_names_are_not_bound():
    assert hasattr(mysite.cipherkit, "_auth_key")
    assert not hasattr(sessiongate, "_auth_key")


def test_encry_sessiongate_returns_one_tuple():
    first = sessiongate.encry_sessiongate()
    assert first == (2, 3, 4, 7, 8, 24)
    assert sessiongate.encry_sessiongate() is first
    with pytest.raises(TypeError):
        sessiongate.encry_sessiongate(1)


def test_a_fresh_import_shares_the_tuple(monkeypatch):
    module = fresh_import(monkeypatch)
    assert module is not sessiongate
    assert module.encry_sessiongate() is sessiongate.encry_sessiongate()


def without_name(monkeypatch, module_name, name):
    stand_in = types.ModuleType(module_name)
    vars(stand_in).update(vars(sys.modules[module_name]))
    del vars(stand_in)[name]
    monkeypatch.setitem(sys.modules, module_name, stand_in)


@pytest.mark.parametrize(
    "module_name, name",
    [
        ("mysite.cipherkit", None),
        ("mysite.admin.utils", None),
        ("mysite.base.admin.forms.auth_user_form", None),
        ("mysite.devhub.datasproc", "getLocalText"),
        ("mysite.utils", "lineToDict"),
        ("mysite.utils", "getJSResponse"),
        ("mysite.admin.utils", "log_operation"),
    ],
)
def test_import_fails_without_a_host_piece(monkeypatch, module_name, name):
    importlib.import_module(module_name)
    if name is None:
        monkeypatch.setitem(sys.modules, module_name, None)
    else:
        without_name(monkeypatch, module_name, name)
    with pytest.raises(ImportError, match=(name or module_name).replace(".", r"\.")):
        fresh_import(monkeypatch)


def test_cipher_module_without_decrypt_still_imports(monkeypatch):
    without_name(monkeypatch, "mysite.cipherkit", "xjDecrypt")
    module = fresh_import(monkeypatch)
    assert not hasattr(module, "xjDecrypt")
    assert callable(module.logon)
