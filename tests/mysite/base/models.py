from django.conf import settings
from django.db import models


class Membership(models.Model):
    """An account's place in a company; role 2 is the vendor role."""

    VENDOR = 2

    user = models.ForeignKey(settings.AUTH_USER_MODEL, on_delete=models.CASCADE)
    vendor_company = models.ForeignKey("cloud.Company", on_delete=models.CASCADE)
    role = models.PositiveSmallIntegerField(default=VENDOR)

    class Meta:
        app_label = "base"
        ordering = ["id"]


class OperationLog(models.Model):
    """One entry of the operators' action log."""

    user = models.ForeignKey(settings.AUTH_USER_MODEL, null=True, on_delete=models.SET_NULL)
    username = models.CharField(max_length=150)
    action = models.CharField(max_length=200)
    address = models.CharField(max_length=64, blank=True)
    time = models.DateTimeField(auto_now_add=True)

    class Meta:
        app_label = "base"
        ordering = ["id"]
