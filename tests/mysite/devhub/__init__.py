"""Stand-in for the host's device hub: terminals, their command queue and
the biometric templates kept for employees."""
