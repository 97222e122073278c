def get_http_schema(request):
    """The scheme the request came in with, "http" or "https" (no "://")."""
    return "https" if request.is_secure() else "http"
