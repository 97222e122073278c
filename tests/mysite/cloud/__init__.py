"""Stand-in for the host's multi-company part: the companies."""
