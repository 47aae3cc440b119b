"""The lab: the site's servers on loopback inside a private network namespace."""
