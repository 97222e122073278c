"""The JSON sign-in handler, through the test client with CSRF checks on,
real sessions, the real cache and the SQLite database."""

import binascii
import json
import sys
import traceback
import uuid

import pytest
import sessiongate
from django.contrib.auth import get_user_model
from django.contrib.sessions.backends.db import SessionStore
from django.test import RequestFactory

from mysite.base.models import Membership, OperationLog
from mysite.cloud.models.model_company import DEFAULT_COMPANY_ID, Company
from mysite.devhub.datasproc import getLocalText
from mysite.personnel.models import EmployeeProfile
from references import credential_text, encrypt_field
from sessiongate_support import (  # noqa: F401  (fixtures)
    LOGON_URL,
    PASSWORD,
    SignInClient,
    clean_cache,
    employee,
    fast_passwords,
    make_user,
    operator,
    signin,
)

pytestmark = pytest.mark.django_db


def answer(response):
    assert response.status_code == 200
    assert response["Content-Type"] == "application/json"
    return json.loads(response.content)


def answer_of(ret, key):
    return {"ret": ret, "message": getLocalText(key)}


SIGNED_IN = {"ret": 0, "message": ""}


@pytest.fixture
def cloud(settings):
    settings.CLOUD_VERSION = True
    return settings


@pytest.fixture
def sessions_at_sign_in(monkeypatch):
    """Copies of the session as the framework's sign-in call finds it."""
    seen = []
    real = sessiongate.auth_login

    def recording_login(request, user, backend=None):
        seen.append(dict(request.session))
        return real(request, user, backend=backend)

    monkeypatch.setattr(sessiongate, "auth_login", recording_login)
    return seen


# ---------------------------------------------------------------------------
# Credentials: plain and encrypted


def test_plain_post_signs_in_without_second_decoding(signin, operator):
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    assert answer(response) == SIGNED_IN
    assert signin.signed_in_id() == str(operator.pk)
    assert signin.client.session["_auth_user_backend"] == "mysite.accounts.backends.ModelBackend"


def test_plain_post_with_decoded_password_is_refused(signin, operator):
    # The password holds "%41"; posting it decoded must not match.
    response = signin.post_plain({"username": "operator", "password": PASSWORD.replace("%41", "A")})
    assert answer(response) == answer_of(1, "login_authorize_login_failed")
    assert signin.signed_in_id() is None


def test_encrypted_post_signs_in(signin, operator):
    response = signin.post_encrypted(credential_text("operator", PASSWORD))
    assert answer(response) == SIGNED_IN
    assert signin.signed_in_id() == str(operator.pk)


def test_encrypted_post_signs_in_an_employee(signin, employee):
    response = signin.post_encrypted(credential_text("emp1", PASSWORD, "employee"))
    assert answer(response) == SIGNED_IN
    assert signin.signed_in_id() == str(employee.pk)
    assert signin.client.session["_auth_user_backend"] == "mysite.accounts.backends.EmployeeBackend"


def test_encrypted_login_user_is_not_percent_decoded(signin, employee):
    # "%65mployee" would read "employee" once decoded; undecoded it is an
    # ordinary sign-in kind, and the ordinary back-end refuses an employee.
    response = signin.post_encrypted(credential_text("emp1", PASSWORD, "%65mployee"))
    assert answer(response) == answer_of(1, "login_authorize_login_failed")


def test_encrypted_post_under_another_key_fails(signin, operator):
    token = signin.token()
    data = {
        "csrfmiddlewaretoken": token,
        "encrypt_data": encrypt_field(token[::-1], credential_text("operator", PASSWORD)),
    }
    # Bytes deciphered under the wrong key are no UTF-8 text (or, by a very
    # long chance, no credentials).
    with pytest.raises((UnicodeDecodeError, KeyError)):
        signin.client.post(LOGON_URL, data)


@pytest.mark.parametrize(
    "text, error",
    [
        ("username=operator", KeyError),  # no password: decoded first
        ("password=x", KeyError),
    ],
)
def test_encrypted_text_needs_both_credentials(signin, operator, text, error):
    with pytest.raises(error):
        signin.post_encrypted(text)


def test_encrypted_data_that_is_no_base64_reaches_the_framework(signin):
    with pytest.raises(binascii.Error):
        signin.client.post(
            LOGON_URL, {"csrfmiddlewaretoken": signin.token(), "encrypt_data": "QUJDR"}
        )


def test_encrypted_post_without_token_field_fails(signin, operator):
    # The CSRF check passes on the header; the cipher key is missing.
    token = signin.token()
    data = {"encrypt_data": encrypt_field(token, credential_text("operator", PASSWORD))}
    with pytest.raises(TypeError):
        signin.client.post(LOGON_URL, data, HTTP_X_CSRFTOKEN=token)


def test_post_without_csrf_token_is_refused_before_the_handler(signin, operator):
    response = signin.client.post(LOGON_URL, {"username": "operator", "password": PASSWORD})
    assert response.status_code == 403
    assert signin.signed_in_id() is None


def test_missing_decrypt_function_fails_on_the_encrypted_path_only(signin, operator, monkeypatch):
    monkeypatch.delattr(sessiongate, "xjDecrypt")
    with pytest.raises(NameError):
        signin.post_encrypted(credential_text("operator", PASSWORD))
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    assert answer(response) == SIGNED_IN


def test_secrets_are_kept_out_of_error_reports(operator):
    from django.views.debug import SafeExceptionReporterFilter

    fields = {"username": "operator", "password": "x", "encrypt_data": "QUJDR",
              "csrfmiddlewaretoken": "tok"}
    request = RequestFactory().post(LOGON_URL, fields)
    with pytest.raises(binascii.Error):
        sessiongate.logon(request)
    cleaned = SafeExceptionReporterFilter().get_post_parameters(request)
    assert {name: cleaned[name] == value for name, value in fields.items()} == {
        "username": True,
        "password": False,
        "encrypt_data": False,
        "csrfmiddlewaretoken": False,
    }
    assert request.csrf_processing_done is True


# ---------------------------------------------------------------------------
# Sign-in kind and back-end


@pytest.mark.parametrize(
    "fields",
    [
        {"username": "employee"},
        {"username": "EMPLOYEE", "login_user": "user"},
        {"username": "eMpLoYeE", "login_user": "admin"},
    ],
)
def test_user_name_employee_is_refused_on_the_ordinary_kind(signin, fields, monkeypatch):
    calls = []
    monkeypatch.setattr(sessiongate, "authenticate", lambda **kw: calls.append(kw))
    response = signin.post_plain({"password": PASSWORD, **fields})
    assert answer(response) == answer_of(-6, "login_authorize_illegal_username")
    assert calls == []


def test_user_name_employee_signs_in_on_the_employee_kind(signin):
    user = make_user("employee", employee=True)
    response = signin.post_plain(
        {"username": "employee", "password": PASSWORD, "login_user": "employee"}
    )
    assert answer(response) == SIGNED_IN
    assert signin.signed_in_id() == str(user.pk)


def test_authenticate_receives_the_sign_in_kind_and_the_request(signin, monkeypatch):
    calls = []

    def recording(**kw):
        calls.append(kw)

    monkeypatch.setattr(sessiongate, "authenticate", recording)
    signin.post_plain({"username": "op", "password": "pw"})
    signin.post_plain({"username": "em", "password": "pw", "login_user": "employee"})
    assert [list(kw) for kw in calls] == [["username", "password", "UserType", "request"]] * 2
    assert [(kw["username"], kw["password"], kw["UserType"]) for kw in calls] == [
        ("op", "pw", "user"),
        ("em", "pw", "employee"),
    ]
    assert all(kw["request"].path == LOGON_URL for kw in calls)


@pytest.mark.parametrize(
    "username, login_user, active",
    [
        ("operator", "employee", True),  # an operator on the employee kind
        ("emp1", None, True),  # an employee on the ordinary kind
        ("gone", None, False),  # an inactive account
    ],
)
def test_back_ends_refuse_the_wrong_account(signin, operator, employee, username, login_user,
                                            active):
    if not active:
        make_user("gone", active=False)
    fields = {"username": username, "password": PASSWORD}
    if login_user:
        fields["login_user"] = login_user
    assert answer(signin.post_plain(fields)) == answer_of(1, "login_authorize_login_failed")
    assert signin.signed_in_id() is None


class ExplodingBackend:
    def authenticate(self, request, username=None, password=None, UserType=None):
        raise RuntimeError("directory unreachable")


def test_back_end_error_is_answered_and_traced(signin, settings, capfd):
    settings.AUTHENTICATION_BACKENDS = ["test_sessiongate_logon.ExplodingBackend"]
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    message = getLocalText("login_authorize_login_failed_%(error)s") % {
        "error": "directory unreachable"
    }
    assert answer(response) == {"ret": 5, "message": message}
    err = capfd.readouterr().err
    assert "Traceback" in err and "RuntimeError: directory unreachable" in err


def failing_authenticate(error):
    def authenticate(**kw):
        raise error

    return authenticate


def failing_log(error):
    def log_operation(*args):
        raise error

    return log_operation


@pytest.mark.parametrize(
    "name, make, ret",
    [("authenticate", failing_authenticate, 5), ("log_operation", failing_log, 1)],
)
def test_answers_to_a_caught_error_are_made_while_handling_it(operator, monkeypatch, name,
                                                              make, ret):
    # As inside an except clause: the host's helpers see the error as the one
    # being handled, and the caller's own one is back afterwards.
    error = RuntimeError("store down")
    seen = []
    real_answer = sessiongate.getJSResponse

    def recording_answer(data):
        seen.append(sys.exc_info()[1])
        return real_answer(data)

    monkeypatch.setattr(sessiongate, name, make(error))
    monkeypatch.setattr(sessiongate, "getJSResponse", recording_answer)
    request = RequestFactory().post(LOGON_URL, {"username": "operator", "password": PASSWORD})
    request.session = SessionStore()
    request.user = None
    outer = LookupError("caller's own")
    try:
        raise outer
    except LookupError:
        response = sessiongate.logon(request)
        assert sys.exc_info()[1] is outer
    assert json.loads(response.content)["ret"] == ret
    assert seen == [error]


def test_back_end_error_is_printed_by_print_exc(signin, monkeypatch):
    error = RuntimeError("directory unreachable")
    printed = []
    monkeypatch.setattr(sessiongate, "authenticate", failing_authenticate(error))
    monkeypatch.setattr(traceback, "print_exc", lambda: printed.append(sys.exc_info()[1]))
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    assert answer(response)["ret"] == 5
    assert printed == [error]


def test_error_while_answering_a_back_end_error_carries_it_as_context(operator, monkeypatch):
    error = RuntimeError("directory unreachable")

    def broken_text(key):
        raise KeyError(key)

    monkeypatch.setattr(sessiongate, "authenticate", failing_authenticate(error))
    monkeypatch.setattr(sessiongate, "getLocalText", broken_text)
    request = RequestFactory().post(LOGON_URL, {"username": "operator", "password": PASSWORD})
    with pytest.raises(KeyError) as raised:
        sessiongate.logon(request)
    assert raised.value.__context__ is error


def test_back_end_interrupt_is_not_answered(monkeypatch, operator):
    def interrupted(**kw):
        raise KeyboardInterrupt

    monkeypatch.setattr(sessiongate, "authenticate", interrupted)
    request = RequestFactory().post(LOGON_URL, {"username": "operator", "password": PASSWORD})
    with pytest.raises(KeyboardInterrupt):
        sessiongate.logon(request)


def test_a_failing_first_sign_out_is_dropped(signin, operator, monkeypatch):
    real_logout = sessiongate.logout
    calls = []

    def flaky_logout(request):
        calls.append(request)
        if len(calls) == 1:
            raise ValueError("session store down")
        return real_logout(request)

    monkeypatch.setattr(sessiongate, "logout", flaky_logout)
    assert answer(signin.post_plain({"username": "operator", "password": PASSWORD})) == SIGNED_IN


def test_the_previous_user_is_signed_out_first(signin, operator, employee):
    signin.post_plain({"username": "emp1", "password": PASSWORD, "login_user": "employee"})
    assert signin.signed_in_id() == str(employee.pk)
    response = signin.post_plain({"username": "operator", "password": "wrong"})
    assert answer(response) == answer_of(1, "login_authorize_login_failed")
    assert signin.signed_in_id() is None


# ---------------------------------------------------------------------------
# After the sign-in call


@pytest.mark.parametrize(
    "is_anonymous, anonymous",
    [
        (True, True),
        (False, False),
        (lambda self: True, True),  # a method is called
        (lambda self: False, False),
    ],
)
def test_anonymous_after_sign_in(signin, operator, monkeypatch, is_anonymous, anonymous):
    # Not staff: a user that passes the test is refused with its own message.
    stand_in = type("SignedIn", (), {"is_anonymous": is_anonymous, "is_staff": False})()

    def fake_login(request, user, backend=None):
        request.user = stand_in

    monkeypatch.setattr(sessiongate, "auth_login", fake_login)
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    if anonymous:
        assert answer(response) == answer_of(1, "login_authorize_invalid_username")
    else:
        assert answer(response) == answer_of(1, "login_authorize_illegal_login")


def test_sign_in_call_that_leaves_the_request_anonymous(signin, operator, monkeypatch):
    monkeypatch.setattr(sessiongate, "auth_login", lambda request, user, backend=None: None)
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    assert answer(response) == answer_of(1, "login_authorize_invalid_username")


def test_non_staff_account_is_signed_out_again(signin):
    make_user("clerk", staff=False)
    response = signin.post_plain({"username": "clerk", "password": PASSWORD})
    assert answer(response) == answer_of(1, "login_authorize_illegal_login")
    assert signin.signed_in_id() is None
    assert not OperationLog.objects.exists()


def test_operator_sign_in_is_logged(signin, operator):
    signin.post_plain({"username": "operator", "password": PASSWORD})
    assert list(OperationLog.objects.values_list("username", "action")) == [
        ("operator", getLocalText("adminLog_action_login"))
    ]


def test_employee_sign_in_is_not_logged(signin, employee):
    signin.post_plain({"username": "emp1", "password": PASSWORD, "login_user": "employee"})
    assert signin.signed_in_id() == str(employee.pk)
    assert not OperationLog.objects.exists()


@pytest.mark.parametrize("failing", ["log_operation", "getLocalText"])
def test_failed_log_entry_answers_cache_failure_and_signs_out(signin, operator, monkeypatch,
                                                             failing):
    real_text = sessiongate.getLocalText

    def broken(*args):
        if failing == "getLocalText" and args != ("adminLog_action_login",):
            return real_text(*args)
        raise OSError("log store full")

    monkeypatch.setattr(sessiongate, failing, broken)
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    assert answer(response) == {"ret": 1, "message": "Cache failure!"}
    assert signin.signed_in_id() is None


# ---------------------------------------------------------------------------
# Language


@pytest.mark.parametrize(
    "cloud_version, preference, stored",
    [
        ("absent", "fr", "en"),  # preferences are read only with CLOUD_VERSION
        (False, "fr", "fr"),
        (True, "zh-hans", "zh-hans"),
        (False, "xx", None),  # no translations for it
        (False, "", None),
    ],
)
def test_operator_language(signin, settings, cloud_version, preference, stored):
    user = make_user("operator", preferences={"language": preference})
    if cloud_version != "absent":
        settings.CLOUD_VERSION = cloud_version
    if cloud_version is True:
        company = Company.objects.create(name="acme")
        Membership.objects.create(user=user, vendor_company=company, role=2)
    response = signin.post_plain({"username": "operator", "password": PASSWORD})
    assert answer(response) == SIGNED_IN
    assert signin.client.session.get("_language") == stored


@pytest.mark.parametrize(
    "profile, stored",
    [({"language": "fr"}, "fr"), ({}, "en"), (None, "en")],
)
def test_employee_language_comes_from_the_profile(signin, settings, employee, profile, stored):
    settings.CLOUD_VERSION = False
    if profile is not None:
        EmployeeProfile.objects.create(emp=employee, preferences=profile)
    signin.post_plain({"username": "emp1", "password": PASSWORD, "login_user": "employee"})
    assert signin.client.session.get("_language") == stored


def test_language_goes_into_a_cookie_without_a_session(operator, monkeypatch):
    def login_without_session(request, user, backend=None):
        request.user = user

    monkeypatch.setattr(sessiongate, "auth_login", login_without_session)
    request = RequestFactory().post(LOGON_URL, {"username": "operator", "password": PASSWORD})
    request.user = None
    response = sessiongate.logon(request)
    assert answer(response) == SIGNED_IN
    assert response.cookies["_language"].value == "en"


# ---------------------------------------------------------------------------
# Cache keys, company, session keys


def seed_cache(cache, pk):
    keys = [f"user_id_{pk}", f"vendor_role_{pk}", f"current_company_btn_clicked_{pk}"]
    for key in keys:
        cache.set(key, "old")
    return keys


def cached(cache, keys):
    return [cache.get(key) for key in keys]


def test_employee_touches_no_cache_key_or_company(signin, cloud, employee, clean_cache,
                                                   sessions_at_sign_in):
    keys = seed_cache(clean_cache, employee.pk)
    signin.post_plain({"username": "emp1", "password": PASSWORD, "login_user": "employee"})
    assert cached(clean_cache, keys) == ["old", "old", "old"]
    assert not any(key.startswith("_auth_user_company") for key in sessions_at_sign_in[0])
    employee.refresh_from_db()
    assert employee.current_company is None


def test_without_cloud_version_only_the_user_key_goes(signin, operator, clean_cache,
                                                      sessions_at_sign_in):
    keys = seed_cache(clean_cache, operator.pk)
    signin.post_plain({"username": "operator", "password": PASSWORD})
    assert cached(clean_cache, keys) == [None, "old", "old"]
    assert sessions_at_sign_in == [{}]
    operator.refresh_from_db()
    assert operator.current_company is None


@pytest.mark.parametrize(
    "own, default_setting, expected",
    [
        ("c-own", "c-default", "c-own"),
        (None, "c-default", "c-default"),
        ("", 42, "42"),  # stored as text
        (None, "absent", str(DEFAULT_COMPANY_ID)),
    ],
)
def test_single_company_mode_fills_the_current_company(signin, settings, clean_cache,
                                                       sessions_at_sign_in, own,
                                                       default_setting, expected):
    settings.CLOUD_VERSION = False
    if default_setting != "absent":
        settings.DEFAULT_COMPANY_ID = default_setting
    user = make_user("operator", current_company=own)
    keys = seed_cache(clean_cache, user.pk)
    assert answer(signin.post_plain({"username": "operator", "password": PASSWORD})) == SIGNED_IN
    user.refresh_from_db()
    assert user.current_company == expected
    assert cached(clean_cache, keys) == [None, "old", "old"]
    assert sessions_at_sign_in == [{}]


def test_built_in_company_id_is_a_version_1_uuid_of_the_default_company():
    assert uuid.UUID(str(DEFAULT_COMPANY_ID)).version == 1
    assert Company.objects.filter(id=DEFAULT_COMPANY_ID).exists()


@pytest.mark.parametrize("staff, user_type", [(True, "employee"), (False, "user")])
def test_vendor_sign_in(signin, cloud, clean_cache, sessions_at_sign_in, staff, user_type):
    user = make_user("vendor", staff=staff, current_company="stale")
    acme = Company.objects.create(name="acme")
    other = Company.objects.create(name="other")
    Membership.objects.create(user=user, vendor_company=other, role=1)
    Membership.objects.create(user=user, vendor_company=acme, role=2)
    keys = seed_cache(clean_cache, user.pk)
    signin.post_plain({"username": "vendor", "password": PASSWORD})
    assert list(sessions_at_sign_in[0].items()) == [
        ("_auth_user_company_id", str(acme.id)),
        ("_auth_user_role_id", 2),
        ("_auth_is_vendor", "true"),
        ("_auth_user_type", user_type),
    ]
    assert cached(clean_cache, keys) == [None, 1, None]
    user.refresh_from_db()
    assert user.current_company == str(acme.id)


def test_vendor_keys_survive_the_sign_in(signin, cloud):
    user = make_user("vendor")
    acme = Company.objects.create(name="acme")
    Membership.objects.create(user=user, vendor_company=acme, role=2)
    assert answer(signin.post_plain({"username": "vendor", "password": PASSWORD})) == SIGNED_IN
    session = signin.client.session
    assert session["_auth_user_company_id"] == str(acme.id)
    assert session["_auth_is_vendor"] == "true"
    assert session["_auth_user_id"] == str(user.pk)


def test_named_company_sign_in(signin, cloud, clean_cache, sessions_at_sign_in):
    user = make_user("member")
    acme = Company.objects.create(name="acme")
    Membership.objects.create(user=user, vendor_company=acme, role=1)
    keys = seed_cache(clean_cache, user.pk)
    response = signin.post_plain(
        {"username": "member", "password": PASSWORD, "company_name": "ACME"}
    )
    assert answer(response) == SIGNED_IN
    assert list(sessions_at_sign_in[0].items()) == [
        ("_auth_user_company_id", str(acme.id)),
        ("_auth_user_role_id", 2),
        ("_auth_is_vendor", "false"),
        ("_auth_user_type", "employee"),
    ]
    assert cached(clean_cache, keys) == [None, None, None]
    user.refresh_from_db()
    assert user.current_company == str(acme.id)


def test_company_name_comes_from_the_form_on_the_encrypted_path(signin, cloud,
                                                                sessions_at_sign_in):
    user = make_user("member")
    acme = Company.objects.create(name="acme")
    Membership.objects.create(user=user, vendor_company=acme, role=1)
    response = signin.post_encrypted(
        credential_text("member", PASSWORD) + "&company_name=elsewhere",
        {"company_name": "Acme"},
    )
    assert answer(response) == SIGNED_IN
    assert sessions_at_sign_in[0]["_auth_user_company_id"] == str(acme.id)


def test_back_end_refuses_a_company_the_user_is_not_in(signin, cloud):
    user = make_user("member")
    Company.objects.create(name="acme")
    Membership.objects.create(user=user, vendor_company=Company.objects.create(name="b"), role=2)
    response = signin.post_plain(
        {"username": "member", "password": PASSWORD, "company_name": "acme"}
    )
    assert answer(response) == answer_of(1, "login_authorize_login_failed")


@pytest.mark.parametrize(
    "company_name, error",
    [
        (None, AttributeError),  # vendor sign-in without a role-2 membership
        ("nowhere", Company.DoesNotExist),
        ("", Company.DoesNotExist),  # an empty name is a name
    ],
)
def test_company_lookup_errors_reach_the_framework(signin, cloud, operator, monkeypatch,
                                                   company_name, error):
    # A back-end that lets anybody through, so the handler's own lookups run.
    monkeypatch.setattr(sessiongate, "authenticate", lambda **kw: operator)
    fields = {"username": "operator", "password": PASSWORD}
    if company_name is not None:
        fields["company_name"] = company_name
    with pytest.raises(error):
        signin.post_plain(fields)


@pytest.mark.parametrize(
    "company_name, role, error, vendor_role",
    [
        # The company is found and the vendor key set before the session is
        # written to, so those run (or fail) first.
        (None, 2, AttributeError, 1),
        (None, None, AttributeError, None),  # no membership to read from
        ("nowhere", None, Company.DoesNotExist, None),
    ],
)
def test_company_steps_come_before_the_session_writes(operator, cloud, clean_cache, monkeypatch,
                                                      company_name, role, error, vendor_role):
    if role is not None:
        acme = Company.objects.create(name="acme")
        Membership.objects.create(user=operator, vendor_company=acme, role=role)
    monkeypatch.setattr(sessiongate, "authenticate", lambda **kw: operator)
    fields = {"username": "operator", "password": PASSWORD}
    if company_name is not None:
        fields["company_name"] = company_name
    request = RequestFactory().post(LOGON_URL, fields)  # no session
    clean_cache.set(f"vendor_role_{operator.pk}", "old")
    with pytest.raises(error):
        sessiongate.logon(request)
    assert clean_cache.get(f"vendor_role_{operator.pk}") == vendor_role


def test_handler_reads_its_names_at_call_time(signin, operator, monkeypatch):
    answers = []

    def recording_answer(data):
        answers.append(list(data.items()))
        from django.http import JsonResponse

        return JsonResponse(data)

    monkeypatch.setattr(sessiongate, "getJSResponse", recording_answer)
    signin.post_plain({"username": "operator", "password": PASSWORD})
    assert answers == [[("ret", 0), ("message", "")]]


def test_logon_takes_exactly_one_argument():
    with pytest.raises(TypeError, match="logon"):
        sessiongate.logon()
    with pytest.raises(TypeError, match="logon"):
        sessiongate.logon(None, None)
    with pytest.raises(TypeError, match="logon"):
        sessiongate.logon(req=None)


def test_user_model_is_the_hosts():
    assert get_user_model()._meta.label == "accounts.User"
