from django.conf import settings
from django.db import models


class EmployeeProfile(models.Model):
    """Settings of an employee account (a user whose `is_employee` is true)."""

    emp = models.ForeignKey(settings.AUTH_USER_MODEL, on_delete=models.CASCADE)
    preferences = models.JSONField(default=dict, blank=True)

    class Meta:
        app_label = "personnel"

    def get_preferences(self, key, default=None):
        return (self.preferences or {}).get(key, default)
