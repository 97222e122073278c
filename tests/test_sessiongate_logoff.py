"""The sign-out view: through the test client (real sessions, cache and
database), and by direct calls where a Host header or a failure is needed
that the middleware would not let through."""

import json
import sys

import pytest
import sessiongate
from django.contrib import auth
from django.contrib.sessions.backends.db import SessionStore
from django.test import RequestFactory

from mysite.base.models import OperationLog
from mysite.devhub.datasproc import getLocalText
from sessiongate_support import (  # noqa: F401  (fixtures)
    LOGIN_URL,
    LOGOFF_URL,
    clean_cache,
    employee,
    fast_passwords,
    operator,
    signin,
)

pytestmark = pytest.mark.django_db

EMPLOYEE_BACKEND = "mysite.accounts.backends.EmployeeBackend"
MODEL_BACKEND = "mysite.accounts.backends.ModelBackend"
CACHE_FAILURE = {"ret": 1, "message": "Cache failure!"}


def user_keys(pk):
    return [f"user_id_{pk}", f"vendor_role_{pk}", f"current_company_btn_clicked_{pk}"]


@pytest.fixture
def signed_in(signin, operator, clean_cache):
    """The test client signed in as the operator, with its cache keys set."""
    signin.client.force_login(operator, backend=MODEL_BACKEND)
    for key in user_keys(operator.pk):
        clean_cache.set(key, "x")
    return signin


@pytest.fixture
def cloud(settings):
    settings.CLOUD_VERSION = True
    settings.DOMAIN_HOST = "testserver"
    settings.SESSION_COOKIE_NAME_CLOUD = ""
    settings.SESSION_COOKIE_DOMAIN_CLOUD = "testserver"
    return settings


def direct_request(user, backend=MODEL_BACKEND, **headers):
    """A request signed in as `user`, for a direct call of the view."""
    request = RequestFactory().get(LOGOFF_URL, **headers)
    request.session = SessionStore()
    request.user = None
    auth.login(request, user, backend=backend)
    return request


def is_signed_in(request):
    return auth.SESSION_KEY in request.session


def json_answer(response):
    assert response["Content-Type"] == "application/json"
    return json.loads(response.content)


# ---------------------------------------------------------------------------
# Sign-out steps


def test_not_signed_in_is_sent_to_the_login_page_untouched(signin, operator, clean_cache):
    for key in user_keys(operator.pk):
        clean_cache.set(key, "x")
    response = signin.client.get(LOGOFF_URL)
    assert response.status_code == 302
    assert response["Location"] == f"{LOGIN_URL}?next={LOGOFF_URL}"
    assert [clean_cache.get(k) for k in user_keys(operator.pk)] == ["x", "x", "x"]
    assert not OperationLog.objects.exists()


def test_operator_is_logged_and_signed_out(signed_in, operator, clean_cache):
    response = signed_in.client.get(LOGOFF_URL)
    assert response.status_code == 302
    assert response["Location"] == LOGIN_URL
    assert signed_in.signed_in_id() is None
    assert [clean_cache.get(k) for k in user_keys(operator.pk)] == [None, None, None]
    assert list(OperationLog.objects.values_list("username", "action")) == [
        ("operator", getLocalText("adminLog_action_logout"))
    ]
    assert "cloud.session.token" not in response.cookies


def test_employee_is_signed_out_without_a_log_entry(signin, employee):
    signin.client.force_login(employee, backend=EMPLOYEE_BACKEND)
    response = signin.client.get(LOGOFF_URL)
    assert response["Location"] == LOGIN_URL
    assert signin.signed_in_id() is None
    assert not OperationLog.objects.exists()


@pytest.mark.parametrize("failing", ["log_operation", "getLocalText"])
def test_failed_log_entry_answers_cache_failure_and_still_signs_out(signed_in, monkeypatch,
                                                                   failing):
    def broken(*args):
        raise OSError("log store full")

    monkeypatch.setattr(sessiongate, failing, broken)
    response = signed_in.client.get(LOGOFF_URL)
    assert response.status_code == 200
    assert json_answer(response) == CACHE_FAILURE
    assert signed_in.signed_in_id() is None


def test_cache_failure_answer_is_made_while_handling_the_log_error(operator, monkeypatch):
    error = OSError("log store full")
    seen = []
    real_answer = sessiongate.getJSResponse

    def broken(*args):
        raise error

    def recording_answer(data):
        seen.append(sys.exc_info()[1])
        return real_answer(data)

    monkeypatch.setattr(sessiongate, "log_operation", broken)
    monkeypatch.setattr(sessiongate, "getJSResponse", recording_answer)
    response = sessiongate.logoff(direct_request(operator))
    assert json_answer(response) == CACHE_FAILURE
    assert seen == [error]
    assert sys.exc_info() == (None, None, None)


def test_failed_answer_after_failed_log_entry_falls_back_to_the_redirect(signed_in, monkeypatch):
    def broken(*args):
        raise OSError("down")

    monkeypatch.setattr(sessiongate, "log_operation", broken)
    monkeypatch.setattr(sessiongate, "getJSResponse", broken)
    response = signed_in.client.get(LOGOFF_URL)
    assert response["Location"] == LOGIN_URL
    assert signed_in.signed_in_id() is None


class FailingCache:
    def __init__(self):
        self.deleted = []

    def delete(self, key):
        self.deleted.append(key)
        raise ConnectionError("cache down")


def test_failed_cache_deletion_skips_the_rest_but_signs_out(signed_in, operator, monkeypatch):
    failing = FailingCache()
    monkeypatch.setattr(sessiongate, "cache", failing)
    response = signed_in.client.get(LOGOFF_URL)
    assert failing.deleted == [f"user_id_{operator.pk}"]
    assert not OperationLog.objects.exists()
    assert response["Location"] == LOGIN_URL
    assert signed_in.signed_in_id() is None


def test_failed_user_lookup_still_signs_out(signed_in, monkeypatch):
    def broken(request):
        raise RuntimeError("no user")

    monkeypatch.setattr(sessiongate, "get_user", broken)
    response = signed_in.client.get(LOGOFF_URL)
    assert response["Location"] == LOGIN_URL
    assert signed_in.signed_in_id() is None
    assert not OperationLog.objects.exists()


def test_interrupt_in_the_steps_is_not_swallowed(operator, monkeypatch):
    def interrupted(request):
        raise KeyboardInterrupt

    monkeypatch.setattr(sessiongate, "get_user", interrupted)
    with pytest.raises(KeyboardInterrupt):
        sessiongate.logoff(direct_request(operator))


def test_leftover_employee_entry_is_dropped(employee, monkeypatch):
    # A sign-out that keeps the session's other entries.
    monkeypatch.setattr(sessiongate, "logout", lambda request: None)
    request = direct_request(employee, EMPLOYEE_BACKEND)
    request.session["employee"] = "e1"
    request.session["other"] = 1
    sessiongate.logoff(request)
    assert "employee" not in request.session
    assert request.session["other"] == 1


def test_view_is_wrapped_once_by_login_required():
    inner = sessiongate.logoff.__wrapped__
    assert inner.__name__ == "logoff"
    assert not hasattr(inner, "__wrapped__")


# ---------------------------------------------------------------------------
# Redirect


@pytest.mark.parametrize("value", [False, 0, ""])
def test_false_cloud_version_redirects_to_the_login_url(signed_in, settings, value):
    settings.CLOUD_VERSION = value
    settings.LOGIN_URL = "/elsewhere/login/"
    response = signed_in.client.get(LOGOFF_URL)
    assert response["Location"] == "/elsewhere/login/"
    assert "cloud.session.token" not in response.cookies


@pytest.mark.parametrize(
    "host, location",
    [
        ("x.acme.testserver", "http://acme.testserver/accounts/login/"),
        ("x.acme.testserver:8000", "http://acme.testserver/accounts/login/"),
        ("a.b.c.testserver", "http://c.testserver/accounts/login/"),
        ("acme.testserver", "http://testserver/accounts/login/"),  # one label only
        ("testserver", "http://testserver/accounts/login/"),
        ("localhost", "http://testserver/accounts/login/"),
        ("x..testserver", "http://testserver/accounts/login/"),  # empty label
        ("x." + "a" * 63 + ".testserver", "http://" + "a" * 63 + ".testserver/accounts/login/"),
        ("x." + "a" * 64 + ".testserver", "http://testserver/accounts/login/"),
    ],
)
def test_cloud_redirect_by_host_header(signed_in, cloud, host, location):
    response = signed_in.client.get(LOGOFF_URL, HTTP_HOST=host)
    assert response.status_code == 302
    assert response["Location"] == location
    assert signed_in.signed_in_id() is None


class HostHeader(str):
    """A Host header whose find() answers the position it was given."""

    def find(self, sub, *args):
        return self.position


@pytest.mark.parametrize(
    "position, location",
    [
        (3, "http://x.testserver/accounts/login/"),
        (10**30, "http://testserver.testserver/accounts/login/"),  # past the text: all of it
        (-10**30, "http://testserver/accounts/login/"),
    ],
)
def test_cloud_vendor_label_at_the_position_find_answers(operator, cloud, position, location):
    # The header's own find() places the label; its answer is used as the
    # interpreter uses it, a comparison and a slice bound of any size.
    header = HostHeader("y.x.testserver")
    header.position = position
    request = direct_request(operator)
    request.META["HTTP_HOST"] = header
    assert sessiongate.logoff(request)["Location"] == location


@pytest.mark.parametrize(
    "host",
    ["x.ev_il.testserver", "x.a@b.testserver", "x.a/b.testserver", "x.é.testserver",
     "x.a b.testserver"],
)
def test_cloud_redirect_ignores_a_label_that_is_no_dns_label(operator, cloud, host):
    response = sessiongate.logoff(direct_request(operator, HTTP_HOST=host))
    assert response["Location"] == "http://testserver/accounts/login/"


def test_cloud_redirect_over_https(signed_in, cloud):
    response = signed_in.client.get(LOGOFF_URL, HTTP_HOST="x.acme.testserver", secure=True)
    assert response["Location"] == "https://acme.testserver/accounts/login/"


@pytest.mark.parametrize("name, removed", [("", "cloud.session.token"), ("vendor.sid", "vendor.sid")])
def test_cloud_cookie_is_removed(signed_in, cloud, name, removed):
    cloud.SESSION_COOKIE_NAME_CLOUD = name
    response = signed_in.client.get(LOGOFF_URL, HTTP_HOST="testserver")
    cookie = response.cookies[removed]
    assert cookie.value == ""
    assert cookie["max-age"] == 0
    assert cookie["path"] == "/"
    assert cookie["domain"] == ".testserver"


def test_cloud_sign_out_without_host_header_fails_after_signing_out(operator, cloud):
    request = direct_request(operator)
    assert "HTTP_HOST" not in request.META
    with pytest.raises(KeyError):
        sessiongate.logoff(request)
    assert not is_signed_in(request)


@pytest.mark.parametrize(
    "setting", ["DOMAIN_HOST", "SESSION_COOKIE_NAME_CLOUD", "SESSION_COOKIE_DOMAIN_CLOUD",
                "LOGIN_URL"]
)
def test_cloud_sign_out_without_a_setting_fails_after_signing_out(operator, cloud, setting):
    request = direct_request(operator, HTTP_HOST="testserver")
    delattr(cloud, setting)
    with pytest.raises(AttributeError):
        sessiongate.logoff(request)
    assert not is_signed_in(request)


def test_failing_scheme_helper_reaches_the_framework(operator, cloud, monkeypatch):
    import mysite.base.utils

    def broken(request):
        raise RuntimeError("no scheme")

    monkeypatch.setattr(mysite.base.utils, "get_http_schema", broken)
    request = direct_request(operator, HTTP_HOST="testserver")
    with pytest.raises(RuntimeError, match="no scheme"):
        sessiongate.logoff(request)
    assert not is_signed_in(request)


def test_logoff_takes_exactly_one_argument():
    with pytest.raises(TypeError):
        sessiongate.logoff()
