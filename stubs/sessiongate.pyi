# Type stubs of the sessiongate extension module: the login page, the JSON
# sign-in handler and the sign-out view.
#
# Requests and responses are the web framework's (HttpRequest, HttpResponse);
# they stay Any here so that the stubs need no stubs of the framework.

from typing import Any, Final

LANGUAGE_SESSION_KEY: Final[str]
REDIRECT_FIELD_NAME: str  # the framework's, bound at import

def login(
    request: Any,
    template_name: str = "registration/login.html",
    redirect_field_name: str = "next",
    authentication_form: Any = ...,
    extra_context: object = None,
    redirect_authenticated_user: object = False,
) -> Any: ...
def logon(request: Any) -> Any: ...

# Wrapped by the framework's login_required: a request without a signed-in
# user is sent to the login page instead.
def logoff(request: Any) -> Any: ...
def encry_sessiongate() -> tuple[int, int, int, int, int, int]: ...
