"""The generators of every surface that the request description drives
(scripts/generate.py runs them)."""
