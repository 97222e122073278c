"""The sign-in form of the login page."""

from django import forms
from django.contrib.auth import forms as auth_forms


class AuthenticationForm(auth_forms.AuthenticationForm):
    """User name and password, and the kind of account signing in. The page
    only renders it: its script posts the fields to the JSON handler."""

    login_user = forms.ChoiceField(
        choices=[("user", "Operator"), ("employee", "Employee")], initial="user", required=False
    )
