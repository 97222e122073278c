"""Stand-in for the host's personnel app: employees' own settings."""
