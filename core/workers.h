// workers.h - a few persistent worker threads for work split into parts.
//
// One round at a time: ReadyWorkers starts the threads and tells how many
// run, StartWork hands every one of them one call of the job (its own part
// number), and FinishWork waits until all of them have returned.  Between the two the calling thread does work of its own; it
// must not touch what the job writes until FinishWork returned.  The
// threads start on first use, run at a lower priority than the rest of
// the program, sleep between rounds and are joined at program exit (or by
// StopWorkerThreads).  Only one thread, the program's
// main one, hands out work.
#pragma once

// The job of a round: part is 0 .. ReadyWorkers() - 1.
typedef void (*WORKFN)(int part, void* data);

// The workers the pool runs: up to 4, one fewer than the CPUs the process
// may run on; 0 when it may run on only one (or a test set 0).
int WorkerThreads();
// Test and benchmark hook: the pool runs n workers from now on (n < 0: the
// number from the CPUs again); running threads are joined first.  The
// setting before, -1 when it was the number from the CPUs, so that giving
// it back puts the pool as it was.
int SetWorkerThreads(int n);
// The threads started (a round still running finished first): how many
// run, fewer than WorkerThreads() when the system gives no more; 0 with
// none.
int ReadyWorkers();
// Starts a round on the threads ReadyWorkers last reported (a round still
// running is finished first): 1, or 0 when none run and the caller does
// the work itself.
int StartWork(WORKFN job, void* data);
// Waits for the round started last, if it still runs.
void FinishWork();
// Whether a round was started and not yet finished.
bool WorkRunning();
// Joins the threads (a round still running is finished first); the next
// round starts them again.
void StopWorkerThreads();

// Test hook: the rounds StartWork has started since the program began.
unsigned WorkRoundsStarted();
