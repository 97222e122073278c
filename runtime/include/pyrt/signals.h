// Long native work that answers signals as the interpreter's own loops do.
//
//   pyrt::check_signals();                 the handlers of pending signals run here
//
//   pyrt::in_slices(n, [&](size_t begin, size_t end) {
//       for (size_t i = begin; i < end; i++)
//           out[i] = in[i] ^ key;          no handler can run in here
//   });
//
//   pyrt::SignalPacer pacer;               a loop whose length shows only at its end
//   while (size_t got = read_piece())
//       pacer.done(got);                   checks once another interval is done
//   ... pacer.step();                      or once another step_interval steps are
//
// The interpreter runs a Python-level signal handler (SIGINT's
// KeyboardInterrupt, a host's SIGALRM time-out) only when some code asks
// for it: its own loop does so between bytecodes, and native code must do
// so itself. A loop whose length the input decides asks at a fixed interval
// of work, so Ctrl-C or a time-out ends the call within about a millisecond
// with the handler's exception, however large the input.
//
// A handler is host code: at a check, nothing may be held that host code
// could pull from under us -- no borrowed reference that only the host's
// objects keep alive, no pointer into a buffer that is not pinned (a
// pyrt::Buffer view pins its object's memory; a str's characters stay), no
// C++ lock. Checks need the interpreter lock.
#pragma once

#include <cstddef>
#include <utility>

namespace pyrt {

// The work between two checks of a loop over bytes: 1 MiB, well under a
// millisecond of the simplest byte loops and never measurable against them.
inline constexpr size_t signal_interval = size_t(1) << 20;

// The same for a loop whose every step runs interpreter operations (a call,
// arithmetic on objects), each far more than a byte's work.
inline constexpr size_t step_interval = 1024;

// PyErr_CheckSignals(): runs the Python handlers of the signals that arrived
// since the last check, on the main thread (elsewhere it does nothing); an
// exception raised by one is thrown on as pyrt::Error, ending the call as it
// would end a def.
void check_signals();

// work(begin, end) over [0, n) in slices of `slice` elements, with a check
// between two slices (none before the first or after the last, so work of
// one slice or less costs nothing). `slice` is the interval in elements: a
// loop whose step does more than a byte's work passes a smaller one.
template <class Work>
void in_slices(size_t n, Work&& work, size_t slice = signal_interval)
{
    size_t begin = 0;
    while (n - begin > slice) {
        work(begin, begin + slice);
        begin += slice;
        check_signals();
    }
    std::forward<Work>(work)(begin, n);
}

// Counts the work of a loop whose length is not known in advance (a file
// read piece by piece, the rounds of a for loop) and checks each time
// another interval has been done.
class SignalPacer {
public:
    // One step that runs interpreter operations: a step_interval-th of the
    // interval.
    void step() { done(signal_interval / step_interval); }
    // `work` bytes' worth.
    void done(size_t work)
    {
        since_ += work;
        if (since_ >= signal_interval) {
            since_ = 0;
            check_signals();
        }
    }

private:
    size_t since_ = 0;
};

}  // namespace pyrt
