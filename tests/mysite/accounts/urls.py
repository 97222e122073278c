"""The sign-in pages, served by the sign-in extension module."""

import sessiongate
from django.urls import path

urlpatterns = [
    path("login/", sessiongate.login, name="login"),
    path("logon/", sessiongate.logon, name="logon"),
    path("logout/", sessiongate.logoff, name="logoff"),
]
