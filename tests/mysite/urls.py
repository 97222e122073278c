from django.urls import include, path

urlpatterns = [
    path("accounts/", include("mysite.accounts.urls")),
]
