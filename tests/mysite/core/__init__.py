"""Stand-in for the host's core helpers."""
