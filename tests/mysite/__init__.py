"""Stand-in for the host web application package.

A small real Django project with just what the extension modules reach:
its command store and device helpers, models, settings, templates and
authentication back-ends. The built `cipherkit` extension is copied into this
folder by the set-up in tests/standin.py, so it imports as
`mysite.cipherkit`, as it does in the real host.
"""
