"""One call interrupted by a signal whose handler raises, in a fresh
interpreter with a time limit: did the exception come out of the call
itself, or only after the call had run to its end?

The timer counts the process's CPU time (ITIMER_PROF) unless the call is
expected to wait, so a busy machine cannot make it fire before the call
begins. The exception's traceback shows where it was raised: through the
module's function when the call answered the signal, from the caller's line
alone when the handler ran only once the call had returned."""

import textwrap

import standin

SCRIPT = """
import signal, traceback
from types import SimpleNamespace
import standin
standin.start()

class Alarm(Exception):
    pass

def alarm(signum, frame):
    raise Alarm

{setup}
signal.signal(signal.{signal}, alarm)
signal.setitimer(signal.{timer}, {delay})
try:
    {call}
    print("returned")
except Alarm as e:
    signal.setitimer(signal.{timer}, 0)
    # Between the caller's line and the handler: the frames it passed.
    print("raised in", *[entry.name for entry in traceback.extract_tb(e.__traceback__)][1:-1])
{after}
"""


def run_interrupted(setup, call, after="", waits=False, delay=0.005):
    """The lines the script printed: "raised in <functions>" (or "returned"),
    then what `after` prints."""
    timer, signal = ("ITIMER_REAL", "SIGALRM") if waits else ("ITIMER_PROF", "SIGPROF")
    script = SCRIPT.format(setup=textwrap.dedent(setup).strip(), call=call, after=after,
                           timer=timer, signal=signal, delay=delay)
    out = standin.run_fresh(script, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout.splitlines()
