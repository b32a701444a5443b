"""The load tests' run: LOAD_USERS users started at LOAD_SPAWN_RATE a second
for LOAD_SECONDS seconds, ended once every request is in the figures
(zeffram.locust.DrainingShape). Given to Locust beside the example
locustfile: -f examples/locustfile.py,tests/load/drain_shape.py."""

import os

# Locust takes every shape class it finds in the file: the base stays out of it.
import zeffram.locust


class LoadTestRun(zeffram.locust.DrainingShape):
    users = int(os.environ["LOAD_USERS"])
    spawn_rate = float(os.environ["LOAD_SPAWN_RATE"])
    run_time = float(os.environ["LOAD_SECONDS"])
    drain_limit = 60.0
