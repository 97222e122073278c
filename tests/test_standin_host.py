"""The stand-in host's own behaviour that the sign-in tests rely on."""

import pytest
from django.conf import settings
from django.contrib.sites.models import Site

from sessiongate_support import LOGIN_URL

pytestmark = pytest.mark.django_db


def test_login_page_shows_the_site_name_from_the_settings(client):
    page = client.get(LOGIN_URL)
    assert Site.objects.get_current().name == settings.SITE_NAME
    assert page.context["site_name"] == settings.SITE_NAME
    assert f"<h1>{settings.SITE_NAME}</h1>".encode() in page.content
    assert b"example.com" not in page.content
