// The JSON sign-in handler.
//
//   def logon(request):
//       <mark password, encrypt_data and csrfmiddlewaretoken as sensitive>
//       try: logout(request)
//       except Exception: pass
//       request.csrf_processing_done = True
//       post_data = request.POST
//       if "encrypt_data" in post_data:
//           from urllib import parse
//           encrypt_data = parse.unquote(post_data.get("encrypt_data"))
//           csrf_tokey = parse.unquote(post_data.get("csrfmiddlewaretoken"))
//           decrypt_data = xjDecrypt(encrypt_data, csrf_tokey).decode("utf-8")
//           post_data = lineToDict(decrypt_data, splitfmt="&")
//           post_data["password"] = parse.unquote(post_data["password"])
//           post_data["username"] = parse.unquote(post_data["username"])
//       username = post_data.get("username", "")
//       password = post_data.get("password", "")
//       login_flag = post_data.get("login_user", "user")
//       if login_flag == "employee":
//           backend = "mysite.accounts.backends.EmployeeBackend"
//       else:
//           backend = "mysite.accounts.backends.ModelBackend"
//           if username.lower() == "employee":
//               return <answer -6, "login_authorize_illegal_username">
//       try:
//           user = authenticate(username=username, password=password,
//                               UserType=login_flag, request=request)
//       except Exception as e:
//           import traceback
//           traceback.print_exc()
//           return <answer 5, getLocalText("login_authorize_login_failed_%(error)s")
//                              % {"error": e}>
//       if user is None:
//           return <answer 1, "login_authorize_login_failed">
//       if not user.is_employee:
//           <company steps, see prepare_company()>
//       auth_login(request, user, backend=backend)
//       user = request.user
//       if <user.is_anonymous, called when it is a MethodType>:
//           return <answer 1, "login_authorize_invalid_username">
//       if user.is_staff:
//           <language and log entry, see finish_staff()>
//       logout(request)
//       return <answer 1, "login_authorize_illegal_login">
//
// <answer n, key> is getJSResponse({"ret": n, "message": getLocalText(key)}).
#include "sessiongate.h"

namespace {

using sessiongate::UserKey;

constexpr const char employee_backend[] = "mysite.accounts.backends.EmployeeBackend";
constexpr const char model_backend[] = "mysite.accounts.backends.ModelBackend";

// Used when the host names no DEFAULT_COMPANY_ID: the id (a version-1 UUID)
// that the host gives its default company.
constexpr const char builtin_company_id[] = "6d1e2f30-8b4a-11ee-9c2d-0242ac130002";

pyrt::Ref local_text(const pyrt::Frame& f, const char* key)
{
    return f.call("getLocalText", key);
}

pyrt::Ref answer_text(const pyrt::Frame& f, long long ret, const char* key)
{
    pyrt::Ref message = local_text(f, key);
    return sessiongate::json_answer(f, ret, message);
}

// The credentials of the encrypted path: the decrypted text as a mapping,
// with its user name and password percent-decoded.
pyrt::Ref decrypt_credentials(const pyrt::Frame& f, pyrt::Handle post)
{
    pyrt::Ref unquote = pyrt::import_from("urllib", "parse").attr("unquote");
    pyrt::Ref encrypt_data = unquote(post.method("get", "encrypt_data"));
    pyrt::Ref csrf_tokey = unquote(post.method("get", "csrfmiddlewaretoken"));
    pyrt::Ref decrypt_data =
        f.call("xjDecrypt", encrypt_data, csrf_tokey).method("decode", "utf-8");
    pyrt::Ref data = f.call("lineToDict", decrypt_data, pyrt::kw("splitfmt", "&"));
    // The password first: a text without one fails here even with a user name.
    data.set_item("password", unquote(data.item("password")));
    data.set_item("username", unquote(data.item("username")));
    return data;
}

// For an account that is not an employee: forget its cached id and, with
// several companies, fix the session's company, role and user type and the
// record's current company before the sign-in carries the session over.
void prepare_company(const pyrt::Frame& f, pyrt::Handle request, pyrt::Handle user)
{
    pyrt::Ref cache = f.global("cache");
    cache.method("delete", sessiongate::user_cache_key(UserKey::user_id, user.attr("pk")));

    pyrt::Ref settings = f.global("settings");
    if (!settings.hasattr("CLOUD_VERSION"))
        return;
    pyrt::Ref company_model = pyrt::import_from("mysite.cloud.models.model_company", "Company");
    pyrt::Ref membership_model = pyrt::import_from("mysite.base.models", "Membership");

    pyrt::Ref matched;
    if (settings.attr("CLOUD_VERSION").truth()) {
        pyrt::Ref vendor_key = sessiongate::user_cache_key(UserKey::vendor_role, user.attr("pk"));
        pyrt::Ref clicked_key =
            sessiongate::user_cache_key(UserKey::company_button, user.attr("pk"));
        cache.method("delete", vendor_key);
        cache.method("delete", clicked_key);

        pyrt::Ref company_name = request.attr("POST").method("get", "company_name", nullptr);
        const bool vendor = company_name.is_none();
        if (vendor) {
            pyrt::Ref membership =
                membership_model.attr("objects")
                    .method("filter", pyrt::kw("user", user), pyrt::kw("role", 2))
                    .method("first");
            matched = membership.attr("vendor_company").attr("id");
            cache.method("set", sessiongate::user_cache_key(UserKey::vendor_role, user.attr("pk")),
                         1);
        }
        else {
            pyrt::Ref name = company_name.method("lower");
            matched =
                company_model.attr("objects").method("get", pyrt::kw("name", name)).attr("id");
        }
        // The session is reached only after the company lookup and the vendor
        // key, so a request without one gets that far before it fails. Each
        // value is made before the session is read, as an assignment does.
        pyrt::Ref company_id = matched.format();
        request.attr("session").set_item("_auth_user_company_id", company_id);
        request.attr("session").set_item("_auth_user_role_id", 2);
        request.attr("session").set_item("_auth_is_vendor", vendor ? "true" : "false");
        const char* user_type = user.attr("is_staff").truth() ? "employee" : "user";
        request.attr("session").set_item("_auth_user_type", user_type);
    }
    else {
        matched = user.attr("current_company");
        if (!matched.truth())
            matched = settings.attr_or("DEFAULT_COMPANY_ID", pyrt::object(builtin_company_id));
    }
    user.setattr("current_company", matched.format());
    user.method("save");
}

// A staff account is signed in: log the sign-in (operators only) and store
// the language; the answer is ret 0 unless the log entry cannot be written.
pyrt::Ref finish_staff(const pyrt::Frame& f, pyrt::Handle request, pyrt::Handle user)
{
    pyrt::Ref translation = pyrt::import_from("django.utils", "translation");
    pyrt::Ref set_cookie = pyrt::import_from("mysite.utils", "set_cookie");

    pyrt::Ref profile;
    if (user.attr("is_employee").truth()) {
        pyrt::Ref profile_model = pyrt::import_from("mysite.personnel.models", "EmployeeProfile");
        profile =
            profile_model.attr("objects").method("filter", pyrt::kw("emp", user)).method("first");
    }
    else {
        try {
            // The name is looked up before its argument is made, as in the call.
            pyrt::Ref log_operation = f.global("log_operation");
            log_operation(request, user, local_text(f, "adminLog_action_login"));
        }
        catch (pyrt::Error&) {
            pyrt::Caught e = pyrt::Caught::fetch_ordinary();
            pyrt::Handling handling(e.value());
            // No signed-in session may stay behind without its log entry.
            f.call("logout", request);
            return sessiongate::json_answer(f, 1, pyrt::object("Cache failure!"));
        }
        profile = pyrt::object(user);
    }

    pyrt::Ref lang_code = pyrt::object("en");
    if (profile.truth() && f.global("settings").hasattr("CLOUD_VERSION"))
        lang_code = profile.method("get_preferences", "language", "en");

    pyrt::Ref ret = sessiongate::json_answer(f, 0, pyrt::object(""));
    if (lang_code.truth() && translation.method("check_for_language", lang_code).truth()) {
        pyrt::Ref key = f.global("LANGUAGE_SESSION_KEY");
        if (request.hasattr("session"))
            request.attr("session").set_item(key, lang_code);
        else
            set_cookie(ret, key, lang_code);
    }
    return ret;
}

pyrt::Ref logon(pyrt::Frame& f, PYRT_ARG(request))
{
    // Keep the secrets out of any error report about this request: the
    // password, and the encrypted credentials together with their key.
    request.setattr("sensitive_post_parameters",
                    pyrt::list({"password", "encrypt_data", "csrfmiddlewaretoken"}));

    try {
        f.call("logout", request);
    }
    catch (pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }
    request.setattr("csrf_processing_done", true);

    pyrt::Ref post_data = request.attr("POST");
    if (post_data.contains(pyrt::id("encrypt_data")))
        post_data = decrypt_credentials(f, post_data);

    pyrt::Ref username = post_data.method("get", "username", "");
    pyrt::Ref password = post_data.method("get", "password", "");
    pyrt::Ref login_flag = post_data.method("get", "login_user", "user");

    const char* backend;
    if (login_flag == "employee") {
        backend = employee_backend;
    }
    else {
        backend = model_backend;
        if (username.method("lower") == "employee")
            return answer_text(f, -6, "login_authorize_illegal_username");
    }

    pyrt::Ref user;
    try {
        user =
            f.call("authenticate", pyrt::kw("username", username), pyrt::kw("password", password),
                   pyrt::kw("UserType", login_flag), pyrt::kw("request", request));
    }
    catch (pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        pyrt::Handling handling(e.value());
        pyrt::import("traceback").method("print_exc");
        pyrt::Ref text = local_text(f, "login_authorize_login_failed_%(error)s");
        return sessiongate::json_answer(f, 5, text % pyrt::dict({{"error", e.value()}}));
    }
    if (user.is_none())
        return answer_text(f, 1, "login_authorize_login_failed");

    if (!user.attr("is_employee").truth())
        prepare_company(f, request, user);

    f.call("auth_login", request, user, pyrt::kw("backend", backend));

    user = request.attr("user");
    pyrt::Ref anonymous = user.attr("is_anonymous");
    if (pyrt::isinstance(anonymous, f.global("MethodType")))
        anonymous = anonymous();
    if (anonymous.truth())
        return answer_text(f, 1, "login_authorize_invalid_username");

    if (user.attr("is_staff").truth())
        return finish_staff(f, request, user);

    f.call("logout", request);
    return answer_text(f, 1, "login_authorize_illegal_login");
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"logon", "request", logon>(
        "Signs in with the posted credentials (plain or encrypted) and answers in JSON."),
};

}  // namespace

namespace sessiongate {
const std::span<const pyrt::FunctionDef> logon_functions = functions;
}
