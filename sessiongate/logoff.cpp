// The sign-out view, exposed wrapped by the framework's login_required.
//
//   def logoff(request):
//       from django.shortcuts import redirect
//       from django.conf import settings
//       log_error = None
//       try:
//           user = get_user(request)
//           for key in <user_id_, vendor_role_, current_company_btn_clicked_ + pk>:
//               cache.delete(key)
//           if not user.is_employee:
//               try:
//                   log_operation(request, user, getLocalText("adminLog_action_logout"))
//               except Exception as e:
//                   log_error = e
//       except Exception:
//           pass
//       try:                       # whatever failed above, the user is signed out
//           logout(request)
//           if "employee" in request.session:
//               del request.session["employee"]
//       except Exception:
//           pass
//       if log_error is not None:  # answered while log_error is being handled
//           try: return getJSResponse({"ret": 1, "message": "Cache failure!"})
//           except Exception: pass
//       if not getattr(settings, "CLOUD_VERSION", False):
//           return HttpResponseRedirect(settings.LOGIN_URL)
//       from mysite.base.utils import get_http_schema
//       scheme = get_http_schema(request)
//       host, login_url = settings.DOMAIN_HOST, settings.LOGIN_URL
//       url = f"{scheme}://{host}{login_url}"
//       <a vendor label in the Host header before ".<host>">: url = f"{scheme}://{label}.{host}{login_url}"
//       response = redirect(url)
//       response.delete_cookie(settings.SESSION_COOKIE_NAME_CLOUD or "cloud.session.token",
//                              path="/", domain=f".{settings.SESSION_COOKIE_DOMAIN_CLOUD}")
//       return response
#include "sessiongate.h"

namespace {

using sessiongate::UserKey;

// A label that may stand in front of the base domain: letters, digits and
// hyphens, 1 to 63 of them. Anything else in the Host header could steer
// the redirect elsewhere.
bool is_dns_label(pyrt::Handle label)
{
    if (!pyrt::Str::is(label))
        return false;
    pyrt::Str text = pyrt::Str::of(label, "label");
    Py_ssize_t n = text.size();
    if (n < 1 || n > 63)
        return false;
    for (Py_ssize_t i = 0; i < n; i++) {
        char32_t c = text[i];
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The vendor label that the Host header shows in front of ".<host>", or an
// empty reference when it shows none.
pyrt::Ref vendor_label(pyrt::Handle http_host, pyrt::Handle host)
{
    pyrt::Text needle;
    needle << "." << host;
    // The position is what the header's find() answers, used as the
    // interpreter uses it (compared, then a slice bound): a host's header
    // object need not answer a small int.
    pyrt::Ref at = http_host.method("find", needle.build());
    if (at < 0)
        return {};
    pyrt::Ref labels = http_host.item(pyrt::slice(nullptr, at)).method("split", ".");
    Py_ssize_t n = labels.len();
    if (n < 2)
        return {};
    pyrt::Ref label = labels.item(n - 1);
    if (!is_dns_label(label))
        return {};
    return label;
}

// Ends the user's session: cache keys, the log entry of an operator, the
// framework's sign-out. Answers the JSON failure when the log entry could
// not be written, else an empty reference.
pyrt::Ref sign_out(const pyrt::Frame& f, pyrt::Handle request)
{
    pyrt::Ref log_error;
    try {
        pyrt::Ref user = f.call("get_user", request);
        pyrt::Ref cache = f.global("cache");
        for (UserKey which : {UserKey::user_id, UserKey::vendor_role, UserKey::company_button})
            cache.method("delete", sessiongate::user_cache_key(which, user.attr("pk")));
        if (!user.attr("is_employee").truth()) {
            try {
                // The name is looked up before its argument is made, as in the call.
                pyrt::Ref log_operation = f.global("log_operation");
                log_operation(request, user, f.call("getLocalText", "adminLog_action_logout"));
            }
            catch (pyrt::Error&) {
                log_error = pyrt::object(pyrt::Caught::fetch_ordinary().value());
            }
        }
    }
    catch (pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }

    try {
        f.call("logout", request);
        pyrt::Ref session = request.attr("session");
        if (session.contains(pyrt::id("employee")))
            session.del_item("employee");
    }
    catch (pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }
    if (log_error) {
        try {
            pyrt::Handling handling(log_error);
            return sessiongate::json_answer(f, 1, pyrt::object("Cache failure!"));
        }
        catch (pyrt::Error&) {
            pyrt::Caught::fetch_ordinary();
        }
    }
    return {};
}

pyrt::Ref logoff(pyrt::Frame& f, PYRT_ARG(request))
{
    pyrt::Ref redirect = pyrt::import_from("django.shortcuts", "redirect");
    pyrt::Ref settings = pyrt::import_from("django.conf", "settings");

    if (pyrt::Ref failure = sign_out(f, request))
        return failure;

    if (!settings.hasattr("CLOUD_VERSION") || !settings.attr("CLOUD_VERSION").truth())
        return f.call("HttpResponseRedirect", settings.attr("LOGIN_URL"));

    pyrt::Ref get_http_schema = pyrt::import_from("mysite.base.utils", "get_http_schema");
    pyrt::Ref scheme = get_http_schema(request);
    pyrt::Ref host = settings.attr("DOMAIN_HOST");
    pyrt::Ref login_url = settings.attr("LOGIN_URL");
    pyrt::Ref http_host = request.attr("META").item("HTTP_HOST");

    pyrt::Text url;
    url << scheme << "://";
    if (pyrt::Ref label = vendor_label(http_host, host))
        url << label << ".";
    url << host << login_url;

    pyrt::Ref cookie_name = settings.attr("SESSION_COOKIE_NAME_CLOUD");
    if (!cookie_name.truth())
        cookie_name = pyrt::object("cloud.session.token");
    pyrt::Text domain;
    domain << "." << settings.attr("SESSION_COOKIE_DOMAIN_CLOUD");

    pyrt::Ref response = redirect(url.build());
    response.method("delete_cookie", cookie_name, pyrt::kw("path", "/"),
                    pyrt::kw("domain", domain.build()));
    return response;
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"logoff", "request", logoff>(
        "Signs the user out and sends the browser back to the login page."),
};

}  // namespace

namespace sessiongate {
const std::span<const pyrt::FunctionDef> logoff_functions = functions;
}
