from django.apps import AppConfig
from django.db.models.signals import post_migrate


def name_the_site(app_config, using="default", **kwargs):
    """The site record the login page shows takes its name from the setting
    SITE_NAME after every migrate (and every flush, which the test runner
    follows with the same signal), instead of the framework's "example.com"."""
    from django.conf import settings
    from django.contrib.sites.models import Site

    Site.objects.using(using).update_or_create(
        pk=settings.SITE_ID,
        defaults={"name": settings.SITE_NAME},
        create_defaults={"name": settings.SITE_NAME, "domain": "localhost"},
    )


class BaseConfig(AppConfig):
    name = "mysite.base"
    label = "base"

    def ready(self):
        # Runs after the sites app's own handler, which makes the record.
        post_migrate.connect(name_the_site, sender=self)
