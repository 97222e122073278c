"""The host's optional override of the user-record command.

A site that needs its own user line for some employees registers it here by
PIN; every other employee gets the ordinary command (an empty answer)."""

# PIN -> the whole user-record command to send instead of the ordinary one.
user_commands = {}


def xj_get_emp_cmd_ex(emp, device):
    """The site's own user-record command for `emp` on `device`, or ""."""
    return user_commands.get(emp.pin(), "")
