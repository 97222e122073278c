"""Texts shown to people, looked up by message key."""

from django.utils.translation import gettext

_TEXTS = {
    "login_authorize_illegal_username": "This user name cannot sign in here.",
    "login_authorize_login_failed": "Wrong user name or password.",
    "login_authorize_login_failed_%(error)s": "Sign-in failed: %(error)s",
    "login_authorize_invalid_username": "Invalid user name.",
    "login_authorize_illegal_login": "This account may not sign in.",
    "adminLog_action_login": "Signed in",
    "adminLog_action_logout": "Signed out",
    "copyright": "Copyright (c) Stand-in Host",
    "Company": "Company",
    "About": "About",
}


def getLocalText(key):
    """The text for `key` in the active language; an unknown key is shown as
    it is."""
    text = _TEXTS.get(key)
    return gettext(text) if text is not None else key
