// sessiongate: the web application's login page, its JSON sign-in handler and
// its sign-out.
//
//   from django.conf import settings
//   from django.contrib.auth import REDIRECT_FIELD_NAME
//   from django.contrib.auth import get_user, logout, login as auth_login, authenticate
//   from django.contrib.auth.decorators import login_required
//   from django.contrib.sites.shortcuts import get_current_site
//   from django.core.cache import cache
//   from django.http import HttpResponseRedirect
//   from django.shortcuts import render
//   from django.utils.translation import gettext_lazy as _
//   from mysite.cipherkit import *
//   from types import MethodType
//   from mysite.admin.utils import log_operation
//   from mysite.base.admin.forms.auth_user_form import AuthenticationForm
//   from mysite.devhub.datasproc import getLocalText
//   from mysite.utils import getJSResponse, lineToDict
//
//   LANGUAGE_SESSION_KEY = "_language"
//
//   <the functions of login.cpp's, logon.cpp's and logoff.cpp's tables>
//   logoff = login_required(logoff)
//   <this file's encry_sessiongate: the one tuple (2, 3, 4, 7, 8, 24), made at
//    the first import>
//
// The parameter lists are those of stubs/sessiongate.pyi; login's defaults
// for redirect_field_name and authentication_form are the REDIRECT_FIELD_NAME
// and AuthenticationForm imported above. The views read every module-level
// name when they run, so a host (or a test) that rebinds one changes the next
// call.
#include "sessiongate.h"

namespace sessiongate {

pyrt::Ref json_answer(const pyrt::Frame& f, long long ret, pyrt::Handle message)
{
    return f.call("getJSResponse", pyrt::dict({{"ret", ret}, {"message", message}}));
}

pyrt::Ref user_cache_key(UserKey which, pyrt::Handle pk)
{
    pyrt::Text key;
    switch (which) {
    case UserKey::user_id:
        key << "user_id_";
        break;
    case UserKey::vendor_role:
        key << "vendor_role_";
        break;
    case UserKey::company_button:
        key << "current_company_btn_clicked_";
        break;
    }
    key << pk;
    return key.build();
}

}  // namespace sessiongate

namespace {

// Made once at import; every call hands out this same tuple.
constinit pyrt::Kept encry_tuple;

pyrt::Ref encry_sessiongate()
{
    return pyrt::object(encry_tuple.get());
}

constinit const pyrt::FunctionDef tail_functions[] = {
    pyrt::def<"encry_sessiongate", "", encry_sessiongate>(
        "The fixed tuple (2, 3, 4, 7, 8, 24), the same object at every call."),
};

void fill(pyrt::ModuleBuilder& m)
{
    m.import_from("django.conf", "settings");
    m.import_from("django.contrib.auth", "REDIRECT_FIELD_NAME");
    m.import_from("django.contrib.auth", "get_user");
    m.import_from("django.contrib.auth", "logout");
    m.import_from("django.contrib.auth", "login", "auth_login");
    m.import_from("django.contrib.auth", "authenticate");
    m.import_from("django.contrib.auth.decorators", "login_required");
    m.import_from("django.contrib.sites.shortcuts", "get_current_site");
    m.import_from("django.core.cache", "cache");
    m.import_from("django.http", "HttpResponseRedirect");
    m.import_from("django.shortcuts", "render");
    m.import_from("django.utils.translation", "gettext_lazy", "_");
    m.import_star("mysite.cipherkit");
    m.import_from("types", "MethodType");
    m.import_from("mysite.admin.utils", "log_operation");
    m.import_from("mysite.base.admin.forms.auth_user_form", "AuthenticationForm");
    m.import_from("mysite.devhub.datasproc", "getLocalText");
    m.import_from("mysite.utils", "getJSResponse");
    m.import_from("mysite.utils", "lineToDict");

    m.bind("LANGUAGE_SESSION_KEY", pyrt::object("_language"));

    m.def(sessiongate::login_functions);
    m.def(sessiongate::logon_functions);
    m.def(sessiongate::logoff_functions);
    pyrt::Ref login_required = pyrt::load_global(m.dict(), pyrt::id("login_required"));
    pyrt::Ref logoff = pyrt::load_global(m.dict(), pyrt::id("logoff"));
    m.bind("logoff", login_required(logoff));

    if (!encry_tuple)
        encry_tuple.keep(pyrt::tuple({2, 3, 4, 7, 8, 24}));
    m.def(tail_functions);
}

}  // namespace

PYRT_MODULE(sessiongate, "Sign-in page, JSON sign-in handler and sign-out views.", fill)
