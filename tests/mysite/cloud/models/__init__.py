from mysite.cloud.models.model_company import Company  # noqa: F401
