"""The login page view: the rendered page through the test client with CSRF
checks on, and the view's context and calls through direct calls."""

import pytest
import sessiongate
from django.contrib.sites.models import Site
from django.test import RequestFactory

from mysite.base.admin.forms.auth_user_form import AuthenticationForm
from mysite.devhub.datasproc import getLocalText
from sessiongate_support import LOGIN_URL, SignInClient, clean_cache, fast_passwords, signin  # noqa: F401

pytestmark = pytest.mark.django_db


@pytest.fixture
def rendered(monkeypatch):
    """What the view hands to `render`, in place of a page."""
    calls = []

    def fake_render(*args, **kwargs):
        calls.append((args, kwargs))
        return "page"

    monkeypatch.setattr(sessiongate, "render", fake_render)
    return calls


def context_of(rendered):
    (args, kwargs), = rendered
    assert kwargs == {}
    return args[2]


def get(path=LOGIN_URL, **extra):
    return RequestFactory().get(path, **extra)


# ---------------------------------------------------------------------------
# The page


def test_page_renders_the_form_and_footer(signin):
    response = signin.client.get(LOGIN_URL)
    assert response.status_code == 200
    assert [t.name for t in response.templates][0] == "registration/login.html"
    context = response.context
    assert isinstance(context["form"], AuthenticationForm)
    assert context["next"] == ""
    assert context["site"] == Site.objects.get_current()
    assert context["site_name"] == Site.objects.get_current().name
    assert context["show"] == ""
    assert b'name="csrfmiddlewaretoken"' in response.content
    assert context["copyright"].encode() in response.content


@pytest.mark.parametrize(
    "query, shown",
    [
        ("", ""),
        ("?next=/reports/", "/reports/"),
        ("?next=/a/&next=/b/", "/b/"),  # the last of a repeated field
        ("?next=http://testserver/ok/", "http://testserver/ok/"),
        ("?next=http://elsewhere.example/", ""),  # off-site targets are not shown
        ("?next=//elsewhere.example/", ""),
    ],
)
def test_page_shows_the_redirect_target(signin, query, shown):
    assert signin.client.get(LOGIN_URL + query).context["next"] == shown


@pytest.mark.parametrize("method", ["put", "head", "options"])
def test_other_methods_render_the_page_as_get_does(rendered, method):
    request = getattr(RequestFactory(), method)(LOGIN_URL + "?next=/x/")
    assert sessiongate.login(request) == "page"
    assert context_of(rendered)["next"] == "/x/"


def test_context_keys_order_and_footer(rendered, settings, monkeypatch):
    settings.COMPANY = "Acme"
    settings.VERSION = "7.2"
    asked = []

    def local_text(key):
        asked.append(key)
        return f"<{key}>"

    monkeypatch.setattr(sessiongate, "getLocalText", local_text)
    request = get()
    sessiongate.login(request)
    (args, _), = rendered
    assert args[0] is request
    assert args[1] == "registration/login.html"
    context = args[2]
    assert list(context) == ["form", "next", "site", "LANGUAGES", "site_name", "copyright", "show"]
    assert context["LANGUAGES"] is settings.LANGUAGES
    assert context["copyright"] == (
        "<copyright><br>Version:7.2&nbsp;&nbsp;<Company>:Acme&nbsp;&nbsp;<About><br>"
    )
    assert asked == ["Company", "copyright", "About"]


def test_company_part_of_the_footer(rendered, settings):
    settings.COMPANY = "Acme"
    sessiongate.login(get())
    assert f"{getLocalText('Company')}:Acme&nbsp;" in context_of(rendered)["copyright"]


def test_version_label_is_translated(rendered, monkeypatch, settings):
    settings.VERSION = "9"
    monkeypatch.setattr(sessiongate, "_", lambda text: "Ver. " + text)
    sessiongate.login(get())
    assert "<br>Ver. Version:9&nbsp;" in context_of(rendered)["copyright"]


def test_caller_given_arguments(rendered):
    made = []

    class Form:
        def __init__(self, *args, **kwargs):
            made.append((args, kwargs))

    request = get("/?back=/reports/&next=/other/")
    sessiongate.login(request, "other.html", "back", Form, {"extra": 1}, True)
    (args, _), = rendered
    assert args[1] == "other.html"
    context = args[2]
    assert context["back"] == "/reports/"
    assert "next" not in context and "extra" not in context
    assert isinstance(context["form"], Form)
    assert made == [((request,), {})]


def test_redirect_field_equal_to_a_fixed_key_is_overwritten(rendered):
    sessiongate.login(get("/?site=/x/"), redirect_field_name="site")
    context = context_of(rendered)
    assert list(context)[:3] == ["form", "site", "LANGUAGES"]
    assert context["site"] == Site.objects.get_current()


def test_defaults():
    from django.contrib.auth import REDIRECT_FIELD_NAME

    assert sessiongate.login.__defaults__ == (
        "registration/login.html",
        REDIRECT_FIELD_NAME,
        AuthenticationForm,
        None,
        False,
    )
    assert sessiongate.login.__kwdefaults__ is None


def test_at_most_six_positional_arguments():
    with pytest.raises(TypeError, match="login"):
        sessiongate.login(get(), "t", "next", AuthenticationForm, None, False, "seventh")


@pytest.mark.parametrize("setting", ["COMPANY", "VERSION", "LANGUAGES"])
def test_missing_setting_raises(settings, setting):
    sessiongate.login(get())  # renders with the setting present
    delattr(settings, setting)
    with pytest.raises(AttributeError):
        sessiongate.login(get())


def test_failing_host_call_raises(monkeypatch):
    def broken(key):
        raise LookupError(key)

    monkeypatch.setattr(sessiongate, "getLocalText", broken)
    with pytest.raises(LookupError):
        sessiongate.login(get())


# ---------------------------------------------------------------------------
# POST: on to the target, nothing else


def post_login(signin, query="", **fields):
    data = {"csrfmiddlewaretoken": signin.token(), **fields}
    return signin.client.post(LOGIN_URL + query, data)


@pytest.mark.parametrize(
    "query, fields, location",
    [
        ("", {}, ""),
        ("?next=/q/", {"next": "/p/"}, "/p/"),  # the posted value wins
        ("?next=/q/", {"next": ""}, ""),  # even an empty one
        ("?next=/q/", {}, "/q/"),
        ("", {"next": "/home/"}, "/home/"),
        ("", {"next": "http://testserver/ok/"}, "http://testserver/ok/"),
        ("", {"next": "https://testserver/ok/"}, "https://testserver/ok/"),
        ("", {"next": "http://elsewhere.example/"}, ""),
        ("", {"next": "//elsewhere.example/"}, ""),
        ("", {"next": "///elsewhere.example/"}, ""),
        ("", {"next": "\\\\elsewhere.example/"}, ""),
        ("", {"next": "/\\elsewhere.example/"}, ""),
        ("", {"next": "\x08/x/"}, ""),  # a control character first
        ("", {"next": "ftp://testserver/x"}, ""),
        ("", {"next": "javascript:alert(1)"}, ""),
        ("", {"next": "http://testserver:8000/x"}, ""),  # another port
    ],
)
def test_post_redirects_to_a_same_site_target(signin, query, fields, location):
    response = post_login(signin, query, **fields)
    assert response.status_code == 302
    assert response["Location"] == location


def test_post_over_https_needs_an_https_target(signin):
    token = signin.token()
    response = signin.client.post(
        LOGIN_URL, {"csrfmiddlewaretoken": token, "next": "http://testserver/x"}, secure=True,
        HTTP_REFERER="https://testserver/accounts/login/",
    )
    assert response["Location"] == ""
    response = signin.client.post(
        LOGIN_URL, {"csrfmiddlewaretoken": token, "next": "https://testserver/x"}, secure=True,
        HTTP_REFERER="https://testserver/accounts/login/",
    )
    assert response["Location"] == "https://testserver/x"


def test_post_signs_nobody_in_and_renders_nothing(signin, monkeypatch):
    from sessiongate_support import PASSWORD, make_user

    make_user("operator")
    token = signin.token()
    called = []
    monkeypatch.setattr(sessiongate, "render", lambda *a: called.append("render"))
    monkeypatch.setattr(sessiongate, "getLocalText", lambda key: called.append(key))
    monkeypatch.setattr(sessiongate, "authenticate", lambda **kw: called.append(kw))
    data = {"csrfmiddlewaretoken": token, "username": "operator", "password": PASSWORD,
            "next": "/x/"}
    response = signin.client.post(LOGIN_URL, data)
    assert response["Location"] == "/x/"
    assert signin.signed_in_id() is None
    assert called == []


def test_post_without_csrf_token_is_refused(signin):
    assert signin.client.post(LOGIN_URL, {"next": "/x/"}).status_code == 403


def test_post_with_a_host_the_framework_refuses(settings):
    # Straight to the view (no middleware has checked the host): only
    # targets without a host remain acceptable.
    factory = RequestFactory()
    evil = {"HTTP_HOST": "evil.example"}
    response = sessiongate.login(factory.post(LOGIN_URL, {"next": "http://evil.example/"}, **evil))
    assert response["Location"] == ""
    response = sessiongate.login(factory.post(LOGIN_URL, {"next": "/fine/"}, **evil))
    assert response["Location"] == "/fine/"
