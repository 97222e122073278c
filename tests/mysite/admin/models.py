"""Record states shared by the host's administration models."""

# The state of a record that has been invalidated (a retired device among them).
STATUS_INVALID = 999
