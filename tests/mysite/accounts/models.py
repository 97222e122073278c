"""The web application's user record.

One table holds both kinds of account: operators (`is_employee` false), who
sign in through the ordinary back-end, and employees (`is_employee` true), who
sign in through the employee back-end. `current_company` holds the id of the
company an operator works in, as text.
"""

from django.contrib.auth.models import AbstractUser
from django.db import models


class User(AbstractUser):
    is_employee = models.BooleanField(default=False)
    current_company = models.CharField(max_length=64, null=True, blank=True, default=None)
    preferences = models.JSONField(default=dict, blank=True)

    def get_preferences(self, key, default=None):
        return (self.preferences or {}).get(key, default)
