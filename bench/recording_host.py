"""A host whose services only record what they are given, for timing the
device-command module's own work.

Each service appends (service, args, kwargs) to one list and answers from a
table filled in beforehand; records (devices, employees, templates) are plain
Python objects. A benchmark runs an entry point once to record its host
calls, then times the entry point against `replay`, which makes the same
calls with the same arguments to the same services in a plain Python loop:
the floor that any implementation must pay. `check_only_host_calls` makes
sure that the entry point reaches no Python code beside those services and
the records' own methods, so that the floor leaves out nothing the host did.
"""

import sys


class Record:
    """A plain record: exactly the attributes given."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


class Employee(Record):
    """An employee record; pin() is the record's own method (not a host
    service), so its calls are counted as ours."""

    def __init__(self, pin, **fields):
        super().__init__(**fields)
        self._pin = pin

    def pin(self):
        return self._pin


class Host:
    """The services record (service, args, kwargs), kwargs None when the call
    had none. Only the services that the entry points call with keywords
    take them, since collecting them costs the host (on both sides)."""

    def __init__(self):
        self.calls = []

    def service(self, name, answer=None):
        """A service that records its call and answers `answer` (a value,
        not a function: the service does no work of its own)."""
        calls = self.calls

        def service(*args):
            calls.append((service, args, None))
            return answer

        return _named(service, name)

    def lookup(self, name, table):
        """A service of one argument that answers table[arg]."""
        calls = self.calls

        def service(key):
            calls.append((service, (key,), None))
            return table[key]

        return _named(service, name)

    def lookup_keyword(self, name, keyword, table, key=id):
        """A service called with one keyword argument only, answering
        table[key(value)] (a manager's filter(employee=...))."""
        calls = self.calls

        def service(**kwargs):
            calls.append((service, (), kwargs))
            return table[key(kwargs[keyword])]

        return _named(service, name)

    def command_store(self, name="saveCmd", *, batches=False):
        """The host's command store. One that takes batches has "batch_cmds"
        among its parameter names, which is how the module tells, and takes
        keywords."""
        calls = self.calls
        if batches:
            def saveCmd(*args, batch_cmds=None, **kwargs):
                if batch_cmds is not None:
                    kwargs["batch_cmds"] = batch_cmds
                calls.append((saveCmd, args, kwargs or None))
        else:
            def saveCmd(*args):
                calls.append((saveCmd, args, None))

        return _named(saveCmd, name)

    def recorded(self, run):
        """The host calls one run of `run` makes, in order."""
        self.calls.clear()
        run()
        out = list(self.calls)
        self.calls.clear()
        return out

    def replay(self, recorded):
        """A function that makes the recorded calls again, as a plain loop."""
        calls = self.calls

        def replay():
            calls.clear()
            for fn, args, kwargs in recorded:
                if kwargs is None:
                    fn(*args)
                else:
                    fn(*args, **kwargs)

        return replay

    def floor(self, run, allowed):
        """The host calls of `run` and the floor that replays them, once it is
        checked that `run` reaches no Python code but `allowed` and that both
        leave the same calls behind."""
        check_only_host_calls(run, allowed)
        recorded = self.recorded(run)
        replay = self.replay(recorded)
        for side in (run, replay):
            side()
            assert self.calls == recorded
        return recorded, replay


def _named(fn, name):
    fn.__name__ = fn.__qualname__ = name
    return fn


def counts(recorded):
    """{service name: number of calls}, in first-call order."""
    out = {}
    for fn, _, _ in recorded:
        out[fn.__name__] = out.get(fn.__name__, 0) + 1
    return out


def native_callees(run):
    """The Python functions that native code called directly while run()
    ran, with the number of calls: run() itself must only call entry points
    of the module, so what has run's frame as its caller was called by the
    module."""
    seen = {}
    driver = None

    def profile(frame, event, arg):
        nonlocal driver
        if event != "call":
            return
        if driver is None:
            driver = frame  # run() itself
        elif frame.f_back is driver:
            seen[frame.f_code] = seen.get(frame.f_code, 0) + 1

    sys.setprofile(profile)
    try:
        run()
    finally:
        sys.setprofile(None)
    return seen


def check_only_host_calls(run, allowed):
    """Raises unless every Python function that the entry points in `run`
    reach directly is one of `allowed` (services and record methods)."""
    codes = {getattr(fn, "__code__", fn) for fn in allowed}
    extra = {code.co_qualname: n for code, n in native_callees(run).items() if code not in codes}
    if extra:
        raise AssertionError(f"the module reached Python code that the floor leaves out: {extra}")
