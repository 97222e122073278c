"""The two sign-in back-ends, one per kind of account.

The sign-in handler names the back-end it signs in with by the sign-in kind
it was posted ("employee", or anything else for operators), and hands that
kind to `authenticate` as `UserType`. Each back-end answers only for its own
kind: it refuses the other kind of account, inactive accounts, and, when the
host runs several companies, an account that does not belong to the company
it signs in to.
"""

from django.conf import settings
from django.contrib.auth import backends


def _may_enter_company(user, request, employee):
    """With several companies (CLOUD_VERSION true): a posted `company_name`
    must name a company the account belongs to; an operator's sign-in without
    one is a vendor sign-in and needs the vendor role somewhere."""
    if not getattr(settings, "CLOUD_VERSION", False):
        return True
    from mysite.base.models import Membership

    name = request.POST.get("company_name") if request is not None else None
    memberships = Membership.objects.filter(user=user)
    if name is None:
        return employee or memberships.filter(role=Membership.VENDOR).exists()
    return memberships.filter(vendor_company__name=name.lower()).exists()


class ModelBackend(backends.ModelBackend):
    """Operators: accounts whose `is_employee` is false."""

    employee = False

    def _own_kind(self, user):
        return user is not None and bool(user.is_employee) == self.employee

    def authenticate(self, request, username=None, password=None, UserType="user", **kwargs):
        if (UserType == "employee") != self.employee:
            return None
        user = super().authenticate(request, username=username, password=password, **kwargs)
        if not self._own_kind(user) or not _may_enter_company(user, request, self.employee):
            return None
        return user

    def get_user(self, user_id):
        user = super().get_user(user_id)
        return user if self._own_kind(user) else None


class EmployeeBackend(ModelBackend):
    """Employees: accounts whose `is_employee` is true."""

    employee = True
