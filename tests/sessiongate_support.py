"""Helpers of the sign-in view tests: accounts, and a CSRF-checking client
that knows the login page's token and posts the credentials as the page's
script does (the page's encryption written again in Python, in references.py,
apart from the extension's own decryption)."""

import re

import pytest
from django.core.cache import cache
from django.test import Client
from references import encrypt_field

LOGIN_URL = "/accounts/login/"
LOGON_URL = "/accounts/logon/"
LOGOFF_URL = "/accounts/logout/"
PASSWORD = "s3cret pässword+%41"

_TOKEN_FIELD = re.compile(rb'name="csrfmiddlewaretoken" value="([^"]+)"')


class SignInClient:
    """The test client with CSRF checks on, posting as the login page does:
    each post carries the page's current token."""

    def __init__(self):
        self.client = Client(enforce_csrf_checks=True)

    def token(self):
        page = self.client.get(LOGIN_URL)
        assert page.status_code == 200
        return _TOKEN_FIELD.search(page.content).group(1).decode("ascii")

    def post_plain(self, fields, **extra):
        data = {"csrfmiddlewaretoken": self.token(), **fields}
        return self.client.post(LOGON_URL, data, **extra)

    def post_encrypted(self, text, fields=None, **extra):
        token = self.token()
        data = {"csrfmiddlewaretoken": token, "encrypt_data": encrypt_field(token, text)}
        data.update(fields or {})
        return self.client.post(LOGON_URL, data, **extra)

    def signed_in_id(self):
        """The primary key of the signed-in user of this client's session,
        as text, or None."""
        return self.client.session.get("_auth_user_id")


def make_user(username, *, staff=True, employee=False, active=True, **fields):
    from django.contrib.auth import get_user_model

    user = get_user_model()(
        username=username, is_staff=staff, is_employee=employee, is_active=active, **fields
    )
    user.set_password(PASSWORD)
    user.save()
    return user


@pytest.fixture
def fast_passwords(settings):
    # Hashing at full strength costs a quarter of a second per password.
    settings.PASSWORD_HASHERS = [
        "django.contrib.auth.hashers.MD5PasswordHasher",
        "django.contrib.auth.hashers.PBKDF2PasswordHasher",
    ]


@pytest.fixture
def clean_cache():
    cache.clear()
    yield cache
    cache.clear()


@pytest.fixture
def signin(db, clean_cache, fast_passwords):
    return SignInClient()


@pytest.fixture
def operator(db, fast_passwords):
    return make_user("operator")


@pytest.fixture
def employee(db, fast_passwords):
    return make_user("emp1", employee=True)
