"""Stand-in accounts app: the user model and the two sign-in back-ends."""
