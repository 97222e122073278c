"""Settings of the stand-in host project."""

import os
import tempfile
from pathlib import Path

BASE_DIR = Path(__file__).resolve().parent

# A throw-away key for the stand-in project only; a real host reads its own.
SECRET_KEY = os.environ.get("MYSITE_SECRET_KEY", "stand-in-host-not-secret")
DEBUG = False
ALLOWED_HOSTS = ["localhost", "127.0.0.1", "testserver", ".testserver", ".localhost"]

INSTALLED_APPS = [
    "django.contrib.auth",
    "django.contrib.contenttypes",
    "django.contrib.sessions",
    "django.contrib.sites",
    "mysite.accounts",
    "mysite.cloud",
    "mysite.base",
    "mysite.personnel",
    "mysite.devhub",
]

MIDDLEWARE = [
    "django.contrib.sessions.middleware.SessionMiddleware",
    "django.middleware.common.CommonMiddleware",
    "django.middleware.csrf.CsrfViewMiddleware",
    "django.contrib.auth.middleware.AuthenticationMiddleware",
]

ROOT_URLCONF = "mysite.urls"

# The host's own user model; it must be in place before the first migration.
AUTH_USER_MODEL = "accounts.User"

TEMPLATES = [
    {
        "BACKEND": "django.template.backends.django.DjangoTemplates",
        "DIRS": [BASE_DIR / "templates"],
        "APP_DIRS": True,
        "OPTIONS": {
            "context_processors": [
                "django.template.context_processors.request",
                "django.contrib.auth.context_processors.auth",
            ],
        },
    },
]

DATABASES = {
    "default": {
        "ENGINE": "django.db.backends.sqlite3",
        "NAME": os.environ.get("MYSITE_DB", str(BASE_DIR / "db.sqlite3")),
    }
}

CACHES = {
    "default": {
        "BACKEND": "django.core.cache.backends.locmem.LocMemCache",
        "LOCATION": "mysite",
    }
}

DEFAULT_AUTO_FIELD = "django.db.models.AutoField"
USE_TZ = False
LANGUAGE_CODE = "en"
SITE_ID = 1

# Where uploaded firmware, user photos and log files go.
ADDITION_FILE_ROOT = os.environ.get(
    "MYSITE_FILE_ROOT", os.path.join(tempfile.gettempdir(), "mysite-files")
)

# Base folder of the native face libraries (lumen_dlls, dlls under it).
FILEPATH = os.environ.get("MYSITE_FILEPATH", os.path.join(tempfile.gettempdir(), "mysite-dlls"))

# Sign-in: one back-end per kind of account (operators, employees), and what
# the login page shows.
AUTHENTICATION_BACKENDS = [
    "mysite.accounts.backends.ModelBackend",
    "mysite.accounts.backends.EmployeeBackend",
]
LANGUAGES = [("en", "English"), ("fr", "French"), ("zh-hans", "Simplified Chinese")]
COMPANY = "Stand-in Host"
VERSION = "1.0"
# The name of the site record (SITE_ID): the login page's title.
SITE_NAME = "Stand-in Host Attendance"
# The test live server serves static files under this prefix.
STATIC_URL = "/static/"

# Personnel sync: a user photo sent to a terminal is also put in the cache
# (under USER_PHOTO_CACHE with the photo key for {pin}) when CACHE_PHOTO is on
# and the file is smaller than MAX_CACHE_VALUE bytes.
CACHE_PHOTO = False
USER_PHOTO_CACHE = "user_photo_{pin}"
MAX_CACHE_VALUE = 1048576
