"""A company of a multi-company installation.

Names are kept lower-cased: the sign-in handler looks a posted company name
up in lower case.
"""

import uuid

from django.db import models

# The installation's default company (see the sign-in handler's fallback
# when DEFAULT_COMPANY_ID is not set); created by the first migration.
DEFAULT_COMPANY_ID = uuid.UUID("6d1e2f30-8b4a-11ee-9c2d-0242ac130002")


class Company(models.Model):
    id = models.UUIDField(primary_key=True, default=uuid.uuid1, editable=False)
    name = models.CharField(max_length=100, unique=True)

    class Meta:
        app_label = "cloud"

    def __str__(self):
        return self.name

    @property
    def hex_id(self):
        return self.id.hex

    def save(self, *args, **kwargs):
        self.name = self.name.lower()
        super().save(*args, **kwargs)
