#pragma once

// Drives the main run loop's virtual clock for the headless runner and the
// tests. A conversion run hands its outcome from the waiter's thread to the
// main queue; on a virtual clock that jumps ahead, the outcome would land at
// whatever moment the thread got there. These steps hold the clock instead:
// before time moves on, every waiter that has an outcome posts it and the
// main queue runs it.

// Runs the main run loop up to time t (seconds) in steps of 10 ms, settling
// the waiters after each.
void TavroRunUntil(double t);

// Lets every waiter with an outcome post it, lets a photo picked with a
// tap be read and the photo album's saves be written (all in real time),
// then runs what was posted at the current time.
void TavroSettle();
