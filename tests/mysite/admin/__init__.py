"""Stand-in for the host's administration helpers."""
