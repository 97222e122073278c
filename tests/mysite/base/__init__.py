"""Stand-in for the host's base app: memberships, the operation log, the
sign-in form and request helpers."""
