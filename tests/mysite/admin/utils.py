def log_operation(request, user, action):
    """Writes one entry of the operation log: who did what, from where."""
    from mysite.base.models import OperationLog

    OperationLog.objects.create(
        user=user,
        username=user.get_username(),
        action=str(action),
        address=request.META.get("REMOTE_ADDR", ""),
    )
