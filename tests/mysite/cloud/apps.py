from django.apps import AppConfig
from django.db.models.signals import post_migrate


def create_default_company(app_config, using="default", **kwargs):
    """The installation's default company exists after every migrate (and
    every flush, which the test runner follows with the same signal)."""
    from mysite.cloud.models.model_company import DEFAULT_COMPANY_ID, Company

    Company.objects.using(using).get_or_create(id=DEFAULT_COMPANY_ID, defaults={"name": "default"})


class CloudConfig(AppConfig):
    name = "mysite.cloud"
    label = "cloud"

    def ready(self):
        post_migrate.connect(create_default_company, sender=self)
