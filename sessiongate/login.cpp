// The login page view.
//
//   def login(request, template_name="registration/login.html",
//             redirect_field_name=REDIRECT_FIELD_NAME,
//             authentication_form=AuthenticationForm,
//             extra_context=None, redirect_authenticated_user=False):
//       redirect_to = request.POST.get(redirect_field_name,
//                                      request.GET.get(redirect_field_name, ""))
//       if not <same site>(redirect_to, request):
//           redirect_to = ""
//       if request.method == "POST":
//           return HttpResponseRedirect(redirect_to)
//       form = authentication_form(request)
//       current_site = get_current_site(request)
//       company = f'{getLocalText("Company")}:{settings.COMPANY}'
//       context = {"form": form, redirect_field_name: redirect_to,
//                  "site": current_site, "LANGUAGES": settings.LANGUAGES,
//                  "site_name": current_site.name}
//       context["copyright"] = (f'{getLocalText("copyright")}<br>'
//                               f'{_("Version:") + settings.VERSION}&nbsp;&nbsp;'
//                               f'{company}&nbsp;&nbsp;{getLocalText("About")}<br>')
//       context["show"] = ""
//       return render(request, template_name, context)
//
// Signing in is the JSON handler's work: a POST here only sends the browser
// on to its target. extra_context and redirect_authenticated_user are
// accepted for callers written against the framework's view and ignored.
#include "sessiongate.h"

namespace {

// Whether `url` stays on this site, by the framework's own test with the
// request's host as the only allowed one (HTTPS required when the request
// came over HTTPS). A host the framework refuses to name leaves only
// targets without a host acceptable.
bool is_same_site(pyrt::Handle request, pyrt::Handle url)
{
    // {request.get_host()}
    pyrt::Ref allowed;
    try {
        allowed = pyrt::set({request.method("get_host")});
    }
    catch (pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch();
        pyrt::Ref disallowed = pyrt::import_from("django.core.exceptions", "DisallowedHost");
        if (!e.matches(disallowed.get()))
            e.rethrow();
        allowed = pyrt::set({});
    }
    pyrt::Ref secure = request.method("is_secure");
    pyrt::Ref test = pyrt::import_from("django.utils.http", "url_has_allowed_host_and_scheme");
    return test(pyrt::kw("url", url), pyrt::kw("allowed_hosts", allowed),
                pyrt::kw("require_https", secure))
        .truth();
}

pyrt::Ref login(pyrt::Frame& f, PYRT_ARG(request), PYRT_ARG(template_name),
                PYRT_ARG(redirect_field_name), PYRT_ARG(authentication_form),
                pyrt::Arg<"extra_context">, pyrt::Arg<"redirect_authenticated_user">)
{
    pyrt::Ref query_value = request.attr("GET").method("get", redirect_field_name, "");
    pyrt::Ref redirect_to = request.attr("POST").method("get", redirect_field_name, query_value);
    if (!is_same_site(request, redirect_to))
        redirect_to = pyrt::object("");

    if (request.attr("method") == "POST")
        return f.call("HttpResponseRedirect", redirect_to);

    pyrt::Ref form = authentication_form(request);
    pyrt::Ref current_site = f.call("get_current_site", request);
    pyrt::Ref settings = f.global("settings");
    pyrt::Ref local_text = f.global("getLocalText");

    pyrt::Text company;
    company << local_text("Company") << ":" << settings.attr("COMPANY");

    // The display's items in its order (one key is the caller's value).
    pyrt::Dict context;
    context.set("form", form);
    context.set(redirect_field_name, redirect_to);
    context.set("site", current_site);
    context.set("LANGUAGES", settings.attr("LANGUAGES"));
    context.set("site_name", current_site.attr("name"));

    pyrt::Text footer;
    footer << local_text("copyright") << "<br>";
    pyrt::Ref label = f.call("_", "Version:");
    footer << label + settings.attr("VERSION");
    footer << "&nbsp;&nbsp;" << company.build() << "&nbsp;&nbsp;";
    footer << local_text("About") << "<br>";
    context.set("copyright", footer.build());
    context.set("show", "");

    return f.call("render", request, template_name, context);
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"login",
              "request, template_name='registration/login.html', "
              "redirect_field_name=REDIRECT_FIELD_NAME, authentication_form=AuthenticationForm, "
              "extra_context=None, redirect_authenticated_user=False",
              login>("The login page: renders the sign-in form, or sends a POST on to its target."),
};

}  // namespace

namespace sessiongate {
const std::span<const pyrt::FunctionDef> login_functions = functions;
}
